/*
 * Keeps one settings file for the whole process, made on the first get() from defaultFile() and
 * options() under lock(). The first get() also logs environment variables refused as non-UTF-8 and
 * the lack of a configuration folder. Once a message manager exists, get() registers a Releaser
 * that calls release() at framework shutdown. release() empties the slot and the registration
 * flag, so the next get() reads the file from disk again and registers again.
 */
#include "state/Settings.h"

#include "online/Diagnostics.h"
#include "state/Desktop.h"

#include <memory>

namespace orvik::settings
{

namespace
{
    // Function-local statics: the file is made on first use, never during static initialisation.
    std::unique_ptr<SharedPropertiesFile>& instance()
    {
        static std::unique_ptr<SharedPropertiesFile> file;
        return file;
    }

    bool& releaserRegistered()
    {
        static bool registered = false;
        return registered;
    }

    // Deleted by the framework at shutdown, dropping the live file with it.
    struct Releaser : public juce::DeletedAtShutdown
    {
        ~Releaser() override { release(); }
    };
}

juce::CriticalSection& lock()
{
    static juce::CriticalSection section;
    return section;
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "settings";
    o.filenameSuffix = ".xml";
    o.folderName = "Orvik DSP/CALDRIS EQ";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    // Zero, not negative: SharedPropertiesFile writes each change at once when this is zero or
    // more.
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File defaultDirectory()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto config = desktop::configHome();
    return config == juce::File() ? juce::File() : config.getChildFile ("Orvik DSP").getChildFile ("CALDRIS EQ");
   #else
    return options().getDefaultFile().getParentDirectory();
   #endif
}

juce::File defaultFile()
{
    const auto folder = defaultDirectory();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("settings.xml");
}

SharedPropertiesFile* get()
{
    const juce::ScopedLock sl (lock());
    auto& file = instance();

    if (file == nullptr)
    {
        file = std::make_unique<SharedPropertiesFile> (defaultFile(), options());

        for (const auto& variable : desktop::refusedEnvironment())
            diag::writeLog ("$" + variable + " is not UTF-8 text and was not used");

        if (file->settingsFile() == juce::File())
            diag::writeLog ("There is no configuration folder (no usable $HOME): settings are kept in memory only");
    }

    // Without a message manager there is no shutdown deletion yet, so each later get() tries
    // again.
    if (! releaserRegistered() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        new Releaser();
        releaserRegistered() = true;
    }

    return file.get();
}

juce::File directory()
{
    return get()->settingsFile().getParentDirectory();
}

void release()
{
    const juce::ScopedLock sl (lock());
    instance().reset();
    releaserRegistered() = false;
}

bool getBool (const juce::String& key, bool defaultValue)
{
    auto* file = get();

    if (! file->containsKey (key))
        return defaultValue;

    const auto text = file->getValue (key).trim();
    // " 1 " and "TRUE" read true; "yes" reads false, its integer value being zero.
    return text.getIntValue() != 0 || text.equalsIgnoreCase ("true");
}

void setBool (const juce::String& key, bool value)
{
    get()->setValue (key, value ? "1" : "0");
}

} // namespace orvik::settings
