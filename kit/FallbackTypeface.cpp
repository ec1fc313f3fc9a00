/*
 * Typeface that picks, character by character, which face draws it; sourceOf makes that choice for
 * layout, outlines and edge tables alike. ASCII and anything the primary's cmap covers go to the
 * primary. Otherwise the fallback is used if its cmap has the character, and failing that an
 * installed face from systemFaceFor. Vertical metrics always come from the primary. Glyphs from
 * other faces are scaled by the ratio of em proportions so their em matches the primary's. Glyphs
 * outside primary runs are numbered by their character code.
 */
#include "kit/FallbackTypeface.h"

#include "kit/SystemFaces.h"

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

    // Repeats sourceOf's first two checks without the installed-face lookup, so it can stay
    // noexcept.
    return fallback != nullptr && codePoint >= 0x80
        && ! primaryInfo.hasGlyph (codePoint) && fallbackInfo.hasGlyph (codePoint);
}

FallbackTypeface::Source FallbackTypeface::sourceOf (juce::juce_wchar character) const
{
    const auto codePoint = (uint32_t) character;

    // Code points below 0x80 always go to the primary, even when its cmap lacks them.
    if (codePoint < 0x80 || primaryInfo.hasGlyph (codePoint))
        return {};

    if (fallback != nullptr && fallbackInfo.hasGlyph (codePoint))
        return { fallback.get(), fallbackScale, {} };

    // Reached on every lookup of a character that neither face has; the result is not cached here.
    auto installed = systemFaceFor (character);

    if (installed.typeface == nullptr)
        return {};

    auto* face = installed.typeface.get();
    // held keeps the installed typeface alive while the raw pointer in typeface is in use.
    return { face, primaryInfo.emProportionOfHeight() / installed.emProportionOfHeight, std::move (installed.typeface) };
}

bool FallbackTypeface::isFromInstalledFace (juce::juce_wchar character) const
{
    const auto source = sourceOf (character);
    // False for primary characters (null) and for fallback characters.
    return source.typeface != nullptr && source.typeface != fallback.get();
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
    // The last offset is the right edge of the last glyph, which is the total advance.
    return xOffsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    // xOffsets gets one more entry than glyphs: a leading 0, then the right edge of each glyph.
    xOffsets.add (0.0f);
    float x = 0.0f;

    // Runs of the primary face go through it whole, so that its kerning pairs still apply.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        if (const auto source = sourceOf (*t); source.typeface != nullptr)
        {
            const auto character = t.getAndAdvance();
            // A non-primary character is measured alone in its own face and scaled, so no kerning
            // applies between it and its neighbours.
            x += source.typeface->getStringWidth (juce::String::charToString (character)) * source.scale;
            // The character code itself is the glyph number, which getOutlineForGlyph and
            // getEdgeTableForGlyph route back through sourceOf.
            glyphs.add ((int) character);
            xOffsets.add (x);
            continue;
        }

        const auto runStart = t;

        // Extends the run until the next character that another face draws, or the end.
        while (! t.isEmpty() && sourceOf (*t).typeface == nullptr)
            ++t;

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        primary->getGlyphPositions (juce::String (runStart, t), runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (runGlyphs.getUnchecked (i));
            // i + 1 skips the run's leading offset entry; each edge is shifted by the x reached
            // before the run.
            xOffsets.add (x + runOffsets[i + 1]);
        }

        // Advances by the run's total width, so later glyphs continue after it.
        x += runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // The glyph number is treated as a character code to choose the face.
    const auto source = sourceOf ((juce::juce_wchar) glyphNumber);

    if (source.typeface == nullptr)
        return primary->getOutlineForGlyph (glyphNumber, path);

    if (! source.typeface->getOutlineForGlyph (glyphNumber, path))
        return false;

    // Scales the outline to the primary's em.
    path.applyTransform (juce::AffineTransform::scale (source.scale));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber,
                                                         const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    const auto source = sourceOf ((juce::juce_wchar) glyphNumber);

    if (source.typeface == nullptr)
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    // The scale goes before the caller's transform, and fontHeight is scaled to match, so the
    // glyph lands at the primary's em size.
    return source.typeface->getEdgeTableForGlyph (glyphNumber,
                                                  juce::AffineTransform::scale (source.scale).followedBy (transform),
                                                  fontHeight * source.scale);
}

} // namespace orvik
