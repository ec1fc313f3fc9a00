/*
 * Turns factory presets and user preset files into records holding each carried parameter's value,
 * then into browser items with a summary line and a preamp name, and builds the data callbacks the
 * preset browser calls. carriedParameters picks the parameters that presets carry once per call.
 * factoryRecords and userRecord then fill each record's values through presetValueFor. presetItems
 * keeps a map from each parsed user preset to its item, keyed by address and swept on each call,
 * so an unchanged user file is not summarised again. That cached item is made from the summarised
 * parameters alone, the only ones presetSummary and preampName read.
 */
#include "browser/BrowserAdapter.h"

#include "engine/CaldrisProcessor.h"
#include "engine/ParameterLayout.h"
#include "kit/Theme.h"
#include "state/Desktop.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"
#include "state/Settings.h"
#include "state/UserPresetFolder.h"

#include <cmath>
#include <unordered_map>

namespace quarvel::ui
{

namespace
{
    // The parameters presets carry, with their IDs made into identifiers once per listing rather
    // than once per preset: each one is a look-up in the process's string pool.
    struct CarriedParameter
    {
        juce::RangedAudioParameter* parameter;
        // The parameter's ID as an identifier; it is the key under which every record's value set
        // stores this parameter.
        juce::Identifier id;
    };

    std::vector<CarriedParameter> carriedParameters (juce::AudioProcessorValueTreeState& parameters)
    {
        std::vector<CarriedParameter> carried;

        // Keeps rangedParameters' order, dropping the parameters isParameterInPresets rejects.
        for (auto* parameter : presets::rangedParameters (parameters.processor))
            if (presets::isParameterInPresets (*parameter))
                carried.push_back ({ parameter, juce::Identifier (parameter->getParameterID()) });

        return carried;
    }

    // Every value presetSummary and preampName read. A user file's list item is made from these
    // alone: its other values are looked up only when it is loaded.
    std::vector<CarriedParameter> summarisedParameters (const std::vector<CarriedParameter>& carried)
    {
        // Must hold every ID that presetSummary and preampName look up: a user item's summary
        // takes valueOf's default for any ID left out here.
        static const juce::StringArray ids { "lfGain", "lfOn", "lmfGain", "lmfOn", "hmfGain", "hmfOn", "hfGain", "hfOn",
                                             "hpf", "lpf", "interact", "drive", "transfo", "step", "preamp" };
        std::vector<CarriedParameter> summarised;

        for (const auto& c : carried)
            if (ids.contains (c.id.toString()))
                summarised.push_back (c);

        return summarised;
    }

    juce::NamedValueSet fullValueSet (const std::vector<CarriedParameter>& carried, const juce::NamedValueSet& source)
    {
        juce::NamedValueSet values;

        // Every carried parameter gets an entry even when the source lacks it; presetValueFor
        // supplies the value in that case.
        for (const auto& c : carried)
            values.set (c.id, (double) presets::presetValueFor (*c.parameter, c.id, source));

        return values;
    }

    std::vector<PresetRecord> factoryRecords (const std::vector<CarriedParameter>& carried)
    {
        // The hidden list and the show-hidden flag are read once per call, not once per preset.
        const auto hiddenNames = presets::hiddenPresets();
        const auto showHidden = presets::showHiddenPresets();
        const auto& tiles = presets::quickStartEntries();
        const auto& factory = presets::allFactoryPresets();
        std::vector<PresetRecord> records;

        // record.index is the position in allFactoryPresets, not in the result, so skipped hidden
        // presets leave gaps in the numbering.
        for (int i = 0; i < (int) factory.size(); ++i)
        {
            const auto& preset = factory[(size_t) i];
            const auto hidden = hiddenNames.contains (preset.name);

            if (hidden && ! showHidden)
                continue;

            PresetRecord record;
            record.index = i;
            record.name = preset.name;
            record.category = preset.category;
            record.description = preset.description;
            record.tags = preset.tags;
            record.hidden = hidden;

            // There is no break, so if several tiles name this preset the last one wins; tileIndex
            // stays -1 when none does.
            for (int t = 0; t < (int) tiles.size(); ++t)
                if (tiles[(size_t) t].presetName == preset.name)
                    record.tileIndex = t;

            record.values = fullValueSet (carried, presets::factoryPresetValues (preset));
            records.push_back (std::move (record));
        }

        return records;
    }

    PresetRecord userRecord (const std::vector<CarriedParameter>& carried, const presets::UserPresetEntry& entry, int index)
    {
        PresetRecord record;
        record.isUser = true;
        // index is the entry's position in the folder listing, counting unreadable files too.
        record.index = index;
        record.name = entry.name;
        record.category = entry.preset->meta.category;
        record.description = entry.preset->meta.description;
        record.tags = entry.preset->meta.tags;
        record.values = fullValueSet (carried, entry.preset->values);
        return record;
    }

    // The items of user presets, each made once per parsed file: the preset store hands out the
    // same preset until its file changes, and the item holds on to it, so its address is never
    // another preset's. Deleted when JUCE shuts down, before its leak checks at static destruction.
    struct UserItems final : private juce::DeletedAtShutdown
    {
        // Clears the static pointer when the shutdown deleter destroys this, so a later
        // presetItems call makes a new store instead of using a deleted one.
        ~UserItems() override
        {
            if (current == this)
                current = nullptr;
        }

        struct Made
        {
            std::shared_ptr<const presets::Preset> preset;
            orvik::PresetBrowserItem item;
            // Compared with the store's counter on each sweep; an item not seen in the latest
            // listing is erased.
            unsigned generation;    // the last call that listed it
        };

        // The address is the key; the shared_ptr in Made keeps the preset alive, so no other
        // preset can take that address while the entry exists.
        std::unordered_map<const presets::Preset*, Made> byPreset;     // only presets of the last listing
        unsigned generation = 0;
        static inline UserItems* current = nullptr;
    };

    juce::String oneDecimal (float value)
    {
        return caldris::formatFixed (caldris::nearest (10.0 * (double) value), 1);
    }

    juce::String integer (float value)
    {
        return juce::String (caldris::nearest ((double) value));
    }
}

float PresetRecord::valueOf (const juce::Identifier& parameterId, float defaultValue) const
{
    // A parameter missing from the set gives the caller's default; values are stored as double.
    if (const auto* value = values.getVarPointer (parameterId))
        return (float) (double) *value;

    return defaultValue;
}

orvik::PresetBrowserCallbacks presetCallbacks (CaldrisProcessor& processor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    orvik::PresetBrowserCallbacks c;
    auto& platform = processor.getPlatform();

    // Reads the preset folder and settings afresh each time the browser asks.
    c.items = [&processor] { return presetItems (processor.getParameters()); };
    // The categories and the quick-start flag, unlike items, are captured once when the bundle is
    // made.
    c.categories = presets::factoryCategories();
    c.hasQuickStart = ! presets::quickStartEntries().empty();
    c.chipLabel = "PREAMP";
    c.chipLook = [] (const orvik::PresetBrowserItem& item) { return chipLookForPreamp (item); };
    c.favourites = [] { return presets::favourites(); };
    c.setFavourite = [] (const juce::String& key, bool isFavourite) { return presets::setFavourite (key, isFavourite); };

    c.rename = [&platform] (const orvik::PresetBrowserItem& item, const juce::String& newName)
    {
        // On success returns the new name as legalPresetName makes it, otherwise an empty string.
        return platform.renameUserPreset (item.name, newName) ? presets::legalPresetName (newName) : juce::String();
    };

    c.remove = [&platform] (const orvik::PresetBrowserItem& item) { return platform.deleteUserPreset (item.name); };

    // The framework's revealToUser runs a shell on Linux; the folder goes to xdg-open as one argument.
    c.reveal = [] (const orvik::PresetBrowserItem& item)
    {
        const auto file = presets::userPresetFile (item.name);

        if (file != juce::File())
            orvik::desktop::openWithSystem (file.getParentDirectory().getFullPathName());
    };

    // A state loaded from a file has no browser key, so it yields an empty key; other states are
    // keyed by bank and name.
    c.currentKey = [&platform]
    {
        const auto identity = platform.identity();
        return identity.bank == PresetBank::file ? juce::String()
                                                 : presets::presetKey (identity.bank == PresetBank::user, identity.presetName);
    };

    c.setHidden = [] (const orvik::PresetBrowserItem& item, bool hide) { presets::setFactoryPresetHidden (item.name, hide); };
    c.recents = [] { return presets::recentPresets(); };
    return c;
}

std::vector<PresetRecord> collectFactoryRecords (juce::AudioProcessorValueTreeState& parameters)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return factoryRecords (carriedParameters (parameters));
}

std::vector<PresetRecord> collectPresetRecords (juce::AudioProcessorValueTreeState& parameters)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto carried = carriedParameters (parameters);
    auto records = factoryRecords (carried);
    const auto entries = presets::readUserPresetFolder();

    // i counts every entry, so an unreadable file leaves a gap in the user records' index.
    for (int i = 0; i < (int) entries.size(); ++i)
        if (entries[(size_t) i].preset != nullptr)
            records.push_back (userRecord (carried, entries[(size_t) i], i));

    return records;
}

std::vector<orvik::PresetBrowserItem> presetItems (juce::AudioProcessorValueTreeState& parameters)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto carried = carriedParameters (parameters);
    auto items = toBrowserItems (factoryRecords (carried));
    const auto entries = presets::readUserPresetFolder();
    const auto summarised = summarisedParameters (carried);

    // Created on first use, and again after shutdown has deleted the store.
    if (UserItems::current == nullptr)
        UserItems::current = new UserItems();

    auto& made = UserItems::current->byPreset;
    // Each call gets a new generation; every entry listed in this call is stamped with it.
    const auto generation = ++UserItems::current->generation;
    items.reserve (items.size() + entries.size());

    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& entry = entries[(size_t) i];

        if (entry.preset == nullptr)
            continue;

        // try_emplace adds a default entry only for an address not seen before; a known preset
        // reuses its item without being summarised again.
        const auto [at, isNew] = made.try_emplace (entry.preset.get());

        // Built from the summarised values only, which is enough for the summary and the preamp
        // name.
        if (isNew)
            at->second = { entry.preset, toBrowserItem (userRecord (summarised, entry, i)), 0 };

        at->second.generation = generation;
        items.push_back (at->second.item);
        // Set on every call, since a cached file's position in the folder can change.
        items.back().index = i;
    }

    // Erasing an entry not listed this time drops its shared_ptr, so a preset whose file changed
    // or vanished is released.
    for (auto i = made.begin(); i != made.end();)
        i = i->second.generation == generation ? std::next (i) : made.erase (i);

    return items;
}

orvik::PresetBrowserItem toBrowserItem (const PresetRecord& record)
{
    orvik::PresetBrowserItem item;
    item.kind = record.isUser ? orvik::PresetBrowserItem::Kind::user : orvik::PresetBrowserItem::Kind::factory;
    item.index = record.index;
    item.name = record.name;
    item.category = record.category;
    item.description = record.description;
    item.tags = record.tags;
    item.hidden = record.hidden;
    item.tileIndex = record.tileIndex;
    item.summary = presetSummary (record);
    item.preamp = preampName (record);
    return item;
}

std::vector<orvik::PresetBrowserItem> toBrowserItems (const std::vector<PresetRecord>& records)
{
    std::vector<orvik::PresetBrowserItem> items;
    items.reserve (records.size());

    for (const auto& record : records)
        items.push_back (toBrowserItem (record));

    return items;
}

juce::String presetSummary (const PresetRecord& record)
{
    juce::StringArray chips;

    struct Band
    {
        const char* name;
        juce::Identifier gain, on;
    };

    // Built once per process; each band is named with its gain and on IDs.
    static const Band bands[] { { "LF", "lfGain", "lfOn" }, { "LMF", "lmfGain", "lmfOn" },
                                { "HMF", "hmfGain", "hmfOn" }, { "HF", "hfGain", "hfOn" } };
    static const juce::Identifier hpfId ("hpf"), lpfId ("lpf"), interactId ("interact"), driveId ("drive"),
                                  transfoId ("transfo"), stepId ("step");

    for (const auto& band : bands)
    {
        const auto gain = record.valueOf (band.gain, 0.0f);
        const auto on = record.valueOf (band.on, 1.0f);

        // A band shows only if it is on and its gain is at least 0.05 either way: 2.0 gives "LF
        // +2.0". Only positive gains get a "+" added.
        if (std::abs (gain) >= 0.05f && on >= 0.5f)
            chips.add (juce::String (band.name) + " " + (gain > 0.0f ? "+" : "") + oneDecimal (gain));
    }

    // "FLAT" stands in when no band chip was added; the filter and drive chips still follow.
    if (chips.isEmpty())
        chips.add ("FLAT");

    // The default 15 shows nothing; 80 gives "HPF 80".
    if (const auto hpf = record.valueOf (hpfId, 15.0f); hpf >= 15.5f)
        chips.add ("HPF " + integer (hpf));

    // Only cuts below 21995 show: 12000 gives "LPF 12.0k".
    if (const auto lpf = record.valueOf (lpfId, 22000.0f); lpf < 21995.0f)
        chips.add ("LPF " + oneDecimal (lpf / 1000.0f) + "k");

    if (const auto interact = caldris::nearest (record.valueOf (interactId, 100.0f)); interact != 100)
        chips.add ("INTERACT " + juce::String (interact));

    if (const auto drive = record.valueOf (driveId, 2.0f); std::abs (drive - 2.0f) >= 0.05f)
        chips.add ("DRIVE " + oneDecimal (drive));

    // A rounded transfo of 2 shows IRON, any other positive value NICKEL, and 0 or less nothing.
    if (const auto transfo = caldris::nearest (record.valueOf (transfoId, 0.0f)); transfo == 2)
        chips.add ("IRON");
    else if (transfo > 0)
        chips.add ("NICKEL");

    // Only a rounded step of 0 shows a chip; the default 1 shows none.
    if (caldris::nearest (record.valueOf (stepId, 1.0f)) == 0)
        chips.add ("STEP ORIG");

    return chips.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

juce::String preampName (const PresetRecord& record)
{
    static const char* const names[] { "CLEAN", "WARM", "HOT" };
    static const juce::Identifier preampId ("preamp");
    // Clamped to 0..2 so any stored value indexes the names; a missing value gives 1, "WARM".
    const auto v = juce::jlimit<juce::int64> (0, 2, caldris::nearest (record.valueOf (preampId, 1.0f)));
    return names[v];
}

orvik::PresetBrowserChipLook chipLookForPreamp (const orvik::PresetBrowserItem& item)
{
    namespace theme = orvik::theme;

    // Every name other than CLEAN and HOT, WARM included, takes the cream look.
    if (item.preamp == "CLEAN")
        return { theme::chipCleanFill, theme::panelCream };

    if (item.preamp == "HOT")
        return { theme::panelRed, theme::chipHotText };

    return { theme::panelCream, theme::panelInk };
}

} // namespace quarvel::ui
