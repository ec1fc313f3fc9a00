#pragma once

#include "editor/PartTable.h"

#include <juce_graphics/juce_graphics.h>

// Knob filmstrips and their shadows, drawn pixel by pixel at twice the panel size. Pure functions
// of the part and its layout entry, so several knobs can be drawn on worker threads at once.
namespace artwork
{

// Pointer angle of a frame in degrees, clockwise from straight up.
float knobFrameAngle (int frame, int frames);

// All frames stacked vertically; each frame is twice the entry's box, the axis at the part's centre.
juce::Image drawKnobStrip (const quarvel::ui::Part& part, const quarvel::ui::LayoutEntry& entry);

// The knob's shadow, twice the entry's shadow box: black with alpha, falling down-left.
juce::Image drawKnobShadow (const quarvel::ui::Part& part, const quarvel::ui::LayoutEntry& entry);

} // namespace artwork
