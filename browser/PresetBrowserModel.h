#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <vector>

namespace orvik
{

// One row of the preset list, identified by its preset key ("F:" or "U:" and the name).
struct PresetBrowserItem
{
    enum class Kind : juce::uint8
    {
        factory = 0,
        user = 1
    };

    Kind kind = Kind::factory;
    int index = 0;
    juce::String name;
    juce::String category;
    juce::String description;
    juce::StringArray tags;
    bool hidden = false;
    int tileIndex = -1;
    juce::String summary;
    juce::String preamp;

    bool isUser() const noexcept { return kind == Kind::user; }
    juce::String key() const;

    // Exact comparison with a preset key, without building the item's own key.
    bool hasKey (const juce::String& presetKey) const noexcept;

    // Every term found, ignoring case, in the name, category, description or the tags joined
    // with spaces; no terms match everything.
    bool matches (const juce::StringArray& terms) const;
};

struct PresetBrowserChipLook
{
    juce::Colour fill;
    juce::Colour text;
};

// Everything the browser reads and does, filled by the adapter and the editor. Any member may
// be empty: a missing data function is an empty source, a missing action does nothing.
struct PresetBrowserCallbacks
{
    using Item = PresetBrowserItem;

    std::function<std::vector<Item>()> items;
    juce::StringArray categories;
    bool hasQuickStart = false;
    juce::String chipLabel;
    std::function<PresetBrowserChipLook (const Item&)> chipLook;
    std::function<juce::StringArray()> favourites;
    // Stars (true) or un-stars one key in the stored list and answers the list as stored then, with
    // what other browsers changed since this one last read it.
    std::function<juce::StringArray (const juce::String& key, bool isFavourite)> setFavourite;
    std::function<juce::String (const Item&, const juce::String& newName)> rename;
    std::function<bool (const Item&)> remove;
    std::function<void (const Item&)> reveal;
    std::function<juce::String()> currentKey;
    std::function<void (const Item&)> load;
    std::function<void (const Item&)> editMeta;
    std::function<void (const Item&, bool hide)> setHidden;
    std::function<juce::StringArray()> recents;
    std::function<void()> saveAs;
    std::function<void()> close;
    std::function<bool()> keepOpen;
    std::function<void (bool)> setKeepOpen;
};

// Geometry of the browser in its own pixels; painting and hit-testing read the same numbers.
struct PresetBrowserGeometry
{
    static constexpr int header = 108;       // top of the sidebar, the headings and the list
    static constexpr int footer = 72;        // bottom band
    static constexpr int headingBand = 32;
    static constexpr int firstRowTop = header + headingBand;
    static constexpr int rowPitch = 40;
    static constexpr int rowHeight = 38;
    static constexpr int listX = 262;
    static constexpr int starWidth = 34;
    static constexpr int columnX = listX + starWidth;
    static constexpr int sidebarX = 28;
    static constexpr int sidebarWidth = 210;
    static constexpr int sidebarPitch = 31;
    static constexpr int sidebarRowHeight = 29;

    static constexpr int rowWidth (int width) noexcept { return width - 300; }
};

// The preset browser's data and rules without any widget: the list, the sidebar, the filter,
// the search, the two source switches, the selection and the scroll position. The browser
// component holds one; tests drive it without a window. Message thread.
class PresetBrowserModel
{
public:
    using Item = PresetBrowserItem;
    using Callbacks = PresetBrowserCallbacks;

    explicit PresetBrowserModel (Callbacks callbacksToUse);

    // Rules that read no browser state.
    static juce::StringArray categoryList (const std::vector<Item>& items, const juce::StringArray& declared,
                                           bool hasQuickStart);
    static juce::StringArray searchTerms (const juce::String& text);
    static std::vector<Item> filterItems (const std::vector<Item>& items, const juce::String& filter,
                                          const juce::String& searchText, const juce::StringArray& favouriteKeys,
                                          const juce::StringArray& recentKeys);
    // An item's searchable texts in capitals (name, category, description, tags joined with spaces):
    // a term in capitals found in one of them is the case-blind match of Item::matches.
    using FoldedTexts = std::array<juce::String, 4>;
    static FoldedTexts foldedTexts (const Item& item);

    static std::vector<int> filterIndices (const std::vector<Item>& items, const juce::String& filter,
                                           const juce::StringArray& terms, const juce::StringArray& favouriteKeys,
                                           const juce::StringArray& recentKeys,
                                           const std::vector<FoldedTexts>* folded = nullptr);
    static int rowsPerPage (int height);

    // The recent keys, read once per paint or event: each read goes to the settings file.
    juce::StringArray recentKeys() const;

    // Positions in `items` of the rows the list shows, in display order.
    std::vector<int> visibleIndices (const juce::StringArray& recentKeys) const;
    std::vector<Item> visibleItems() const;

    // The sidebar count of one entry: its items with an empty search, whatever the sources.
    int countFor (const juce::String& entry, const juce::StringArray& recentKeys) const;

    void refresh();
    void select (const Item& item);
    const Item* selectedItem() const;
    void toggleFavourite (const Item& item);
    bool setFilter (const juce::String& name);
    void setSearchText (const juce::String& text);
    void clickFactory();
    void clickUser();
    int rowsPerPage() const { return rowsPerPage (height); }
    void clampScroll (int visibleCount);

    // The model's state; `items` is written by refresh only, which keeps the search cache with it.
    Callbacks callbacks;
    std::vector<Item> items;
    juce::StringArray sidebarCategories;
    juce::StringArray favouriteKeys;
    juce::String filter { "All" };
    juce::String selectionKey;
    juce::String searchText;
    bool showFactory = true;
    bool showUser = true;
    bool initialScrollDone = false;
    int scrollRow = 0;
    int hoverCategory = -1;
    int hoverRow = -1;
    int height = 0;

private:
    juce::StringArray terms;

    // Speed only: the search texts of `items` in capitals, made by refresh, and the last visible
    // list with what it was made from. Each paint and mouse event asks for the visible list.
    std::vector<FoldedTexts> folded;

    struct VisibleList
    {
        bool isValid = false;
        juce::String filter;
        juce::StringArray terms, favourites, recents;
        bool showFactory = true, showUser = true;
        std::vector<int> indices;
    };

    mutable VisibleList lastVisible;
};

} // namespace orvik
