#include "state/SharedPropertiesFile.h"

#include "online/Diagnostics.h"
#include "state/AtomicFileWriter.h"
#include "state/Desktop.h"
#include "state/SafeFile.h"
#include "state/SafeXml.h"
#include "state/XmlWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace orvik
{

namespace
{
    // Not the framework's moveFileTo, which replaces a file already at the target.
    bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        const auto* source = from.getFullPathName().toRawUTF8();
        const auto* target = to.getFullPathName().toRawUTF8();

        if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return true;

        if (errno != EINVAL && errno != ENOSYS)
            return false;

        // A file system without the flag: a hard link is made only where no file is.
        return ::link (source, target) == 0 && ::unlink (source) == 0;
    }

    juce::File putAsideCopy (const juce::File& file, int number)
    {
        return file.getSiblingFile (file.getFileName() + ".bad." + juce::String (number));
    }

    // Moves a damaged file (a link's own file, beside it, so that the link leads to the file
    // written next) to the next numbered copy beside it, never over an earlier copy, and sends the
    // oldest copies past the kept few to the trash. False when it could not be moved.
    bool putAside (const juce::File& file, const juce::String& why)
    {
        juce::Array<int> numbers;

        for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false,
                                                               file.getFileName() + ".bad.*",
                                                               juce::File::findFilesAndDirectories))
        {
            const auto suffix = entry.getFile().getFileName().fromLastOccurrenceOf (".bad.", false, false);

            if (suffix.containsOnly ("0123456789") && suffix.isNotEmpty())
                numbers.addUsingDefaultSort (suffix.getIntValue());
        }

        auto next = numbers.isEmpty() ? 1 : numbers.getLast() + 1;
        auto isMoved = false;

        for (int attempt = 0; attempt < 100; ++attempt, ++next)
        {
            const auto copy = putAsideCopy (file, next);

            if (moveWithoutReplacing (file, copy))
            {
                numbers.add (next);
                isMoved = true;
                diag::writeLog ("The settings file " + file.getFullPathName() + " was refused (" + why
                                + ") and put aside as " + copy.getFullPathName());
                break;
            }

            if (errno != EEXIST)
                break;
        }

        if (! isMoved)
        {
            diag::writeLog ("The settings file " + file.getFullPathName() + " was refused (" + why
                            + ") and could not be put aside; it is kept as it is");
            return false;
        }

        for (int i = 0; i < numbers.size() - SharedPropertiesFile::keptCopies; ++i)
        {
            const auto old = putAsideCopy (file, numbers[i]);

            if (desktop::moveToTrash (old))
                diag::writeLog ("The put-aside settings copy " + old.getFullPathName() + " was moved to the trash");
        }

        return true;
    }

    // The values of a settings document, a later value of a key replacing an earlier one.
    std::map<juce::String, juce::String> valuesFrom (const juce::XmlElement& xml)
    {
        std::map<juce::String, juce::String> values;

        for (auto* e : xml.getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isNotEmpty())
                values[name] = e->getFirstChildElement() != nullptr
                                   ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                   : e->getStringAttribute ("val");
        }

        return values;
    }

    // Why the text read is not a settings document; empty when it is one.
    juce::String settingsRefusal (const XmlRead& xml)
    {
        if (xml.xml != nullptr && xml.xml->hasTagName ("PROPERTIES"))
            return {};

        return xml.refusal.isNotEmpty() ? xml.refusal : juce::String ("it is not a settings file");
    }

    // Set in one go: the array's own set() looks up every key in a list.
    juce::StringPairArray pairsOf (const std::map<juce::String, juce::String>& values)
    {
        juce::StringPairArray pairs;
        pairs.addMap (values);
        return pairs;
    }

    // The framework's saving is switched off: it writes through a stream that misses short writes.
    juce::PropertiesFile::Options withoutFrameworkSaving (juce::PropertiesFile::Options options)
    {
        options.doNotSave = true;
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    // On closing, another process's lock is waited for this long at most, in short steps.
    constexpr int closingAttempts = 50;
    constexpr int closingRetryMs = 20;
}

class SharedPropertiesFile::RetryTimer : public juce::Timer
{
public:
    explicit RetryTimer (SharedPropertiesFile& f) : owner (f) {}
    ~RetryTimer() override { stopTimer(); }

    void timerCallback() override { owner.retry(); }

private:
    SharedPropertiesFile& owner;
};

SharedPropertiesFile::DiskRead SharedPropertiesFile::readDisk (const juce::File& file)
{
    DiskRead result;
    const auto read = readRegularFile (file, limits::settingsFile.maxBytes);

    switch (read.outcome)
    {
        case FileRead::Outcome::missing:
            result.kind = DiskRead::Kind::missing;
            return result;

        case FileRead::Outcome::notRegular:
            result.why = "it is not a regular file";
            return result;

        case FileRead::Outcome::tooLarge:
            result.why = "it is larger than " + juce::String (limits::settingsFile.maxBytes) + " bytes";
            return result;

        case FileRead::Outcome::unreadable:
            result.why = "it could not be read: " + juce::String (std::strerror (read.error));
            return result;

        case FileRead::Outcome::read:
            break;
    }

    const auto xml = readXml (read, limits::settingsFile);
    result.why = settingsRefusal (xml);

    if (result.why.isNotEmpty())
    {
        result.kind = DiskRead::Kind::damaged;
        return result;
    }

    result.kind = DiskRead::Kind::values;
    result.values = valuesFrom (*xml.xml);
    return result;
}

bool SharedPropertiesFile::DiskStamp::operator== (const DiskStamp& other) const noexcept
{
    return exists == other.exists && error == other.error && device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

SharedPropertiesFile::DiskStamp SharedPropertiesFile::stampOf (const juce::File& file)
{
    DiskStamp stamp;
    struct stat info {};

    if (file == juce::File())
        return stamp;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        stamp.error = errno == ENOENT ? 0 : errno;
        return stamp;
    }

    stamp.exists = true;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
    stamp.size = (juce::int64) info.st_size;
    stamp.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = (juce::int64) info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

void SharedPropertiesFile::apply (const Change& change, Values& values)
{
    switch (change.kind)
    {
        case Change::Kind::set:
            values[change.key] = change.value;
            break;

        case Change::Kind::remove:
            values.erase (change.key);
            break;

        case Change::Kind::edit:
        {
            auto& value = values[change.key];
            value = change.edit (value);
            break;
        }
    }
}

bool SharedPropertiesFile::isReadable (const juce::File& file)
{
    const auto kind = readDisk (file).kind;
    return kind == DiskRead::Kind::values || kind == DiskRead::Kind::missing;
}

// The framework's own reading is never used: it would parse the file with its XML parser. Given
// no file, it reads nothing and saves nothing; this class does both.
SharedPropertiesFile::SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions)
    : juce::PropertiesFile (juce::File(), withoutFrameworkSaving (fileOptions)),
      path (settingsFile),
      processLock (fileOptions.processLock),
      isSaving (! fileOptions.doNotSave),
      savesAtOnce (fileOptions.millisecondsBeforeSaving >= 0),
      retryTimer (std::make_unique<RetryTimer> (*this))
{
    // Keys are compared as they are written: the merge's look-ups know no other way.
    jassert (! fileOptions.ignoreCaseOfKeyNames);

    const juce::ScopedLock sl (getLock());
    look (false);

    // Several instances may start together on a damaged file, and one of them may have written a
    // good one meanwhile: the file is judged again under the lock before it is put aside. With the
    // lock held elsewhere, that waits for the first write.
    if (state == State::damaged && isSaving && lockFile() == Lock::taken)
    {
        look (true);

        if (state == State::damaged)
            putAsideUnderLock();

        unlockFile();
    }
}

SharedPropertiesFile::~SharedPropertiesFile()
{
    retryTimer->stopTimer();
    const juce::ScopedLock sl (getLock());
    isClosing = true;

    // The last chance to save: a lock held elsewhere is waited for a moment, no longer.
    for (int attempt = 1; ! writePending() && waitingSinceMs != 0 && attempt < closingAttempts; ++attempt)
        juce::Thread::sleep (closingRetryMs);

    if (! pending.empty() && waitingSinceMs != 0)
        diag::writeLog ("A settings change was not saved: the lock of the settings file " + writtenFile().getFullPathName()
                        + " was held by another process while closing");

    jassert (lockDepth == 0);
}

juce::File SharedPropertiesFile::writtenFile() const
{
    if (path == juce::File())
        return {};

    const auto target = followLinks (path);
    return target == juce::File() ? path : target;
}

SharedPropertiesFile::Lock SharedPropertiesFile::lockFile()
{
    if (lockDepth > 0)
    {
        ++lockDepth;
        return Lock::taken;
    }

    // Settings kept in memory only (no folder for them, or not to be saved) take no lock.
    if (path == juce::File() || ! isSaving)
    {
        lockFailure = "there is no settings file to lock";
        return Lock::failed;
    }

    const auto target = writtenFile();
    const auto lockPath = target.getSiblingFile (target.getFileName() + ".lock");
    createFolders (lockPath.getParentDirectory());
    lockHandle = openRegularFile (lockPath, O_RDWR | O_CREAT | O_NOFOLLOW);

    if (lockHandle < 0)
    {
        lockFailure = "the lock file " + lockPath.getFullPathName() + " could not be opened: " + juce::String (std::strerror (errno));
        return Lock::failed;
    }

    // Never waits: a lock held by another process (stopped in a debugger, a slow disk) must not
    // stall the host.
    auto result = ::flock (lockHandle, LOCK_EX | LOCK_NB);

    while (result != 0 && errno == EINTR)
        result = ::flock (lockHandle, LOCK_EX | LOCK_NB);

    if (result != 0)
    {
        const auto error = errno;
        ::close (lockHandle);
        lockHandle = -1;

        if (error == EWOULDBLOCK)
            return Lock::heldElsewhere;

        lockFailure = "the lock file " + lockPath.getFullPathName() + " could not be locked: " + juce::String (std::strerror (error));
        return Lock::failed;
    }

    lockDepth = 1;
    return Lock::taken;
}

void SharedPropertiesFile::unlockFile()
{
    if (lockDepth == 0 || --lockDepth > 0)
        return;

    ::flock (lockHandle, LOCK_UN);
    ::close (lockHandle);
    lockHandle = -1;
}

void SharedPropertiesFile::look (bool isUnderLock)
{
    const auto target = writtenFile();
    const auto stamp = stampOf (target);

    // The version looked at last is not parsed again, but for one that could not be read (a
    // descriptor limit passes) and a damaged one about to be put aside, which is judged on what
    // is read under the lock.
    if (stamp == seen && (state == State::read || state == State::setAside || (state == State::damaged && ! isUnderLock)))
        return;

    takeRead (stamp, readDisk (target));
}

void SharedPropertiesFile::takeRead (const DiskStamp& stamp, DiskRead disk)
{
    const auto isKeptVersion = state == State::kept && stamp == seen;
    seen = stamp;

    switch (disk.kind)
    {
        case DiskRead::Kind::values:
            state = State::read;
            fileValues = std::move (disk.values);
            break;

        case DiskRead::Kind::missing:
            // No other writer's deletion (a file put aside, or removed by the user): what this
            // process holds is written again.
            if (state != State::setAside)
                state = State::read;

            break;

        case DiskRead::Kind::damaged:
            state = State::damaged;
            damagedWhy = disk.why;
            break;

        case DiskRead::Kind::kept:
            if (! isKeptVersion)
                diag::writeLog ("The settings file " + path.getFullPathName() + " was not read (" + disk.why
                                + ") and is kept as it is: changes are not saved until it can be read, and are kept in memory");

            state = State::kept;
            break;
    }

    showValues();
}

void SharedPropertiesFile::putAsideUnderLock()
{
    const auto target = writtenFile();

    if (! putAside (target, damagedWhy))
    {
        state = State::kept;
        return;
    }

    state = State::setAside;
    seen = stampOf (target);
}

void SharedPropertiesFile::showValues()
{
    shown = fileValues;

    for (const auto& change : pending)
        apply (change, shown);

    getAllProperties() = pairsOf (shown);
}

void SharedPropertiesFile::addPending (Change change)
{
    // A value set or removed replaces whatever this process did to it before.
    if (change.kind != Change::Kind::edit)
        pending.erase (std::remove_if (pending.begin(), pending.end(), [&change] (const Change& c) { return c.key == change.key; }),
                       pending.end());

    apply (change, shown);
    pending.push_back (std::move (change));
    setNeedsToBeSaved (true);
}

void SharedPropertiesFile::noteChanges()
{
    const auto& current = getAllProperties();
    Values now;

    for (int i = 0; i < current.size(); ++i)
        now.emplace (current.getAllKeys()[i], current.getAllValues()[i]);

    for (const auto& [key, value] : now)
        if (const auto was = shown.find (key); was == shown.end() || was->second != value)
            addPending ({ Change::Kind::set, key, value, {} });

    juce::StringArray removed;

    for (const auto& entry : shown)
        if (now.count (entry.first) == 0)
            removed.add (entry.first);

    for (const auto& key : removed)
        addPending ({ Change::Kind::remove, key, {}, {} });
}

void SharedPropertiesFile::changeValue (const juce::String& key, ValueChange change)
{
    const juce::ScopedLock sl (getLock());
    addPending ({ Change::Kind::edit, key, {}, std::move (change) });
    getAllProperties().set (key, shown[key]);
    sendChangeMessage();

    if (savesAtOnce)
        writePending();
}

void SharedPropertiesFile::setValue (juce::StringRef keyName, const juce::var& value)
{
    jassert (keyName.isNotEmpty());
    const juce::ScopedLock sl (getLock());
    const juce::String key (keyName), text (value.toString());

    if (key.isEmpty())
        return;

    // A value the file held at the last look, and holds still, is not written again.
    look (false);

    if (const auto held = shown.find (key); held != shown.end() && held->second == text && state == State::read)
        return;

    addPending ({ Change::Kind::set, key, text, {} });
    getAllProperties().set (key, text);
    sendChangeMessage();

    if (savesAtOnce)
        writePending();
}

void SharedPropertiesFile::removeValue (juce::StringRef keyName)
{
    const juce::ScopedLock sl (getLock());
    const juce::String key (keyName);

    if (key.isEmpty())
        return;

    look (false);

    if (shown.count (key) == 0 && state == State::read)
        return;

    addPending ({ Change::Kind::remove, key, {}, {} });
    getAllProperties().remove (juce::StringRef (key));
    sendChangeMessage();

    if (savesAtOnce)
        writePending();
}

bool SharedPropertiesFile::writePending()
{
    if (pending.empty())
    {
        waitingSinceMs = 0;
        return true;
    }

    if (! isSaving || path == juce::File())
        return false;

    switch (lockFile())
    {
        case Lock::heldElsewhere:
            waitForLock();
            return false;

        case Lock::failed:
            waitingSinceMs = 0;
            diag::writeLog ("A settings change was not saved (" + lockFailure + ")" + keptSuffix());
            return false;

        case Lock::taken:
            break;
    }

    waitingSinceMs = 0;
    isWaitLogged = false;
    const auto isWritten = writeLocked();
    unlockFile();
    return isWritten;
}

juce::String SharedPropertiesFile::keptSuffix() const
{
    return isClosing ? juce::String() : juce::String ("; it is kept in memory and saved with the next change");
}

bool SharedPropertiesFile::writeLocked()
{
    // What the file holds now, read under the lock: the changes go over that.
    look (true);

    if (state == State::damaged)
        putAsideUnderLock();

    // Logged when it was found.
    if (state == State::kept)
        return false;

    auto values = fileValues;

    for (const auto& change : pending)
        apply (change, values);

    const auto target = writtenFile();
    const auto result = writeValues (target, values);

    if (result.failed())
    {
        diag::writeLog ("A settings change was not saved (" + result.getErrorMessage() + ")" + keptSuffix());
        return false;
    }

    // The values held are these already: the file was looked at above, and the changes applied.
    fileValues = std::move (values);
    pending.clear();
    state = State::read;
    seen = stampOf (target);
    setNeedsToBeSaved (false);
    return true;
}

juce::Result SharedPropertiesFile::writeValues (const juce::File& target, const Values& values)
{
    // The document the framework writes, value for value.
    juce::XmlElement document ("PROPERTIES");

    // Added from the last: the framework's element walks its list of children to add at the end.
    for (auto entry = values.rbegin(); entry != values.rend(); ++entry)
    {
        auto* e = new juce::XmlElement ("VALUE");
        document.prependChildElement (e);
        e->setAttribute ("name", entry->first);

        // A value that is an XML document is stored as its element, the rest as text; whether it
        // is one is decided by the same reader that reads the file back.
        const auto& value = entry->second;
        auto read = value.containsChar ('<') ? readXml (value.toRawUTF8(), value.getNumBytesAsUTF8(), limits::settingsFile)
                                             : XmlRead();

        if (read.xml != nullptr)
            e->addChildElement (read.xml.release());
        else
            e->setAttribute ("val", value);
    }

    // Only what the file's own read takes back, checked by its reading and counted as it counts
    // (text nodes too): a text XML can't hold is reduced, and a document past the read's bounds
    // is not written (the change stays pending, and the file on disk stays good).
    const auto bytes = xmlBytes (document, {});
    const auto check = checkXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), limits::settingsFile);
    const auto why = check.refusal.isNotEmpty() || check.rootName == "PROPERTIES" ? check.refusal : juce::String ("it is not a settings file");

    if (why.isNotEmpty())
        return juce::Result::fail ("the settings would not be read back: " + why);

    if (! createFolders (target.getParentDirectory()))
        return juce::Result::fail ("Could not create the folder " + target.getParentDirectory().getFullPathName());

    const std::unique_ptr<juce::InterProcessLock::ScopedLockType> heldLock
        (processLock != nullptr ? new juce::InterProcessLock::ScopedLockType (*processLock) : nullptr);

    if (heldLock != nullptr && ! heldLock->isLocked())
        return juce::Result::fail ("Could not take the process lock");

    return AtomicFileWriter::replaceFile (target, bytes);
}

void SharedPropertiesFile::waitForLock()
{
    const auto now = juce::Time::currentTimeMillis();

    if (waitingSinceMs == 0)
        waitingSinceMs = now;

    if (! isWaitLogged && now - waitingSinceMs >= lockWaitLoggedAfterMs)
    {
        isWaitLogged = true;
        diag::writeLog ("A settings change waits: another process has held the lock of the settings file "
                        + writtenFile().getFullPathName() + " for " + juce::String ((now - waitingSinceMs) / 1000)
                        + " s; the change is kept in memory and saved once the lock is free");
    }

    if (! isClosing && juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! retryTimer->isTimerRunning())
        retryTimer->startTimer (lockRetryMs);
}

void SharedPropertiesFile::retry()
{
    const juce::ScopedLock sl (getLock());
    writePending();

    // Only a lock held elsewhere is tried again from here; other failures wait for the next change.
    if (waitingSinceMs == 0)
        retryTimer->stopTimer();
}

bool SharedPropertiesFile::save()
{
    const juce::ScopedLock sl (getLock());
    return writePending();
}

void SharedPropertiesFile::refresh()
{
    // No lock: every write replaces the file whole, so a read sees one version or the other.
    const juce::ScopedLock sl (getLock());
    look (false);
}

void SharedPropertiesFile::update (const std::function<void (juce::PropertiesFile&)>& change)
{
    const juce::ScopedLock sl (getLock());
    const auto isLocked = lockFile() == Lock::taken;
    look (isLocked);

    {
        const juce::ScopedValueSetter<bool> inside (isInsideChange, true);
        change (*this);
    }

    noteChanges();
    sendChangeMessage();
    writePending();

    if (isLocked)
        unlockFile();
}

void SharedPropertiesFile::propertyChanged()
{
    const juce::ScopedLock sl (getLock());

    // Within a change: noted as it ends.
    if (isInsideChange)
        return;

    noteChanges();
    sendChangeMessage();

    if (savesAtOnce)
        writePending();
}

} // namespace orvik
