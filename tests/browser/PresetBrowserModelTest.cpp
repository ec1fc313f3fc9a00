/*
 * Tests PresetBrowserModel in two ways. Its static helpers (categoryList, searchTerms,
 * filterItems, rowsPerPage) and Item::matches run over tables of inputs and expected results. A
 * model instance runs on a FakeStore's callbacks: a test edits the store, then calls refresh or a
 * setter to see what the model picks up. Name lists are joined with '|', so one string compare
 * checks both content and order. Several tests compare the model's cached search with a fresh
 * filterItems over the same items, showing the cache never changes what a search finds.
 */
#include "tests/browser/BrowserFixture.h"

#include <gtest/gtest.h>

using namespace caldris::test;
using Model = orvik::PresetBrowserModel;

namespace
{
    juce::String joined (const juce::StringArray& list) { return list.joinIntoString ("|"); }
}

TEST (PresetBrowserModel, SidebarList)
{
    using K = Item::Kind;
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        juce::StringArray declared;
        bool quickStart;
        const char* expected;
    };

    // The sidebar always starts with All, Favourites and Recent and ends with User. Quick Start
    // follows when enabled, then declared categories in declared order, then factory categories
    // nobody declared, such as the fixture's Lo-Fi. Declared but empty categories stay listed.
    // User presets' categories, Init and empty categories never add an entry, and a declared User
    // appears once, at the end.
    const Case cases[] {
        { "empty list", {}, {}, false, "All|Favourites|Recent|User" },
        { "empty list, declared and quick start", {}, { "Vocals", "Drums" }, true,
          "All|Favourites|Recent|Quick Start|Vocals|Drums|User" },
        { "fixture", fixtureItems(), declaredCategories(), true,
          "All|Favourites|Recent|Quick Start|Vocals|Drums|Bass|Instruments|Mix Bus|Creative|Lo-Fi|User" },
        { "declared User moves to the end, once", { makeItem (K::factory, "A", "User") }, { "User", "Vocals", "User" }, false,
          "All|Favourites|Recent|Vocals|User" },
        { "user categories add nothing", { makeItem (K::user, "A", "Strings"), makeItem (K::factory, "B", "strings") }, {}, false,
          "All|Favourites|Recent|strings|User" },
        { "Init and empty categories never listed", { makeItem (K::factory, "Init", "Init"), makeItem (K::factory, "B", "") },
          {}, false, "All|Favourites|Recent|User" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (joined (Model::categoryList (c.items, c.declared, c.quickStart)), juce::String (c.expected)) << c.what;
}

TEST (PresetBrowserModel, SearchTerms)
{
    // Terms split on whitespace. Leading '#' characters are stripped and terms left empty are
    // dropped, so "## #" yields nothing, while a '#' inside a word stays. Quotes do not group
    // words: the quoted pair becomes two terms that keep their quote marks.
    const std::pair<const char*, const char*> cases[] {
        { "#Warm  vocal", "Warm|vocal" },
        { "   ", "" },
        { "#", "" },
        { "## #", "" },
        { " ##vocal ", "vocal" },
        { "a#b", "a#b" },
        { "\"mix bus\"", "\"mix|bus\"" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (joined (Model::searchTerms (text)), juce::String (expected)) << text;
}

TEST (PresetBrowserModel, MatchesIgnoringCaseOnlyInTheSearch)
{
    const auto item = fixtureItems()[6]; // "My Vox", Vocals, tags vocal and "Bright Lead"
    // Every term must match somewhere, ignoring case. A term may cross a space inside one field,
    // as "t le" does in the tag Bright Lead. "vocal lead" fails because no single field holds it,
    // and an empty term list matches.
    const std::pair<juce::StringArray, bool> cases[] {
        { {}, true },
        { { "my" }, true },
        { { "VOCALS" }, true },
        { { "vox", "VOCAL" }, true },
        { { "t le" }, true },
        { { "lead" }, true },
        { { "vox", "drums" }, false },
        { { "vocal lead" }, false },
    };

    for (const auto& [terms, expected] : cases)
        EXPECT_EQ (item.matches (terms), expected) << joined (terms);
}

TEST (PresetBrowserModel, Filters)
{
    const auto items = fixtureItems();
    // F:Gone and F:Missing name no fixture item, and U:Kick Punch names a user preset that does
    // not exist; all are ignored.
    const juce::StringArray favourites { "U:My Vox", "F:Kick Punch", "F:Gone", "U:Kick Punch" };
    const juce::StringArray recents { "U:bass thing", "F:Missing", "F:Vocal Air", "F:Init" };

    struct Case
    {
        const char* filter;
        const char* search;
        const char* expected;
    };

    // Favourites keep the items' order, Recent keeps the recents order, and Quick Start sorts by
    // tile index with ties in item order (Vocal Air before Warm Bus at tile 2). Category filters
    // are case-sensitive, the hidden Old Drum is still listed, and Init works as a filter though
    // the sidebar never offers it.
    const Case cases[] {
        { "All", "", "Init|Vocal Air|Kick Punch|Warm Bus|Tape Odd|Old Drum|My Vox|bass thing" },
        { "All", "#VOCAL", "Vocal Air|My Vox" },
        { "All", "vocal air", "Vocal Air" },
        { "Favourites", "", "Kick Punch|My Vox" },
        { "Recent", "", "bass thing|Vocal Air|Init" },
        { "Recent", "a", "bass thing|Vocal Air|Init" },
        { "Recent", "vocal", "Vocal Air" },
        { "Quick Start", "", "Kick Punch|Vocal Air|Warm Bus" },
        { "User", "", "My Vox|bass thing" },
        { "Vocals", "", "Vocal Air|My Vox" },
        { "vocals", "", "" },
        { "Drums", "kick", "Kick Punch|Old Drum" },
        { "Lo-Fi", "", "Tape Odd" },
        { "Init", "", "Init" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (joined (namesOf (Model::filterItems (items, c.filter, c.search, favourites, recents))),
                   juce::String (c.expected)) << c.filter << " / " << c.search;
}

TEST (PresetBrowserModel, SourceSwitchesNeverHideBoth)
{
    FakeStore store;
    Model model (store.callbacks());
    model.refresh();

    struct Step
    {
        bool factoryKey;
        bool factory, user;
        const char* visible;
    };

    // Both sources start on. The first Factory click hides factory presets and the second shows
    // them, then User hides user presets. A Factory click while it is the only source shown leaves
    // it on, and the last User click turns user presets back on.
    const Step steps[] {
        { true, false, true, "My Vox|bass thing" },
        { true, true, true, "Init|Vocal Air|Kick Punch|Warm Bus|Tape Odd|Old Drum|My Vox|bass thing" },
        { false, true, false, "Init|Vocal Air|Kick Punch|Warm Bus|Tape Odd|Old Drum" },
        { true, true, false, "Init|Vocal Air|Kick Punch|Warm Bus|Tape Odd|Old Drum" },
        { false, true, true, "Init|Vocal Air|Kick Punch|Warm Bus|Tape Odd|Old Drum|My Vox|bass thing" },
    };

    int n = 0;

    for (const auto& s : steps)
    {
        // Set before each click to show that every click scrolls back to the top.
        model.scrollRow = 3;
        s.factoryKey ? model.clickFactory() : model.clickUser();
        EXPECT_EQ (model.showFactory, s.factory) << "step " << n;
        EXPECT_EQ (model.showUser, s.user) << "step " << n;
        EXPECT_EQ (model.scrollRow, 0) << "step " << n;
        EXPECT_EQ (joined (namesOf (model.visibleItems())), juce::String (s.visible)) << "step " << n;
        ++n;
    }

    // The switches apply on top of the Recent order.
    store.recents = { "U:bass thing", "F:Vocal Air", "U:My Vox" };
    model.setFilter ("Recent");
    model.clickUser();
    EXPECT_EQ (joined (namesOf (model.visibleItems())), "Vocal Air");
}

TEST (PresetBrowserModel, RowsPerPage)
{
    // One row up to 291 pixels, even for zero or negative heights; two from 292; eight at 560 and
    // 571; nine from 572.
    const std::pair<int, int> cases[] { { 560, 8 }, { 0, 1 }, { -50, 1 }, { 251, 1 }, { 291, 1 }, { 292, 2 }, { 571, 8 }, { 572, 9 } };

    for (const auto& [height, rows] : cases)
        EXPECT_EQ (Model::rowsPerPage (height), rows) << height;
}

TEST (PresetBrowserModel, RefreshFallsBackAndClamps)
{
    FakeStore store;
    Model model (store.callbacks());
    model.height = 292; // two rows
    model.refresh();

    ASSERT_TRUE (model.setFilter ("Lo-Fi"));
    // An unknown filter is refused and the current one is kept.
    EXPECT_FALSE (model.setFilter ("Nowhere"));
    EXPECT_EQ (model.filter, "Lo-Fi");

    // The last preset of an undeclared category goes: the filter falls back to "All".
    store.items.erase (store.items.begin() + 4);
    model.scrollRow = 40;
    model.refresh();
    EXPECT_EQ (model.filter, "All");
    EXPECT_FALSE (model.sidebarCategories.contains ("Lo-Fi"));
    // Clamped to the last full page: the 7 remaining items minus 2 rows per page gives 5.
    EXPECT_EQ (model.scrollRow, 7 - 2);

    model.scrollRow = -3;
    model.refresh();
    // A negative scroll is clamped up to 0.
    EXPECT_EQ (model.scrollRow, 0);

    // A favourite added elsewhere shows after the next refresh only.
    store.favourites = { "F:Init" };
    EXPECT_TRUE (model.favouriteKeys.isEmpty());
    model.refresh();
    EXPECT_EQ (joined (model.favouriteKeys), "F:Init");
}

TEST (PresetBrowserModel, SelectionOutlivesFilterAndDelete)
{
    FakeStore store;
    store.current = "U:My Vox";
    Model model (store.callbacks());
    model.refresh();

    // Refresh selects the item whose key equals the store's current key.
    ASSERT_NE (model.selectedItem(), nullptr);
    EXPECT_EQ (model.selectedItem()->name, "My Vox");

    // Hidden by the filter, the search and the sources: still the selection.
    model.setFilter ("Drums");
    model.setSearchText ("kick");
    model.clickUser();
    ASSERT_NE (model.selectedItem(), nullptr);
    EXPECT_EQ (model.selectedItem()->name, "My Vox");

    // Selecting stores the item's key, here the factory prefix F: followed by its name.
    model.select (store.items[2]);
    EXPECT_EQ (model.selectionKey, "F:Kick Punch");

    // Deleted: the key stays, nothing is selected.
    store.items.erase (store.items.begin() + 2);
    model.refresh();
    EXPECT_EQ (model.selectionKey, "F:Kick Punch");
    EXPECT_EQ (model.selectedItem(), nullptr);

    // A user preset and a factory preset of the same name are two items.
    store.items.push_back (makeItem (Item::Kind::user, "Kick Punch", "User"));
    model.refresh();
    EXPECT_EQ (model.selectedItem(), nullptr) << "a factory key selected a user preset";
}

TEST (PresetBrowserModel, FavouritesToggleAndStore)
{
    FakeStore store;
    // F:Init appears twice so one toggle can be seen clearing every copy.
    store.favourites = { "F:Init", "U:My Vox", "F:Init" };
    Model model (store.callbacks());
    model.refresh();

    // Init is already starred, so toggling sends setFavourite a false flag.
    model.toggleFavourite (store.items[0]);
    EXPECT_EQ (joined (store.favourites), "U:My Vox") << "every occurrence removed";

    model.toggleFavourite (store.items[2]);
    EXPECT_EQ (joined (store.favourites), "U:My Vox|F:Kick Punch");
    // The model adopts the list setFavourite returns, so its keys match the store's order.
    EXPECT_EQ (joined (model.favouriteKeys), "U:My Vox|F:Kick Punch");
}

TEST (PresetBrowserModel, MissingCallbacksAreEmptySources)
{
    // Default callbacks make every source read as empty, yet the sidebar, the Recent filter and
    // favourite toggling still work; the toggle is kept in the model's own list.
    Model model (orvik::PresetBrowserCallbacks {});
    model.refresh();

    EXPECT_TRUE (model.items.empty());
    EXPECT_EQ (joined (model.sidebarCategories), "All|Favourites|Recent|User");
    EXPECT_TRUE (model.selectionKey.isEmpty());
    EXPECT_EQ (model.selectedItem(), nullptr);
    EXPECT_TRUE (model.setFilter ("Recent"));
    EXPECT_TRUE (model.visibleItems().empty());

    model.toggleFavourite (fixtureItems()[1]);
    EXPECT_EQ (joined (model.favouriteKeys), "F:Vocal Air");
}

TEST (PresetBrowserModel, CountsIgnoreSearchAndSources)
{
    FakeStore store;
    store.favourites = { "U:My Vox" };
    // Init stored twice in recents counts twice below.
    store.recents = { "F:Init", "F:Init" };
    Model model (store.callbacks());
    model.refresh();
    // The search matches nothing and factory presets are switched off, so nothing is visible, yet
    // the counts below cover all items.
    model.setSearchText ("zzz");
    model.clickFactory();

    const auto recent = model.recentKeys();
    // All and Drums both count the hidden Old Drum, and the declared but empty Bass counts 0.
    const std::pair<const char*, int> cases[] {
        { "All", 8 }, { "Favourites", 1 }, { "Recent", 2 }, { "Quick Start", 3 }, { "Drums", 2 }, { "User", 2 }, { "Bass", 0 },
    };

    for (const auto& [entry, count] : cases)
        EXPECT_EQ (model.countFor (entry, recent), count) << entry;

    EXPECT_TRUE (model.visibleItems().empty());
}

TEST (PresetBrowserModel, CachedSearchFindsWhatMatchesFinds)
{
    using K = Item::Kind;
    // Names, descriptions and tags holding letters outside ASCII, mixed with plain ones, so
    // case-insensitive search is exercised beyond ASCII.
    std::vector<Item> items {
        makeItem (K::user, juce::String::fromUTF8 ("Caf\xc3\xa9 Noir"), "User", "deep", { "dark" }),
        makeItem (K::user, "STRASSE", "User"),
        makeItem (K::user, juce::String::fromUTF8 ("stra\xc3\x9f" "e"), "User"),
        makeItem (K::user, juce::String::fromUTF8 ("\xc4\xb0stanbul"), "User"),
        makeItem (K::user, juce::String::fromUTF8 ("\xc7\x85" "emal"), "User", "", { "mix bus", "glue" }),
        makeItem (K::factory, "Plain", "Drums", "kick and snare"),
    };

    orvik::PresetBrowserCallbacks callbacks;
    callbacks.items = [&items] { return items; };
    Model model (callbacks);
    model.refresh();

    // Every search, including multi-word and empty ones, must give the same list through the
    // model's cache as a fresh filterItems over All with no favourites or recents.
    for (const auto* text : { "\xc3\xa9", "\xc3\x89", "ss", "\xc3\x9f", "\xe1\xba\x9e", "i", "\xc4\xb1", "\xc7\x86", "\xc7\x84",
                              "s bus", "x b", "KICK snare", "drums dark", "" })
    {
        const auto search = juce::String::fromUTF8 (text);
        model.setSearchText (search);
        EXPECT_EQ (joined (namesOf (model.visibleItems())), joined (namesOf (Model::filterItems (items, "All", search, {}, {}))))
            << search;
    }
}

// Every letter, typed small or capital, finds the presets that hold it in either case: in the name
// (short, past 255 bytes, or beside a letter outside ASCII), the description or a tag. Names are
// digits and dashes, so each search has exactly the presets made for its letter.
TEST (PresetBrowserModel, SearchFindsEveryLetterInEitherCase)
{
    using K = Item::Kind;
    std::vector<Item> items;
    std::vector<juce::StringArray> expected;

    // For letter k, six items hold it: small and capital in a short name, small in a description,
    // capital in a tag, small after 300 eights, and capital after a non-ASCII prefix.
    for (int k = 0; k < 26; ++k)
    {
        const auto small = juce::String::charToString ((juce::juce_wchar) ('a' + k));
        const auto capital = juce::String::charToString ((juce::juce_wchar) ('A' + k));
        const auto number = juce::String (k);

        const std::vector<Item> made {
            makeItem (K::user, "1-" + number + "-" + small, ""),
            makeItem (K::user, "2-" + number + "-" + capital, ""),
            makeItem (K::factory, "3-" + number, "", "4-" + small + "-4"),
            makeItem (K::factory, "5-" + number, "", "", { "6", "7-" + capital }),
            makeItem (K::user, juce::String::repeatedString ("8", 300) + "-" + number + "-" + small, ""),
            makeItem (K::user, juce::String::fromUTF8 ("\xc3\xa9-") + number + "-" + capital, ""),
        };

        expected.push_back (namesOf (made));
        items.insert (items.end(), made.begin(), made.end());
    }

    orvik::PresetBrowserCallbacks callbacks;
    callbacks.items = [&items] { return items; };
    Model model (callbacks);
    model.refresh();

    for (int k = 0; k < 26; ++k)
        for (const auto first : { 'a', 'A' })
        {
            const auto search = juce::String::charToString ((juce::juce_wchar) (first + k));
            model.setSearchText (search);
            // Checked through the model's cached search and through filterItems directly; the
            // search is cleared before the next letter.
            EXPECT_EQ (joined (namesOf (model.visibleItems())), joined (expected[(size_t) k])) << "searching " << search;
            EXPECT_EQ (joined (namesOf (Model::filterItems (items, "All", search, {}, {}))), joined (expected[(size_t) k]))
                << "searching " << search << " without the model";
            model.setSearchText ({});
        }
}

// Texts folded at one refresh serve the next only for items that hand over the very same strings.
TEST (PresetBrowserModel, CachedSearchFollowsChangedItemsAcrossRefreshes)
{
    using K = Item::Kind;
    std::vector<Item> items {
        makeItem (K::user, "Lead", "Vocals", "bright top", { "air" }),
        makeItem (K::user, "Kick", "Drums", "tight low end", { "punch" }),
        makeItem (K::user, "Bus", "Mix Bus", "glue", { "warm", "air" }),
        makeItem (K::factory, "Init", "Init", "", {}),
    };

    orvik::PresetBrowserCallbacks callbacks;
    callbacks.items = [&items] { return items; };
    Model model (callbacks);

    // Each step refreshes first, then compares the cached search with filterItems over the current
    // items for every text.
    const auto expectFound = [&] (const char* step)
    {
        model.refresh();

        for (const auto* text : { "air", "AIR", "punch", "glue", "dark", "tight", "vocals", "renamed", "new", "" })
        {
            model.setSearchText (text);
            EXPECT_EQ (joined (namesOf (model.visibleItems())), joined (namesOf (Model::filterItems (items, "All", text, {}, {}))))
                << step << ", searching " << text;
        }
    };

    expectFound ("first");

    items[0].description = "dark low end";
    expectFound ("a description changed");

    items[1].tags.set (0, "renamed");
    // Swapping moves items to new positions, so results must follow the content rather than the
    // index.
    std::swap (items[0], items[2]);
    expectFound ("a tag changed and two items swapped");

    items.erase (items.begin());
    items.push_back (makeItem (K::user, "Lead", "Vocals", "new take", { "air" }));
    expectFound ("an item gone and one of the same name added");

    // Appending an empty string leaves the name equal in value; the category change beside it must
    // still reach the search results.
    items[0].name = items[0].name + "";
    items[0].category = "Renamed";
    expectFound ("a category changed");
}
