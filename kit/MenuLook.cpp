/*
 * Draws the kit's popup menus and builds their items. MenuLook paints the background as a glass
 * panel, then rows, separators, section headers and a right-aligned value or submenu marker, and
 * sizes rows by the menu font measured on upper-cased text. The free functions fill PopupMenu
 * items with a right text, an action, an enabled and ticked state, or a copy of a submenu. TipRow
 * keeps its own copy of an item and asks its look-and-feel to paint and measure that copy as a
 * plain row, so it matches the rows around it while carrying a tooltip; makeTipRowItem attaches a
 * new TipRow to the item it returns.
 */
#include "kit/MenuLook.h"

#include "kit/Typefaces.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

namespace orvik
{

MenuLook::MenuLook()
{
    setColour (juce::PopupMenu::backgroundColourId, theme::panel.withAlpha ((juce::uint8) 0xe6));
    setColour (juce::PopupMenu::textColourId, theme::text);
    // The same colour that drawPopupMenuItemWithOptions uses for the text of ticked enabled rows.
    setColour (juce::PopupMenu::highlightedTextColourId, theme::accentLight);
    // The same wash that drawPopupMenuItemWithOptions paints under a highlighted enabled row.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme::glassHighlight.withAlpha ((juce::uint8) 0x0d));
}

void MenuLook::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                   const juce::PopupMenu::Options&)
{
    // Without a compositing window manager JUCE makes menu windows opaque, so what the glass leaves
    // unpainted would have no defined colour.
    if (! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (theme::deep);

    // Covers the whole window from its top-left corner, given in float coordinates.
    drawGlassPanel (g, { 0.0f, 0.0f, (float) width, (float) height });
}

void MenuLook::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& areaInt,
                                             bool isHighlighted, const juce::PopupMenu::Item& item,
                                             const juce::PopupMenu::Options&)
{
    const auto area = areaInt.toFloat();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (item.isSeparator)
    {
        // Floored to a whole pixel so each 1-pixel line falls on one pixel row instead of blurring
        // over two; e.g. a 9-high separator at y 0 gives y0 = floor (4.5) = 4, so the dark line is
        // on row 4 and the light line on row 5.
        const auto y0 = std::floor (y + h / 2.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x87));
        // Both lines are inset by 6 pixels on each side, so their width is w - 12, e.g. 38 on a
        // 50-wide row.
        g.fillRect (juce::Rectangle<float> (x + 6.0f, y0, w - 12.0f, 1.0f));
        g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x12));
        g.fillRect (juce::Rectangle<float> (x + 6.0f, y0 + 1.0f, w - 12.0f, 1.0f));
        return;
    }

    // A ticked row gets the dark fill and a 2-pixel accent bar on its left edge whatever its
    // highlight, so the hover wash only ever shows on unticked rows.
    if (item.isTicked)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
        g.fillRect (area);
        g.setColour (theme::accent);
        g.fillRect (juce::Rectangle<float> (x, y, 2.0f, h));
    }
    else if (isHighlighted && item.isEnabled)
    {
        // Disabled rows get no wash, so hovering over them changes nothing.
        g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (area);
    }

    // Disabled wins over ticked: a disabled ticked row keeps its fill and bar but its text is the
    // faded muted colour.
    const auto textColour = item.isEnabled ? (item.isTicked ? theme::accentLight : theme::text)
                                           : theme::textMuted.withAlpha ((juce::uint8) 0x66);
    // Inset by 9 pixels on each side; jmax keeps the width at 0 on a row narrower than 18 pixels.
    const juce::Rectangle<float> textArea (x + 9.0f, y, juce::jmax (w - 18.0f, 0.0f), h);
    drawEngravedText (g, item.text, textArea, juce::Justification::centredLeft, textColour, 11.5f);

    // The shortcut field carries the item's value or state, drawn right-aligned.
    auto rightText = item.shortcutKeyDescription;

    // The submenu marker goes after any right text with a space before it, or stands alone when
    // the item has no right text.
    if (item.subMenu != nullptr)
        rightText = rightText.isEmpty() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8"))
                                        : rightText + juce::String (juce::CharPointer_UTF8 (" \xe2\x96\xb8"));

    if (rightText.isNotEmpty())
    {
        // Compared on the stored text: "On" is shown as "ON" but stays dimmed.
        const auto colour = rightText == "ON" ? theme::accentLight : theme::textMuted.withAlpha ((juce::uint8) 0x8c);
        // The right text shares the label's area, aligned right at 10 points; the 90 pixels that
        // the size method adds beyond the label leave room for it.
        drawEngravedText (g, rightText, textArea, juce::Justification::centredRight, colour, 10.0f);
    }
}

void MenuLook::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName,
                                                      const juce::PopupMenu::Options&)
{
    const auto a = area.toFloat();
    // Uses the same 9-pixel insets as item labels so headers line up with them, drawn smaller and
    // muted.
    drawEngravedText (g, sectionName, { a.getX() + 9.0f, a.getY(), juce::jmax (a.getWidth() - 18.0f, 0.0f), a.getHeight() },
                      juce::Justification::centredLeft, theme::textMuted, 9.0f);
}

juce::Font MenuLook::getPopupMenuFont()
{
    // The same font getIdealPopupMenuItemSizeWithOptions measures with.
    return menuFont();
}

void MenuLook::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int,
                                                     int& idealWidth, int& idealHeight,
                                                     const juce::PopupMenu::Options&)
{
    if (isSeparator)
    {
        // A 9-pixel height puts the two separator lines on rows 4 and 5.
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    idealHeight = 21;
    // Measured on the upper-cased label plus 90 pixels for the insets and the right text; e.g. a
    // label measuring 60.4 pixels gives 60 + 90 = 150.
    idealWidth = juce::roundToInt (menuFont().getStringWidthFloat (text.toUpperCase())) + 90;
}

int MenuLook::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 10;
}

juce::Font menuFont()
{
    // Its 11.5-point size matches the label size drawn in drawPopupMenuItemWithOptions.
    return makeFont (2, 11.5f, 0.12f);
}

juce::PopupMenu::Item makeMenuItem (const juce::String& text, const juce::String& rightText,
                                    std::function<void()> action, bool isEnabled, bool isTicked)
{
    juce::PopupMenu::Item item (text);
    item.shortcutKeyDescription = rightText;
    item.action = std::move (action);
    item.isEnabled = isEnabled;
    item.isTicked = isTicked;
    return item;
}

juce::PopupMenu::Item makeSubMenuItem (const juce::String& text, const juce::PopupMenu& subMenu,
                                       const juce::String& rightText)
{
    juce::PopupMenu::Item item (text);
    // The item owns a copy of the menu, so later changes to the caller's menu do not reach it.
    item.subMenu = std::make_unique<juce::PopupMenu> (subMenu);
    item.shortcutKeyDescription = rightText;
    return item;
}

//==============================================================================
TipRow::TipRow (juce::PopupMenu::Item itemToShow, const juce::String& tooltip)
    : juce::PopupMenu::CustomComponent (true),
      item (std::move (itemToShow))
{
    // The row must not own itself through its copy of the item.
    item.customComponent = nullptr;
    // MenuTipWindow reads this back through getTooltip.
    setTooltip (tooltip);

    // A menu narrows its custom rows by its border on each side; the row draws over its whole item,
    // where a plain row draws, and nothing else shares that item.
    setPaintingIsUnclipped (true);
}

void TipRow::paint (juce::Graphics& g)
{
    // Paints in the parent item's bounds, moved into this row's coordinates, so the drawing covers
    // the border inset as well. E.g. a parent of 200 x 21 with the row at (10, 0) gives the area
    // (-10, 0, 200, 21). With no parent the row uses its own bounds.
    auto area = getLocalBounds();

    if (auto* itemComponent = getParentComponent())
        area = itemComponent->getLocalBounds() - getPosition();

    // Highlight requires the item to be enabled, the same rule plain rows follow; default Options
    // are passed, which MenuLook's methods ignore.
    getLookAndFeel().drawPopupMenuItemWithOptions (g, area, isItemHighlighted() && item.isEnabled,
                                                   item, juce::PopupMenu::Options());
}

void TipRow::getIdealSize (int& idealWidth, int& idealHeight)
{
    // Measured as a non-separator row of the same text, so it gets the same size a plain row
    // would; MenuLook ignores the -1 height.
    getLookAndFeel().getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, idealWidth, idealHeight,
                                                           juce::PopupMenu::Options());
}

juce::PopupMenu::Item makeTipRowItem (juce::PopupMenu::Item item, const juce::String& tooltip)
{
    // The constructor copies the item before this assignment stores the pointer, then clears its
    // copy's customComponent; the returned item holds the new row.
    item.customComponent = new TipRow (item, tooltip);
    return item;
}

} // namespace orvik
