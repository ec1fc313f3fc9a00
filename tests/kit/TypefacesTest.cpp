/*
 * Checks the typeface layer: seven embedded Barlow faces chosen by index, shared per index across
 * calls and threads, and fonts built from them with a height and extra kerning. Each indexed face
 * is a FallbackTypeface. It takes characters Barlow lacks from DejaVu Sans, in outlines and in
 * painting, and puts them on Barlow's baseline and advance run. typefaceFromResource loads by file
 * name only, and symbolFont gives DejaVu Sans directly.
 */
#include "kit/FallbackTypeface.h"
#include "kit/Typefaces.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace
{
    // The characters of the interface that Barlow has no glyph for.
    const juce::juce_wchar fallbackCharacters[] = {
        0x2192, // → (as in "A → B")
        0x25b8, // ▸
        0x2605, 0x2606, 0x25be, 0x21e5, // ★ ☆ ▾ ⇥
        0x27f2, 0x21b6, 0x21b7, 0x2630, // ⟲ ↶ ↷ ☰
    };

    // Maps the character to glyphs and returns the first glyph's outline, or an empty path if the
    // face gives none.
    juce::Path outlineOf (juce::Typeface& face, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

        juce::Path path;
        if (! glyphs.isEmpty())
            face.getOutlineForGlyph (glyphs.getFirst(), path);
        return path;
    }

    bool sameOutline (const juce::Path& a, const juce::Path& b)
    {
        // Outlines match only when both bounds and serialised path commands are identical.
        return a.getBounds() == b.getBounds() && a.toString() == b.toString();
    }
}

TEST (Typefaces, EveryIndexIsItsEmbeddedFace)
{
    struct Case { int index; const char* family; const char* style; };
    const Case cases[] = {
        { 0, "Barlow Condensed", "Regular" }, { 1, "Barlow Condensed", "SemiBold" },
        { 2, "Barlow Condensed", "Bold" },    { 3, "Barlow Condensed", "Black" },
        { 4, "Barlow", "Regular" },           { 5, "Barlow", "SemiBold" },
        { 6, "Barlow", "Bold" },
    };

    for (const auto& c : cases)
    {
        const auto face = orvik::typefaceByIndex (c.index);
        ASSERT_NE (face, nullptr) << c.index;
        EXPECT_EQ (face->getName(), c.family) << c.index;
        EXPECT_EQ (face->getStyle(), c.style) << c.index;
    }
}

TEST (Typefaces, CallsShareOneTypefacePerIndex)
{
    for (int index = 0; index < orvik::typefaceCount; ++index)
    {
        const auto face = orvik::typefaceByIndex (index);
        // Pointer equality: repeated calls, and fonts at any height and kerning, share one
        // typeface object per index.
        EXPECT_EQ (orvik::typefaceByIndex (index), face) << index;
        EXPECT_EQ (orvik::makeFont (index, 12.0f).getTypefacePtr(), face) << index;
        EXPECT_EQ (orvik::makeFont (index, 30.0f, 0.1f).getTypefacePtr(), face) << index;
    }

    EXPECT_NE (orvik::typefaceByIndex (0), orvik::typefaceByIndex (1));
}

TEST (Typefaces, TwoThreadsAskingAtOnceGetTheSameTypefaces)
{
    // Each thread fills only its own row, so no entry is written by both.
    juce::Typeface* seen[2][orvik::typefaceCount] = {};
    auto ask = [&seen] (int thread)
    {
        // Both threads walk the indices in the same order, so they race to create each face first.
        for (int i = orvik::typefaceCount; --i >= 0;)
            seen[thread][i] = orvik::makeFont (i, 10.0f).getTypefacePtr().get();
    };

    std::thread first (ask, 0), second (ask, 1);
    first.join();
    second.join();

    for (int i = 0; i < orvik::typefaceCount; ++i)
    {
        EXPECT_NE (seen[0][i], nullptr);
        // Both threads must see one object per index, so creation must happen once even under
        // concurrent first use.
        EXPECT_EQ (seen[0][i], seen[1][i]) << i;
    }
}

TEST (Typefaces, MakeFontSetsHeightAndKerningOnTheIndexFace)
{
    const auto bold = orvik::makeFont (2, 11.5f, 0.12f);
    EXPECT_EQ (bold.getTypefaceName(), "Barlow Condensed");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (bold.getHeight(), 11.5f);
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), 0.12f);
    // makeFont leaves horizontal scale at 1.
    EXPECT_FLOAT_EQ (bold.getHorizontalScale(), 1.0f);

    const auto plain = orvik::makeFont (1, 15.0f, 0.0f);
    EXPECT_EQ (plain.getTypefaceStyle(), "SemiBold");
    EXPECT_FLOAT_EQ (plain.getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), 0.0f);

    // Kerning widens a string by the factor times the height per character.
    const auto loose = orvik::makeFont (4, 20.0f, 0.1f);
    const auto tight = orvik::makeFont (4, 20.0f);
    // Each character gains 0.1 × 20 = 2 units, so four letters gain 8.
    EXPECT_NEAR (loose.getStringWidthFloat ("ABCD") - tight.getStringWidthFloat ("ABCD"), 4 * 2.0f, 0.01f);
}

TEST (Typefaces, FileNamesNotEmbeddedGiveNoTypeface)
{
    // Only file names of embedded fonts load: a face that is not embedded, a resource name and an
    // empty name each give nullptr.
    EXPECT_EQ (orvik::typefaceFromResource ("Barlow-Light.ttf"), nullptr);
    EXPECT_EQ (orvik::typefaceFromResource ("BarlowBold_ttf"), nullptr);
    EXPECT_EQ (orvik::typefaceFromResource (""), nullptr);
    EXPECT_NE (orvik::typefaceFromResource ("Barlow-Bold.ttf"), nullptr);
}

TEST (Typefaces, CharactersBarlowLacksAreDrawnFromDejaVuSans)
{
    const auto barlow = orvik::typefaceFromResource ("BarlowCondensed-Bold.ttf");
    const auto withFallback = orvik::typefaceByIndex (2);
    auto* fallback = dynamic_cast<orvik::FallbackTypeface*> (withFallback.get());
    ASSERT_NE (fallback, nullptr);

    // Barlow draws the same missing-glyph box for every one of them.
    const auto box = outlineOf (*barlow, 0x2192);
    ASSERT_FALSE (box.isEmpty());

    for (const auto c : fallbackCharacters)
    {
        const auto text = juce::String::charToString (c);
        EXPECT_TRUE (sameOutline (outlineOf (*barlow, c), box)) << text;
        // isFromFallback must report that c is served from DejaVu Sans.
        EXPECT_TRUE (fallback->isFromFallback (c)) << text;

        const auto glyph = outlineOf (*withFallback, c);
        EXPECT_FALSE (glyph.isEmpty()) << text;
        // The fallback glyph must be a real outline, not Barlow's box.
        EXPECT_FALSE (sameOutline (glyph, box)) << text;
    }

    // Barlow's own characters stay Barlow's, kerning included.
    for (const auto* text : { "A", "AVATAR", "Drive 12.5 dB", "\xc3\xa9" })
    {
        const auto s = juce::String::fromUTF8 (text);
        // Widths must match exactly, which covers kerning pairs such as AV in AVATAR.
        EXPECT_FLOAT_EQ (withFallback->getStringWidth (s), barlow->getStringWidth (s)) << text;
        EXPECT_TRUE (sameOutline (outlineOf (*withFallback, s[0]), outlineOf (*barlow, s[0]))) << text;
    }
}

TEST (Typefaces, FallbackCharactersArePaintedWithTheirOwnGlyphs)
{
    // Painting goes through the typeface's edge tables, not its outlines. Barlow's box would paint
    // every one of these characters alike.
    auto paint = [] (juce::juce_wchar c)
    {
        // A cleared 40 by 40 single-channel image; only alpha is read back.
        juce::Image image (juce::Image::SingleChannel, 40, 40, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (orvik::makeFont (2, 28.0f));
            g.drawSingleLineText (juce::String::charToString (c), 4, 30);
        }

        juce::String pixels;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                pixels << juce::String::toHexString (image.getPixelAt (x, y).getAlpha());
        return pixels;
    };

    std::set<juce::String> paintings;

    for (const auto c : fallbackCharacters)
    {
        const auto painting = paint (c);
        // Any non-zero hex digit means some pixel was painted.
        EXPECT_TRUE (painting.containsAnyOf ("123456789abcdef")) << juce::String::charToString (c);
        // Distinct fingerprints show each character painted its own glyph rather than a shared
        // box.
        EXPECT_TRUE (paintings.insert (painting).second) << juce::String::charToString (c);
    }
}

#if ! JUCE_DEBUG
// With assertions compiled out, a wrong index still gives a usable font and reads no further.
TEST (Typefaces, AnIndexOutsideTheTableGivesTheFirstTypeface)
{
    // -1 is below the table, 7 is one past its last index and 1000 is far beyond it.
    for (const auto index : { -1, 7, 1000 })
    {
        EXPECT_EQ (orvik::typefaceByIndex (index), orvik::typefaceByIndex (0)) << index;
        EXPECT_EQ (orvik::makeFont (index, 12.0f).getTypefacePtr(), orvik::typefaceByIndex (0)) << index;
    }
}
#endif

TEST (Typefaces, FallbackGlyphsSitOnBarlowsBaselineAtItsSize)
{
    const auto font = orvik::makeFont (4, 100.0f);
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, juce::String::fromUTF8 ("A \xe2\x86\x92 B"), 0.0f, 0.0f);
    // The five glyphs are A, space, arrow, space and B.
    ASSERT_EQ (arrangement.getNumGlyphs(), 5);

    const auto a = arrangement.getGlyph (0).getBounds();
    const auto arrow = arrangement.getGlyph (2).getBounds();
    const auto b = arrangement.getGlyph (4).getBounds();

    // Advances run on: the arrow sits after the space and before the B, not on top of either.
    EXPECT_GT (arrangement.getGlyph (2).getLeft(), a.getRight());
    // The small tolerance absorbs float rounding where the two advances meet.
    EXPECT_GE (arrangement.getGlyph (4).getLeft(), arrangement.getGlyph (2).getRight() - 0.01f);

    // An arrow of a text face at this size: about half a capital high, inside the cap height.
    const auto arrowOutline = [&]
    {
        juce::Path p;
        arrangement.getGlyph (2).createPath (p);
        return p.getBounds();
    }();
    const auto capitalOutline = [&]
    {
        juce::Path p;
        arrangement.getGlyph (0).createPath (p);
        return p.getBounds();
    }();
    EXPECT_GT (arrowOutline.getHeight(), 0.2f * capitalOutline.getHeight());
    EXPECT_LT (arrowOutline.getHeight(), 0.8f * capitalOutline.getHeight());
    // y grows downward, so a top below the capital's top and a bottom above its bottom put the
    // arrow inside the cap height.
    EXPECT_GT (arrowOutline.getY(), capitalOutline.getY());
    EXPECT_LT (arrowOutline.getBottom(), capitalOutline.getBottom());
    // A and B share a top, so the fallback glyph between them did not shift the line.
    EXPECT_EQ (a.getY(), b.getY());
}

TEST (Typefaces, SymbolFontIsDejaVuSans)
{
    const auto font = orvik::symbolFont (14.0f);
    EXPECT_EQ (font.getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    // symbolFont shares one typeface across heights.
    EXPECT_EQ (orvik::symbolFont (20.0f).getTypefacePtr(), font.getTypefacePtr());
}
