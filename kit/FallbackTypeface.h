#pragma once

#include "kit/FontFileInfo.h"

#include <juce_graphics/juce_graphics.h>

namespace orvik
{

// A typeface that draws with its primary face and takes each character that face lacks (by its
// cmap) from a fallback face, and a character neither has from an installed face that has it
// (systemFaceFor), each scaled to the primary's em on the primary's baseline. JUCE 7 draws the
// primary's missing-glyph box for such characters, whatever fallback font name is set; so does
// this one when no installed face covers them. Immutable once made; the wrapped typefaces guard
// their own glyph caches.
class FallbackTypeface final : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, FontFileInfo primaryInfo,
                      juce::Typeface::Ptr fallback, FontFileInfo fallbackInfo);

    // True when the character is drawn from the fallback face.
    bool isFromFallback (juce::juce_wchar character) const noexcept;

    // True when neither face has the character and an installed face draws it.
    bool isFromInstalledFace (juce::juce_wchar character) const;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                            juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;
    bool isHinted() const override;

private:
    // Which face draws a character; null for the primary. The installed face's scale to the
    // primary's em comes with it.
    struct Source
    {
        juce::Typeface* typeface = nullptr;
        float scale = 1.0f;
        juce::Typeface::Ptr held;
    };

    Source sourceOf (juce::juce_wchar character) const;

    juce::Typeface::Ptr primary, fallback;
    const FontFileInfo primaryInfo, fallbackInfo;
    const float fallbackScale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};

} // namespace orvik
