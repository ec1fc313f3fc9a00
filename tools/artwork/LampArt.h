#pragma once

#include "editor/PartTable.h"

#include <juce_graphics/juce_graphics.h>

// Lamp and switch filmstrips: frame 0 off, frame 1 on, each twice the entry's box. Frame 0 covers
// only the lamp itself (the background carries it), frame 1 adds the red glow. Main thread only.
namespace artwork
{

juce::Image drawLampStrip (const quarvel::ui::Part& part, const quarvel::ui::LayoutEntry& entry);

} // namespace artwork
