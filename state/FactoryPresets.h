#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace quarvel::presets
{

// One built-in preset. Values are in real units; a parameter the preset does not list goes to
// its default when the preset is loaded.
struct PresetDef
{
    juce::String category;
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
    juce::String description;
    juce::StringArray tags;
};

struct FactoryPreset : PresetDef
{
    bool quickStart = false;
};

struct QuickStartEntry
{
    juce::String title;
    juce::String description;
    juce::String presetName;
};

// Constant tables, built once per process on first use; any thread.
const std::vector<FactoryPreset>& factoryPresetTable();
const juce::StringArray& factoryCategories();

// "Init" followed by the factory presets grouped by category: the host's program list.
const std::vector<PresetDef>& allFactoryPresets();
const std::vector<QuickStartEntry>& quickStartEntries();

// Position in allFactoryPresets (case-sensitive), -1 when there is none.
int factoryPresetIndex (const juce::String& name);
juce::NamedValueSet factoryPresetValues (const PresetDef& preset);
juce::StringArray allFactoryTags();

} // namespace quarvel::presets
