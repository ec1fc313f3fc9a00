#include "kit/TopBar.h"
#include "kit/Typefaces.h"

#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScriptNames.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace
