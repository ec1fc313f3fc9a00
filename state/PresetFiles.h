#pragma once

#include "state/SafeFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// User presets as ".caldris" files, the user preset folder and the operations on its files.
// Any thread, though the state model calls them from the message thread.
namespace quarvel::presets
{

struct PresetMeta
{
    juce::String category { "User" };
    juce::StringArray tags;
    juce::String description;
};

struct Preset
{
    juce::String name;
    PresetMeta meta;
    juce::NamedValueSet values;
};

inline constexpr const char* presetFileExtension = ".caldris";

// The most tags a preset keeps: its first distinct ones. A file that holds more is read with
// these, and no more are ever written.
inline constexpr int maxPresetTags = 256;

// The name trimmed and made a legal, harmless file name; empty when nothing legal is left.
// Besides the characters no file system takes, control characters, what no XML file can hold
// (U+FFFE, U+FFFF; orvik::xmlText) and a leading "~" go, and nothing made only of dots survives,
// so a name can never lead outside the preset folder, and the file holds the name it is named by.
juce::String legalPresetName (const juce::String& name);

juce::File userPresetsDirectory();

// The file of a user preset in the user folder; an invalid File when the name could point
// anywhere else (a path separator, a control character, a leading "~").
juce::File userPresetFile (const juce::String& name);
bool isUserPresetFile (const juce::File& file);
juce::Array<juce::File> listUserPresetFiles();
bool presetFileLess (const juce::File& a, const juce::File& b);

std::optional<Preset> readPresetFile (const juce::File& file);

// readPresetFile for many files one after another, from bytes already read (orvik::readRegularFileAt);
// the files share the reader's storage and the identifiers of their values' names. One thread at a time.
class PresetFileReader
{
public:
    PresetFileReader();
    ~PresetFileReader();

    std::optional<Preset> read (const orvik::FileRead& bytes, const juce::File& file);

private:
    struct Shared;
    std::unique_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (PresetFileReader)
};
bool writePresetFile (const juce::File& file, const Preset& preset);
juce::StringArray parsePresetTags (const juce::String& text);
bool isPresetMetaAttribute (const juce::String& attributeName);

// 0 saved, 1 exists and overwrite is false, 2 name not legal, 3 folder or file not writable.
int saveUserPreset (const Preset& preset, bool overwrite, juce::String& savedName);
juce::String renameUserPreset (const juce::String& oldName, const juce::String& newName);
// Moves the preset to the trash; false, with the file kept, when it is missing or the trash can't
// take it.
bool deleteUserPreset (const juce::String& name);
bool updatePresetMetadata (const juce::String& name, const PresetMeta& meta);

} // namespace quarvel::presets
