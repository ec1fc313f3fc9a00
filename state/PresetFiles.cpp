#include "state/PresetFiles.h"

#include "online/Diagnostics.h"
#include "state/AtomicFileWriter.h"
#include "state/Desktop.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"
#include "state/SafeXml.h"
#include "state/Settings.h"
#include "state/UserPresetFolder.h"
#include "state/XmlWriter.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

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

    juce::String stringOf (std::string_view text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    std::string_view viewOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    bool isAsciiSpace (char c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    std::string_view trimmedAscii (std::string_view text) noexcept
    {
        while (! text.empty() && isAsciiSpace (text.front()))
            text.remove_prefix (1);

        while (! text.empty() && isAsciiSpace (text.back()))
            text.remove_suffix (1);

        return text;
    }

    // A value written as a plain number, trimmed (isPlainNumber, then numberFrom); ASCII text is
    // read in place.
    std::optional<double> plainNumber (std::string_view text)
    {
        const auto trimmed = trimmedAscii (text);

        for (auto c : trimmed)
        {
            if ((unsigned char) c >= 0x80)      // white space beyond ASCII may end it
            {
                const auto wide = stringOf (text).trim();
                return isPlainNumber (wide) ? numberFrom (wide) : std::nullopt;
            }

            if (! ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
                return {};
        }

        return numberFromTrimmed (trimmed);
    }

    // parsePresetTags for the usual text: ASCII without capitals, control characters or quotes,
    // cut and trimmed in place. Anything else goes to parsePresetTags.
    juce::StringArray presetTagsFrom (std::string_view text)
    {
        for (auto c : text)
            if ((unsigned char) c >= 0x80 || (unsigned char) c < 0x20 || c == 0x7f || c == '"' || (c >= 'A' && c <= 'Z'))
                return parsePresetTags (stringOf (text));

        juce::StringArray tags;
        std::unordered_set<std::string_view> seen;

        while (tags.size() < maxPresetTags)
        {
            const auto cut = text.find_first_of (",;");
            auto tag = trimmedAscii (text.substr (0, cut));

            while (! tag.empty() && tag.front() == '#')
                tag.remove_prefix (1);

            tag = trimmedAscii (tag);

            if (! tag.empty() && seen.insert (tag).second)
                tags.add (stringOf (tag));

            if (cut == std::string_view::npos)
                break;

            text.remove_prefix (cut + 1);
        }

        return tags;
    }

    bool isMetaName (std::string_view name)
    {
        return name == "presetName" || name == "presetCategory" || name == "presetTags" || name == "presetDescription";
    }

    struct AttributeView
    {
        std::string_view name, value;
    };

    // A preset from its file's element: the first of a name counts, as in the XML parser's
    // look-ups, while each value taken replaces one of the same name before it.
    template <typename IdentifierFor>
    std::optional<Preset> presetFrom (std::string_view tagName, const std::vector<AttributeView>& attributes,
                                      const juce::File& file, IdentifierFor&& identifierFor)
    {
        if (! stringOf (tagName).equalsIgnoreCase ("CALDRISPRESET"))
            return {};

        const auto first = [&attributes] (std::string_view name) -> std::optional<std::string_view>
        {
            for (const auto& attribute : attributes)
                if (attribute.name == name)
                    return attribute.value;

            return {};
        };

        Preset preset;
        const auto name = first ("presetName");
        preset.name = name.has_value() ? stringOf (*name) : file.getFileNameWithoutExtension();

        const auto category = first ("presetCategory");
        const auto trimmedCategory = category.has_value() ? stringOf (*category).trim() : juce::String();
        preset.meta.category = trimmedCategory.isEmpty() ? juce::String ("User") : trimmedCategory;
        preset.meta.tags = presetTagsFrom (first ("presetTags").value_or (std::string_view()));
        preset.meta.description = stringOf (first ("presetDescription").value_or (std::string_view())).trim();

        for (const auto& attribute : attributes)
        {
            if (isMetaName (attribute.name))
                continue;

            if (const auto number = plainNumber (attribute.value))
                preset.values.set (identifierFor (attribute.name), *number);
        }

        return preset;
    }
}

juce::String legalPresetName (const juce::String& name)
{
    auto result = juce::File::createLegalFileName (orvik::xmlText (withoutControlCharacters (name)).trim()).trim();

    // The framework cuts at 128 characters; a file name holds 255 bytes with its extension, which
    // 128 letters of three or four bytes would pass.
    const auto maxNameBytes = 255 - juce::String (presetFileExtension).getNumBytesAsUTF8();

    while (result.getNumBytesAsUTF8() > maxNameBytes)
        result = result.dropLastCharacters (1).trimEnd();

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
    const auto folder = orvik::settings::directory();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("Presets");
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
    return isMetaName (viewOf (attributeName));
}

juce::StringArray parsePresetTags (const juce::String& text)
{
    juce::StringArray tags;
    std::unordered_set<juce::String> seen;

    // Each piece as it is cut: a long text is never held as a list of all its pieces.
    const auto take = [&] (juce::String p)
    {
        p = p.trim();

        while (p.startsWithChar ('#'))
            p = p.substring (1);

        p = withoutControlCharacters (p).trim().toLowerCase();

        if (p.isNotEmpty() && seen.insert (p).second)
            tags.add (p);
    };

    bool quoted = false;
    auto start = text.getCharPointer();
    auto at = start;

    while (! at.isEmpty() && tags.size() < maxPresetTags)
    {
        const auto here = at;
        const auto c = at.getAndAdvance();

        if (c == '"')
            quoted = ! quoted;

        if (! quoted && (c == ',' || c == ';'))
        {
            take (juce::String (start, here));
            start = at;
        }
    }

    if (tags.size() < maxPresetTags)
        take (juce::String (start, at));

    return tags;
}

std::optional<Preset> readPresetFile (const juce::File& file)
{
    return PresetFileReader().read (orvik::readRegularFile (file, orvik::limits::presetFile.maxBytes), file);
}

struct PresetFileReader::Shared
{
    orvik::XmlRootReader xml;
    std::vector<AttributeView> attributes;
    std::vector<juce::Identifier> met;
    size_t next = 0;

    // Presets name their values alike, in the same order: a name met before is found among those
    // met, starting after the last one found, without the process-wide pool and its lock.
    juce::Identifier identifierFor (std::string_view name)
    {
        for (size_t i = 0; i < met.size(); ++i)
        {
            const auto at = (next + i) % met.size();
            const auto* text = met[at].getCharPointer().getAddress();

            if (std::strncmp (text, name.data(), name.size()) == 0 && text[name.size()] == 0)
            {
                next = at + 1;
                return met[at];
            }
        }

        juce::Identifier id (stringOf (name));

        if (met.size() < 128)
            met.push_back (id);

        return id;
    }
};

PresetFileReader::PresetFileReader() : shared (std::make_unique<Shared>()) {}
PresetFileReader::~PresetFileReader() = default;

std::optional<Preset> PresetFileReader::read (const orvik::FileRead& bytes, const juce::File& file)
{
    auto& attributes = shared->attributes;
    attributes.clear();
    const auto identifierFor = [this] (std::string_view name) { return shared->identifierFor (name); };

    const auto& root = shared->xml.read (bytes, orvik::limits::presetFile);

    if (root.refusal.isNotEmpty())
        orvik::diag::writeLog ("The preset file " + file.getFullPathName() + " was refused: " + root.refusal);

    if (! root.wasRead())
        return {};

    for (const auto& attribute : root.attributes)
        attributes.push_back ({ attribute.name, attribute.value });

    return presetFrom (root.tagName, attributes, file, identifierFor);
}

namespace
{
    orvik::XmlWrite presetDocument (const Preset& preset)
    {
        juce::XmlElement xml ("CALDRISPRESET");

        // A file read with values for parameters we don't have carries them on, as far as the
        // reader's bound on attributes leaves room beside the four texts.
        const auto maxValues = juce::jmin (orvik::limits::presetFile.maxNames, orvik::maxAttributesPerElement) - 4;
        int dropped = 0;

        for (const auto& value : preset.values)
        {
            const auto id = value.name.toString();

            if (isExcludedFromPresets (id) || isPresetMetaAttribute (id))
                continue;

            if (const auto number = numberFrom (value.value))
            {
                if (xml.getNumAttributes() < maxValues)
                    xml.setAttribute (value.name, *number);
                else
                    ++dropped;
            }
        }

        if (dropped > 0)
            orvik::diag::writeLog ("A preset was saved without " + juce::String (dropped)
                                   + " of its values: a preset file holds at most " + juce::String (maxValues));

        const auto category = preset.meta.category.trim();
        xml.setAttribute ("presetName", preset.name.trim());
        xml.setAttribute ("presetCategory", category.isEmpty() ? juce::String ("User") : category);
        xml.setAttribute ("presetTags", preset.meta.tags.joinIntoString (", ", 0, maxPresetTags));
        xml.setAttribute ("presetDescription", preset.meta.description.trim());

        return orvik::writeXml (xml, {}, orvik::limits::presetFile);
    }

    juce::Result presetWrite (const orvik::XmlWrite& document, const std::function<juce::Result (const juce::MemoryBlock&)>& write)
    {
        if (! document.wasWritten())
            return juce::Result::fail ("it would not be read back: " + document.refusal);

        return write (document.bytes);
    }

    bool wasWritten (const juce::Result& result)
    {
        if (result.failed())
            orvik::diag::writeLog ("A preset was not saved: " + result.getErrorMessage());

        return result.wasOk();
    }
}

bool writePresetFile (const juce::File& file, const Preset& preset)
{
    return wasWritten (presetWrite (presetDocument (preset), [&file] (const juce::MemoryBlock& bytes)
    {
        return orvik::AtomicFileWriter::replaceFile (file, bytes);
    }));
}

int saveUserPreset (const Preset& preset, bool overwrite, juce::String& savedName)
{
    const auto name = legalPresetName (preset.name);

    if (name.isEmpty())
        return 2;

    if (! orvik::createFolders (userPresetsDirectory()))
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

    if (overwrite)
    {
        if (! writePresetFile (file, copy))
            return 3;
    }
    else
    {
        // Created only where no file is at that moment: of two hosts saving one new name at once,
        // the second meets the question whether to replace the first's preset.
        const auto written = presetWrite (presetDocument (copy), [&file] (const juce::MemoryBlock& bytes)
        {
            return orvik::AtomicFileWriter::createFile (file, bytes);
        });

        if (written.failed() && (file.exists() || file.isSymbolicLink()))
            return 1;

        if (! wasWritten (written))
            return 3;
    }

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

    // Under another name the preset is written whole to its new file, which must not exist yet, and
    // only then is the old one removed: a failure leaves the old preset as it was.
    if (newFile.getFullPathName() == oldFile.getFullPathName() || newFile.exists())
    {
        // The same file (its name changes only in case, on a file system blind to case).
        if (! writePresetFile (oldFile, *preset))
            return {};

        if (newFile.getFullPathName() != oldFile.getFullPathName() && ! oldFile.moveFileTo (newFile))
            return {};
    }
    else
    {
        const auto written = presetWrite (presetDocument (*preset), [&newFile] (const juce::MemoryBlock& bytes)
        {
            return orvik::AtomicFileWriter::createFile (newFile, bytes);
        });

        if (! wasWritten (written))
            return {};

        if (! oldFile.deleteFile())
        {
            newFile.deleteFile();
            return {};
        }
    }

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
