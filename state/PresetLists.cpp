/*
 * Keeps the recent, favourite and hidden preset lists as line-feed-joined text in the settings
 * file. Lists are read back through stringList, and changed either whole through setStringList or
 * through updateStringList, which hands the settings file a change to replay on whatever text it
 * holds at write time. Every write passes through cleaned, so blank items and items with control
 * characters never reach the file. Entries in recent and favourite lists are preset keys, a "U:"
 * or "F:" prefix before the name, while the hidden list holds bare factory names.
 */
#include "state/PresetLists.h"

#include "state/FactoryPresets.h"
#include "state/Settings.h"

namespace quarvel::presets
{

namespace
{
    // A list item never holds a line break or another control character: it would split into
    // two items or reach a file name.
    bool isCleanItem (const juce::String& item)
    {
        // Whitespace-only items are refused too, e.g. " " trims to empty.
        if (item.trim().isEmpty())
            return false;

        // Characters are compared as code points: below 0x20 covers tab, CR and LF, and 0x7f is
        // DEL.
        for (auto c : item)
            if (c < 0x20 || c == 0x7f)
                return false;

        return true;
    }

    juce::StringArray decode (const juce::String& text)
    {
        juce::StringArray list;
        list.addLines (text);
        // Only truly empty lines go here; whitespace-only lines survive decoding and are dropped
        // by cleaned on the next write.
        list.removeEmptyStrings (false);
        return list;
    }

    juce::StringArray cleaned (const juce::StringArray& list)
    {
        juce::StringArray result;

        for (const auto& item : list)
            if (isCleanItem (item))
                result.add (item);

        return result;
    }
}

juce::String presetKey (bool isUser, const juce::String& name)
{
    return (isUser ? "U:" : "F:") + name;
}

juce::StringArray stringList (const juce::String& key)
{
    auto* file = orvik::settings::get();
    // Refreshed first so a write made by another process since the last load is seen.
    file->refresh();
    return decode (file->getValue (key));
}

void setStringList (const juce::String& key, const juce::StringArray& list)
{
    orvik::settings::get()->update ([&] (juce::PropertiesFile& file)
    {
        file.setValue (key, cleaned (list).joinIntoString ("\n"));
    });
}

juce::StringArray updateStringList (const juce::String& key, std::function<void (juce::StringArray&)> change)
{
    auto* file = orvik::settings::get();

    // Kept as what was done, and done again on the list the file holds when it is written.
    file->changeValue (key, [change = std::move (change)] (const juce::String& stored)
    {
        auto list = decode (stored);
        change (list);
        return cleaned (list).joinIntoString ("\n");
    });

    // Read after changeValue so the answer already includes this change.
    return decode (file->getValue (key));
}

juce::StringArray recentPresets() { return stringList ("recentPresets"); }
juce::StringArray favourites()    { return stringList ("favourites"); }
juce::StringArray hiddenPresets() { return stringList ("hiddenPresets"); }

void addRecentPreset (bool isUser, const juce::String& name)
{
    const auto key = presetKey (isUser, name);

    // The name is checked rather than the key, because the prefix alone never makes a key unclean.
    if (! isCleanItem (name))
        return;

    updateStringList ("recentPresets", [key] (juce::StringArray& list)
    {
        // Moving an existing key to the front keeps one copy, e.g. [A, B, C] with B added gives
        // [B, A, C]; the loop then trims the tail to maxRecentPresets.
        list.removeString (key);
        list.insert (0, key);

        while (list.size() > maxRecentPresets)
            list.remove (list.size() - 1);
    });
}

void setFavourites (const juce::StringArray& keys)
{
    juce::StringArray unique;

    // The first occurrence wins, so order is kept while duplicates and empty keys go; control
    // characters are filtered later by setStringList.
    for (const auto& key : keys)
        if (key.isNotEmpty() && ! unique.contains (key))
            unique.add (key);

    setStringList ("favourites", unique);
}

juce::StringArray setFavourite (const juce::String& key, bool isFavourite)
{
    // A refused key changes nothing, and the caller still gets the stored favourites.
    if (! isCleanItem (key))
        return favourites();

    return updateStringList ("favourites", [key, isFavourite] (juce::StringArray& list)
    {
        if (isFavourite)
            list.addIfNotAlreadyThere (key);
        else
            list.removeString (key);
    });
}

void setFactoryPresetHidden (const juce::String& name, bool hide)
{
    // "Init" can never be hidden, and names for which factoryPresetIndex answers negative are
    // ignored.
    if (name == "Init" || factoryPresetIndex (name) < 0)
        return;

    updateStringList ("hiddenPresets", [name, hide] (juce::StringArray& list)
    {
        if (hide)
            list.addIfNotAlreadyThere (name);
        else
            list.removeString (name);
    });
}

bool showHiddenPresets()
{
    return orvik::settings::getBool ("showHiddenPresets", false);
}

void setShowHiddenPresets (bool show)
{
    orvik::settings::setBool ("showHiddenPresets", show);
}

void replaceInStringList (const juce::String& settingsKey, const juce::String& oldItem, const juce::String& newItem)
{
    updateStringList (settingsKey, [oldItem, newItem] (juce::StringArray& list)
    {
        // Example: [A, B] with A renamed to C gives [C, B], but with A renamed to B gives [B],
        // since B is already listed.
        const auto index = list.indexOf (oldItem);

        if (index < 0 || oldItem == newItem)
            return;

        // A new name the list already holds keeps its entry; the old one goes.
        if (newItem.isNotEmpty() && ! list.contains (newItem))
            list.set (index, newItem);
        else
            list.remove (index);
    });
}

} // namespace quarvel::presets
