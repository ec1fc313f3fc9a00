#include "kit/OrvikLookAndFeel.h"
#include "kit/Resources.h"
#include "kit/TopBar.h"
#include "kit/Typefaces.h"

#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScriptNames.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{

using namespace caldris::test;

juce::Image drawText (const juce::Font& font, const juce::String& text)
{
    return paintToImage (160, 70, [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (text, 10, 50);
    });
}

// Every character of a name mixing scripts has a glyph in every face of the system: the embedded
// faces draw Latin, Greek, Cyrillic and symbols, an installed font the Chinese, Japanese and Korean,
// at the size of the letters around them. A character no font has still draws the box.
TEST (NamesInEveryScript, EveryCharacterHasAGlyphInEveryFace)
{
    const auto name = everyScriptName();

    if (const auto why = whyNoInstalledFontFor (name); why.isNotEmpty())
        GTEST_SKIP() << why;

    for (int index = 0; index < orvik::typefaceCount; ++index)
    {
        const auto font = orvik::makeFont (index, 40.0f);
        const auto box = drawText (font, juce::String::charToString (noFontHas));
        ASSERT_FALSE (inkBounds (box).isEmpty()) << "face " << index << " draws the box for a character no font has";

        const auto capital = inkBounds (drawText (font, "B")).getHeight();

        for (auto c : name)
        {
            if (c == ' ')
                continue;

            const auto text = juce::String::charToString (c);
            const auto glyph = drawText (font, text);
            const auto what = "face " + juce::String (index) + ", U+" + juce::String::toHexString ((int) c).toUpperCase();

            EXPECT_FALSE (sameImages (glyph, box)) << what << " is drawn as the missing-glyph box";

            if (isHanKanaOrHangul (c))
            {
                const auto ink = inkBounds (glyph);
                EXPECT_GT (ink.getHeight(), capital * 0.7) << what << " drawn too small";
                EXPECT_LT (ink.getHeight(), capital * 1.6) << what << " drawn too large";
                EXPECT_NEAR (font.getStringWidthFloat (text), 40.0f * 0.72f, 40.0f * 0.3f) << what << " advance";
            }
        }
    }
}

// The top bar shows such a name with every character drawn: it differs from the same name with
// boxes in place of its Chinese, Japanese and Korean characters.
TEST (NamesInEveryScript, TopBarDrawsTheName)
{
    const auto name = everyScriptName();

    if (const auto why = whyNoInstalledFontFor (name); why.isNotEmpty())
        GTEST_SKIP() << why;

    installXErrorHandler();

    for (auto scale : { 1.0f, 2.0f })
    {
        orvik::TopBar bar ("CALDRIS EQ");
        bar.setBounds (0, 0, 1000, 40);
        bar.setPresetName (name, "USER");
        const auto drawn = paintComponent (bar, scale);
        bar.setPresetName (withBoxes (name), "USER");
        EXPECT_FALSE (sameImages (drawn, paintComponent (bar, scale))) << "at " << scale;
    }
}

// Run by WithoutAnInstalledFontTheBoxIsDrawn in a child process whose fontconfig knows no font:
// the characters no embedded face has are boxes, the others are still drawn.
TEST (NamesInEveryScript, ChildProcessDrawsBoxes)
{
    if (std::getenv ("CALDRIS_FONTS_CHILD") == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    const auto font = orvik::makeFont (4, 40.0f);
    const auto box = drawText (font, juce::String::charToString (noFontHas));

    for (auto c : everyScriptName())
    {
        if (c == ' ')
            continue;

        const auto drawn = drawText (font, juce::String::charToString (c));
        EXPECT_EQ (sameImages (drawn, box), isHanKanaOrHangul (c)) << "U+" << juce::String::toHexString ((int) c).toUpperCase();
    }
}

TEST (NamesInEveryScript, WithoutAnInstalledFontTheBoxIsDrawn)
{
    const auto config = juce::File::createTempFile (".conf");
    ASSERT_TRUE (config.replaceWithText ("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"));

    ::setenv ("CALDRIS_FONTS_CHILD", "1", 1);
    ::setenv ("FONTCONFIG_FILE", config.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    const auto started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                          "--gtest_filter=NamesInEveryScript.ChildProcessDrawsBoxes" });
    ::unsetenv ("CALDRIS_FONTS_CHILD");
    ::unsetenv ("FONTCONFIG_FILE");
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[       OK ] NamesInEveryScript.ChildProcessDrawsBoxes")) << output;
    config.deleteFile();
}

// The em of a font's face as a proportion of its ascent + descent, read by FreeType: the unit JUCE
// measures a typeface's height in.
float emProportionOfHeight (const juce::MemoryBlock& file)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float proportion = 0.0f;

    if (FT_Init_FreeType (&library) == 0)
    {
        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (file.getData()), (FT_Long) file.getSize(), 0, &face) == 0)
        {
            proportion = (float) face->units_per_EM / (float) (face->ascender - face->descender);
            FT_Done_Face (face);
        }

        FT_Done_FreeType (library);
    }

    return proportion;
}

// The installed font file fontconfig gives a sans-serif text with this character, as a desktop
// program asks.
juce::File installedFontFor (juce::juce_wchar c)
{
    juce::File found;
    auto* pattern = FcPatternCreate();
    auto* characters = FcCharSetCreate();
    FcCharSetAddChar (characters, (FcChar32) c);
    FcPatternAddCharSet (pattern, FC_CHARSET, characters);
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);
    FcResult result = FcResultNoMatch;

    if (auto* match = FcFontMatch (nullptr, pattern, &result))
    {
        FcChar8* file = nullptr;

        if (FcPatternGetString (match, FC_FILE, 0, &file) == FcResultMatch)
            found = juce::File (juce::String::fromUTF8 (reinterpret_cast<const char*> (file)));

        FcPatternDestroy (match);
    }

    FcCharSetDestroy (characters);
    FcPatternDestroy (pattern);
    return found;
}

// Chinese, Japanese and Korean characters drawn among Barlow's are the installed font's own glyphs
// with its em made Barlow's, on Barlow's baseline and advancing by the installed font's widths:
// the render matches JUCE's own drawing of that font file at the height that gives it Barlow's em,
// at 100 % and 200 %, wherever the text starts on the line.
TEST (NamesInEveryScript, CjkGlyphsAreTheInstalledFontsAtBarlowsEm)
{
    const auto cjk = juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xed\x95\x9c\xea\xb5\xad");

    if (const auto why = whyNoInstalledFontFor (cjk); why.isNotEmpty())
        GTEST_SKIP() << why;

    juce::MemoryBlock installedFile;
    ASSERT_TRUE (installedFontFor (cjk[0]).loadFileAsData (installedFile));
    int barlowSize = 0;
    const auto* barlowData = orvik::resources::findFontByFileName ("Barlow-Regular.ttf", barlowSize);
    ASSERT_NE (barlowData, nullptr);

    const auto installedEm = emProportionOfHeight (installedFile);
    const auto barlowEm = emProportionOfHeight (juce::MemoryBlock (barlowData, (size_t) barlowSize));
    ASSERT_GT (installedEm, 0.0f);
    ASSERT_GT (barlowEm, 0.0f);

    constexpr float height = 40.0f;
    const auto font = orvik::makeFont (4, height);
    const auto reference = juce::Font (juce::Typeface::createSystemTypefaceFor (installedFile.getData(), installedFile.getSize()))
                               .withHeight (height * barlowEm / installedEm);

    for (auto scale : { 1.0f, 2.0f })
    {
        for (auto x : { 10, 240 })
        {
            const auto draw = [&] (const juce::Font& f)
            {
                return paintToImage (480, 80, [&] (juce::Graphics& g)
                {
                    g.setColour (juce::Colours::white);
                    g.setFont (f);
                    g.drawSingleLineText (cjk, x, 55);
                }, scale);
            };

            const auto drawn = draw (font);
            const auto expected = draw (reference);
            const auto what = "at " + juce::String (scale) + ", from x " + juce::String (x);
            const auto ink = inkBounds (drawn), expectedInk = inkBounds (expected);
            ASSERT_FALSE (expectedInk.isEmpty()) << what;

            EXPECT_NEAR (ink.getX(), expectedInk.getX(), 1) << what;
            EXPECT_NEAR (ink.getY(), expectedInk.getY(), 1) << what;
            EXPECT_NEAR (ink.getRight(), expectedInk.getRight(), 1) << what;
            EXPECT_NEAR (ink.getBottom(), expectedInk.getBottom(), 1) << what;

            // Same shapes: pixels whose coverage differs much are few beside the ink.
            int inked = 0, differing = 0;

            for (int py = 0; py < drawn.getHeight(); ++py)
                for (int px = 0; px < drawn.getWidth(); ++px)
                {
                    const auto a = drawn.getPixelAt (px, py).getAlpha(), b = expected.getPixelAt (px, py).getAlpha();
                    inked += b > 40 ? 1 : 0;
                    differing += std::abs ((int) a - (int) b) > 96 ? 1 : 0;
                }

            EXPECT_LT (differing, inked / 20) << what << ": " << differing << " of " << inked << " pixels differ";
        }
    }
}

// A name drawn on black at the size of the top bar's text.
juce::Image drawName (const juce::String& name)
{
    return paintToImage (900, 80, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (orvik::makeFont (4, 40.0f));
        g.drawSingleLineText (name, 10, 55);
    });
}

// Run by TheEmbeddedFacesDrawWhateverFontsAreInstalled in a child process: draws a name in every
// script into the PNG file it is given.
TEST (NamesInEveryScript, ChildProcessDrawsTheName)
{
    const auto* out = std::getenv ("CALDRIS_FONTS_RENDER");

    if (out == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    juce::FileOutputStream stream { juce::File (juce::String::fromUTF8 (out)) };
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (drawName (everyScriptName()), stream));
}

// What the embedded faces have is drawn from them whatever fonts are installed: a process whose
// fontconfig knows only the font with the Chinese, Japanese and Korean characters draws the name
// exactly as this one does.
TEST (NamesInEveryScript, TheEmbeddedFacesDrawWhateverFontsAreInstalled)
{
    const auto name = everyScriptName();

    if (const auto why = whyNoInstalledFontFor (name); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto cjkFont = installedFontFor (0x65e5);
    ASSERT_TRUE (cjkFont.existsAsFile());

    const juce::TemporaryFile config (".conf"), render (".png");
    ASSERT_TRUE (config.getFile().replaceWithText ("<?xml version=\"1.0\"?>\n<fontconfig><dir>"
                                                   + cjkFont.getParentDirectory().getFullPathName()
                                                   + "</dir></fontconfig>\n"));

    ::setenv ("CALDRIS_FONTS_RENDER", render.getFile().getFullPathName().toRawUTF8(), 1);
    ::setenv ("FONTCONFIG_FILE", config.getFile().getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    const auto started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                          "--gtest_filter=NamesInEveryScript.ChildProcessDrawsTheName" });
    ::unsetenv ("CALDRIS_FONTS_RENDER");
    ::unsetenv ("FONTCONFIG_FILE");
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    ASSERT_TRUE (output.contains ("[       OK ] NamesInEveryScript.ChildProcessDrawsTheName")) << output;

    const auto drawn = juce::ImageFileFormat::loadFrom (render.getFile());
    ASSERT_TRUE (drawn.isValid());
    EXPECT_TRUE (sameImages (drawn.convertedToFormat (juce::Image::ARGB), drawName (name)));
}

// A tip shows a preset's name or description in any script whole, inside its plate (clear of its
// rounded sides), at 100 % and 200 %.
TEST (NamesInEveryScript, TipDrawsTheNameInsideItsPlate)
{
    const auto name = everyScriptName();

    if (const auto why = whyNoInstalledFontFor (name); why.isNotEmpty())
        GTEST_SKIP() << why;

    orvik::TooltipLook look;
    look.setColour (juce::TooltipWindow::backgroundColourId, juce::Colours::transparentBlack);
    look.setColour (juce::TooltipWindow::outlineColourId, juce::Colours::transparentBlack);
    look.setColour (juce::TooltipWindow::textColourId, juce::Colours::white);

    const auto draw = [&] (const juce::String& text, float scale)
    {
        const auto bounds = look.getTooltipBounds (text, { 100, 100 }, { 0, 0, 1600, 900 });
        return paintToImage (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g)
        {
            look.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
        }, scale);
    };

    for (auto scale : { 1.0f, 2.0f })
    {
        const auto drawn = draw (name, scale);
        EXPECT_FALSE (sameImages (drawn, draw (withBoxes (name), scale))) << "at " << scale;

        const auto ink = inkBounds (drawn);
        EXPECT_FALSE (ink.isEmpty()) << "at " << scale;
        EXPECT_TRUE (drawn.getBounds().reduced (juce::roundToInt (3.0f * scale), 1).contains (ink))
            << "at " << scale << ": text " << ink.toString() << " in a plate " << drawn.getBounds().toString();
    }
}

// Run by DrawnAgainAfterJuceRestarts in a child process: JUCE shut down and started again in one
// process, as in a host that closes its last instance of the plug-in and opens another.
TEST (NamesInEveryScript, ChildProcessDrawsAfterJuceRestarts)
{
    if (std::getenv ("CALDRIS_FONTS_RESTART") == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    const auto before = drawName (everyScriptName());
    juce::DeletedAtShutdown::deleteAll();
    EXPECT_TRUE (sameImages (drawName (everyScriptName()), before));
    juce::DeletedAtShutdown::deleteAll();
    EXPECT_TRUE (sameImages (drawName (everyScriptName()), before));
}

TEST (NamesInEveryScript, DrawnAgainAfterJuceRestarts)
{
    if (const auto why = whyNoInstalledFontFor (everyScriptName()); why.isNotEmpty())
        GTEST_SKIP() << why;

    ::setenv ("CALDRIS_FONTS_RESTART", "1", 1);
    juce::ChildProcess child;
    const auto started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                          "--gtest_filter=NamesInEveryScript.ChildProcessDrawsAfterJuceRestarts" });
    ::unsetenv ("CALDRIS_FONTS_RESTART");
    ASSERT_TRUE (started);

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[       OK ] NamesInEveryScript.ChildProcessDrawsAfterJuceRestarts")) << output;
}

} // namespace
