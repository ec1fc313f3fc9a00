#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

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
    // A file that cannot be read is put aside first (a numbered copy beside it, the last few
    // kept); the next write starts from defaults. A file
    // over the size cap may hold the user's lists: it is neither read nor put aside nor ever
    // written over; this process then keeps its settings in memory only.
    SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions);
    ~SharedPropertiesFile() override;

    // Runs `change` with this process's values brought up to date from the file, holding the
    // file lock until the change is saved. For read-modify-write of list keys.
    void update (const std::function<void (juce::PropertiesFile&)>& change);

    // Brings the values up to date from the file, keeping this process's unsaved changes.
    void refresh();

    // The path this file was made for (getFile() is empty while a file over the cap is kept).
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
    SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions, juce::StringPairArray valuesRead);

    bool lockFile();
    void unlockFile();
    void mergeFromDisk();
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
    std::optional<DiskStamp> syncedStamp;
    juce::File file;
    juce::StringPairArray lastSynced;
    juce::InterProcessLock* processLock = nullptr;
    bool isSaving = true, savesAtOnce = true;
    int lockHandle = -1, lockDepth = 0;
    bool isInsideChange = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedPropertiesFile)
};

} // namespace orvik
