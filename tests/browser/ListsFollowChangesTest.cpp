/*
 * Drives a real CaldrisProcessor and CaldrisEditor with the preset browser open. It checks that
 * the browser's list follows favourites and hidden-preset changes made through the shared preset
 * lists. Favourites, the show-hidden flag, hidden factory presets and settings are persistent
 * global state, so the fixture sets them before each test and restores them in its destructor.
 * openBrowser builds the editor and opens the browser. Clicks go through PresetBrowser::mouseDown
 * at points computed from PresetBrowserGeometry.
 */
#include "tests/editor/MenuDump.h"
#include "tests/support/GuiTestSupport.h"

#include "browser/PresetBrowser.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "state/FactoryPresets.h"
#include "state/PresetLists.h"
#include "state/Settings.h"

#include <gtest/gtest.h>

using namespace caldris::test;
using G = orvik::PresetBrowserGeometry;

// The open browser's list follows what the user changes elsewhere: a star clicked in the
// favourites view, the main menu's "Show hidden presets".
namespace
{
    class ListsFollowChanges : public ::testing::Test
    {
    protected:
        ListsFollowChanges()
        {
            installXErrorHandler();
            // These settings persist beyond the test; the destructor turns checkForUpdates back
            // on.
            orvik::settings::setBool ("quickStartSeen", true);
            orvik::settings::setBool ("quickStartAtStartup", false);
            orvik::settings::setBool ("checkForUpdates", false);
            quarvel::presets::setFavourites ({});
            quarvel::presets::setShowHiddenPresets (false);
        }

        ~ListsFollowChanges() override
        {
            // Destroys the editor and drains its pending messages before the shared lists are
            // reset.
            editor.reset();
            runMessages (20);
            quarvel::presets::setFavourites ({});
            quarvel::presets::setShowHiddenPresets (false);

            // hiddenName is set only by the test that hides a factory preset; the destructor
            // unhides it even when an assertion ended the test early.
            if (hiddenName.isNotEmpty())
                quarvel::presets::setFactoryPresetHidden (hiddenName, false);

            orvik::settings::setBool ("checkForUpdates", true);
        }

        orvik::PresetBrowser& openBrowser()
        {
            // Each call builds a new editor, replacing any earlier one; messages are pumped after
            // construction and again after showPresetBrowser.
            editor = std::make_unique<CaldrisEditor> (processor);
            runMessages (20);
            editor->showPresetBrowser (true);
            runMessages (20);
            auto* browser = editor->getPresetBrowser();

            // Throwing lets the helper return a reference; gtest reports the exception as a test
            // failure.
            if (browser == nullptr)
                throw std::runtime_error ("no browser");

            return *browser;
        }

        static juce::StringArray visibleNames (const orvik::PresetBrowser& browser)
        {
            juce::StringArray names;

            for (const auto& item : browser.model().visibleItems())
                names.add (item.name);

            return names;
        }

        static void clickSidebar (orvik::PresetBrowser& browser, const juce::String& entry)
        {
            // Sidebar rows follow the order of sidebarCategories; a missing entry fails the
            // assertion, which returns from this helper only.
            const auto index = browser.model().sidebarCategories.indexOf (entry);
            ASSERT_GE (index, 0) << entry;
            // Example: the entry at index 2 is clicked at y = header + 2 * sidebarPitch + 14.
            browser.mouseDown (mouseAt (browser, juce::Point<int> { G::sidebarX + 20, G::header + G::sidebarPitch * index + 14 }));
        }

        static juce::Point<int> starPoint (int rowOnPage)
        {
            // rowOnPage counts from the top visible row, not from the first item.
            return { G::listX + 10, G::firstRowTop + G::rowPitch * rowOnPage + 19 };
        }

        CaldrisProcessor processor;
        std::unique_ptr<CaldrisEditor> editor;
        juce::String hiddenName;
    };

    const juce::String& factoryName (int index)
    {
        // at() throws when the factory table holds fewer than index + 1 presets.
        return quarvel::presets::factoryPresetTable().at ((size_t) index).name;
    }
}

TEST_F (ListsFollowChanges, TheFavouritesViewDropsAPresetTheMomentItIsUnstarred)
{
    const juce::StringArray starred { factoryName (0), factoryName (1), factoryName (2) };
    quarvel::presets::setFavourites ({ quarvel::presets::presetKey (false, starred[0]),
                                       quarvel::presets::presetKey (false, starred[1]),
                                       quarvel::presets::presetKey (false, starred[2]) });
    auto& browser = openBrowser();

    clickSidebar (browser, "Favourites");
    ASSERT_EQ (browser.model().filter, "Favourites");
    auto shown = visibleNames (browser);
    // Sorted before comparing, because only membership is checked, not the view's order.
    shown.sort (true);
    auto expected = starred;
    expected.sort (true);
    ASSERT_EQ (shown.joinIntoString ("|"), expected.joinIntoString ("|"));

    // Un-star the top row three times: each preset goes from the view at once.
    for (int left = 2; left >= 0; --left)
    {
        // The top row shows the item at scrollRow, so this is the name whose star gets clicked.
        const auto unstarred = visibleNames (browser)[browser.model().scrollRow];
        browser.mouseDown (mouseAt (browser, starPoint (0)));
        const auto after = visibleNames (browser);
        // left goes 2, 1, 0: the view shrinks on the click itself, with no refresh or message
        // pumping in between, and the shared favourites lose the key as well.
        EXPECT_EQ (after.size(), left) << after.joinIntoString ("|");
        EXPECT_FALSE (after.contains (unstarred)) << unstarred;
        EXPECT_FALSE (quarvel::presets::favourites().contains (quarvel::presets::presetKey (false, unstarred)));
    }

    // Starred again from the "All" view, it is back in the favourites view.
    clickSidebar (browser, "All");
    const auto first = visibleNames (browser)[browser.model().scrollRow];
    browser.mouseDown (mouseAt (browser, starPoint (0)));
    clickSidebar (browser, "Favourites");
    // Only the preset starred from All is a favourite now, so the favourites view holds just that
    // one.
    EXPECT_EQ (visibleNames (browser).joinIntoString ("|"), first);
}

TEST_F (ListsFollowChanges, ShowHiddenPresetsFromTheMainMenuRefreshesTheOpenBrowser)
{
    // Stored in the fixture so the destructor unhides the preset whatever the outcome.
    hiddenName = factoryName (3);
    const auto& hidden = hiddenName;
    quarvel::presets::setFactoryPresetHidden (hidden, true);
    auto& browser = openBrowser();
    ASSERT_FALSE (visibleNames (browser).contains (hidden));

    // Toggles the setting through the main menu; the same browser must stay open and now list the
    // hidden preset.
    ASSERT_TRUE (triggerItem (findItem (editor->buildMainMenu(), "Show hidden presets")));
    runMessages (20);
    ASSERT_EQ (editor->getPresetBrowser(), &browser) << "the browser stays open";
    EXPECT_TRUE (visibleNames (browser).contains (hidden));

    // A second trigger turns the setting off and removes the preset from the open list again.
    ASSERT_TRUE (triggerItem (findItem (editor->buildMainMenu(), "Show hidden presets")));
    runMessages (20);
    EXPECT_FALSE (visibleNames (browser).contains (hidden));
}
