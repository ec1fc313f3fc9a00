/*
 * Builds test data for the preset browser. makeItem fills one PresetBrowserItem, and fixtureItems
 * makes an eight-item library. FakeStore hands out a PresetBrowserCallbacks bundle whose lambdas
 * read and change the store's own members. Tests edit the store's fields to steer what the browser
 * sees on its next read, then inspect the recorded lists and counters to see what it asked for.
 * The lambdas capture the store's this pointer, so the store must outlive the callbacks and must
 * not move while they are in use.
 */
#pragma once

#include "browser/PresetBrowserModel.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace caldris::test
{

using Item = orvik::PresetBrowserItem;

inline Item makeItem (Item::Kind kind, const juce::String& name, const juce::String& category,
                      const juce::String& description = {}, const juce::StringArray& tags = {},
                      int tileIndex = -1, bool hidden = false, const juce::String& preamp = {})
{
    Item item;
    item.kind = kind;
    item.name = name;
    item.category = category;
    item.description = description;
    item.tags = tags;
    item.tileIndex = tileIndex;
    item.hidden = hidden;
    // Every item gets the same summary, so summaries never tell fixture items apart.
    item.summary = "FLAT";
    item.preamp = preamp;
    return item;
}

// A small library: "Init", factory presets with categories and quick-start tiles (two share a
// tile index), one in a category nobody declared, a hidden one, and two user presets.
inline std::vector<Item> fixtureItems()
{
    using K = Item::Kind;
    std::vector<Item> items {
        makeItem (K::factory, "Init", "Init", "Every control at its default", { "default", "init" }),
        makeItem (K::factory, "Vocal Air", "Vocals", "Open top for a lead vocal", { "vocal", "air" }, 2, false, "WARM"),
        makeItem (K::factory, "Kick Punch", "Drums", "Tight low end", { "kick", "punch" }, 0, false, "HOT"),
        makeItem (K::factory, "Warm Bus", "Mix Bus", "Glue for the mix", { "warm", "glue" }, 2, false, "WARM"),
        makeItem (K::factory, "Tape Odd", "Lo-Fi", "", {}, -1, false, "CLEAN"),
        makeItem (K::factory, "Old Drum", "Drums", "Retired", { "kick" }, -1, true, "CLEAN"),
        makeItem (K::user, "My Vox", "Vocals", "", { "vocal", "Bright Lead" }, -1, false, "WARM"),
        makeItem (K::user, "bass thing", "User", "", {}, -1, false, "HOT"),
    };

    // Factory items (the first six) take index 0 to 5, and the two user items restart at 0 and 1,
    // so index counts within each kind.
    for (int i = 0; i < (int) items.size(); ++i)
        items[(size_t) i].index = i < 6 ? i : i - 6;

    return items;
}

inline juce::StringArray declaredCategories()
{
    // Bass, Instruments and Creative have no fixture item, and the fixture's Lo-Fi is left out, so
    // tests see both declared-but-empty and undeclared categories.
    return { "Vocals", "Drums", "Bass", "Instruments", "Mix Bus", "Creative" };
}

// Fake stores behind a callback bundle: what the browser reads and what it asked for.
struct FakeStore
{
    // Each store gets a fresh copy of the fixture; tests erase or edit it, and the items callback
    // returns a copy of whatever it holds at that moment.
    std::vector<Item> items = fixtureItems();
    juce::StringArray favourites;
    juce::StringArray recents;
    juce::String current;
    bool keepOpen = false;
    int itemsCalls = 0, recentsCalls = 0, closeCalls = 0, saveAsCalls = 0;
    juce::StringArray loaded, removed, revealed, edited;
    juce::StringArray hiddenChanges;
    juce::String refuseRename;
    bool refuseRemove = false;

    orvik::PresetBrowserCallbacks callbacks (bool withKeepOpen = true)
    {
        orvik::PresetBrowserCallbacks c;
        // Counts each read, so tests can tell how often the browser reloads the list.
        c.items = [this] { ++itemsCalls; return items; };
        c.categories = declaredCategories();
        c.hasQuickStart = true;
        c.chipLabel = "PREAMP";
        c.favourites = [this] { return favourites; };
        // Returns the list after the change; removeString drops every copy of the key, so a key
        // stored twice is gone after one un-star.
        c.setFavourite = [this] (const juce::String& key, bool isFavourite)
        {
            if (isFavourite)
                favourites.addIfNotAlreadyThere (key);
            else
                favourites.removeString (key);

            return favourites;
        };
        c.rename = [this] (const Item& item, const juce::String& newName) -> juce::String
        {
            // Returning an empty name is how the store refuses; any other name is applied to every
            // item holding the renamed item's key and echoed back.
            if (newName == refuseRename)
                return {};

            for (auto& i : items)
                if (i.hasKey (item.key()))
                    i.name = newName;

            return newName;
        };
        c.remove = [this] (const Item& item)
        {
            // With refuseRemove set the call fails, and nothing is recorded or erased.
            if (refuseRemove)
                return false;

            removed.add (item.name);
            // Erases every item with the same key, not just the first.
            items.erase (std::remove_if (items.begin(), items.end(), [&] (const Item& i) { return i.hasKey (item.key()); }),
                         items.end());
            return true;
        };
        c.reveal = [this] (const Item& item) { revealed.add (item.name); };
        c.currentKey = [this] { return current; };
        c.load = [this] (const Item& item) { loaded.add (item.name); };
        c.editMeta = [this] (const Item& item) { edited.add (item.name); };
        c.setHidden = [this] (const Item& item, bool hide)
        {
            hiddenChanges.add (item.name + (hide ? " hide" : " unhide"));
        };
        c.recents = [this] { ++recentsCalls; return recents; };
        c.saveAs = [this] { ++saveAsCalls; };
        c.close = [this] { ++closeCalls; };

        // Passing false leaves keepOpen and setKeepOpen unset, for a browser that offers no
        // keep-open option.
        if (withKeepOpen)
        {
            c.keepOpen = [this] { return keepOpen; };
            c.setKeepOpen = [this] (bool on) { keepOpen = on; };
        }

        return c;
    }
};

// Keeps the items' order, so joined names compare order as well as membership.
inline juce::StringArray namesOf (const std::vector<Item>& items)
{
    juce::StringArray names;

    for (const auto& item : items)
        names.add (item.name);

    return names;
}

} // namespace caldris::test
