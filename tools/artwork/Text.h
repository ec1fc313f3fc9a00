#pragma once

#include <juce_graphics/juce_graphics.h>

// The panel's engraving typefaces for the artwork: Barlow Condensed from the build's font folder
// when given, DejaVu Sans Condensed otherwise. Main thread only (FreeType faces are not shared
// between threads).
namespace artwork
{

enum class Face
{
    bold,   // the panel's label face (typeface index 2)
    black   // the wordmark
};

// Loads the faces; false with a message when no usable font file exists.
bool loadFaces (const juce::File& fontFolder, juce::String& error);

juce::Font font (Face face, float height, float kerning);

// The engraved text primitive of the panel: cream (or the given colour) with a dark edge
// falling down-left, centred in the rectangle as the vector console draws it.
void drawEngraved (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
                   juce::Colour colour, juce::Justification justification = juce::Justification::centred,
                   float kerning = 0.12f);

} // namespace artwork
