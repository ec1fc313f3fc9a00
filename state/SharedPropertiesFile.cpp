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

#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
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

    // Moves a damaged file to the next numbered copy beside it, never over an earlier copy, and
    // sends the oldest copies past the kept few to the trash. A link's own file is moved, beside
    // it, so that the link leads to the file written next. False when it could not be moved.
    bool putAside (const juce::File& settingsFile, const juce::String& why)
    {
        const auto file = followLinks (settingsFile);

        if (file == juce::File())
        {
            diag::writeLog ("The settings file " + settingsFile.getFullPathName() + " was refused (" + why
                            + ") and could not be put aside; it is kept as it is");
            return false;
        }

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
    void valuesFrom (const juce::XmlElement& xml, std::map<juce::String, juce::String>& values)
    {
        for (auto* e : xml.getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isNotEmpty())
                values[name] = e->getFirstChildElement() != nullptr
                                   ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                   : e->getStringAttribute ("val");
        }
    }

    // Set in one go: the array's own set() looks up every key in a list.
    juce::StringPairArray pairsOf (const std::map<juce::String, juce::String>& values)
    {
        juce::StringPairArray pairs;
        pairs.addMap (values);
        return pairs;
    }

    std::unordered_map<juce::String, juce::String> lookupOf (const juce::StringPairArray& pairs)
    {
        std::unordered_map<juce::String, juce::String> values ((size_t) pairs.size());

        for (int i = 0; i < pairs.size(); ++i)
            values.emplace (pairs.getAllKeys()[i], pairs.getAllValues()[i]);

        return values;
    }

    // The framework's saving is switched off: it writes through a stream that misses short writes.
    juce::PropertiesFile::Options withoutFrameworkSaving (juce::PropertiesFile::Options options)
    {
        options.doNotSave = true;
        options.millisecondsBeforeSaving = -1;
        return options;
    }
}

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

    if (xml.xml != nullptr && xml.xml->hasTagName ("PROPERTIES"))
    {
        result.kind = DiskRead::Kind::values;
        valuesFrom (*xml.xml, result.values);
        return result;
    }

    result.kind = DiskRead::Kind::damaged;
    result.why = xml.refusal.isNotEmpty() ? xml.refusal : juce::String ("it is not a settings file");
    return result;
}

bool SharedPropertiesFile::DiskStamp::operator== (const DiskStamp& other) const noexcept
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

SharedPropertiesFile::DiskStamp SharedPropertiesFile::stampOf (const juce::File& file)
{
    DiskStamp stamp;
    struct stat info {};

    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;

    stamp.exists = true;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
    stamp.size = (juce::int64) info.st_size;
    stamp.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = (juce::int64) info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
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
      lockPath (settingsFile == juce::File() ? juce::File() : settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock")),
      file (settingsFile),
      processLock (fileOptions.processLock),
      isSaving (! fileOptions.doNotSave),
      savesAtOnce (fileOptions.millisecondsBeforeSaving >= 0)
{
    // Keys are compared as they are written: the merge's look-ups know no other way.
    jassert (! fileOptions.ignoreCaseOfKeyNames);

    // Read once here; a list read reads it again only once it has changed.
    syncedStamp = stampOf (file);    // taken before reading, as every read does
    auto read = readDisk (file);

    if (read.kind == DiskRead::Kind::values)
    {
        getAllProperties() = pairsOf (read.values);
        heldStamp = syncedStamp;
    }
    else if (read.kind == DiskRead::Kind::damaged)
        isKept = ! putAside (file, read.why);
    else if (read.kind == DiskRead::Kind::kept)
    {
        isKept = true;
        refusedStamp = syncedStamp;
        diag::writeLog ("The settings file " + file.getFullPathName() + " was not read (" + read.why
                        + "): it is kept as it is, and changes are kept in memory until it can be read");
    }

    lastSynced = lookupOf (getAllProperties());
}

SharedPropertiesFile::~SharedPropertiesFile()
{
    const juce::ScopedLock sl (getLock());

    if (needsToBeSaved())
    {
        lockFile();
        mergeFromDisk (true);
        saveChanges (true);
        unlockFile();
    }

    jassert (lockDepth == 0);
}

bool SharedPropertiesFile::lockFile()
{
    if (lockDepth++ > 0)
        return lockHandle >= 0;

    lockPath.getParentDirectory().createDirectory();
    lockHandle = openRegularFile (lockPath, O_RDWR | O_CREAT | O_NOFOLLOW);

    if (lockHandle >= 0 && ::flock (lockHandle, LOCK_EX) != 0)
    {
        ::close (lockHandle);
        lockHandle = -1;
    }

    return lockHandle >= 0;
}

void SharedPropertiesFile::unlockFile()
{
    if (lockDepth == 0 || --lockDepth > 0)
        return;

    if (lockHandle >= 0)
    {
        ::flock (lockHandle, LOCK_UN);
        ::close (lockHandle);
        lockHandle = -1;
    }
}

bool SharedPropertiesFile::save()
{
    const juce::ScopedLock sl (getLock());

    if (! isSaving)
        return false;

    lockFile();
    mergeFromDisk (true);
    const auto isWritten = ! isKept && writeAndNote (false);
    unlockFile();
    return isWritten;
}

void SharedPropertiesFile::noteSaved()
{
    lastSynced = lookupOf (getAllProperties());
    syncedStamp = stampOf (getFile());
    heldStamp = syncedStamp;
}

juce::Result SharedPropertiesFile::writeToDisk()
{
    // The document the framework writes, value for value.
    juce::XmlElement document ("PROPERTIES");
    const auto& values = getAllProperties();

    // Added from the last: the framework's element walks its list of children to add at the end.
    for (int i = values.size(); --i >= 0;)
    {
        auto* e = new juce::XmlElement ("VALUE");
        document.prependChildElement (e);
        e->setAttribute ("name", values.getAllKeys()[i]);

        // A value that is an XML document is stored as its element, the rest as text; whether it
        // is one is decided by the same reader that reads the file back.
        const auto value = values.getAllValues()[i];
        auto read = value.containsChar ('<') ? readXml (value.toRawUTF8(), value.getNumBytesAsUTF8(), limits::settingsFile)
                                             : XmlRead();

        if (read.xml != nullptr)
            e->addChildElement (read.xml.release());
        else
            e->setAttribute ("val", value);
    }

    // Only what the reader takes back: a text XML can't hold is reduced, and a document past the
    // reader's bounds is not written (the change stays in memory, and the file on disk stays good).
    const auto text = writeXml (document, {}, limits::settingsFile);

    if (! text.wasWritten())
        return juce::Result::fail ("the settings would not be read back: " + text.refusal);

    const auto& target = getFile();

    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("Could not create the folder " + target.getParentDirectory().getFullPathName());

    const std::unique_ptr<juce::InterProcessLock::ScopedLockType> heldLock
        (processLock != nullptr ? new juce::InterProcessLock::ScopedLockType (*processLock) : nullptr);

    if (heldLock != nullptr && ! heldLock->isLocked())
        return juce::Result::fail ("Could not take the process lock");

    return AtomicFileWriter::replaceFile (target, text.bytes);
}

void SharedPropertiesFile::saveChanges (bool isClosing)
{
    // A file kept as it is was logged when it was found; the change waits in memory.
    if (needsToBeSaved() && isSaving && ! isKept)
        writeAndNote (isClosing);
}

bool SharedPropertiesFile::writeAndNote (bool isClosing)
{
    const auto result = writeToDisk();

    if (result.wasOk())
    {
        setNeedsToBeSaved (false);
        noteSaved();
        return true;
    }

    // Not tried again at once: the change stays in memory and goes with the next one saved.
    diag::writeLog ("A settings change was not saved (" + result.getErrorMessage() + ")"
                    + (isClosing ? juce::String() : juce::String ("; it is kept in memory and saved with the next change")));
    return false;
}

void SharedPropertiesFile::mergeFromDisk (bool isBeforeWrite)
{
    // Taken before reading: a change made while the file is read is read again next time.
    syncedStamp = stampOf (getFile());

    // The very version this process last read or wrote (a write makes a new file): nothing to merge.
    if (heldStamp.has_value() && *heldStamp == *syncedStamp)
        return;

    auto disk = readDisk (getFile());
    heldStamp.reset();

    // Only a file read whole and found damaged is put aside, and only when it would be written
    // over; one that can't be read now is the user's until it can.
    if (disk.kind == DiskRead::Kind::kept || (disk.kind == DiskRead::Kind::damaged && isBeforeWrite && ! putAside (getFile(), disk.why)))
    {
        const auto isLogged = refusedStamp.has_value() && *refusedStamp == *syncedStamp;

        if (isBeforeWrite && disk.kind == DiskRead::Kind::kept && ! isLogged)
            diag::writeLog ("A settings change was not saved: the settings file " + getFile().getFullPathName()
                            + " was not read (" + disk.why + ") and is kept as it is; the change is kept in memory"
                            + " and saved once the file can be read");

        if (isBeforeWrite)
        {
            isKept = true;
            refusedStamp = syncedStamp;
        }

        // What this process last read stays: once the file reads again, only this process's own
        // changes go over it.
        return;
    }

    isKept = false;

    if (isBeforeWrite)
        refusedStamp.reset();

    if (disk.kind != DiskRead::Kind::values)
    {
        // A missing or corrupt file is no other writer's deletion: the next save writes again
        // everything this process holds.
        lastSynced.clear();
        return;
    }

    heldStamp = syncedStamp;

    // Linear in the number of keys but for the one sorted build of a changed file's values: a long
    // file is merged at every change.
    const auto isAsSynced = [this] (const juce::String& key, const juce::String& value)
    {
        const auto was = lastSynced.find (key);
        return was != lastSynced.end() && was->second == value;
    };

    auto isUnchanged = disk.values.size() == lastSynced.size();

    for (auto entry = disk.values.begin(); entry != disk.values.end() && isUnchanged; ++entry)
        isUnchanged = isAsSynced (entry->first, entry->second);

    // No other writer changed a value: what this process holds is the merge already.
    if (isUnchanged)
        return;

    auto merged = disk.values;
    auto& current = getAllProperties();
    std::unordered_set<juce::String> held ((size_t) current.size());

    for (int i = 0; i < current.size(); ++i)
    {
        const auto& key = current.getAllKeys()[i];
        const auto& value = current.getAllValues()[i];
        held.insert (key);

        if (! isAsSynced (key, value))
            merged[key] = value;
    }

    for (const auto& entry : lastSynced)
        if (held.count (entry.first) == 0)
            merged.erase (entry.first);

    current = pairsOf (merged);
    lastSynced = std::unordered_map<juce::String, juce::String> (disk.values.begin(), disk.values.end());
}

void SharedPropertiesFile::refresh()
{
    const juce::ScopedLock sl (getLock());

    // Reads are frequent (every list read); the file is parsed again only when it changed.
    if (syncedStamp.has_value() && *syncedStamp == stampOf (getFile()))
        return;

    lockFile();
    mergeFromDisk (false);
    unlockFile();
}

void SharedPropertiesFile::update (const std::function<void (juce::PropertiesFile&)>& change)
{
    const juce::ScopedLock sl (getLock());
    lockFile();
    mergeFromDisk (true);

    {
        // Merged once, above, however many values the change sets.
        const juce::ScopedValueSetter<bool> inside (isInsideChange, true);
        change (*this);
    }

    saveChanges (false);
    unlockFile();
}

void SharedPropertiesFile::propertyChanged()
{
    const juce::ScopedLock sl (getLock());

    // Within a change that merged already: only marked, and saved as it ends.
    if (isInsideChange)
    {
        juce::PropertiesFile::propertyChanged();
        return;
    }

    const juce::ScopedValueSetter<bool> inside (isInsideChange, true);
    lockFile();
    mergeFromDisk (true);
    juce::PropertiesFile::propertyChanged();

    if (savesAtOnce)
        saveChanges (false);

    unlockFile();
}

} // namespace orvik
