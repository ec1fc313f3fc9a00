/*
 * Checks the diagnostic log file: a processor's life writes one loading line and one line for each
 * new preparation, and a refused host state is logged with its size. Each test deletes the log
 * first, so it reads only its own lines.
 */
#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"

#include <gtest/gtest.h>

namespace
{
TEST (ProcessorLog, RecordsLoadingAndEachNewSetUpOnce)
{
    // Deleted before the processor exists, so its loading line is the first one read back.
    orvik::diag::logFile().deleteFile();

    {
        CaldrisProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        // Preparing again at the same rate and size adds no line, which is why three lines are
        // expected.
        processor.prepareToPlay (44100.0, 256);
        processor.prepareToPlay (96000.0, 256);
    }

    const auto lines = juce::StringArray::fromLines (orvik::diag::logFile().loadFileAsString().trim());

    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("CALDRIS EQ " JucePlugin_VersionString " loaded")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("Prepared at 44100 Hz, blocks of up to 256 samples, oversampling on")) << lines[1];
    EXPECT_TRUE (lines[2].endsWith ("Prepared at 96000 Hz, blocks of up to 256 samples, oversampling off")) << lines[2];
}
} // namespace

namespace
{
TEST (ProcessorLog, RecordsARefusedHostState)
{
    CaldrisProcessor processor;
    orvik::diag::logFile().deleteFile();

    const char garbage[] = "not a state at all";
    processor.setStateInformation (garbage, (int) sizeof (garbage));

    const auto log = orvik::diag::logFile().loadFileAsString();
    // sizeof counts the terminator: 18 characters plus one make 19.
    EXPECT_TRUE (log.contains ("A host state of 19 bytes was refused")) << log;
}
} // namespace
