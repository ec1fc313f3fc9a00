#pragma once

#include <juce_graphics/juce_graphics.h>

// The system's fonts. Every font the system's own code draws with comes from makeFont with a
// typeface index: 0 to 3 Barlow Condensed Regular, SemiBold, Bold, Black; 4 to 6 Barlow Regular,
// SemiBold, Bold. Key symbols alone use symbolFont.
namespace orvik
{

constexpr int typefaceCount = 7;

// The typeface of an embedded font file ("Barlow-Bold.ttf"), made anew; null when there is none.
// Paint only with makeFont's fonts: JUCE's glyph cache knows a font by name, style and size, so a
// font on this bare typeface would share cached glyphs with makeFont's of the same size.
juce::Typeface::Ptr typefaceFromResource (const juce::String& fileName);

// The process's one typeface of an index, made on the first call of any font function, thread-safe.
// It draws each character Barlow lacks from DejaVu Sans.
juce::Typeface::Ptr typefaceByIndex (int index);

// A font on the typeface of an index, its height in pixels, with an extra kerning (a proportion of
// the height; 0 leaves kerning alone). Don't restyle the result (bold, italic, typeface name):
// JUCE 7 would then drop the embedded typeface and look one up by name.
juce::Font makeFont (int index, float height, float extraKerning = 0.0f);

// DejaVu Sans, for the glyphs of key symbols.
juce::Font symbolFont (float height);

} // namespace orvik
