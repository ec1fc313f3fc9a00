#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Preset keys and the recent, favourite and hidden lists, kept in the shared settings file.
// Any thread: a change is kept as what was done (an entry added, removed, moved to the front) and
// made on the list the file holds when it is written, so that what another process did to the
// same list stays.
namespace quarvel::presets
{

// "U:" or "F:" followed by the name.
juce::String presetKey (bool isUser, const juce::String& name);

// The list encoding: items joined by line feeds, empty lines dropped.
juce::StringArray stringList (const juce::String& key);
void setStringList (const juce::String& key, const juce::StringArray& list);

// A change of one list, made on the list the file holds when it is written (under its lock), and
// at once on the list held here; answers the list as held after it. `change` is kept until the
// write succeeds, and may run more than once: it captures by value.
juce::StringArray updateStringList (const juce::String& key, std::function<void (juce::StringArray&)> change);

juce::StringArray recentPresets();
juce::StringArray favourites();
juce::StringArray hiddenPresets();

void addRecentPreset (bool isUser, const juce::String& name);
void setFavourites (const juce::StringArray& keys);

// Stars or un-stars one preset key, read-modify-write, so that what another browser or process
// changed meanwhile stays; answers the favourites as stored after the change.
juce::StringArray setFavourite (const juce::String& key, bool isFavourite);
void setFactoryPresetHidden (const juce::String& name, bool hide);
bool showHiddenPresets();
void setShowHiddenPresets (bool show);

// Replaces the first oldItem by newItem, or removes it when newItem is empty or listed elsewhere;
// an item replaced by itself stays.
void replaceInStringList (const juce::String& settingsKey, const juce::String& oldItem, const juce::String& newItem);

inline constexpr int maxRecentPresets = 10;

} // namespace quarvel::presets
