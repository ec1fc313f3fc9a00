#pragma once

#include "tools/artwork/Logos.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

// The panel background at twice its size: everything the panel does not draw over it in image
// mode, with every lamp in its off state taken from the lamps' frame 0. Main thread only.
namespace artwork
{

juce::Image drawBackground (const std::map<juce::String, juce::Image>& lampStrips, const Logo& monogram, const Logo& wordmark);

// Screen-area rectangles where the panel draws its buttons and readouts: left plain on the
// background. Panel pixels.
juce::Array<juce::Rectangle<float>> screenButtonAreas();

} // namespace artwork
