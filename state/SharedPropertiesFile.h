#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvik
{

// A properties file that several processes (or the VST3 and CLAP modules in one host) write at
// once. This process holds the values it last read from the file and its own changes not yet
// saved, as what was done (a value set or removed, a change to one value such as a list entry
// added). A write takes the file's lock, reads what the file holds then, applies those changes
// to it and writes the result: no value is ever written over the file that this process did not
// read from it or set itself, so another process's change is never lost. A change that can't be
// saved (a failed write, a file that can't be read, the lock held by another process) stays
// pending, logged, and goes with the next write.
// Any thread; the property set's own lock serialises this process's readers and writers. No call
// waits for another process: a lock held elsewhere leaves the change pending, retried from a
// timer. Destroyed on the message thread (or where no message manager runs).
// Saving is this class's own, through AtomicFileWriter: the framework's would put a cut file in
// place of the good one when the disk is full. Changes are saved as they are made (the options'
// delay is not used; a negative one still saves only on destruction).
class SharedPropertiesFile : public juce::PropertiesFile
{
public:
    // A file read whole and found damaged is put aside, under the lock (a numbered copy beside it,
    // the last few kept, a log line); the next write starts from what this process holds. A file
    // that could not be read (over the size cap, a failed open or read, not a regular file) and a
    // read-only one are the user's: never put aside nor written over; changes then wait in memory,
    // logged, and are saved once the file can be. A file that is a symlink is written where it
    // leads, and stays a link; the lock is taken beside the file written, so that two folders
    // linked to one file share it.
    SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions);

    // Saves what is pending; the lock held by another process is waited for a second at most,
    // this being the last chance.
    ~SharedPropertiesFile() override;

    // A change to one value made on the value the file holds when it is written, so that what
    // another process did to the same value stays (an entry added to a list). It is also applied
    // at once to the value held here, and again at each write until one succeeds: given the same
    // value it must give the same result.
    using ValueChange = std::function<juce::String (const juce::String&)>;
    void changeValue (const juce::String& key, ValueChange change);

    // As the framework's, but kept as a change of this process also where the value held here
    // is not the file's (a file that could not be read, or another process's change not yet read):
    // a value set is set, and a value removed is removed, in the file written next.
    using juce::PropertiesFile::setValue;
    void setValue (juce::StringRef keyName, const juce::var& value);
    void removeValue (juce::StringRef keyName);

    // Runs `change` on the values brought up to date from the file, under the file's lock when it
    // can be had at once (a value read and set in one step, across processes), and saves what it
    // set or removed.
    void update (const std::function<void (juce::PropertiesFile&)>& change);

    // Brings the values up to date from the file, keeping this process's pending changes.
    void refresh();

    // The path this file was made for.
    const juce::File& settingsFile() const noexcept { return path; }

    // The file read and written, in place of the framework's (which reads with its own parser).
    const juce::File& getFile() const noexcept { return path; }

    // Saves the pending changes now; true when none is left pending.
    bool save();

    static bool isReadable (const juce::File& file);

    // How many put-aside copies of a damaged file are kept beside it.
    static constexpr int keptCopies = 5;

    // While another process holds the lock, a pending change is tried again this often, and
    // logged once when it has waited this long.
    static constexpr int lockRetryMs = 200;
    static constexpr int lockWaitLoggedAfterMs = 10000;

protected:
    void propertyChanged() override;

private:
    // What this process knows of the file. read: `fileValues` are what it held at the last read
    // or write (a missing file keeps them: the next write puts them back). kept: it could not be
    // read, and is not written until it can. damaged: it was read whole and found damaged, and
    // is put aside before anything is written. setAside: it was put aside; the next write starts
    // from `fileValues`.
    enum class State { read, kept, damaged, setAside };

    // One change of this process, not yet saved.
    struct Change
    {
        enum class Kind { set, remove, edit };

        Kind kind;
        juce::String key, value;
        ValueChange edit;
    };

    using Values = std::map<juce::String, juce::String>;

    // What one read of the file found: its values, no file, a damaged file (read whole), or one
    // that must be kept as it is, and why for a log line.
    struct DiskRead
    {
        enum class Kind { values, missing, damaged, kept };

        Kind kind = Kind::kept;
        Values values;
        juce::String why;
    };

    // Identifies one version of the file on disk, so that a file read once is parsed again only
    // once it has changed.
    struct DiskStamp
    {
        bool exists = false;
        int error = 0;    // why a file that is there could not be looked at (a loop of links)
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modifiedNs = 0, changedNs = 0;

        bool operator== (const DiskStamp& other) const noexcept;
        bool operator!= (const DiskStamp& other) const noexcept { return ! operator== (other); }
    };

    class RetryTimer;

    static DiskRead readDisk (const juce::File& file);
    static DiskStamp stampOf (const juce::File& file);
    static void apply (const Change& change, Values& values);

    // The file the link at `path` leads to (the file itself when it is none).
    juce::File writtenFile() const;

    enum class Lock { taken, heldElsewhere, failed };
    Lock lockFile();
    void unlockFile();

    void look (bool isUnderLock);
    void takeRead (const DiskStamp& stamp, DiskRead disk);
    void putAsideUnderLock();
    void showValues();
    void addPending (Change change);
    void noteChanges();
    bool writePending();
    bool writeLocked();
    juce::Result writeValues (const juce::File& target, const Values& values);
    void waitForLock();
    void retry();
    juce::String keptSuffix() const;

    juce::File path;
    State state = State::read;
    juce::String damagedWhy;
    DiskStamp seen;                 // the version last looked at, taken before it was read
    Values fileValues, shown;       // the file as last read or written; that with the pending changes
    std::vector<Change> pending;
    juce::InterProcessLock* processLock = nullptr;
    bool isSaving = true, savesAtOnce = true;
    int lockHandle = -1, lockDepth = 0;
    bool isInsideChange = false, isClosing = false;
    juce::String lockFailure;          // why the lock could not be taken, for a log line
    juce::int64 waitingSinceMs = 0;    // when a write first met the lock held elsewhere; 0 when none
    bool isWaitLogged = false;
    std::unique_ptr<RetryTimer> retryTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedPropertiesFile)
};

} // namespace orvik
