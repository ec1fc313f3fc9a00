#pragma once

#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

// Support facilities: a small rotating log beside the settings file, the system and audio set-up
// for a support request, and paths with the user's own folders replaced by placeholders.
namespace orvik::diag
{

// The CLAP module's entry marks the module before it creates a processor: JUCE knows no CLAP
// wrapper type and leaves the processor's type undefined. Any thread.
void markClapModule() noexcept;
bool isClapModule() noexcept;

// The plug-in format the host loaded: "CLAP" in the CLAP module, else JUCE's wrapper type name
// ("VST3", "Standalone", ...).
juce::String wrapperTypeName (const juce::AudioProcessor& processor);

// "logs" in the settings folder (not created), and "caldris.log" in it.
juce::File logFolder();
juce::File logFile();

// "caldris.<n>.log": the older files that rotation keeps.
juce::String rotatedLogName (int n);

constexpr juce::int64 logRotationBytes = 1024 * 1024;

// Appends one time-stamped line; line breaks in the message become spaces, and every other
// control character is written as an escape (\x1b, \u009b), so that a file name can't drive the
// terminal of whoever reads the log. The file is opened for appending, so that the VST3 and CLAP
// modules in one host never overwrite each other's lines. False when the line could not be
// written whole (the log then keeps what it held); inside a LogBatch, true once the line is kept.
// Any thread, never the audio thread.
bool writeLog (const juce::String& message);

// While one is open on a thread, the lines that thread logs are kept, and written and synced
// together when the outermost one closes (or once they fill a log file): a pass that logs many
// lines, such as a listing that refuses many files, syncs the disk once rather than once a line.
// Other threads' lines are written as they come.
class LogBatch
{
public:
    LogBatch() noexcept;
    ~LogBatch();

    // The outermost batch's own: a line kept, and the kept lines written.
    void keep (const char* line, size_t length);
    void write();

private:
    std::string lines;

    JUCE_DECLARE_NON_COPYABLE (LogBatch)
};

// The path with the configuration, documents or home folder replaced by "$XDG_CONFIG_HOME",
// "$XDG_DOCUMENTS_DIR" or "~" (a folder matches only as a whole path component); any other path
// keeps only its file name. Any thread.
juce::String anonymisePath (const juce::String& path);

// Six lines on the build, host, system, processor and audio set-up. Message thread.
juce::StringArray systemInfoLines (const juce::AudioProcessor& processor, int build);

// "Settings: " and "Log: " with their anonymised paths. Message thread.
juce::StringArray pathLines();

} // namespace orvik::diag
