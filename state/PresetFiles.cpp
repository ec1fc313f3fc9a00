#include "state/PresetFiles.h"

#include "online/Diagnostics.h"
#include "state/Desktop.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"
#include "state/SafeXml.h"
#include "state/Settings.h"
#include "state/UserPresetFolder.h"

namespace quarvel::presets
{

namespace
{
    juce::String withoutControlCharacters (const juce::String& text)
    {
        // Most texts hold none: they are kept as they are rather than copied a character at a time.
        const auto hasControl = [&text]
        {
            for (auto c : text)
                if (c < 0x20 || c == 0x7f)
                    return true;

            return false;
        };

        if (! hasControl())
            return text;

        juce::String result;

        for (auto c : text)
            if (c >= 0x20 && c != 0x7f)
                result << juce::String::charToString (c);

        return result;
    }

    bool isReservedDeviceName (const juce::String& name)
    {
        static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL",
                                                  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                                  "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
        return reserved.contains (name, true);
    }

    bool isPlainNumber (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && text.containsAnyOf ("0123456789");
    }
}

juce::String legalPresetName (const juce::String& name)
{
    auto result = juce::File::createLegalFileName (withoutControlCharacters (name).trim()).trim();

    for (;;)
    {
        const auto before = result;

        while (result.endsWithChar ('.'))
            result = result.dropLastCharacters (1).trimEnd();

        while (result.startsWithChar ('~'))
            result = result.substring (1).trimStart();

        if (result == before)
            break;
    }

    return isReservedDeviceName (result) ? juce::String() : result;
}

juce::File userPresetsDirectory()
{
    return orvik::settings::directory().getChildFile ("Presets");
}

juce::File userPresetFile (const juce::String& name)
{
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name.startsWithChar ('~')
        || withoutControlCharacters (name) != name)
        return {};

    const auto folder = userPresetsDirectory();
    const auto file = folder.getChildFile (name + presetFileExtension);
    return file.getParentDirectory() == folder ? file : juce::File();
}

bool isUserPresetFile (const juce::File& file)
{
    return file.hasFileExtension (presetFileExtension)
        && file.getParentDirectory().getFullPathName().equalsIgnoreCase (userPresetsDirectory().getFullPathName());
}

bool presetFileLess (const juce::File& a, const juce::File& b)
{
    return a.getFileName().compareNatural (b.getFileName()) < 0;
}

juce::Array<juce::File> listUserPresetFiles()
{
    return listUserPresetFolder();
}

bool isPresetMetaAttribute (const juce::String& attributeName)
{
    return attributeName == "presetName" || attributeName == "presetCategory"
        || attributeName == "presetTags" || attributeName == "presetDescription";
}

juce::StringArray parsePresetTags (const juce::String& text)
{
    juce::StringArray pieces;
    bool quoted = false;
    auto start = text.getCharPointer();
    auto at = start;

    while (! at.isEmpty())
    {
        const auto here = at;
        const auto c = at.getAndAdvance();

        if (c == '"')
            quoted = ! quoted;

        if (! quoted && (c == ',' || c == ';'))
        {
            pieces.add (juce::String (start, here));
            start = at;
        }
    }

    pieces.add (juce::String (start, at));

    juce::StringArray tags;

    for (auto p : pieces)
    {
        p = p.trim();

        while (p.startsWithChar ('#'))
            p = p.substring (1);

        p = withoutControlCharacters (p).trim().toLowerCase();

        if (p.isNotEmpty() && ! tags.contains (p))
            tags.add (p);
    }

    return tags;
}

std::optional<Preset> readPresetFile (const juce::File& file)
{
    const auto read = orvik::readXmlFile (file, orvik::limits::presetFile);

    if (read.refusal.isNotEmpty())
        orvik::diag::writeLog ("The preset file " + file.getFullPathName() + " was refused: " + read.refusal);

    const auto& xml = read.xml;

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("CALDRISPRESET"))
        return {};

    Preset preset;
    preset.name = xml->hasAttribute ("presetName") ? xml->getStringAttribute ("presetName")
                                                   : file.getFileNameWithoutExtension();

    const auto category = xml->getStringAttribute ("presetCategory", "User").trim();
    preset.meta.category = category.isEmpty() ? juce::String ("User") : category;
    preset.meta.tags = parsePresetTags (xml->getStringAttribute ("presetTags"));
    preset.meta.description = xml->getStringAttribute ("presetDescription").trim();

    for (int i = 0; i < xml->getNumAttributes(); ++i)
    {
        const auto name = xml->getAttributeName (i);
        const auto text = xml->getAttributeValue (i).trim();

        if (isPresetMetaAttribute (name) || ! isPlainNumber (text))
            continue;

        if (const auto number = numberFrom (text))
            preset.values.set (juce::Identifier (name), *number);
    }

    return preset;
}

bool writePresetFile (const juce::File& file, const Preset& preset)
{
    juce::XmlElement xml ("CALDRISPRESET");

    for (const auto& value : preset.values)
    {
        const auto id = value.name.toString();

        if (isExcludedFromPresets (id) || isPresetMetaAttribute (id))
            continue;

        if (const auto number = numberFrom (value.value))
            xml.setAttribute (value.name, *number);
    }

    const auto category = preset.meta.category.trim();
    xml.setAttribute ("presetName", preset.name.trim());
    xml.setAttribute ("presetCategory", category.isEmpty() ? juce::String ("User") : category);
    xml.setAttribute ("presetTags", preset.meta.tags.joinIntoString (", "));
    xml.setAttribute ("presetDescription", preset.meta.description.trim());

    return xml.writeTo (file);
}

int saveUserPreset (const Preset& preset, bool overwrite, juce::String& savedName)
{
    const auto name = legalPresetName (preset.name);

    if (name.isEmpty())
        return 2;

    if (! userPresetsDirectory().createDirectory())
        return 3;

    const auto file = userPresetFile (name);

    if (file == juce::File())
        return 2;

    if (file.exists() && ! overwrite)
        return 1;

    if (file.isDirectory())
        return 3;

    auto copy = preset;
    copy.name = name;

    if (! writePresetFile (file, copy))
        return 3;

    savedName = name;
    return 0;
}

juce::String renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    const auto name = legalPresetName (newName);
    const auto oldFile = userPresetFile (oldName);

    if (name.isEmpty() || oldName.isEmpty() || ! oldFile.existsAsFile())
        return {};

    const auto newFile = userPresetFile (name);

    if (newFile == juce::File())
        return {};

    // On a case-sensitive file system "Mix" and "mix" are two presets: only the very same file
    // may already exist under the new name.
    if (newFile.exists() && newFile.getFullPathName() != oldFile.getFullPathName()
        && newFile.getFileIdentifier() != oldFile.getFileIdentifier())
        return {};

    auto preset = readPresetFile (oldFile);

    if (! preset.has_value())
        return {};

    preset->name = name;

    if (! writePresetFile (oldFile, *preset))
        return {};

    if (newFile.getFullPathName() != oldFile.getFullPathName() && ! oldFile.moveFileTo (newFile))
        return {};

    replaceInStringList ("favourites", presetKey (true, oldName), presetKey (true, name));
    replaceInStringList ("recentPresets", presetKey (true, oldName), presetKey (true, name));
    return name;
}

bool deleteUserPreset (const juce::String& name)
{
    const auto file = userPresetFile (name);

    if (! file.existsAsFile())
        return false;

    // A preset the trash can't take stays where it is: deleting it for good would lose it silently.
    if (! orvik::desktop::moveToTrash (file))
        return false;

    replaceInStringList ("favourites", presetKey (true, name), {});
    replaceInStringList ("recentPresets", presetKey (true, name), {});
    return true;
}

bool updatePresetMetadata (const juce::String& name, const PresetMeta& meta)
{
    const auto file = userPresetFile (name);
    auto preset = readPresetFile (file);

    if (! preset.has_value())
        return false;

    preset->meta = meta;
    preset->meta.tags = parsePresetTags (meta.tags.joinIntoString (","));
    return writePresetFile (file, *preset);
}

} // namespace quarvel::presets
