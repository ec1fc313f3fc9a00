/*
 * Checks the help texts the editor shows. Tooltips are looked up by exact parameter id. The
 * one-line setup line is built from the processor's current value texts. The full summary lists
 * system lines first, then the setup line, then path lines. Every tooltip is a title, the
 * separator dot, then a description, and the title tests split each text on that separator.
 */
#include "editor/HelpTexts.h"

#include "engine/BandTable.h"
#include "online/Diagnostics.h"
#include "tests/support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
// The separator between title and description that every tooltip must contain; it is built from
// UTF-8 bytes so that it compares equal to the editor's strings.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

TEST (HelpTexts, LooksUpExactIdsOnly)
{
    struct Case { const char* id; juce::String expected; };

    // The last four ids differ from real ones only by case, a trailing space or being empty, and
    // each must give an empty string, so the lookup does no case folding or trimming.
    const Case cases[] {
        { "lfChan", "LF M / S" + dot + "M lit: the band works on the mid only. S lit: the side only. Both dark: stereo" },
        { "hmfGain", "HMF GAIN" + dot + "boost or cut, -15 to +15 dB" },
        { "hfFreq", "HF FREQ" + dot + "the screen shows the real corner or centre this knob sets" },
        { "hmfDyn", "DYNAMIC HMF" + dot + "the HMF band dips only when that range gets loud: drag down to set the threshold, top is Off" },
        { "autoGain", "AUTO" + dot + "matches the measured loudness to the input, for a fair comparison" },
        { "lfchan", {} },
        { "LFGain", {} },
        { "lfGain ", {} },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quarvel::ui::controlTooltip (c.id), c.expected) << c.id;
}

TEST (HelpTexts, EveryHostParameterHasATitledText)
{
    caldris::test::PreparedProcessor fixture;

    for (auto* parameter : fixture.processor->getParameters().processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->getParameterID();
        const auto text = quarvel::ui::controlTooltip (id);
        // Everything before the first separator; the two false arguments drop the separator itself
        // and make the match case-sensitive.
        const auto title = text.upToFirstOccurrenceOf (dot, false, false);

        EXPECT_TRUE (text.contains (dot)) << id;
        EXPECT_FALSE (title.isEmpty()) << id;
        // A title equal to its own upper-case form holds no lower-case letters.
        EXPECT_EQ (title, title.toUpperCase()) << id;
    }

    // The band controls are titled from the band table, whatever bands it holds.
    for (const auto& band : caldris::bandTable)
        for (const auto* control : { "Gain", "Freq", "On", "Chan" })
            EXPECT_TRUE (quarvel::ui::controlTooltip (juce::String (band.idPrefix) + control).startsWith (juce::String (band.word) + " "))
                << band.word << " " << control;
}

TEST (HelpTexts, SetupLineReadsTheValueTextsInOrder)
{
    caldris::test::PreparedProcessor fixture;

    // These are the value texts of a freshly prepared processor at its defaults.
    EXPECT_EQ (quarvel::ui::setupLine (*fixture.processor),
               "Setup: preamp Warm, transfo Off, EQ On, interact 100 %, step Fine, OS 2x, drive 2.0");

    // set takes plain values: preamp 2 is its third choice, Hot, and interact 40 reads as 40 %.
    fixture.set ("preamp", 2.0f);
    fixture.set ("transfo", 2.0f);
    fixture.set ("eqIn", 0.0f);
    fixture.set ("interact", 40.0f);
    fixture.set ("step", 0.0f);
    fixture.set ("os", 0.0f);
    fixture.set ("drive", 7.5f);

    EXPECT_EQ (quarvel::ui::setupLine (*fixture.processor),
               "Setup: preamp Hot, transfo Iron, EQ Off, interact 40 %, step Orig, OS 1x, drive 7.5");
    // An unknown id reads as "?" rather than failing.
    EXPECT_EQ (quarvel::ui::parameterValueText (*fixture.processor, "nope"), "?");
    EXPECT_EQ (quarvel::ui::buildNumber(), 45);
}
} // namespace

namespace
{
TEST (HelpTexts, SummaryPutsSystemLinesFirstAndPathsLast)
{
    caldris::test::PreparedProcessor fixture;
    const auto summary = quarvel::ui::setupSummaryText (*fixture.processor);
    const auto lines = juce::StringArray::fromLines (summary);
    // 45 is the build number the setup-line test expects from buildNumber().
    const auto system = orvik::diag::systemInfoLines (*fixture.processor, 45);
    const auto paths = orvik::diag::pathLines();

    // The summary is exactly the system lines, one setup line and the path lines, joined by line
    // breaks, with no trailing newline and no carriage return.
    ASSERT_EQ (lines.size(), system.size() + 1 + paths.size());
    EXPECT_FALSE (summary.endsWith ("\n"));
    EXPECT_FALSE (summary.contains ("\r"));

    for (int i = 0; i < system.size(); ++i)
        EXPECT_EQ (lines[i], system[i]) << i;

    EXPECT_EQ (lines[system.size()], quarvel::ui::setupLine (*fixture.processor));

    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ (lines[system.size() + 1 + i], paths[i]) << i;
}
} // namespace
