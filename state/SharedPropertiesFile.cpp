#include "state/SharedPropertiesFile.h"

#include "state/SafeXml.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvik
{

namespace
{
    constexpr juce::int64 maxSettingsBytes = 1024 * 1024;

    juce::File putAside (const juce::File& file)
    {
        if (file.exists() && ! SharedPropertiesFile::isReadable (file))
            file.moveFileTo (file.getSiblingFile (file.getFileName() + ".bad"));

        return file;
    }

    // The values in the file; false when the file is missing or cannot be read.
    bool readValues (const juce::File& file, juce::StringPairArray& values)
    {
        values.clear();

        if (! file.exists())
            return false;

        auto xml = parseXmlSafely (file, maxSettingsBytes);

        if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
            return false;

        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isNotEmpty())
                values.set (name, e->getFirstChildElement() != nullptr
                                      ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                      : e->getStringAttribute ("val"));
        }

        return true;
    }

    bool sameValue (const juce::StringPairArray& a, const juce::StringPairArray& b, const juce::String& key)
    {
        const auto inA = a.containsKey (key), inB = b.containsKey (key);
        return inA == inB && (! inA || a[key] == b[key]);
    }
}

bool SharedPropertiesFile::isReadable (const juce::File& file)
{
    juce::StringPairArray values;
    return ! file.exists() || readValues (file, values);
}

SharedPropertiesFile::SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions)
    : juce::PropertiesFile (putAside (settingsFile), fileOptions),
      lockPath (settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock"))
{
    lastSynced = getAllProperties();
}

SharedPropertiesFile::~SharedPropertiesFile()
{
    const juce::ScopedLock sl (getLock());

    if (needsToBeSaved())
    {
        lockFile();
        mergeFromDisk();
        save();
        unlockFile();
    }

    jassert (lockDepth == 0);
}

bool SharedPropertiesFile::lockFile()
{
    if (lockDepth++ > 0)
        return lockHandle >= 0;

    lockPath.getParentDirectory().createDirectory();
    lockHandle = ::open (lockPath.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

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

void SharedPropertiesFile::mergeFromDisk()
{
    juce::StringPairArray disk;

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

    if (needsToBeSaved() && save())
        lastSynced = getAllProperties();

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

    if (! needsToBeSaved())
        lastSynced = getAllProperties();

    unlockFile();
}

} // namespace orvik
