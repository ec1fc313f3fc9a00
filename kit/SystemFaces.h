#pragma once

#include <juce_graphics/juce_graphics.h>

// Installed typefaces for the characters neither embedded face has (Chinese, Japanese, Korean),
// found through fontconfig by the character they must cover, as desktop programs find theirs.
// Each character is looked up once per process and each font file opened once: later asks are a
// table lookup, so drawing asks fontconfig nothing twice. Any thread (one lock); never the audio
// thread, which draws nothing.
namespace orvik
{

struct SystemFace
{
    // Null when no installed face covers the character (or fontconfig finds nothing).
    juce::Typeface::Ptr typeface;

    // The face's em as a proportion of its ascent + descent, the unit its glyphs are measured in.
    float emProportionOfHeight = 1.0f;

    // The font file it was opened from.
    juce::String file;
};

SystemFace systemFaceFor (juce::juce_wchar character);

} // namespace orvik
