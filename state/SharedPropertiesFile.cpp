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
    // sends the oldest copies past the kept few to the trash.
    void putAside (const juce::File& file, const juce::String& why)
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

        for (int attempt = 0; attempt < 100; ++attempt, ++next)
        {
            const auto copy = putAsideCopy (file, next);

            if (moveWithoutReplacing (file, copy))
            {
                numbers.add (next);
                diag::writeLog ("The settings file " + file.getFullPathName() + " was refused (" + why
                                + ") and put aside as " + copy.getFullPathName());
                break;
            }

            if (errno != EEXIST)
            {
                diag::writeLog ("The settings file " + file.getFullPathName() + " was refused (" + why
                                + ") and could not be put aside; it is not read");
                return;
            }
        }

        for (int i = 0; i < numbers.size() - SharedPropertiesFile::keptCopies; ++i)
        {
            const auto old = putAsideCopy (file, numbers[i]);

            if (desktop::moveToTrash (old))
                diag::writeLog ("The put-aside settings copy " + old.getFullPathName() + " was moved to the trash");
        }
    }

    void valuesFrom (const juce::XmlElement& xml, juce::StringPairArray& values)
    {
        for (auto* e : xml.getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isNotEmpty())
                values.set (name, e->getFirstChildElement() != nullptr
                                      ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                      : e->getStringAttribute ("val"));
        }
    }

    // The values in the file; false when the file is missing or cannot be read.
    bool readValues (const juce::File& file, juce::StringPairArray& values)
    {
        values.clear();

        if (file == juce::File())
            return false;

        const auto read = readXmlFile (file, limits::settingsFile);

        if (read.xml == nullptr || ! read.xml->hasTagName ("PROPERTIES"))
            return false;

        valuesFrom (*read.xml, values);
        return true;
    }

    // The file to read and write: the settings file, or none when it is kept unread. A damaged
    // file is put aside; the values of a good one are taken from this one read.
    juce::File prepareForReading (const juce::File& file, juce::StringPairArray& values)
    {
        const auto read = readXmlFile (file, limits::settingsFile);

        if (read.xml != nullptr && read.xml->hasTagName ("PROPERTIES"))
        {
            valuesFrom (*read.xml, values);
            return file;
        }

        if (read.xml == nullptr && read.refusal.isEmpty() && ! file.exists() && ! file.isSymbolicLink())
            return file;

        if (isRegularFile (file) && file.getSize() > limits::settingsFile.maxBytes)
        {
            diag::writeLog ("The settings file " + file.getFullPathName() + " is larger than "
                            + juce::String (limits::settingsFile.maxBytes)
                            + " bytes: it is kept as it is and not read, and changes are not saved");
            return {};
        }

        putAside (file, read.refusal.isNotEmpty() ? read.refusal : juce::String ("it is not a settings file"));
        return file;
    }

    // The framework's saving is switched off: it writes through a stream that misses short writes.
    juce::PropertiesFile::Options withoutFrameworkSaving (juce::PropertiesFile::Options options)
    {
        options.doNotSave = true;
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    bool sameValue (const juce::StringPairArray& a, const juce::StringPairArray& b, const juce::String& key)
    {
        const auto inA = a.containsKey (key), inB = b.containsKey (key);
        return inA == inB && (! inA || a[key] == b[key]);
    }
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
    juce::StringPairArray values;
    return ! file.exists() || readValues (file, values);
}

// The framework's own reading is never used: it would parse the file with its XML parser. Given
// no file, it reads nothing and saves nothing; this class does both.
SharedPropertiesFile::SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions)
    : SharedPropertiesFile (settingsFile, fileOptions, juce::StringPairArray())
{
}

SharedPropertiesFile::SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions, juce::StringPairArray values)
    : juce::PropertiesFile (juce::File(), withoutFrameworkSaving (fileOptions)),
      path (settingsFile),
      lockPath (settingsFile == juce::File() ? juce::File() : settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock")),
      syncedStamp (stampOf (settingsFile)),    // taken before reading, as every read does
      file (prepareForReading (settingsFile, values)),
      processLock (fileOptions.processLock),
      isSaving (! fileOptions.doNotSave),
      savesAtOnce (fileOptions.millisecondsBeforeSaving >= 0)
{
    // Read once here; a list read reads it again only once it has changed.
    if (values.size() > 0)
        getAllProperties() = values;

    lastSynced = getAllProperties();
}

SharedPropertiesFile::~SharedPropertiesFile()
{
    const juce::ScopedLock sl (getLock());

    if (needsToBeSaved())
    {
        lockFile();
        mergeFromDisk();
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
    return isSaving && getFile() != juce::File() && writeAndNote (false);
}

void SharedPropertiesFile::noteSaved()
{
    lastSynced = getAllProperties();
    syncedStamp = stampOf (getFile());
}

juce::Result SharedPropertiesFile::writeToDisk()
{
    // The document the framework writes, value for value.
    juce::XmlElement document ("PROPERTIES");
    const auto& values = getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = document.createNewChildElement ("VALUE");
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
    // A file kept unread (over the size cap) was logged once when it was refused.
    if (needsToBeSaved() && isSaving && getFile() != juce::File())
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

void SharedPropertiesFile::mergeFromDisk()
{
    juce::StringPairArray disk;

    // Taken before reading: a change made while the file is read is read again next time.
    syncedStamp = stampOf (getFile());

    if (! readValues (getFile(), disk))
    {
        // A missing or corrupt file is no other writer's deletion: the next save writes again
        // everything this process holds.
        lastSynced.clear();
        return;
    }

    auto& current = getAllProperties();
    auto merged = disk;
    juce::StringArray keys (current.getAllKeys());
    keys.addArray (lastSynced.getAllKeys());
    keys.removeDuplicates (false);

    for (const auto& key : keys)
    {
        if (sameValue (current, lastSynced, key))
            continue;

        if (current.containsKey (key))
            merged.set (key, current[key]);
        else
            merged.remove (juce::StringRef (key));
    }

    current = merged;
    lastSynced = disk;
}

void SharedPropertiesFile::refresh()
{
    const juce::ScopedLock sl (getLock());

    // Reads are frequent (every list read); the file is parsed again only when it changed.
    if (syncedStamp.has_value() && *syncedStamp == stampOf (getFile()))
        return;

    lockFile();
    mergeFromDisk();
    unlockFile();
}

void SharedPropertiesFile::update (const std::function<void (juce::PropertiesFile&)>& change)
{
    const juce::ScopedLock sl (getLock());
    lockFile();
    mergeFromDisk();
    change (*this);
    saveChanges (false);

    unlockFile();
}

void SharedPropertiesFile::propertyChanged()
{
    const juce::ScopedLock sl (getLock());

    if (isInsideChange)
        return;

    const juce::ScopedValueSetter<bool> inside (isInsideChange, true);
    lockFile();
    mergeFromDisk();
    juce::PropertiesFile::propertyChanged();

    if (savesAtOnce)
        saveChanges (false);

    unlockFile();
}

} // namespace orvik
