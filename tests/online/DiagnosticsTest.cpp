/*
 * Tests the diagnostics log and the report helpers. writeLog is checked for one-line, escaped
 * output behind a fixed-width time stamp, for rotation into numbered files and for batching
 * through LogBatch. It is also checked for leaving the file as it was when the file writer fails,
 * and for keeping every line while another process writes too. anonymisePath, pathLines and
 * systemInfoLines are checked for a processor built under a chosen wrapper type. Each log test
 * that runs in the parent deletes the log folder first. Two tests relaunch this executable with a
 * filter naming a ChildProcess test, which skips itself unless that filter names it exactly.
 */
#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"
#include "state/AtomicFileWriter.h"
#include "state/Desktop.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvik::diag
{
namespace
{

// The ChildProcess bodies run only where a parent started them by name: run whole, this program
// would otherwise mark itself as the CLAP module or write the child's lines into its own log.
bool isRunAsChild()
{
    // The filter must equal this test's full name exactly, so a run with a wildcard or with no
    // filter never counts as a child run.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return GTEST_FLAG_GET (filter) == std::string (info->test_suite_name()) + "." + info->name();
}

// The rotation threshold the code under test uses; the rotation cases are placed exactly at it and
// one byte beyond it.
constexpr juce::int64 limit = logRotationBytes;
// The time stamp and its trailing space lead every written line, so the tests strip this many
// bytes before comparing the message.
constexpr int stampBytes = 20; // "2026-03-01 12:00:00 "

juce::File logNamed (const juce::String& name)
{
    return logFolder().getChildFile (name);
}

void clearLogs()
{
    // Removes the live log and both rotated logs together, so each test sees only what it wrote
    // itself.
    logFolder().deleteRecursively();
}

juce::String lastLine (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    // Empty lines, including the one after the final newline, are dropped first; on a file with no
    // lines the index is -1, and JUCE's StringArray gives an empty string for it.
    return lines[lines.size() - 1];
}

juce::String filledLog (juce::int64 bytes)
{
    // The result is exactly the given number of bytes, the newline included: 10 gives nine x's and
    // a newline. Callers pass at least 1.
    return juce::String::repeatedString ("x", (int) bytes - 1) + "\n";
}

TEST (Diagnostics, LogLineOnOneLine)
{
    clearLogs();
    // Each break character becomes one space, so \r\n turns into two spaces, as the expected text
    // shows.
    writeLog ("loaded\r\nat 48000 Hz\nok");

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (std::regex_match (text.toStdString(),
                                   std::regex ("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d loaded  at 48000 Hz ok\n")))
        << text;
    EXPECT_EQ (logFile(), logFolder().getChildFile ("caldris.log"));
    // Rotated names: .1 takes the file that was live before, and .2 the one before that, as the
    // rotation test confirms.
    EXPECT_EQ (rotatedLogName (1), "caldris.1.log");
    EXPECT_EQ (rotatedLogName (2), "caldris.2.log");
    clearLogs();
}

// A file name holding terminal controls must not reach the terminal of whoever reads the log
// with cat or tail: each control character is written as an escape, the rest as it came.
TEST (Diagnostics, ControlCharactersAreWrittenEscaped)
{
    struct Case { const char* what; juce::String message; const char* written; };
    const Case cases[] {
        { "a title set by OSC", juce::String::fromUTF8 ("The preset file /p/\x1b]0;owned\x07.caldris was refused"),
          "The preset file /p/\\x1b]0;owned\\x07.caldris was refused" },
        { "the screen cleared", juce::String::fromUTF8 ("x\x1b[2Jy"), "x\\x1b[2Jy" },
        { "a tab, a backspace and delete", juce::String::fromUTF8 ("a\tb\x08" "c\x7f"), "a\\x09b\\x08c\\x7f" },
        { "C1 controls, as UTF-8", juce::String::fromUTF8 ("a\xc2\x9b" "2Jb\xc2\x85"), "a\\u009b2Jb\\u0085" },
        { "line breaks still become spaces", "a\r\nb\nc", "a  b c" },
        { "text beyond ASCII is kept", juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac" },
    };

    for (const auto& c : cases)
    {
        clearLogs();
        ASSERT_TRUE (writeLog (c.message)) << c.what;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (logFile().loadFileAsData (bytes)) << c.what;
        // Read as raw bytes rather than through juce::String, so the comparison sees exactly the
        // UTF-8 and the escape text on disk.
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // Guards substr, which would throw on a file shorter than the stamp.
        ASSERT_GT (text.size(), (size_t) stampBytes) << c.what;
        EXPECT_EQ (text.substr ((size_t) stampBytes), std::string (c.written) + "\n") << c.what;
    }
}

// A batch larger than a log file is written a file's worth at a time: rotation keeps each file
// within its size, and every line, in order, is in one of the files.
TEST (Diagnostics, ABatchLargerThanALogFileKeepsEveryLine)
{
    clearLogs();
    constexpr int count = 3000;
    // Each line carries over 480 bytes, so 3000 lines outgrow one log file. Only three files are
    // read below, so all lines must fit in the live file and two rotated ones.
    const auto padding = juce::String::repeatedString ("p", 480);

    {
        // Lines written while the batch exists are batched. The check at the end of the scope
        // shows that some reached the disk before the batch is destroyed.
        const LogBatch batch;

        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (writeLog ("line " + juce::String (i) + " " + padding));

        EXPECT_GT (logFile().getSize(), 0) << "a file's worth is written before the batch closes";
    }

    juce::StringArray lines;

    // Read oldest file first, so the joined lines come back in the order they were written.
    for (const auto* name : { "caldris.2.log", "caldris.1.log", "caldris.log" })
    {
        const auto file = logNamed (name);
        EXPECT_LE (file.getSize(), limit) << name;
        juce::StringArray fileLines;
        file.readLines (fileLines);
        fileLines.removeEmptyStrings();
        lines.addArray (fileLines);
    }

    // ASSERT rather than EXPECT, because the index loop below would read past the array if lines
    // were missing.
    ASSERT_EQ (lines.size(), count);

    for (int i = 0; i < count; ++i)
        EXPECT_EQ (lines[i].substring (stampBytes), "line " + juce::String (i) + " " + padding) << i;
}

TEST (Diagnostics, RotationAtTheLimit)
{
    struct Case
    {
        const char* name;
        juce::int64 existingBytes;
        int lineBytes;
        bool rotates;
    };

    // Existing bytes plus the line exactly at the limit stays in one file; one byte more rotates.
    // A line longer than the limit rotates even a near-empty file and is then alone in the new
    // live file.
    const Case cases[] = {
        { "fits exactly", limit - 76, 76, false },
        { "one byte over", limit - 76, 77, true },
        { "line over the limit", 10, (int) limit + 100, true },
    };

    for (const auto& c : cases)
    {
        clearLogs();
        ASSERT_TRUE (logFolder().createDirectory().wasOk());
        const auto existing = filledLog (c.existingBytes);
        ASSERT_TRUE (logFile().replaceWithText (existing, false, false, "\n"));
        ASSERT_TRUE (logNamed ("caldris.1.log").replaceWithText ("previous\n", false, false, "\n"));
        ASSERT_TRUE (logNamed ("caldris.2.log").replaceWithText ("oldest\n", false, false, "\n"));

        // Sized so that the written line is exactly lineBytes long: for 76, that is 55 m's plus 20
        // stamp bytes plus the newline.
        const auto message = juce::String::repeatedString ("m", c.lineBytes - stampBytes - 1);
        writeLog (message);

        const auto files = logFolder().findChildFiles (juce::File::findFiles, false, "*");
        // Three files in every case: a rotation discards the oldest content rather than adding a
        // third rotated file.
        EXPECT_EQ (files.size(), 3) << c.name;

        if (c.rotates)
        {
            // After rotation the live file holds only the new line, the old live text sits in .1
            // and "previous" has moved to .2.
            EXPECT_EQ (logFile().getSize(), c.lineBytes) << c.name;
            EXPECT_EQ (logNamed ("caldris.1.log").loadFileAsString(), existing) << c.name;
            EXPECT_EQ (logNamed ("caldris.2.log").loadFileAsString(), "previous\n") << c.name;
        }
        else
        {
            EXPECT_EQ (logFile().getSize(), c.existingBytes + c.lineBytes) << c.name;
            EXPECT_EQ (logNamed ("caldris.1.log").loadFileAsString(), "previous\n") << c.name;
        }

        EXPECT_TRUE (lastLine (logFile()).endsWith (" " + message)) << c.name;
    }

    clearLogs();
}

// A line the disk can't take is cut off again: the log keeps what it held, nothing more or less.
TEST (Diagnostics, ALineThatCantBeWrittenWholeLeavesTheLogAsItWas)
{
    using Kind = AtomicFileWriter::Fault::Kind;

    struct Case
    {
        const char* name;
        Kind kind;
        size_t bytes;
        bool isWritten;
    };

    // The kinds that fail (no space, a failed sync) must leave the file byte for byte as it was.
    // Short and interrupted writes must still end with the whole line in the file.
    const Case cases[] {
        { "disk full at once", Kind::noSpaceAfterBytes, 0, false },
        { "disk full part way", Kind::noSpaceAfterBytes, 25, false },
        { "sync fails", Kind::syncFails, 0, false },
        { "a byte a write", Kind::shortWrites, 1, true },
        { "interrupted writes", Kind::interruptedWrites, 0, true },
    };

    // A stamped line, so the starting file looks like a real log.
    const juce::String existing = "2026-03-01 12:00:00 earlier line\n";

    for (const auto& c : cases)
    {
        clearLogs();
        ASSERT_TRUE (logFolder().createDirectory().wasOk());
        ASSERT_TRUE (logFile().replaceWithData (existing.toRawUTF8(), existing.getNumBytesAsUTF8()));

        // The fault targets only the log file and is cleared right after the one write, so it
        // cannot reach the next case.
        AtomicFileWriter::setFaultForTesting ({ c.kind, c.bytes, logFile() });
        const auto isWritten = writeLog ("a line of forty bytes or so, cut part way");
        AtomicFileWriter::setFaultForTesting ({});

        EXPECT_EQ (isWritten, c.isWritten) << c.name;

        if (c.isWritten)
            EXPECT_TRUE (lastLine (logFile()).endsWith (" a line of forty bytes or so, cut part way")) << c.name;
        else
            EXPECT_EQ (logFile().loadFileAsString(), existing) << c.name;
    }

    clearLogs();
}

TEST (Diagnostics, ChildProcessWritesLog)
{
    if (! isRunAsChild())
        GTEST_SKIP() << "only runs as a child process";

    // 300 lines to interleave with the parent's 300.
    for (int i = 0; i < 300; ++i)
        writeLog ("child line " + juce::String (i));
}

// Two modules in one host have a log mutex each: their lines must still all arrive whole.
TEST (Diagnostics, TwoWritersLoseNoLines)
{
    clearLogs();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    // The child is this same executable writing to the same log folder; its filter is what makes
    // isRunAsChild true inside it.
    ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=Diagnostics.ChildProcessWritesLog" }));

    // Written while the child is running, so both processes append to one file at the same time.
    for (int i = 0; i < 300; ++i)
        writeLog ("parent line " + juce::String (i));

    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    ASSERT_EQ (child.getExitCode(), 0u);

    juce::StringArray lines;
    logFile().readLines (lines);
    lines.removeEmptyStrings();
    // 600 means no line was lost. Only the live file is read, so these lines must fit without a
    // rotation.
    EXPECT_EQ (lines.size(), 600);

    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_match (line.toStdString(), std::regex ("\\S+ \\S+ (child|parent) line \\d+"))) << line;

    clearLogs();
}

TEST (Diagnostics, AnonymisePathTable)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    const auto config = orvik::desktop::configHome().getFullPathName();
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName();
    // The config folder must lie inside home, or the home and config rows below could not both
    // hold.
    ASSERT_TRUE (config.startsWith (home + "/")) << config;

    struct Case
    {
        juce::String path;
        juce::String expected;
    };

    // The config folder is matched before home, and the documents folder maps to its own variable.
    // A prefix counts only up to a separator, so home+"ice" is not under home: like any path
    // outside the known folders, it is cut to its file name. A config sibling ending in -old falls
    // back to the ~ form, and an empty or plain name passes unchanged.
    const Case cases[] = {
        { config + "/Orvik DSP/CALDRIS EQ/logs/caldris.log", "$XDG_CONFIG_HOME/Orvik DSP/CALDRIS EQ/logs/caldris.log" },
        { config, "$XDG_CONFIG_HOME" },
        { documents + "/Mixes/song.cpreset", "$XDG_DOCUMENTS_DIR/Mixes/song.cpreset" },
        { home + "/music/take.wav", "~/music/take.wav" },
        { home, "~" },
        { home + "ice/secret.txt", "secret.txt" },
        { config + "-old/x.xml", "~/.config-old/x.xml" },
        { "/opt/caldris/factory.xml", "factory.xml" },
        { "C:\\Users\\al\\Documents\\x.txt", "x.txt" },
        { "plain", "plain" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (anonymisePath (c.path), c.expected) << c.path;

    // Settings and log locations are reported already anonymised.
    EXPECT_EQ (pathLines(), juce::StringArray ("Settings: $XDG_CONFIG_HOME/Orvik DSP/CALDRIS EQ",
                                               "Log: $XDG_CONFIG_HOME/Orvik DSP/CALDRIS EQ/logs/caldris.log"));
}

// A JUCE processor takes its wrapper type from the value set before it is constructed. Resetting
// the value afterwards keeps later processors from inheriting it.
std::unique_ptr<CaldrisProcessor> processorAs (juce::AudioProcessor::WrapperType type)
{
    // What the VST3 client does before it creates the processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<CaldrisProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

TEST (Diagnostics, SystemInfoLines)
{
    auto processor = processorAs (juce::AudioProcessor::wrapperType_VST3);
    // 45 is the build number the first line must report.
    auto lines = systemInfoLines (*processor, 45);
    ASSERT_EQ (lines.size(), 6);

    EXPECT_TRUE (lines[0].startsWith ("CALDRIS 1.1.1 (build 45, VST3, 64-bit, built ")) << lines[0];
    // The build date has a three-letter month, a day padded with a space and a four-digit year,
    // the layout of the C++ __DATE__ macro.
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), std::regex (".*built [A-Z][a-z]{2} [ 0-9]\\d \\d{4}\\)"))) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("Host: ")) << lines[1];
    EXPECT_EQ (lines[2], "OS: Linux 64-bit");
    EXPECT_TRUE (std::regex_match (lines[3].toStdString(),
                                   std::regex ("CPU: .*, \\d+ cores / \\d+ threads(, AVX2)?; RAM \\d+\\.\\d GB"))) << lines[3];
    // Before prepareToPlay no sample rate is known, so no millisecond latency can be shown.
    EXPECT_TRUE (lines[4].startsWith ("Audio: not playing, buffer ")) << lines[4];
    EXPECT_FALSE (lines[4].contains (" ms)")) << lines[4];
    EXPECT_EQ (lines[5], "Layout: 2 in / 2 out, sidechain off");

    // Sets both the stored rate and buffer details and the prepared state, as a host would.
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    lines = systemInfoLines (*processor, 45);
    // Zero latency at 48000 Hz prints as 0.00 ms.
    EXPECT_EQ (lines[4], "Audio: 48000 Hz, buffer 512, latency 0 samples (0.00 ms)");

    processor->setNonRealtime (true);
    // Offline rendering is added as a suffix to the same audio line.
    EXPECT_EQ (systemInfoLines (*processor, 45)[4], "Audio: 48000 Hz, buffer 512, latency 0 samples (0.00 ms), offline render");
    processor->releaseResources();
}

TEST (Diagnostics, ChildProcessNamesClap)
{
    if (! isRunAsChild())
        GTEST_SKIP() << "only runs as a child process";

    // The mark lasts for the rest of the process, which is why this body runs only in a child.
    markClapModule();
    // With an undefined wrapper type, the CLAP name in the line can only come from the mark.
    auto processor = processorAs (juce::AudioProcessor::wrapperType_Undefined);
    const auto first = systemInfoLines (*processor, 45)[0];
    // Printed so that the parent can find the line in the child's output.
    std::cout << "FIRST LINE: " << first << std::endl;
    EXPECT_TRUE (first.startsWith ("CALDRIS 1.1.1 (build 45, CLAP, 64-bit, built ")) << first;
}

// The CLAP module marks itself once for its lifetime: its processor is described in a child.
TEST (Diagnostics, ClapModuleIsNamed)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=Diagnostics.ChildProcessNamesClap" }));

    // Reads the child's output until its pipe closes; the exit code is read only after the wait
    // below.
    const auto output = child.readAllProcessOutput();
    // Until the child has ended, JUCE's exit code reads 0 whatever the child will return.
    ASSERT_TRUE (child.waitForProcessToFinish (30000)) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("FIRST LINE: CALDRIS 1.1.1 (build 45, CLAP, 64-bit")) << output;
}

} // namespace
} // namespace orvik::diag
