#pragma once

#include "browser/PresetBrowserModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class CaldrisProcessor;

// Feeds the preset browser and the quick-start tiles from the state model and the preset store.
// Every call reads the settings file, the preset folder and the state model afresh; only what was
// made of user preset files that have not changed since is kept between calls. Message thread.
namespace quarvel::ui
{

// One factory or user preset with the value of every parameter presets carry.
struct PresetRecord
{
    bool isUser = false;
    int index = 0;
    juce::String name;
    juce::String category;
    juce::String description;
    juce::StringArray tags;
    bool hidden = false;
    int tileIndex = -1;
    juce::NamedValueSet values;

    float valueOf (const juce::Identifier& parameterId, float defaultValue) const;
};

// The data half of the browser's bundle; load, editMeta, saveAs, close, keepOpen and
// setKeepOpen are the editor's. The functions refer to the processor, which outlives the browser.
orvik::PresetBrowserCallbacks presetCallbacks (CaldrisProcessor& processor);

// Factory records ("Init" first, hidden ones only while they are shown), then one record per
// readable user preset file; a file that can't be read keeps its position number.
std::vector<PresetRecord> collectPresetRecords (juce::AudioProcessorValueTreeState& parameters);

// The factory records alone; reads no preset file.
std::vector<PresetRecord> collectFactoryRecords (juce::AudioProcessorValueTreeState& parameters);

// toBrowserItems (collectPresetRecords (parameters)); the item of a user file that is unchanged
// since the last call is not made again.
std::vector<orvik::PresetBrowserItem> presetItems (juce::AudioProcessorValueTreeState& parameters);

std::vector<orvik::PresetBrowserItem> toBrowserItems (const std::vector<PresetRecord>& records);
orvik::PresetBrowserItem toBrowserItem (const PresetRecord& record);

// What differs from the defaults, as short chips joined by " · ": "LF +2.0 · HPF 80".
juce::String presetSummary (const PresetRecord& record);

// "CLEAN", "WARM" or "HOT".
juce::String preampName (const PresetRecord& record);

orvik::PresetBrowserChipLook chipLookForPreamp (const orvik::PresetBrowserItem& item);

} // namespace quarvel::ui
