/*
 * Holds the browser's data and the rules that filter it: item matching, the sidebar list, search
 * terms, the visible index list and the selection, scroll and source-key state. `refresh` pulls
 * items, favourites and categories from the callbacks, and keeps an upper-cased copy of each
 * item's texts so that searches are plain substring tests. `visibleIndices` caches its last
 * result, keyed on every input that can change it. The selection is a key string rather than a
 * pointer, so it survives a refresh and is found again by `hasKey`.
 */
#include "browser/PresetBrowserModel.h"

#include "state/PresetLists.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

namespace orvik
{

//==============================================================================
juce::String PresetBrowserItem::key() const
{
    return quarvel::presets::presetKey (isUser(), name);
}

// Compares against the key without building one: a 'U' or 'F' prefix that matches the item's
// source, a colon, then the exact name; "U:Pad" matches only the user item "Pad".
bool PresetBrowserItem::hasKey (const juce::String& presetKey) const noexcept
{
    const auto* k = presetKey.toRawUTF8();
    return k[0] == (isUser() ? 'U' : 'F') && k[1] == ':' && std::strcmp (k + 2, name.toRawUTF8()) == 0;
}

// Every term must be found somewhere in the item, so the terms narrow the search together.
bool PresetBrowserItem::matches (const juce::StringArray& terms) const
{
    for (const auto& term : terms)
    {
        if (name.containsIgnoreCase (term) || category.containsIgnoreCase (term)
            || description.containsIgnoreCase (term))
            continue;

        // A term without a space can't span two tags, so the tags need not be joined.
        bool inTags = false;

        if (term.containsChar (' '))
            inTags = tags.joinIntoString (" ").containsIgnoreCase (term);
        else
            for (const auto& tag : tags)
                if ((inTags = tag.containsIgnoreCase (term)))
                    break;

        if (! inTags)
            return false;
    }

    return true;
}

//==============================================================================
PresetBrowserModel::PresetBrowserModel (Callbacks callbacksToUse)
    : callbacks (std::move (callbacksToUse))
{
    // The selection starts on the host's current preset.
    if (callbacks.currentKey)
        selectionKey = callbacks.currentKey();
}

juce::StringArray PresetBrowserModel::categoryList (const std::vector<Item>& items, const juce::StringArray& declared,
                                                    bool hasQuickStart)
{
    // The three fixed entries come first, then "Quick Start" when there is one, then the declared
    // categories, then any other factory categories in item order, with no name added twice.
    juce::StringArray list { "All", "Favourites", "Recent" };

    if (hasQuickStart)
        list.add ("Quick Start");

    for (const auto& category : declared)
        list.addIfNotAlreadyThere (category);

    for (const auto& item : items)
        if (! item.isUser() && item.category.isNotEmpty() && item.category != "Init")
            list.addIfNotAlreadyThere (item.category);

    // "User" is taken out wherever it landed and put back last, so it appears exactly once, at the
    // end.
    list.removeString ("User");
    list.add ("User");
    return list;
}

juce::StringArray PresetBrowserModel::searchTerms (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text.trim(), " ", {});

    juce::StringArray terms;

    for (auto piece : pieces)
    {
        // Leading '#' marks are stripped, so "#bass" searches for "bass", and a lone "#" gives no
        // term.
        while (piece.startsWithChar ('#'))
            piece = piece.substring (1);

        piece = piece.trim();

        if (piece.isNotEmpty())
            terms.add (piece);
    }

    return terms;
}

namespace
{
    // juce::String::toUpperCase, without a C library call per character, for ASCII text in a locale
    // that cases ASCII as ASCII; text without small letters is shared rather than copied.
    juce::String upperCase (const juce::String& text)
    {
        // The ASCII path is used only where the locale cases 'i' as 'I'; otherwise every call goes
        // to the framework.
        if (std::towupper (L'i') != L'I')
            return text.toUpperCase();

        const auto* utf8 = text.toRawUTF8();
        size_t length = 0;
        auto hasSmall = false;

        for (; utf8[length] != 0; ++length)
        {
            // Any non-ASCII byte sends the whole text to the framework's conversion.
            if ((utf8[length] & 0x80) != 0)
                return text.toUpperCase();

            hasSmall = hasSmall || (utf8[length] >= 'a' && utf8[length] <= 'z');
        }

        if (! hasSmall)
            return text;

        char shortText[256];
        std::string longText;
        // Texts under 256 bytes are built on the stack; longer ones use a heap string of the exact
        // length.
        auto* upper = length < sizeof (shortText) ? shortText : (longText.resize (length), longText.data());

        for (size_t i = 0; i < length; ++i)
            upper[i] = utf8[i] >= 'a' && utf8[i] <= 'z' ? (char) (utf8[i] - 'a' + 'A') : utf8[i];

        return juce::String (upper, length);
    }
}

PresetBrowserModel::FoldedTexts PresetBrowserModel::foldedTexts (const Item& item)
{
    // The order name, category, description, joined tags is the order in which `filterIndices`
    // reads `texts[0]` to `texts[3]`.
    return { upperCase (item.name), upperCase (item.category), upperCase (item.description),
             upperCase (item.tags.joinIntoString (" ")) };
}

std::vector<int> PresetBrowserModel::filterIndices (const std::vector<Item>& items, const juce::String& filter,
                                                    const juce::StringArray& terms, const juce::StringArray& favouriteKeys,
                                                    const juce::StringArray& recentKeys,
                                                    const std::vector<FoldedTexts>* folded)
{
    std::vector<int> result;
    const auto count = (int) items.size();

    // The framework's case-blind comparison compares characters in capitals, so capitals on both
    // sides and a plain search find the same items.
    juce::StringArray foldedTerms;

    if (folded != nullptr)
        for (const auto& term : terms)
            foldedTerms.add (term.toUpperCase());

    const auto matches = [&] (int i)
    {
        // Without folded texts, each item is matched term by term with case-blind tests.
        if (folded == nullptr)
            return items[(size_t) i].matches (terms);

        const auto& texts = (*folded)[(size_t) i];

        for (const auto& term : foldedTerms)
            if (! (texts[0].contains (term) || texts[1].contains (term) || texts[2].contains (term) || texts[3].contains (term)))
                return false;

        return true;
    };

    if (filter == "Recent")
    {
        // Recent results follow the order of the recent keys, not the item order; a key listed
        // twice gives its item twice.
        for (const auto& key : recentKeys)
            for (int i = 0; i < count; ++i)
                if (items[(size_t) i].hasKey (key) && matches (i))
                    result.push_back (i);

        return result;
    }

    const auto isFavourite = [&favouriteKeys] (const Item& item)
    {
        for (const auto& key : favouriteKeys)
            if (item.hasKey (key))
                return true;

        return false;
    };

    const auto isAll = filter == "All", isFavourites = filter == "Favourites",
               isQuickStart = filter == "Quick Start", isUser = filter == "User";

    result.reserve (items.size());

    for (int i = 0; i < count; ++i)
    {
        const auto& item = items[(size_t) i];
        // Any filter that is not one of the four fixed names is taken as a category name and
        // matched exactly.
        const auto passes = isAll ? true
                          : isFavourites ? isFavourite (item)
                          : isQuickStart ? item.tileIndex >= 0
                          : isUser ? item.isUser()
                          : item.category == filter;

        if (passes && matches (i))
            result.push_back (i);
    }

    if (isQuickStart)
        std::stable_sort (result.begin(), result.end(),
                          [&items] (int a, int b) { return items[(size_t) a].tileIndex < items[(size_t) b].tileIndex; });

    return result;
}

std::vector<PresetBrowserItem> PresetBrowserModel::filterItems (const std::vector<Item>& items, const juce::String& filter,
                                                                const juce::String& searchText,
                                                                const juce::StringArray& favouriteKeys,
                                                                const juce::StringArray& recentKeys)
{
    std::vector<Item> result;

    // The folded texts are not passed here, so every item is matched with the slower case-blind
    // tests.
    for (auto i : filterIndices (items, filter, searchTerms (searchText), favouriteKeys, recentKeys))
        result.push_back (items[(size_t) i]);

    return result;
}

int PresetBrowserModel::rowsPerPage (int height)
{
    using G = PresetBrowserGeometry;
    // Rows that fit between the header and heading band above and the footer below, rounded down
    // and never less than one.
    const auto rows = (float) (height - G::header - G::footer - G::headingBand) / (float) G::rowPitch;
    return std::max (1, (int) rows);
}

juce::StringArray PresetBrowserModel::recentKeys() const
{
    return callbacks.recents ? callbacks.recents() : juce::StringArray();
}

std::vector<int> PresetBrowserModel::visibleIndices (const juce::StringArray& recent) const
{
    auto& last = lastVisible;
    // Recent keys are part of the cache key only under the "Recent" filter, so other filters keep
    // their cached result when the recents change.
    const auto& recentUsed = filter == "Recent" ? recent : juce::StringArray();

    if (last.isValid && last.filter == filter && last.terms == terms && last.favourites == favouriteKeys
        && last.recents == recentUsed && last.showFactory == showFactory && last.showUser == showUser)
        return last.indices;

    // The folded texts are used only when there is one set per item; otherwise the plain matching
    // is used.
    auto indices = filterIndices (items, filter, terms, favouriteKeys, recent, folded.size() == items.size() ? &folded : nullptr);

    // The source keys are applied after filtering, and only when one of the two sources is off.
    if (! (showFactory && showUser))
        indices.erase (std::remove_if (indices.begin(), indices.end(), [this] (int i)
                       {
                           return items[(size_t) i].isUser() ? ! showUser : ! showFactory;
                       }), indices.end());

    last = { true, filter, terms, favouriteKeys, recentUsed, showFactory, showUser, indices };
    return indices;
}

std::vector<PresetBrowserItem> PresetBrowserModel::visibleItems() const
{
    std::vector<Item> result;

    for (auto i : visibleIndices (recentKeys()))
        result.push_back (items[(size_t) i]);

    return result;
}

int PresetBrowserModel::countFor (const juce::String& entry, const juce::StringArray& recent) const
{
    // Counts ignore the search and the source keys, because neither is passed to the filter.
    return (int) filterIndices (items, entry, {}, favouriteKeys, recent).size();
}

void PresetBrowserModel::refresh()
{
    // An item whose texts are the very strings folded last time is not folded again: the source
    // hands out the same strings for what it kept, and the last items stay alive until the new
    // ones are matched, so a shared string's address is never another text's.
    const auto previousItems = std::move (items);
    const auto previousFolded = std::move (folded);
    // Old names' buffer addresses, paired with their indices and sorted, so each new item can find
    // its old counterpart with a binary search.
    std::vector<std::pair<const void*, size_t>> previousByName;
    previousByName.reserve (previousItems.size());

    for (size_t i = 0; i < previousItems.size() && i < previousFolded.size(); ++i)
        previousByName.emplace_back (previousItems[i].name.getCharPointer().getAddress(), i);

    std::sort (previousByName.begin(), previousByName.end());

    const auto sameStrings = [] (const juce::String& a, const juce::String& b)
    {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress();
    };

    const auto sharesTexts = [&sameStrings] (const Item& a, const Item& b)
    {
        if (! (sameStrings (a.name, b.name) && sameStrings (a.category, b.category)
               && sameStrings (a.description, b.description) && a.tags.size() == b.tags.size()))
            return false;

        for (int t = 0; t < a.tags.size(); ++t)
            if (! sameStrings (a.tags[t], b.tags[t]))
                return false;

        return true;
    };

    items = callbacks.items ? callbacks.items() : std::vector<Item>();
    // The new items invalidate the cached visible list even if every input compared in
    // `visibleIndices` is unchanged.
    lastVisible.isValid = false;
    folded.clear();
    folded.reserve (items.size());

    for (const auto& item : items)
    {
        const void* address = item.name.getCharPointer().getAddress();
        // Pairing the address with index 0 lands on the first old item that shares that name
        // buffer.
        auto at = std::lower_bound (previousByName.begin(), previousByName.end(), std::make_pair (address, (size_t) 0));

        // Several old items can share one name buffer, so each is checked in turn for all its
        // texts being shared too.
        for (; at != previousByName.end() && at->first == address; ++at)
            if (sharesTexts (item, previousItems[at->second]))
                break;

        if (at != previousByName.end() && at->first == address)
            folded.push_back (previousFolded[at->second]);
        else
            folded.push_back (foldedTexts (item));
    }
    favouriteKeys = callbacks.favourites ? callbacks.favourites() : juce::StringArray();
    sidebarCategories = categoryList (items, callbacks.categories, callbacks.hasQuickStart);

    // A filter whose category has disappeared falls back to "All".
    if (! sidebarCategories.contains (filter))
        filter = "All";

    // The scroll is clamped to the new list, which may have shrunk.
    clampScroll ((int) visibleIndices (recentKeys()).size());
}

void PresetBrowserModel::select (const Item& item)
{
    selectionKey = item.key();
}

const PresetBrowserItem* PresetBrowserModel::selectedItem() const
{
    for (const auto& item : items)
        if (item.hasKey (selectionKey))
            return &item;

    return nullptr;
}

void PresetBrowserModel::toggleFavourite (const Item& item)
{
    // The star as shown decides; the stored list is changed in place, never written back whole.
    const auto key = item.key();
    const auto isFavourite = ! favouriteKeys.contains (key);

    if (isFavourite)
        favouriteKeys.add (key);
    else
        favouriteKeys.removeString (key);

    // When the host stores favourites, its returned list replaces the local edit.
    if (callbacks.setFavourite)
        favouriteKeys = callbacks.setFavourite (key, isFavourite);
}

bool PresetBrowserModel::setFilter (const juce::String& name)
{
    // Names that are not in the sidebar are ignored, and the caller is told so.
    if (! sidebarCategories.contains (name))
        return false;

    filter = name;
    scrollRow = 0;
    return true;
}

void PresetBrowserModel::setSearchText (const juce::String& text)
{
    searchText = text;
    terms = searchTerms (text);
    scrollRow = 0;
}

void PresetBrowserModel::clickFactory()
{
    // Both on turns factory off; factory off turns it back on; factory on with user off stays on,
    // so the two keys are never both off.
    showFactory = ! (showFactory && showUser);
    scrollRow = 0;
}

void PresetBrowserModel::clickUser()
{
    showUser = ! (showUser && showFactory);
    scrollRow = 0;
}

void PresetBrowserModel::clampScroll (int visibleCount)
{
    // With 30 rows visible and 10 per page, a scroll of 25 becomes 20; with 5 rows visible, any
    // scroll becomes 0.
    scrollRow = scrollRow < 0 ? 0 : std::min (scrollRow, std::max (0, visibleCount - rowsPerPage()));
}

} // namespace orvik
