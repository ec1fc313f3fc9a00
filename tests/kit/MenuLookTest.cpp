/*
 * Tests orvik::MenuLook, the look given to popup menus: its colours, how it paints and sizes each
 * kind of row, the item-building helpers, a real menu driven by key presses, and which components
 * MenuTipWindow answers tips for. Painting is checked pixel for pixel: drawItem paints one item
 * through the look into a 200 by 21 image, and each case rebuilds the same row from the drawing
 * primitives for sameImages to compare. TipRow items are checked against the plain item they wrap,
 * both when painted and when measured.
 */
#include "kit/GlassDrawing.h"
#include "kit/MenuLook.h"
#include "kit/MenuTipWindow.h"
#include "kit/Theme.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

using caldris::test::paintToImage;
using caldris::test::sameImages;

namespace
{
    // Expected after the right-hand text of a row with a sub-menu; with right text the two are
    // joined by a space ("100% " + subArrow), and without it the marker stands alone.
    const juce::String subArrow = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8"));

    // Wraps makeMenuItem with a no-op action; when sub is set it attaches a one-item sub-menu, so
    // the look draws the sub-menu marker for the row.
    juce::PopupMenu::Item itemWith (const juce::String& text, const juce::String& right, bool enabled, bool ticked, bool sub)
    {
        auto item = orvik::makeMenuItem (text, right, [] {}, enabled, ticked);

        if (sub)
        {
            juce::PopupMenu menu;
            menu.addItem (orvik::makeMenuItem ("Inner", {}, [] {}));
            // make_unique from the lvalue copies the local menu into the item.
            item.subMenu = std::make_unique<juce::PopupMenu> (menu);
        }

        return item;
    }

    class MenuLookTest : public ::testing::Test
    {
    protected:
        void SetUp() override { caldris::test::installXErrorHandler(); }

        orvik::MenuLook look;

        // Same size as the expected drawings, so the two images have equal bounds and sameImages
        // can match them.
        juce::Image drawItem (const juce::PopupMenu::Item& item, bool highlighted)
        {
            return paintToImage (200, 21, [&] (juce::Graphics& g)
            {
                look.drawPopupMenuItemWithOptions (g, { 0, 0, 200, 21 }, highlighted, item, {});
            });
        }
    };
}

TEST_F (MenuLookTest, ColoursSchemeFirstThenSingleIds)
{
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), orvik::theme::panel.withAlpha ((juce::uint8) 0xe6));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), orvik::theme::accentLight);
    EXPECT_EQ (look.findColour (juce::Slider::trackColourId), orvik::theme::accent.withAlpha ((juce::uint8) 0x99));
    EXPECT_EQ (look.findColour (juce::TooltipWindow::backgroundColourId), orvik::theme::tooltipBackground);
    // Compared as raw ARGB so that any alpha at all fails, not just a visible colour.
    EXPECT_EQ (look.findColour (juce::TooltipWindow::outlineColourId).getARGB(), 0u);
    EXPECT_EQ (look.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::menuBackground), orvik::theme::raw::deep);

    // Setting a scheme resets the single ids: the constructor's order is what keeps them.
    orvik::OrvikLookAndFeel base;
    // A separate OrvikLookAndFeel still holds its own single ids after its scheme was set.
    EXPECT_EQ (base.findColour (juce::Slider::thumbColourId), orvik::theme::accent);
    EXPECT_EQ (base.findColour (juce::ResizableWindow::backgroundColourId), orvik::theme::raw::surface);
}

TEST_F (MenuLookTest, ItemDrawingsAndSizes)
{
    struct Case
    {
        const char* name;
        juce::PopupMenu::Item item;
        bool highlighted;
        // What the Part draws for it, from the primitives.
        std::function<void (juce::Graphics&)> expected;
    };

    // The 200-wide row less 9 on each side: 9 + 182 = 191, leaving 9 on the right.
    const juce::Rectangle<float> textArea (9.0f, 0.0f, 182.0f, 21.0f);
    // Colour of right-hand text and sub-menu markers that are not lit.
    const auto dimmed = orvik::theme::textMuted.withAlpha ((juce::uint8) 0x8c);
    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight;

    auto separator = juce::PopupMenu::Item();
    separator.isSeparator = true;

    // Each expected drawing starts from a transparent image, so any wash the look adds beyond
    // these calls makes the images differ.
    const Case cases[] = {
        { "separator", separator, false, [] (juce::Graphics& g)
          {
              g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x87));
              g.fillRect (6, 10, 188, 1);
              g.setColour (orvik::theme::glassHighlight.withAlpha ((juce::uint8) 0x12));
              g.fillRect (6, 11, 188, 1);
          } },
        { "ticked and highlighted: dark wash and amber bar, no highlight wash", itemWith ("Large", {}, true, true, false), true,
          [&] (juce::Graphics& g)
          {
              // A ticked row keeps this dark wash under the mouse; the glass wash of a plain
              // highlighted row is not added on top of it.
              g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
              g.setColour (orvik::theme::accent);
              g.fillRect (0, 0, 2, 21);
              orvik::drawEngravedText (g, "Large", textArea, left, orvik::theme::accentLight, 11.5f);
          } },
        { "highlighted", itemWith ("Save", {}, true, false, false), true, [&] (juce::Graphics& g)
          {
              g.fillAll (orvik::theme::glassHighlight.withAlpha ((juce::uint8) 0x0d));
              orvik::drawEngravedText (g, "Save", textArea, left, orvik::theme::text, 11.5f);
          } },
        { "disabled under the mouse: plain background, text at 102", itemWith ("Undo", {}, false, false, false), true, [&] (juce::Graphics& g)
          {
              // Disabled rows get no wash even when highlighted; the text alpha 0x66 is the 102
              // named in the case.
              orvik::drawEngravedText (g, "Undo", textArea, left, orvik::theme::textMuted.withAlpha ((juce::uint8) 0x66), 11.5f);
          } },
        { "sub-menu, no right text", itemWith ("Size", {}, true, false, true), false, [&] (juce::Graphics& g)
          {
              orvik::drawEngravedText (g, "Size", textArea, left, orvik::theme::text, 11.5f);
              orvik::drawEngravedText (g, subArrow, textArea, right, dimmed, 10.0f);
          } },
        { "sub-menu with right text", itemWith ("Size", "100%", true, false, true), false, [&] (juce::Graphics& g)
          {
              orvik::drawEngravedText (g, "Size", textArea, left, orvik::theme::text, 11.5f);
              // Right text and marker go out as one right-justified string at 10, not 11.5 like
              // the label.
              orvik::drawEngravedText (g, "100% " + subArrow, textArea, right, dimmed, 10.0f);
          } },
        { "ON lit", itemWith ("Tooltips", "ON", true, false, false), false, [&] (juce::Graphics& g)
          {
              orvik::drawEngravedText (g, "Tooltips", textArea, left, orvik::theme::text, 11.5f);
              // Right text exactly "ON" on a row without a sub-menu is drawn lit in accentLight.
              orvik::drawEngravedText (g, "ON", textArea, right, orvik::theme::accentLight, 10.0f);
          } },
        { "On stays dimmed: compared on the stored text", itemWith ("Tooltips", "On", true, false, false), false, [&] (juce::Graphics& g)
          {
              orvik::drawEngravedText (g, "Tooltips", textArea, left, orvik::theme::text, 11.5f);
              orvik::drawEngravedText (g, "On", textArea, right, dimmed, 10.0f);
          } },
        { "ON with a sub-menu is dimmed", itemWith ("Mode", "ON", true, false, true), false, [&] (juce::Graphics& g)
          {
              orvik::drawEngravedText (g, "Mode", textArea, left, orvik::theme::text, 11.5f);
              // A sub-menu row dims even "ON", which then sits before the marker like any right
              // text.
              orvik::drawEngravedText (g, "ON " + subArrow, textArea, right, dimmed, 10.0f);
          } },
    };

    for (const auto& c : cases)
    {
        // Tags a failure with the case name, since all cases share one EXPECT.
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (sameImages (drawItem (c.item, c.highlighted), paintToImage (200, 21, c.expected)));
    }

    // "On" and "ON" look the same in capitals but not in colour.
    EXPECT_FALSE (sameImages (drawItem (itemWith ("T", "On", true, false, false), false),
                              drawItem (itemWith ("T", "ON", true, false, false), false)));

    struct Size { const char* text; bool isSeparator; int width, height; };

    // Empty text gives 90 by 21; a separator gives 50 by 9 whatever its text; "Preset" is measured
    // in capitals, so 90 plus the width of "PRESET". None of the heights follow the 40 passed in.
    for (const auto& s : { Size { "", false, 90, 21 }, Size { "x", true, 50, 9 },
                           Size { "Preset", false, juce::roundToInt (orvik::menuFont().getStringWidthFloat ("PRESET")) + 90, 21 } })
    {
        SCOPED_TRACE (s.text);
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSizeWithOptions (s.text, s.isSeparator, 40, w, h, {});
        EXPECT_EQ (w, s.width);
        EXPECT_EQ (h, s.height);
    }

    // Agrees with the tip-row check below, where a 220-wide item holds its row at x 10 with width
    // 200.
    EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions ({}), 10);
}

TEST_F (MenuLookTest, MenuItemsAreTriggerable)
{
    int calls = 0;
    // Arguments are text, right text, action, enabled and ticked; the right text lands in
    // shortcutKeyDescription.
    const auto item = orvik::makeMenuItem ("Save", "Ctrl+S", [&] { ++calls; }, false, true);
    EXPECT_NE (item.itemID, 0) << "JUCE never triggers an item of id 0";
    EXPECT_EQ (item.shortcutKeyDescription, "Ctrl+S");
    EXPECT_FALSE (item.isEnabled);
    EXPECT_TRUE (item.isTicked);
    // Calling the action directly runs it even though the item is disabled.
    item.action();
    EXPECT_EQ (calls, 1);

    juce::PopupMenu sub;
    sub.addItem (orvik::makeMenuItem ("A", {}, [] {}));
    // The sub-menu is held on the item with its one item, and "100%" becomes the row's right text.
    const auto subItem = orvik::makeSubMenuItem ("Size", sub, "100%");
    ASSERT_NE (subItem.subMenu, nullptr);
    EXPECT_EQ (subItem.subMenu->getNumItems(), 1);
    EXPECT_EQ (subItem.shortcutKeyDescription, "100%");
}

TEST_F (MenuLookTest, TipRowPaintsAndMeasuresAsAPlainRow)
{
    const auto plain = orvik::makeMenuItem ("Keep browser open", "ON", [] {});
    // Moves the plain item's data into a TipRow set as the item's customComponent, with the given
    // text as its tooltip.
    auto tipped = orvik::makeTipRowItem (plain, juce::CharPointer_UTF8 ("KEEP OPEN \xc2\xb7 Why."));

    auto* row = dynamic_cast<orvik::TipRow*> (tipped.customComponent.get());
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getTooltip(), juce::String (juce::CharPointer_UTF8 ("KEEP OPEN \xc2\xb7 Why.")));
    EXPECT_EQ (row->heldItem().customComponent, nullptr) << "the row must not own itself";

    // The row paints through the look set on it; it is cleared again at the end of the test.
    row->setLookAndFeel (&look);
    row->setSize (200, 21);

    EXPECT_TRUE (sameImages (caldris::test::paintComponent (*row), drawItem (plain, false)));

    // A menu narrows a custom row by its border on each side; the row still draws over its whole
    // item, as a plain row does.
    juce::Component itemComponent;
    itemComponent.setSize (220, 21);
    itemComponent.addAndMakeVisible (*row);
    // The item is 220 wide and the border is 10, so the row spans 10 to 210; the check below wants
    // the row's image to fill all 220 as a plain row would.
    row->setBounds (10, 0, 200, 21);
    const auto inItem = caldris::test::paintComponent (itemComponent);
    const auto plainWide = paintToImage (220, 21, [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItemWithOptions (g, { 0, 0, 220, 21 }, false, plain, {});
    });
    EXPECT_TRUE (sameImages (inItem, plainWide));
    // Detached so the row is no longer a child of the local component before it is measured below.
    itemComponent.removeChildComponent (row);

    int w = 0, h = 0, pw = 0, ph = 0;
    row->getIdealSize (w, h);
    // -1 for the standard height; a plain row and its tip row must report the same ideal size.
    look.getIdealPopupMenuItemSizeWithOptions (plain.text, false, -1, pw, ph, {});
    EXPECT_EQ (w, pw);
    EXPECT_EQ (h, ph);
    row->setLookAndFeel (nullptr);
}

TEST_F (MenuLookTest, ARealMenuRunsPlainAndTipRowActionsOnce)
{
    // Kept alive for both loops so a process window holds the keyboard focus while each menu is
    // shown.
    caldris::test::FocusedWindow focus;

    for (const auto useTipRow : { false, true })
    {
        SCOPED_TRACE (useTipRow ? "tip row" : "plain item");
        int calls = 0;

        // A menu closes itself, choosing nothing, when another program on the display takes the
        // keyboard focus (other GUI tests run beside this one): then it is opened again.
        for (int attempt = 0; attempt < 5 && calls == 0; ++attempt)
        {
            // Taken again each attempt, since another program may have taken it during the
            // previous one.
            focus.grabKeyboardFocus();
            auto item = orvik::makeMenuItem ("First", {}, [&] { ++calls; });

            juce::PopupMenu menu;
            menu.setLookAndFeel (&look);
            // The first row, the one counted, is either the plain item or the same item wrapped in
            // a tip row.
            menu.addItem (useTipRow ? orvik::makeTipRowItem (std::move (item), juce::CharPointer_UTF8 ("FIRST \xc2\xb7 Tip.")) : std::move (item));
            menu.addItem (orvik::makeMenuItem ("Second", {}, [] {}));

            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 1, 1 }));

            // A SafePointer, because a key press can close the menu and delete its window before
            // the next key is sent.
            juce::Component::SafePointer<juce::Component> window;
            ASSERT_TRUE (caldris::test::runUntil ([&]
            {
                window = juce::ModalComponentManager::getInstance()->getModalComponent (0);
                return window != nullptr;
            }));

            // Down moves the highlight onto the first row and return then triggers it.
            window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

            if (window != nullptr)
                window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

            // Waits for the action and then for the menu to leave the modal stack before the next
            // attempt or check.
            caldris::test::runUntil ([&] { return calls > 0; }, 1000);
            caldris::test::runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        }

        // A further 200 ms lets any second trigger arrive, so exactly one call is what gets
        // checked.
        caldris::test::runUntil ([] { return false; }, 200);
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

TEST_F (MenuLookTest, TipWindowAnswersForItsTipRowsOnly)
{
    orvik::TooltipLook tooltipLook;
    orvik::MenuTipWindow tips (look, tooltipLook);
    orvik::MenuLook otherLook;

    auto item = orvik::makeTipRowItem (orvik::makeMenuItem ("Row", {}, [] {}), juce::CharPointer_UTF8 ("ROW \xc2\xb7 Tip."));
    auto& row = *item.customComponent;

    row.setLookAndFeel (&look);
    // The row uses the look this window was built with, so the window answers with the row's
    // tooltip.
    EXPECT_EQ (tips.getTipFor (row), juce::String (juce::CharPointer_UTF8 ("ROW \xc2\xb7 Tip.")));

    row.setLookAndFeel (&otherLook);
    EXPECT_TRUE (tips.getTipFor (row).isEmpty()) << "another editor's menu";

    juce::TextButton button ("b");
    button.setTooltip (juce::CharPointer_UTF8 ("BUTTON \xc2\xb7 Tip."));
    button.setLookAndFeel (&look);
    EXPECT_TRUE (tips.getTipFor (button).isEmpty()) << "the editor's own tooltip window shows these";

    // Both looks are cleared from the components before the test's locals are destroyed.
    row.setLookAndFeel (nullptr);
    button.setLookAndFeel (nullptr);
}
