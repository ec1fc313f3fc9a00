#include "kit/FallbackTypeface.h"

namespace orvik
{

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, FontFileInfo primaryFileInfo,
                                    juce::Typeface::Ptr fallbackFace, FontFileInfo fallbackFileInfo)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      fallback (std::move (fallbackFace)),
      primaryInfo (std::move (primaryFileInfo)),
      fallbackInfo (std::move (fallbackFileInfo)),
      fallbackScale (primaryInfo.emProportionOfHeight() / fallbackInfo.emProportionOfHeight())
{
}

bool FallbackTypeface::isFromFallback (juce::juce_wchar character) const noexcept
{
    const auto codePoint = (uint32_t) character;

    return fallback != nullptr && codePoint >= 0x80
        && ! primaryInfo.hasGlyph (codePoint) && fallbackInfo.hasGlyph (codePoint);
}

float FallbackTypeface::getAscent() const                { return primary->getAscent(); }
float FallbackTypeface::getDescent() const               { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const  { return primary->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const                  { return primary->isHinted(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    getGlyphPositions (text, glyphs, xOffsets);
    return xOffsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float x = 0.0f;

    // Runs of the primary face go through it whole, so that its kerning pairs still apply.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto runStart = t;
        const auto fromFallback = isFromFallback (*t);

        while (! t.isEmpty() && isFromFallback (*t) == fromFallback)
            ++t;

        const juce::String run (runStart, t);

        if (fromFallback)
        {
            for (auto c = run.getCharPointer(); ! c.isEmpty();)
            {
                const auto character = c.getAndAdvance();
                x += fallback->getStringWidth (juce::String::charToString (character)) * fallbackScale;
                glyphs.add ((int) character);
                xOffsets.add (x);
            }
        }
        else
        {
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            primary->getGlyphPositions (run, runGlyphs, runOffsets);

            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                glyphs.add (runGlyphs.getUnchecked (i));
                xOffsets.add (x + runOffsets[i + 1]);
            }

            x += runOffsets.getLast();
        }
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! isFromFallback ((juce::juce_wchar) glyphNumber))
        return primary->getOutlineForGlyph (glyphNumber, path);

    if (! fallback->getOutlineForGlyph (glyphNumber, path))
        return false;

    path.applyTransform (juce::AffineTransform::scale (fallbackScale));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber,
                                                         const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    if (! isFromFallback ((juce::juce_wchar) glyphNumber))
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    return fallback->getEdgeTableForGlyph (glyphNumber,
                                           juce::AffineTransform::scale (fallbackScale).followedBy (transform),
                                           fontHeight * fallbackScale);
}

} // namespace orvik
