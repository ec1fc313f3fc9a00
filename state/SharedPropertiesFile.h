#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace orvik
{

// A properties file that several processes (or the VST3 and CLAP modules in one host) write at
// once. Every write re-reads the file under a file lock and keeps the other writers' keys, so
// that a favourite added elsewhere is not lost when this process saves. Any thread; the
// property set's own lock serialises this process's readers and writers.
// Saving is this class's own, through AtomicFileWriter: the framework's would put a cut file in
// place of the good one when the disk is full. Changes are saved as they are made (the options'
// delay is not used; a negative one still saves only on destruction), and a change that can't be
// saved is logged, kept in memory and saved with the next change.
class SharedPropertiesFile : public juce::PropertiesFile
{
public:
    // A file read whole and found damaged is put aside before it would be written over (a
    // numbered copy beside it, the last few kept, a log line); the next write starts from what
    // this process holds. A file that could not be read (over the size cap, a failed open or
    // read, not a regular file) and a read-only one are the user's: never put aside nor written
    // over; a change then waits in memory, logged, and is saved once the file can be. A file
    // that is a symlink is written where it leads, and stays a link.
    SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions);
    ~SharedPropertiesFile() override;

    // Runs `change` with this process's values brought up to date from the file, holding the
    // file lock until the change is saved. For read-modify-write of list keys.
    void update (const std::function<void (juce::PropertiesFile&)>& change);

    // Brings the values up to date from the file, keeping this process's unsaved changes.
    void refresh();

    // The path this file was made for.
    const juce::File& settingsFile() const noexcept { return path; }

    // The file read and written, in place of the framework's (which reads with its own parser).
    const juce::File& getFile() const noexcept { return file; }

    // Writes every value now, as the framework's save does; false when nothing was written.
    bool save();

    static bool isReadable (const juce::File& file);

    // How many put-aside copies of a damaged file are kept beside it.
    static constexpr int keptCopies = 5;

protected:
    void propertyChanged() override;

private:
    // What one read of the file found: its values, no file, a damaged file (read whole), or one
    // that must be kept as it is, and why for a log line.
    struct DiskRead
    {
        enum class Kind { values, missing, damaged, kept };

        Kind kind = Kind::kept;
        std::map<juce::String, juce::String> values;
        juce::String why;
    };

    static DiskRead readDisk (const juce::File& file);

    bool lockFile();
    void unlockFile();

    // Brings the values up to date from the file; before a write, a damaged file is put aside
    // and one that must be kept stops the write.
    void mergeFromDisk (bool isBeforeWrite);
    void noteSaved();
    void saveChanges (bool isClosing);
    bool writeAndNote (bool isClosing);
    juce::Result writeToDisk();

    // Identifies one version of the file on disk, so that reads parse it once per change.
    struct DiskStamp
    {
        bool exists = false;
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modifiedNs = 0, changedNs = 0;

        bool operator== (const DiskStamp& other) const noexcept;
    };

    static DiskStamp stampOf (const juce::File& file);

    juce::File path, lockPath;
    std::optional<DiskStamp> syncedStamp, refusedStamp;
    std::optional<DiskStamp> heldStamp;    // the version whose values lastSynced holds
    juce::File file;
    std::unordered_map<juce::String, juce::String> lastSynced;    // the values as this process last read or wrote them
    juce::InterProcessLock* processLock = nullptr;
    bool isSaving = true, savesAtOnce = true;
    int lockHandle = -1, lockDepth = 0;
    bool isInsideChange = false;
    bool isKept = false;    // the file on disk must not be written over (the last look before a write)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedPropertiesFile)
};

} // namespace orvik
