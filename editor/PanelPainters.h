#pragma once

#include "editor/PartTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quarvel::ui
{

// Stateless painters of the console panel: each takes the graphics, where and what to draw.

// A small screen button: dark fill, outline and text, lit in the screen accent.
void drawScreenButton (juce::Graphics& g, float brightness, juce::Rectangle<float> area, const juce::String& text, bool isLit);

// Engraved panel text, condensed bold, centred with an ellipsis when too long.
void drawPanelText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size, juce::Colour colour);

// The screen's bezel, display, grid and axis labels, when no background image shows them.
void paintScreenBackground (juce::Graphics& g);

// The meters' bezel, inner area and tracks, when no background image shows them.
void paintMeterBackground (juce::Graphics& g);

// Scale ticks and label of a knob of the vector console.
void paintFallbackKnobScale (juce::Graphics& g, const Part& part);

void paintFallbackKnob (juce::Graphics& g, const Part& part, float displayedValue);
void paintFallbackLamp (juce::Graphics& g, const Part& part, bool isLit, float dim);
void paintFallbackIndicator (juce::Graphics& g, const Part& part, bool isLit, float dim);

} // namespace quarvel::ui
