#pragma once

#include "kit/OrvikLookAndFeel.h"

namespace orvik
{

// Popup menus drawn as glass panels with engraved capitals. Message thread.
// Right texts are not shortcuts: menus show a value or state there ("ON", "OFF").
class MenuLook : public OrvikLookAndFeel
{
public:
    MenuLook();

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuLook)
};

// The font of menu items.
juce::Font menuFont();

// Items are built on PopupMenu::Item (text), whose id is not 0: JUCE never triggers an item of
// id 0, so its action would never run.
juce::PopupMenu::Item makeMenuItem (const juce::String& text, const juce::String& rightText,
                                    std::function<void()> action, bool isEnabled = true, bool isTicked = false);
juce::PopupMenu::Item makeSubMenuItem (const juce::String& text, const juce::PopupMenu& subMenu,
                                       const juce::String& rightText = {});

// A menu row that looks and measures like a plain row of its look-and-feel and shows a tooltip.
// Clicking it triggers its item like a plain row. Message thread.
class TipRow : public juce::PopupMenu::CustomComponent,
               public juce::SettableTooltipClient
{
public:
    TipRow (juce::PopupMenu::Item itemToShow, const juce::String& tooltip);

    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    const juce::PopupMenu::Item& heldItem() const noexcept { return item; }

private:
    juce::PopupMenu::Item item;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipRow)
};

juce::PopupMenu::Item makeTipRowItem (juce::PopupMenu::Item item, const juce::String& tooltip);

} // namespace orvik
