#pragma once

#include "kit/MenuLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace caldris::test
{

// One line per row: "text | right text | enabled | ticked | tip", "---" for a separator and
// "## text" for a section header; a sub-menu's text ends in " >".
inline std::vector<std::string> dumpMenu (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
        {
            lines.push_back ("---");
            continue;
        }

        if (item.isSectionHeader)
        {
            lines.push_back ("## " + item.text.toStdString());
            continue;
        }

        juce::String tip;

        if (auto* row = dynamic_cast<orvik::TipRow*> (item.customComponent.get()))
            tip = row->getTooltip();

        lines.push_back ((item.text + (item.subMenu != nullptr ? " >" : "") + " | " + item.shortcutKeyDescription + " | "
                          + (item.isEnabled ? "E" : "-") + " | " + (item.isTicked ? "T" : "-") + " | " + tip).toStdString());
    }

    return lines;
}

// The item whose text is the given one, or null; searches sub-menus too.
inline const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}

inline const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem (menu, text);
    return item != nullptr ? item->subMenu.get() : nullptr;
}

// Runs an item's action as JUCE does once its menu has closed (only for a non-zero ID).
inline bool triggerItem (const juce::PopupMenu::Item* item)
{
    if (item == nullptr || item->itemID == 0 || ! item->isEnabled || item->action == nullptr)
        return false;

    item->action();
    return true;
}

} // namespace caldris::test
