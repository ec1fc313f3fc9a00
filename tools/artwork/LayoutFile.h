#pragma once

#include <juce_core/juce_core.h>

// The layout file the panel reads: panel rectangles and one entry per image, centres taken from
// the part table.
namespace artwork
{

juce::String layoutJson();

} // namespace artwork
