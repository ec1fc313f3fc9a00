/*
 * Writes a shared, rotating log file under the settings folder, and gathers the system and path
 * lines reported with it. Each message is flattened to one timestamped line with escaped control
 * characters. It is either appended at once under a process-wide mutex or held by the outermost
 * LogBatch open on the calling thread, which writes its lines on destruction. Before any append
 * would take the file past the rotation size, the current log becomes the .1 file, the old .1
 * becomes .2, and the old .2 is deleted. Paths in reports are shortened to placeholders or to
 * their last component.
 */
#include "online/Diagnostics.h"

#include "state/AtomicFileWriter.h"
#include "state/Desktop.h"
#include "state/Settings.h"

#include <atomic>
#include <mutex>
#include <string>

namespace orvik::diag
{

namespace
{
    // Once set, this flag is never cleared in the code shown, and wrapperTypeName reports CLAP
    // from then on.
    std::atomic<bool> clapModule { false };

    std::mutex& logMutex()
    {
        static std::mutex m;
        return m;
    }

    void rotateLogs (const juce::File& folder)
    {
        // The order matters: the oldest copy is deleted first so that each move has a free target.
        const auto older = folder.getChildFile (rotatedLogName (2));
        const auto previous = folder.getChildFile (rotatedLogName (1));
        const auto current = folder.getChildFile ("caldris.log");

        if (older.existsAsFile())
            older.deleteFile();

        if (previous.existsAsFile())
            previous.moveFileTo (older);

        if (current.existsAsFile())
            current.moveFileTo (previous);
    }

    juce::String withoutTrailingSlashes (juce::String path)
    {
        // Strips every trailing slash, so "/home/al/" and "/home/al" give the same prefix.
        while (path.endsWithChar ('/'))
            path = path.dropLastCharacters (1);

        return path;
    }
}

void markClapModule() noexcept
{
    clapModule.store (true);
}

bool isClapModule() noexcept
{
    return clapModule.load();
}

juce::String wrapperTypeName (const juce::AudioProcessor& processor)
{
    if (isClapModule())
        return "CLAP";

    return juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
}

juce::File logFolder()
{
    const auto folder = orvik::settings::defaultDirectory();
    // An empty settings directory yields an empty folder, which appendLines treats as "do not
    // log".
    return folder == juce::File() ? juce::File() : folder.getChildFile ("logs");
}

juce::File logFile()
{
    return logFolder().getChildFile ("caldris.log");
}

juce::String rotatedLogName (int n)
{
    return "caldris." + juce::String (n) + ".log";
}

namespace
{
    // The message as one line that holds no control characters.
    juce::String loggedText (const juce::String& message)
    {
        // The C0 controls, DEL and the C1 range 0x80 to 0x9f count as control characters.
        const auto isControl = [] (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); };
        auto hasControl = false;

        // Plain messages are returned unchanged, without building a copy.
        for (auto c : message)
            hasControl = hasControl || isControl (c);

        if (! hasControl)
            return message;

        juce::String text;
        text.preallocateBytes (message.getNumBytesAsUTF8() + 16);

        for (auto c : message)
        {
            if (c == '\r' || c == '\n')
                text << ' ';
            else if (c < 0x80 && isControl (c))
                text << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else if (isControl (c))
                text << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else
                text << juce::String::charToString (c);
        }

        return text;
    }

    // Appends whole lines, rotating first when they would take the file past its size.
    bool appendLines (const char* lines, size_t length)
    {
        const std::lock_guard<std::mutex> guard (logMutex());
        const auto folder = logFolder();

        if (folder == juce::File() || ! folder.createDirectory().wasOk())
            return false;

        const auto file = folder.getChildFile ("caldris.log");

        // A missing file has no size to read, and jmax keeps that case from counting below zero.
        if (juce::jmax ((juce::int64) 0, file.getSize()) + (juce::int64) length > logRotationBytes)
            rotateLogs (folder);

        // Appended, never written over: the VST3 and CLAP modules in one host share the file.
        return AtomicFileWriter::appendToFile (file, lines, length).wasOk();
    }

    // The outermost batch open on this thread. A plain pointer: a thread-local with a destructor
    // would keep the module loaded after the host unloads it.
    thread_local LogBatch* openBatch = nullptr;
}

bool writeLog (const juce::String& message)
{
    const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S ") + loggedText (message) + "\n";

    // Inside a batch the line is only held; it reaches the file when the batch writes.
    if (openBatch != nullptr)
    {
        openBatch->keep (line.toRawUTF8(), line.getNumBytesAsUTF8());
        return true;
    }

    return appendLines (line.toRawUTF8(), line.getNumBytesAsUTF8());
}

LogBatch::LogBatch() noexcept
{
    // Only the outermost batch registers. An inner batch's destructor then returns at once, and
    // the lines go to the outer one.
    if (openBatch == nullptr)
        openBatch = this;
}

LogBatch::~LogBatch()
{
    if (openBatch != this)
        return;

    // Cleared before writing, so a log written during the write goes straight to the file.
    openBatch = nullptr;
    write();
}

void LogBatch::keep (const char* line, size_t length)
{
    // A file's worth is written at once: a rotation never has to split a batch's lines.
    if (lines.size() + length > (size_t) logRotationBytes)
        write();

    lines.append (line, length);
}

// Writes what is kept: the lines a failed write could not take are lost as a single line's would
// be, and the log keeps what it held.
void LogBatch::write()
{
    if (! lines.empty())
        appendLines (lines.data(), lines.size());

    // Cleared even when nothing was kept or the append failed.
    lines.clear();
}

juce::String anonymisePath (const juce::String& path)
{
    // The folders are checked in order, so the more specific config and documents folders win over
    // home.
    const std::pair<juce::File, const char*> folders[] = {
        { orvik::desktop::configHome(),                                         "$XDG_CONFIG_HOME" },
        { orvik::desktop::documentsFolder(),                                    "$XDG_DOCUMENTS_DIR" },
        { orvik::desktop::homeFolder(),                                         "~" },
    };

    for (const auto& [folder, placeholder] : folders)
    {
        const auto prefix = withoutTrailingSlashes (folder.getFullPathName());

        if (prefix.isEmpty() || ! path.startsWithIgnoreCase (prefix))
            continue;

        // A whole component only: the home "/home/al" is no part of "/home/alice".
        const auto rest = path.substring (prefix.length());

        // Example: with home "/home/al", "/home/al/x.txt" becomes "~/x.txt".
        if (rest.isEmpty() || rest.startsWithChar ('/'))
            return placeholder + rest;
    }

    // No known prefix leaves only the last component: "/opt/a/b.txt" gives "b.txt", and both slash
    // kinds are handled.
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

juce::StringArray systemInfoLines (const juce::AudioProcessor& processor, int build)
{
    using juce::String;
    juce::StringArray lines;

    lines.add ("CALDRIS " JucePlugin_VersionString " (build " + String (build) + ", " + wrapperTypeName (processor)
               + ", 64-bit, built " __DATE__ ")");

    lines.add ("Host: " + String (juce::PluginHostType().getHostDescription()));
    lines.add ("OS: " + juce::SystemStats::getOperatingSystemName() + " 64-bit");

    // Example: 16383 MB gives (16383 + 1) / 1024 = 16.0 GB.
    const auto ramGb = (juce::SystemStats::getMemorySizeInMegabytes() + 1) / 1024.0;
    lines.add ("CPU: " + juce::SystemStats::getCpuModel().trim()
               + ", " + String (juce::SystemStats::getNumPhysicalCpus()) + " cores / "
               + String (juce::SystemStats::getNumCpus()) + " threads"
               + (juce::SystemStats::hasAVX2() ? ", AVX2" : "")
               + "; RAM " + String (ramGb, 1) + " GB");

    const auto sampleRate = processor.getSampleRate();
    const auto latency = processor.getLatencySamples();
    auto audio = "Audio: " + (sampleRate > 0 ? String (sampleRate) + " Hz" : String ("not playing"))
               + ", buffer " + String (processor.getBlockSize())
               + ", latency " + String (latency) + " samples";

    // Example: 512 samples at 48000 Hz gives 10.67 ms. The value is only added when a rate is
    // known, so there is no division by zero.
    if (sampleRate > 0)
        audio << " (" << String (latency * 1000.0 / sampleRate, 2) << " ms)";

    if (processor.isNonRealtime())
        audio << ", offline render";

    lines.add (audio);

    const auto channelsOf = [&processor] (bool isInput)
    {
        const auto* bus = processor.getBus (isInput, 0);
        return bus != nullptr ? bus->getNumberOfChannels() : 0;
    };

    // The sidechain is taken as the second input bus; a missing or disabled one reads "off".
    const auto* sidechain = processor.getBus (true, 1);
    lines.add ("Layout: " + String (channelsOf (true)) + " in / " + String (channelsOf (false)) + " out, sidechain "
               + (sidechain != nullptr && sidechain->isEnabled() ? "on" : "off"));

    return lines;
}

juce::StringArray pathLines()
{
    return { "Settings: " + anonymisePath (orvik::settings::defaultDirectory().getFullPathName()),
             "Log: " + anonymisePath (logFile().getFullPathName()) };
}

} // namespace orvik::diag
