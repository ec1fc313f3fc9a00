#pragma once

#include "browser/PresetBrowserModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The preset browser's painting, one free function per part, so that tests paint any part into
// an image without a window. Coordinates are the browser's own pixels. Message thread.
namespace orvik::browserPaint
{

// The four list columns: x and width of each, in the browser's pixels.
struct Columns
{
    float nameX = 0, nameWidth = 0;
    float categoryX = 0, categoryWidth = 0;
    float chipX = 0, chipWidth = 0;
    float settingsX = 0, settingsWidth = 0;
};

Columns columnsFor (int width, bool hasChipColumn);

// Everything a row shows besides the item itself.
struct RowState
{
    bool isSelected = false;
    bool isHovered = false;
    bool isFavourite = false;
    bool showsChip = false;
    std::optional<PresetBrowserChipLook> chipLook;
};

void backdrop (juce::Graphics& g, int width, int height);
void title (juce::Graphics& g);
void searchField (juce::Graphics& g, juce::Rectangle<int> searchBoxBounds);
void sidebarEntry (juce::Graphics& g, int index, const juce::String& label, int count, bool isChosen, bool isHovered);
void divider (juce::Graphics& g, int height);
void headings (juce::Graphics& g, const Columns& columns, int width, const juce::String& chipLabel);
void row (juce::Graphics& g, const PresetBrowserItem& item, int rowOnPage, int width, const Columns& columns,
          const RowState& state);
void emptyList (juce::Graphics& g, int width, const juce::String& filter);
void scrollBar (juce::Graphics& g, int width, int visibleCount, int rowsShown, int scrollRow);

// The selected item's description and tags, or the counts line when it has neither.
void footer (juce::Graphics& g, int width, int height, int textWidth, const PresetBrowserItem* selected,
             int factoryCount, int userCount);

juce::String footerTags (const juce::StringArray& tags);
juce::String emptyListText (const juce::String& filter);

} // namespace orvik::browserPaint
