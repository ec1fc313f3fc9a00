/*
 * Loads, steps through, saves, renames and deletes presets for the Platform, turning each load
 * into one undoable transaction. Loads go through load, which hands apply to runAction with a fade
 * flag. apply passes the values and the new identity (name, bank and active A/B slot) to
 * commitTransaction. Saves, renames and deletes call drainActions first so queued actions finish
 * before files change, then record the outcome with setIdentity. Most public methods assert that
 * the message manager is locked.
 */
#include "state/Platform.h"

#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"
#include "state/FactoryPresets.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"

namespace quarvel
{

//==============================================================================
void Platform::load (const Target& target)
{
    // The target is captured by value in the lambda. The second argument, the fade flag as
    // undoOrRedo names it, is true only when at least one parameter would change.
    const auto differences = presets::countParameterDifferences (parameters, target.values);
    runAction ([this, target] { apply (target); }, differences > 0);
}

void Platform::apply (const Target& target)
{
    // The slot stays the active one. The "Preset: " prefix is what undoOrRedo checks to fade when
    // this change is undone.
    commitTransaction (target.values, { target.name, target.bank, activeSlot() }, "Preset: " + target.name);
}

// Builds an ordered list: visible factory presets first, in table order, then the user files whose
// names lead back to them. It finds the current preset in that list and moves delta places,
// wrapping at both ends.
std::optional<Platform::Target> Platform::stepTarget (int delta) const
{
    const auto hidden = presets::hiddenPresets();
    const auto showHidden = presets::showHiddenPresets();

    // factoryIndex is -1 for user entries.
    struct Entry { bool isUser; juce::String name; int factoryIndex; };
    std::vector<Entry> entries;

    const auto& factory = presets::allFactoryPresets();

    for (size_t i = 0; i < factory.size(); ++i)
        if (showHidden || ! hidden.contains (factory[i].name))
            entries.push_back ({ false, factory[i].name, (int) i });

    // Only files a load can reach by their name.
    for (const auto& file : presets::listUserPresetFiles())
        if (const auto name = file.getFileNameWithoutExtension(); presets::userPresetFile (name) == file)
            entries.push_back ({ true, name, -1 });

    if (entries.empty() || delta == 0)
        return {};

    const auto current = identity();
    const auto n = (int) entries.size();
    int position = -1;

    // A non-user identity, including the file bank, matches factory entries by name. If names
    // repeat, the last match wins.
    for (int i = 0; i < n; ++i)
        if (entries[(size_t) i].isUser == (current.bank == PresetBank::user) && entries[(size_t) i].name == current.presetName)
            position = i;

    // If the current preset is not found, the first step lands on an end. With delta 1 it goes
    // from -1 to 0, the first entry. With delta -1 it goes from 0 to -1, which wraps to the last
    // entry.
    if (position < 0)
        position = delta > 0 ? -1 : 0;

    // A file that fails to load is stepped over, in the direction of the step; once round the
    // whole list, nothing loads.
    const auto direction = delta > 0 ? 1 : -1;
    auto index = position + delta;

    // The files stepped over are logged together, once the step is done: one sync of the disk.
    const orvik::diag::LogBatch logBatch;

    // There are at most n tries, so each entry is tried once. Only the first move is delta places;
    // each later move is one place in the direction of delta.
    for (int tries = 0; tries < n; ++tries, index += direction)
    {
        // Wraps any index into range: with n 5, -1 gives 4 and 7 gives 2.
        const auto& entry = entries[(size_t) ((n + index % n) % n)];

        if (! entry.isUser)
            return Target { presets::factoryPresetValues (factory[(size_t) entry.factoryIndex]), entry.name, PresetBank::factory };

        if (const auto preset = presets::readPresetFile (presets::userPresetFile (entry.name)))
            return Target { preset->values, entry.name, PresetBank::user };
    }

    return {};
}

void Platform::step (int delta)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    runAction ([this, delta]
    {
        // stepTarget runs inside the action, so it sees the identity current when the action runs,
        // not when step was called.
        if (const auto target = stepTarget (delta))
        {
            apply (*target);

            // Loading the factory "Init" preset by stepping does not add it to the recent list.
            if (! (target->bank == PresetBank::factory && target->name == "Init"))
                presets::addRecentPreset (target->bank == PresetBank::user, target->name);
        }
    }, true);
}

bool Platform::loadFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto preset = presets::readPresetFile (file);

    if (! preset.has_value())
        return false;

    const auto inFolder = presets::isUserPresetFile (file);
    const auto stored = preset->name.trim();
    // Inside the user folder the file name always wins and the bank is user. Elsewhere a stored
    // name of "  Pad " loads as "Pad" in the file bank, and a blank stored name falls back to the
    // file name.
    const auto name = inFolder || stored.isEmpty() ? file.getFileNameWithoutExtension() : stored;

    load ({ preset->values, name, inFolder ? PresetBank::user : PresetBank::file });

    if (inFolder)
        presets::addRecentPreset (true, name);

    return true;
}

bool Platform::loadUserPreset (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto file = presets::userPresetFile (name);
    // An empty File means the name was rejected, so nothing is loaded.
    return file != juce::File() && loadFile (file);
}

bool Platform::loadFactoryPreset (int index, bool addToRecents)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto& all = presets::allFactoryPresets();

    // The cast turns a negative index into a huge one, so it fails the same check as an index past
    // the end.
    if ((size_t) index >= all.size())
        return false;

    const auto& preset = all[(size_t) index];
    load ({ presets::factoryPresetValues (preset), preset.name, PresetBank::factory });

    // Index 0, which loadDefault uses, is never recorded in recents.
    if (addToRecents && index > 0)
        presets::addRecentPreset (false, preset.name);

    return true;
}

bool Platform::loadFactoryPresetNamed (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return loadFactoryPreset (presets::factoryPresetIndex (name), true);
}

bool Platform::loadDefault()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return loadFactoryPreset (0, false);
}

//==============================================================================
presets::Preset Platform::presetForSaving() const
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto current = identity();
    presets::Preset preset;
    // A factory "Init" is offered as "My preset" rather than under its own name.
    preset.name = current.bank == PresetBank::factory && current.presetName == "Init" ? juce::String ("My preset")
                                                                                      : current.presetName;

    // Metadata comes from the stored file for user presets and from the definition for factory
    // indexes above 0. For the file bank, or a failed read, it stays default.
    if (current.bank == PresetBank::user)
    {
        if (const auto stored = presets::readPresetFile (presets::userPresetFile (current.presetName)))
            preset.meta = stored->meta;
    }
    else if (current.bank == PresetBank::factory)
    {
        const auto index = presets::factoryPresetIndex (current.presetName);

        if (index > 0)
        {
            const auto& def = presets::allFactoryPresets()[(size_t) index];
            preset.meta = { def.category, def.tags, def.description };
        }
    }

    // Values always come from the live parameters, never from the stored file.
    preset.values = presets::currentValuesSnapshot (parameters);
    return preset;
}

// Returns the code from presets::saveUserPreset: 0 saved, 1 name taken without overwrite, 2
// illegal name, 3 write failure.
int Platform::saveUserPreset (const juce::String& name, const presets::PresetMeta& meta, bool overwrite)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    drainActions();

    juce::String savedName;
    const auto result = presets::saveUserPreset ({ name, meta, presets::currentValuesSnapshot (parameters) },
                                                 overwrite, savedName);

    // savedName is the legalised name actually written, which may differ from name, for example
    // after trimming.
    if (result == 0)
        setIdentity ({ savedName, PresetBank::user, activeSlot() }, true);

    return result;
}

int Platform::saveCurrentUserPreset()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto current = identity();

    if (current.bank == PresetBank::user)
        if (const auto stored = presets::readPresetFile (presets::userPresetFile (current.presetName)))
            return saveUserPreset (current.presetName, stored->meta, true);

    // Anything other than a user preset that reads back returns 2, the same code as an illegal
    // name.
    return 2;
}

bool Platform::saveToFile (const juce::File& chosen)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    drainActions();

    if (chosen == juce::File() || chosen.isDirectory())
        return false;

    // The extension is appended, never swapped for what looks like one ("Mix v1.2"); a file that
    // only exists under the appended name was never confirmed by the user, so it is not replaced.
    auto file = chosen;

    if (! file.hasFileExtension (presets::presetFileExtension))
    {
        file = chosen.getSiblingFile (chosen.getFileName() + presets::presetFileExtension);

        if (file.exists())
            return false;
    }

    auto preset = presetForSaving();
    // The stored name follows the file name, which is what loadFile uses for files in the user
    // folder.
    preset.name = file.getFileNameWithoutExtension();

    if (! presets::writePresetFile (file, preset))
        return false;

    // Saving outside the user folder leaves the identity as it was and only notifies listeners.
    if (presets::isUserPresetFile (file))
        setIdentity ({ preset.name, PresetBank::user, activeSlot() }, true);
    else
        changeBroadcaster.sendChangeMessage();

    return true;
}

bool Platform::updatePresetMetadata (const juce::String& name, const presets::PresetMeta& meta)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto result = presets::updatePresetMetadata (name, meta);
    // Listeners are notified whether or not the update succeeded.
    changeBroadcaster.sendChangeMessage();
    return result;
}

bool Platform::renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    drainActions();
    // Returns the legalised new name, which may differ from newName, or an empty string on
    // failure.
    const auto name = presets::renameUserPreset (oldName, newName);

    if (name.isEmpty())
        return false;

    auto current = identity();

    {
        const juce::ScopedLock sl (lock);

        // Both A/B slots holding the renamed user preset follow it, under the slot lock.
        for (auto& s : slots)
            if (s.filled && s.bank == PresetBank::user && s.presetName == oldName)
                s.presetName = name;
    }

    if (current.bank == PresetBank::user && current.presetName == oldName)
        current.presetName = name;

    setIdentity (current, true);
    return true;
}

bool Platform::deleteUserPreset (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    drainActions();

    if (! presets::deleteUserPreset (name))
        return false;

    auto current = identity();

    // A deleted current preset keeps its name but moves to the file bank, so it is no longer
    // treated as a user preset.
    if (current.bank == PresetBank::user && current.presetName == name)
        current.bank = PresetBank::file;

    setIdentity (current, true);
    return true;
}

} // namespace quarvel
