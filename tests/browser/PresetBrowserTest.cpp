/*
 * Runs GUI tests on orvik::PresetBrowser, built over a FakeStore whose callbacks record loads,
 * closes, favourites, hides, removals and renames, and count item fetches. Each test first shapes
 * the store (items, current preset, keep-open flag, refusals) and then calls open(), so the
 * browser reads that state through its callbacks. Input goes straight to the browser's mouse and
 * key methods rather than through a real pointer. Results are checked on the browser's model(), on
 * its child keys and alerts, and on what the store recorded. The fixture's helpers find children
 * by type or text and run popup-menu actions without showing the menu.
 */
#include "tests/browser/BrowserFixture.h"
#include "tests/support/GuiTestSupport.h"

#include "browser/PresetBrowser.h"

#include <gtest/gtest.h>

using namespace caldris::test;
using G = orvik::PresetBrowserGeometry;

namespace
{
    // One fresh fixture per test, so the store's records start empty; tests that loop over cases
    // clear the fields they check by hand.
    struct PresetBrowserView : public ::testing::Test
    {
        PresetBrowserView() { installXErrorHandler(); }

        // Teardown closes popup menus first, then every modal component, and pumps messages last,
        // so that windows deleted asynchronously are gone before the next test builds its own.
        ~PresetBrowserView() override
        {
            juce::PopupMenu::dismissAllActiveMenus();

            // Loops until no modal component is left, since exiting one can make another one
            // current.
            while (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);

            runMessages();
        }

        // With withKeepOpen false the callbacks come without keep-open support, and the KEEP OPEN
        // key is then hidden. At 1180 x 560 the list shows 8 rows per page.
        std::unique_ptr<orvik::PresetBrowser> open (bool withKeepOpen = true)
        {
            auto browser = std::make_unique<orvik::PresetBrowser> (store.callbacks (withKeepOpen));
            browser->setBounds (0, 0, 1180, 560);
            return browser;
        }

        // Looks only at direct children and returns the first button whose text matches exactly.
        // Callers that dereference the result without a check rely on the key existing.
        static juce::Button* key (juce::Component& browser, const juce::String& text)
        {
            for (auto* child : browser.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                    return button;

            return nullptr;
        }

        // Throws instead of returning null, so a missing box fails the test cleanly rather than
        // crashing it.
        static juce::TextEditor& searchBox (juce::Component& browser)
        {
            for (auto* child : browser.getChildren())
                if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                    return *editor;

            throw std::runtime_error ("no search box");
        }

        // The iterator is built without recursive search, so only top-level items are listed, each
        // separator as "-"; for example "Init|Load|Add to favourites".
        static juce::String menuTexts (const juce::PopupMenu& menu)
        {
            juce::StringArray result;

            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                result.add (it.getItem().isSeparator ? "-" : it.getItem().text);

            return result.joinIntoString ("|");
        }

        // Runs the first item with this exact text that has an action; the comma expression calls
        // it and then yields true. It returns false when no such item exists, which lets tests
        // tell a missing entry from an inert one.
        static bool trigger (const juce::PopupMenu& menu, const juce::String& text)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().text == text && it.getItem().action)
                    return it.getItem().action(), true;

            return false;
        }

        // Returns the text of the first Label in the alert, or empty if there is none; tests match
        // with endsWith because the shown text may carry a prefix.
        static juce::String messageOf (juce::AlertWindow& alert)
        {
            for (auto* child : alert.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    return label->getText();

            return {};
        }

        // The point in the middle of the name column of a row on the page.
        static juce::Point<int> rowPoint (int rowOnPage) { return { 400, G::firstRowTop + G::rowPitch * rowOnPage + 19 }; }
        // Same row centre as rowPoint, but 10 px into the list, where the favourite star is hit
        // instead of the name.
        static juce::Point<int> starPoint (int rowOnPage) { return { G::listX + 10, G::firstRowTop + G::rowPitch * rowOnPage + 19 }; }

        // Shared fake that every callback reads and writes.
        FakeStore store;
    };
}

// 12 extra user items bring the list to 20. "Extra 5" sits at index 13, and the first scroll puts
// it on the third row: 13 − 2 = 11.
TEST_F (PresetBrowserView, LayoutAndFirstScroll)
{
    for (int i = 0; i < 12; ++i)
        store.items.push_back (makeItem (Item::Kind::user, "Extra " + juce::String (i), "User"));

    store.current = "U:Extra 5"; // position 13 of 20
    auto browser = open();

    // Expected left edges of the keys at a width of 1180; a geometry change has to update these
    // numbers.
    const std::pair<const char*, int> keys[] { { "USER", 1060 }, { "FACTORY", 960 }, { "LOAD", 1042 },
                                               { "SAVE AS...", 908 }, { "DELETE", 798 }, { "KEEP OPEN", 664 } };

    for (const auto& [text, x] : keys)
    {
        auto* button = key (*browser, text);
        ASSERT_NE (button, nullptr) << text;
        EXPECT_EQ (button->getX(), x) << text;
    }

    EXPECT_EQ (searchBox (*browser).getBounds(), juce::Rectangle<int> (28, 58, 916, 34));
    EXPECT_EQ (browser->model().rowsPerPage(), 8);
    EXPECT_EQ (browser->model().scrollRow, 11) << "the current preset on the third row";

    // Later layouts only clamp.
    browser->setBounds (0, 0, 1180, 600);
    EXPECT_EQ (browser->model().scrollRow, 11);

    // Near the end the first scroll is clamped; keys follow the selection.
    store.current = "U:Extra 11";
    browser = open();
    // "Extra 11" is index 19, and 19 − 2 = 17 would run past the end, so the scroll is clamped to
    // 20 − 8 = 12.
    EXPECT_EQ (browser->model().scrollRow, 12);
    EXPECT_TRUE (key (*browser, "DELETE")->isEnabled());
    EXPECT_TRUE (key (*browser, "LOAD")->isEnabled());

    // A factory preset can be loaded but not deleted.
    store.current = "F:Init";
    browser = open();
    EXPECT_EQ (browser->model().scrollRow, 0);
    EXPECT_FALSE (key (*browser, "DELETE")->isEnabled());
    EXPECT_TRUE (key (*browser, "LOAD")->isEnabled());

    store.current = {};
    // With no current preset there is no selection, so neither DELETE nor LOAD is enabled.
    browser = open (false);
    EXPECT_FALSE (key (*browser, "DELETE")->isEnabled());
    EXPECT_FALSE (key (*browser, "LOAD")->isEnabled());
    EXPECT_FALSE (key (*browser, "KEEP OPEN")->isVisible()) << "no setKeepOpen, no key";
}

// Arrow keys move the selection within the filtered list; at either end it stays where it is. Each
// key press loads only in keep-open mode, and even then it never closes the browser.
TEST_F (PresetBrowserView, UpAndDown)
{
    struct Case
    {
        const char* what;
        bool keepOpen;
        const char* current;
        const char* filter;
        bool isUp;
        const char* selected;
        const char* loaded;
    };

    // When the current preset is hidden by the filter, or there is none, either arrow selects the
    // first visible row; for example the User filter with "F:Init" lands on "U:My Vox" for both up
    // and down.
    const Case cases[] {
        { "down", false, "F:Vocal Air", "All", false, "F:Kick Punch", "" },
        { "down, keep open", true, "F:Vocal Air", "All", false, "F:Kick Punch", "Kick Punch" },
        { "up", true, "F:Vocal Air", "All", true, "F:Init", "Init" },
        { "up at the first row", true, "F:Init", "All", true, "F:Init", "Init" },
        { "down at the last row", true, "U:bass thing", "All", false, "U:bass thing", "bass thing" },
        { "down, selection filtered out", false, "F:Init", "User", false, "U:My Vox", "" },
        { "up, selection filtered out", true, "F:Init", "User", true, "U:My Vox", "My Vox" },
        { "down, no selection", false, "", "Drums", false, "F:Kick Punch", "" },
    };

    for (const auto& c : cases)
    {
        store.keepOpen = c.keepOpen;
        store.current = c.current;
        store.loaded.clear();
        auto browser = open();
        // Clicks the sidebar entry for the case's filter at y = header + sidebarPitch × index +
        // 10. The index comes from the model, so the click follows the category order.
        browser->mouseDown (mouseAt (*browser, { 60, G::header + G::sidebarPitch * browser->model().sidebarCategories.indexOf (c.filter) + 10 }));
        ASSERT_EQ (browser->model().filter, c.filter) << c.what;

        EXPECT_TRUE (browser->keyPressed (juce::KeyPress (c.isUp ? juce::KeyPress::upKey : juce::KeyPress::downKey))) << c.what;
        EXPECT_EQ (browser->model().selectionKey, c.selected) << c.what;
        EXPECT_EQ (store.loaded.joinIntoString ("|"), c.loaded) << c.what;
        EXPECT_EQ (store.closeCalls, 0) << c.what;
    }
}

// Return and the LOAD key load and close even in keep-open mode, and Escape only closes. The loop
// proves this for both values of the flag.
TEST_F (PresetBrowserView, KeysThatCloseAndKeysThatPassOn)
{
    for (const auto keepOpen : { false, true })
    {
        store.keepOpen = keepOpen;
        store.current = "F:Warm Bus";
        store.closeCalls = 0;
        store.loaded.clear();
        auto browser = open();

        EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_EQ (store.loaded.joinIntoString ("|"), "Warm Bus");
        EXPECT_EQ (store.closeCalls, 1) << "Return closes even in keep-open mode";

        EXPECT_TRUE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (store.closeCalls, 2);

        // triggerClick is delivered through the message loop, so messages are pumped before the
        // close count is checked.
        key (*browser, "LOAD")->triggerClick();
        runMessages (10);
        EXPECT_EQ (store.closeCalls, 3) << "LOAD closes even in keep-open mode";

        // Modified keys are the editor's (Ctrl+Z and friends).
        const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
        // Returning false leaves these keys to the parent, so the browser must not claim any key
        // that has a modifier, nor any plain letter.
        EXPECT_FALSE (browser->keyPressed (juce::KeyPress ('z', ctrl, 0)));
        EXPECT_FALSE (browser->keyPressed (juce::KeyPress (juce::KeyPress::downKey, ctrl, 0)));
        EXPECT_FALSE (browser->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier), 0)));
        EXPECT_FALSE (browser->keyPressed (juce::KeyPress ('a')));
        EXPECT_EQ (store.closeCalls, 3);
    }

    // An empty list uses only Escape.
    store.items.clear();
    // With no items there is nothing to move or load, so the arrows and Return are handed on as
    // well.
    auto browser = open();
    EXPECT_FALSE (browser->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FALSE (browser->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

// A row click selects and loads, and it closes only when keep-open is off. The star toggles a
// favourite without selecting. In both modes the double-click leaves the close count at exactly 1.
TEST_F (PresetBrowserView, Mouse)
{
    for (const auto keepOpen : { false, true })
    {
        store.keepOpen = keepOpen;
        store.current = {};
        store.closeCalls = 0;
        store.loaded.clear();
        store.favourites.clear();
        auto browser = open();

        // The star toggles the favourite only.
        browser->mouseDown (mouseAt (*browser, starPoint (2)));
        // starPoint (2) is the third row of the unfiltered list, "F:Kick Punch", and nothing is
        // selected because no current preset was set.
        EXPECT_EQ (store.favourites.joinIntoString ("|"), "F:Kick Punch");
        EXPECT_EQ (browser->model().selectionKey, "");
        EXPECT_TRUE (store.loaded.isEmpty());
        browser->mouseDoubleClick (mouseAt (*browser, starPoint (2), {}, 2));
        EXPECT_EQ (store.closeCalls, 0);

        browser->mouseDown (mouseAt (*browser, rowPoint (1)));
        EXPECT_EQ (browser->model().selectionKey, "F:Vocal Air");
        EXPECT_EQ (store.loaded.joinIntoString ("|"), "Vocal Air");
        EXPECT_EQ (store.closeCalls, keepOpen ? 0 : 1) << "keep open " << (int) keepOpen;

        browser->mouseDoubleClick (mouseAt (*browser, rowPoint (1), {}, 2));
        EXPECT_EQ (store.closeCalls, 1) << "keep open " << (int) keepOpen;

        // Below the last row and outside the list nothing happens.
        browser->mouseDown (mouseAt (*browser, rowPoint (9)));
        // Row 9 lies below the 8 rows on the page, and x 1170 is right of the list, so neither
        // click may load; the count stays at the single load from row 1.
        browser->mouseDown (mouseAt (*browser, { 1170, rowPoint (0).y }));
        EXPECT_EQ (store.loaded.size(), 1);
    }

    // Right-click selects before the menu opens, without loading.
    auto browser = open();
    // The store still holds keep-open from the loop's last pass; a right-click must not load in
    // either mode.
    store.loaded.clear();
    browser->mouseDown (mouseAt (*browser, rowPoint (6), rightButton()));
    EXPECT_EQ (browser->model().selectionKey, "U:My Vox");
    EXPECT_TRUE (store.loaded.isEmpty());
    juce::PopupMenu::dismissAllActiveMenus();
}

// 14 rows with 8 per page allow scroll rows 0 to 6. Each wheel event moves exactly one row. A
// negative dy scrolls down and any other dy scrolls up, and both ends are clamped.
TEST_F (PresetBrowserView, WheelAndHover)
{
    for (int i = 0; i < 6; ++i)
        store.items.push_back (makeItem (Item::Kind::user, "Extra " + juce::String (i), "User"));

    auto browser = open(); // 14 rows, 8 per page
    const auto wheel = [&] (float dx, float dy)
    {
        juce::MouseWheelDetails details { dx, dy, false, false, false };
        browser->mouseWheelMove (mouseAt (*browser, rowPoint (0)), details);
        return browser->model().scrollRow;
    };

    EXPECT_EQ (wheel (0.0f, -0.01f), 1) << "one row whatever the size";
    EXPECT_EQ (wheel (0.0f, -5.0f), 2);
    EXPECT_EQ (wheel (0.5f, 0.0f), 1) << "a zero vertical delta scrolls up";
    EXPECT_EQ (wheel (0.0f, 1.0f), 0);
    EXPECT_EQ (wheel (0.0f, 1.0f), 0);

    for (int i = 0; i < 10; ++i)
        wheel (0.0f, -1.0f);

    // Ten steps down from 0 stop at the last page, 14 − 8 = 6.
    EXPECT_EQ (browser->model().scrollRow, 6);

    browser->mouseMove (mouseAt (*browser, rowPoint (3)));
    EXPECT_EQ (browser->model().hoverRow, 3);
    // At scroll 6, hover row 3 is item 6 + 3 = 9, whose description becomes the tooltip.
    EXPECT_EQ (browser->getTooltip(), store.items[9].description);
    browser->mouseMove (mouseAt (*browser, { 60, G::header + 5 }));
    EXPECT_EQ (browser->model().hoverRow, -1);
    EXPECT_EQ (browser->model().hoverCategory, 0);
    EXPECT_EQ (browser->getTooltip(), "");
    browser->mouseExit (mouseAt (*browser, { 0, 0 }));
    EXPECT_EQ (browser->model().hoverCategory, -1);

    // Typing starts the list from the top again.
    searchBox (*browser).setText ("extra", true);
    // setText is called with notification on, and messages are pumped before the scroll is
    // checked.
    runMessages();
    EXPECT_EQ (browser->model().scrollRow, 0);
    EXPECT_EQ (browser->model().searchText, "extra");
}

// Each source key turns its source on or off. The test checks that the key of the last source
// still on stays lit when clicked.
TEST_F (PresetBrowserView, SourceKeys)
{
    auto browser = open();
    auto* factory = dynamic_cast<orvik::GlassButton*> (key (*browser, "FACTORY"));
    auto* user = dynamic_cast<orvik::GlassButton*> (key (*browser, "USER"));
    ASSERT_TRUE (factory != nullptr && user != nullptr);
    EXPECT_TRUE (factory->lit && user->lit);

    factory->triggerClick();
    runMessages (10);
    EXPECT_FALSE (factory->lit);
    user->triggerClick();
    runMessages (10);
    EXPECT_TRUE (user->lit) << "the only source that is on stays on";
    factory->triggerClick();
    runMessages (10);
    EXPECT_TRUE (factory->lit && user->lit);
}

TEST_F (PresetBrowserView, RowMenus)
{
    auto browser = open();

    // Builds the menu on each call, so the texts reflect the store's state at that moment.
    const auto texts = [&] (const Item& item) { return menuTexts (browser->rowMenu (item)); };

    // The entries after the separator depend on the item: user presets get edit, rename, delete
    // and reveal; hidden factory items get Unhide; other factory items get Hide; and "Init" gets
    // no separator at all.
    EXPECT_EQ (texts (store.items[6]), "My Vox|Load|Add to favourites|-|Edit category / tags...|Rename...|Delete...|Show in folder");
    EXPECT_EQ (texts (store.items[5]), "Old Drum|Load|Add to favourites|-|Unhide");
    EXPECT_EQ (texts (store.items[1]), "Vocal Air|Load|Add to favourites|-|Hide");
    EXPECT_EQ (texts (store.items[0]), "Init|Load|Add to favourites");

    store.favourites = { "F:Init" };
    // The favourite label is read from the store only after refresh().
    browser->refresh();
    EXPECT_EQ (texts (store.items[0]), "Init|Load|Remove from favourites");

    store.current = {};
    // Callbacks that set only items: the menu then drops the edit and "Show in folder" entries,
    // but it still offers rename and delete.
    orvik::PresetBrowserCallbacks bare;
    bare.items = [this] { return store.items; };
    orvik::PresetBrowser plain (bare);
    EXPECT_EQ (menuTexts (plain.rowMenu (store.items[6])), "My Vox|Load|Add to favourites|-|Rename...|Delete...");
}

// The menu's actions go to the store callbacks, and after the browser is destroyed they must still
// run without doing anything.
TEST_F (PresetBrowserView, RowMenuActions)
{
    auto browser = open();
    const auto menu = browser->rowMenu (store.items[6]);

    EXPECT_TRUE (trigger (menu, "Load"));
    EXPECT_EQ (store.loaded.joinIntoString ("|"), "My Vox");
    EXPECT_EQ (store.closeCalls, 0) << "the menu's Load keeps the list open";
    EXPECT_TRUE (trigger (menu, "Add to favourites"));
    EXPECT_EQ (store.favourites.joinIntoString ("|"), "U:My Vox");
    EXPECT_TRUE (trigger (menu, "Edit category / tags..."));
    EXPECT_TRUE (trigger (menu, "Show in folder"));
    EXPECT_EQ (store.edited.joinIntoString ("|") + "/" + store.revealed.joinIntoString ("|"), "My Vox/My Vox");

    const auto itemsBefore = store.itemsCalls;
    EXPECT_TRUE (trigger (browser->rowMenu (store.items[1]), "Hide"));
    EXPECT_EQ (store.hiddenChanges.joinIntoString ("|"), "Vocal Air hide");
    // itemsCalls counts item fetches, so a rise of exactly one shows a single refresh after
    // hiding.
    EXPECT_EQ (store.itemsCalls, itemsBefore + 1) << "hiding refreshes the list";

    // A menu chosen after the host closed the editor does nothing (and touches nothing freed).
    const auto factoryMenu = browser->rowMenu (store.items[1]);
    // Destroys the browser while both menus are still held; trigger still returns true because the
    // items keep their actions.
    browser.reset();
    store.loaded.clear();

    for (const auto* text : { "Load", "Add to favourites", "Edit category / tags...", "Rename...", "Delete...", "Show in folder" })
        EXPECT_TRUE (trigger (menu, text)) << text;

    EXPECT_TRUE (trigger (factoryMenu, "Hide"));
    EXPECT_TRUE (store.loaded.isEmpty());
    EXPECT_EQ (store.favourites.joinIntoString ("|"), "U:My Vox");
    EXPECT_EQ (store.hiddenChanges.size(), 1);
    EXPECT_EQ (currentAlert(), nullptr);
}

// The delete confirmation has two buttons. A result of 0 removes nothing, and 1 removes the file.
// After a delete the selection key is kept, but the row is gone, so both keys are disabled.
TEST_F (PresetBrowserView, DeleteDialog)
{
    store.current = "U:My Vox";
    auto browser = open();

    key (*browser, "DELETE")->triggerClick();
    runMessages (10);
    auto* alert = currentAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete preset");
    EXPECT_TRUE (messageOf (*alert).endsWith ("Move \"My Vox\" to the trash?")) << messageOf (*alert);
    EXPECT_EQ (alert->getNumButtons(), 2);

    alert->exitModalState (0);
    runMessages();
    EXPECT_TRUE (store.removed.isEmpty());
    EXPECT_EQ (currentAlert(), nullptr) << "deleted when dismissed";

    key (*browser, "DELETE")->triggerClick();
    runMessages (10);
    ASSERT_NE (currentAlert(), nullptr);
    currentAlert()->exitModalState (1);
    runMessages();
    EXPECT_EQ (store.removed.joinIntoString ("|"), "My Vox");
    EXPECT_EQ (browser->model().selectionKey, "U:My Vox") << "the key stays";
    // Eight items minus the deleted one: the list was read again from the store.
    EXPECT_EQ (browser->model().items.size(), 7u) << "refreshed";
    EXPECT_FALSE (key (*browser, "DELETE")->isEnabled());
    EXPECT_FALSE (key (*browser, "LOAD")->isEnabled());

    // The browser goes while the dialog is open: the dialog goes with it and its answer does nothing.
    ASSERT_TRUE (trigger (browser->rowMenu (store.items[6]), "Delete..."));
    // The SafePointer below turns null the moment the browser is reset, which proves the dialog is
    // owned by the browser.
    runMessages (10);
    juce::Component::SafePointer<juce::AlertWindow> dialog (currentAlert());
    ASSERT_NE (dialog, nullptr);
    browser.reset();
    EXPECT_EQ (dialog, nullptr);
    runMessages();
    EXPECT_EQ (currentAlert(), nullptr);
    EXPECT_EQ (store.removed.size(), 1);
}

// A delete that could not move the file says so; the preset stays in the list.
TEST_F (PresetBrowserView, DeleteThatFailsIsReported)
{
    store.current = "U:My Vox";
    store.refuseRemove = true;
    auto browser = open();

    key (*browser, "DELETE")->triggerClick();
    runMessages (10);
    ASSERT_NE (currentAlert(), nullptr);
    // Confirming with 1 while the store refuses the remove leaves a second alert: a report with
    // one button.
    currentAlert()->exitModalState (1);
    runMessages (10);

    auto* report = currentAlert();
    ASSERT_NE (report, nullptr) << "the failure is reported";
    EXPECT_TRUE (messageOf (*report).endsWith ("\"My Vox\" could not be moved to the trash. The preset file was kept.")) << messageOf (*report);
    EXPECT_EQ (report->getNumButtons(), 1);
    EXPECT_TRUE (key (*browser, "DELETE")->isEnabled()) << "the preset is still there";

    report->exitModalState (0);
    runMessages();
    EXPECT_EQ (currentAlert(), nullptr);
}

// The typed name is trimmed before use. Blank, unchanged or cancelled names never reach the store.
// A refused rename still refreshes the list but keeps the old selection.
TEST_F (PresetBrowserView, RenameDialog)
{
    struct Case
    {
        const char* what;
        const char* typed;
        int result;
        bool callsRename;
        const char* selectionAfter;
    };

    const Case cases[] {
        { "renamed selection stays selected", "  Lead Vox ", 1, true, "U:Lead Vox" },
        { "cancelled", "Lead Vox", 0, false, "U:My Vox" },
        { "blank", "   ", 1, false, "U:My Vox" },
        { "unchanged", "My Vox", 1, false, "U:My Vox" },
        { "refused", "Taken", 1, true, "U:My Vox" },
    };

    for (const auto& c : cases)
    {
        // Each case resets every record and refusal, since the earlier cases rename or refresh.
        store = FakeStore();
        store.current = "U:My Vox";
        store.refuseRename = "Taken";
        auto browser = open();
        const auto callsBefore = store.itemsCalls;

        ASSERT_TRUE (trigger (browser->rowMenu (store.items[6]), "Rename...")) << c.what;
        runMessages (10);
        auto* alert = currentAlert();
        ASSERT_NE (alert, nullptr) << c.what;
        EXPECT_EQ (alert->getName(), "Rename preset");
        EXPECT_EQ (alert->getTextEditorContents ("name"), "My Vox");
        alert->getTextEditor ("name")->setText (c.typed);
        alert->exitModalState (c.result);
        runMessages();

        EXPECT_EQ (browser->model().selectionKey, c.selectionAfter) << c.what;
        // A rise in item fetches stands in for the rename call, because every call to the rename
        // callback refreshes the list.
        EXPECT_EQ (store.itemsCalls > callsBefore, c.callsRename) << c.what << ": refreshed after a rename, even a refused one";
    }

    // Return in the name field reaches the Rename key.
    store = FakeStore();
    store.current = "U:My Vox";
    auto browser = open();
    ASSERT_TRUE (trigger (browser->rowMenu (store.items[6]), "Rename..."));
    runMessages (10);
    auto* alert = currentAlert();
    ASSERT_NE (alert, nullptr);
    auto* field = alert->getTextEditor ("name");
    field->setText ("Returned");
    // The field returns false for Return so that the alert's own key handling takes it and acts as
    // the Rename key; the new name then becomes the selection.
    EXPECT_FALSE (field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey))) << "the field passes Return on";
    EXPECT_TRUE (static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    runMessages();
    EXPECT_EQ (browser->model().selectionKey, "U:Returned");

    // The browser goes first: the dialog goes with it, renaming nothing.
    ASSERT_TRUE (trigger (browser->rowMenu (store.items[6]), "Rename..."));
    // The text is changed but never confirmed; destroying the browser must close the dialog
    // without applying "Never".
    runMessages (10);
    ASSERT_NE (currentAlert(), nullptr);
    currentAlert()->getTextEditor ("name")->setText ("Never");
    browser.reset();
    runMessages();
    EXPECT_EQ (currentAlert(), nullptr);

    for (const auto& item : store.items)
        EXPECT_NE (item.name, "Never");
}
