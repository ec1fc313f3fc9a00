/*
 * Runs the side panels inside a real editor: the quick start tiles and how they are opened, picked
 * and browsed from, the start-up switch, and the about card with its update check. The fixture
 * turns off the quick start at start-up and the update check before each editor is built. open()
 * makes a fresh editor and lets its start-up messages run. content<T>() reads whatever the
 * editor's overlay holds right now, so a null result also shows that a different panel, or none,
 * is open.
 */
#include "tests/support/GuiTestSupport.h"

#include "browser/AboutCard.h"
#include "browser/PresetBrowser.h"
#include "browser/QuickStartPanel.h"
#include "browser/QuickStartTiles.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "online/BackgroundJob.h"
#include "online/UpdateChecker.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"
#include "tests/support/LocalHttpServer.h"

#include <gtest/gtest.h>

using namespace caldris::test;
using quarvel::ui::QuickStartPanel;

namespace
{
    class SidePanels : public ::testing::Test
    {
    protected:
        SidePanels()
        {
            installXErrorHandler();
            orvik::settings::setBool ("quickStartSeen", true);
            orvik::settings::setBool ("quickStartAtStartup", false);

            // Opening an editor checks for updates when that is due: nothing leaves the machine.
            orvik::settings::setBool ("checkForUpdates", false);
        }

        // The editor is destroyed and its messages run before the update check is turned back on.
        ~SidePanels() override
        {
            editor.reset();
            runMessages (20);
            orvik::settings::setBool ("checkForUpdates", true);
        }

        // Replaces any earlier editor, and runs messages so that work the editor starts by itself,
        // such as opening the quick start, has happened before the test looks.
        CaldrisEditor& open()
        {
            editor = std::make_unique<CaldrisEditor> (processor);
            runMessages (20);
            return *editor;
        }

        template <typename Content>
        Content* content() const
        {
            // Gives nullptr when there is no editor, no overlay, or content of another type.
            auto* overlay = editor != nullptr ? editor->getOverlay() : nullptr;
            return overlay != nullptr ? dynamic_cast<Content*> (overlay->getContent()) : nullptr;
        }

        QuickStartPanel* openQuickStartByTheLogo()
        {
            editor->getPanel().onLogoClick();
            return content<QuickStartPanel>();
        }

        CaldrisProcessor processor;
        std::unique_ptr<CaldrisEditor> editor;
    };
}

TEST_F (SidePanels, TilesFollowTheQuickStartEntriesWithSummariesFromTheRecords)
{
    const auto& entries = quarvel::presets::quickStartEntries();
    ASSERT_EQ (entries.size(), 6u);

    // Tiles come in entry order. initial is the index of the tile whose preset name equals the
    // given name, and 0 when none does.
    auto tiles = quarvel::ui::quickStartTiles (processor.getParameters(), "Init");
    ASSERT_EQ (tiles.tiles.size(), entries.size());
    EXPECT_EQ (tiles.initial, 0);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (tiles.tiles[i].title, entries[i].title);
        EXPECT_EQ (tiles.tiles[i].description, entries[i].description);
        EXPECT_EQ (tiles.tiles[i].presetName, entries[i].presetName);
        EXPECT_TRUE (tiles.tiles[i].summary.isNotEmpty()) << entries[i].presetName;
    }

    EXPECT_EQ (quarvel::ui::quickStartTiles (processor.getParameters(), entries[4].presetName).initial, 4);
    EXPECT_EQ (quarvel::ui::quickStartTiles (processor.getParameters(), entries[4].presetName.toLowerCase()).initial, 0)
        << "an exact comparison";

    // A hidden tile preset has no record, so its tile has no summary.
    quarvel::presets::setFactoryPresetHidden (entries[1].presetName, true);
    tiles = quarvel::ui::quickStartTiles (processor.getParameters(), "Init");
    quarvel::presets::setFactoryPresetHidden (entries[1].presetName, false);
    EXPECT_TRUE (tiles.tiles[1].summary.isEmpty());
    EXPECT_TRUE (tiles.tiles[0].summary.isNotEmpty());
}

TEST_F (SidePanels, TheLogoOpensThePanelOnTheCurrentPresetsTile)
{
    const auto& entries = quarvel::presets::quickStartEntries();
    auto& platform = processor.getPlatform();

    // A user preset, to show that only a factory tile's name selects.
    quarvel::presets::Preset user;
    user.name = "My Own";
    quarvel::presets::writePresetFile (quarvel::presets::userPresetFile ("My Own"), user);

    // The first factory preset not marked quickStart, or an empty name if every preset is marked.
    const auto nonTile = [&]
    {
        for (const auto& preset : quarvel::presets::factoryPresetTable())
            if (! preset.quickStart)
                return preset.name;

        return juce::String();
    }();

    struct Case { std::function<void()> load; int expected; juce::String what; };
    const Case cases[] {
        { [&] { platform.loadFactoryPresetNamed (entries[3].presetName); }, 3, "a tile's preset" },
        { [&] { platform.loadFactoryPresetNamed (entries[5].presetName); }, 5, "the last tile's preset" },
        { [&] { platform.loadFactoryPreset (0, false); }, 0, "Init" },
        { [&] { platform.loadFactoryPresetNamed (nonTile); }, 0, "a factory preset without a tile" },
        { [&] { platform.loadUserPreset ("My Own"); }, 0, "a user preset" },
    };

    open();

    for (const auto& c : cases)
    {
        c.load();
        // The predicate is never true, so this just runs the message loop for the whole 30 ms,
        // letting the load settle.
        runUntil ([] { return false; }, 30);

        auto* panel = openQuickStartByTheLogo();
        ASSERT_NE (panel, nullptr) << c.what;
        EXPECT_EQ (panel->getSelected(), c.expected) << c.what << " (" << platform.identity().presetName << ")";
        EXPECT_EQ (panel->getNumTiles(), 6);
        // The overlay is drawn scaled by 0.8228571.
        EXPECT_EQ (editor->getOverlay()->getTransform(), juce::AffineTransform::scale (0.8228571f));

        editor->getPanel().onLogoClick();
        EXPECT_EQ (content<QuickStartPanel>(), panel) << "a second click changes nothing";

        // Closing through showQuickStart(false) removes the overlay altogether, so each case opens
        // a new panel.
        editor->showQuickStart (false);
        EXPECT_EQ (editor->getOverlay(), nullptr);
    }

    quarvel::presets::userPresetFile ("My Own").deleteFile();
}

TEST_F (SidePanels, ATileLoadsItsPresetAsOneUndoStepAndAddsItToTheRecentList)
{
    const auto& entries = quarvel::presets::quickStartEntries();
    auto& platform = processor.getPlatform();
    open();

    auto* panel = openQuickStartByTheLogo();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getSelected(), 0);
    // Two presses of Right move from tile 0 to tile 2, and Return picks it.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    EXPECT_TRUE (runUntil ([&] { return platform.identity().presetName == entries[2].presetName; }));
    EXPECT_TRUE (runUntil ([&] { return editor->getOverlay() == nullptr; })) << "the panel closes after the pick";
    // The recent list names factory presets with an "F:" prefix.
    EXPECT_TRUE (quarvel::presets::recentPresets().contains ("F:" + entries[2].presetName));

    platform.undo();
    EXPECT_TRUE (runUntil ([&] { return platform.identity().presetName == "Init"; })) << "one undo step takes the load back";

    // A double-click on a tile picks too.
    panel = openQuickStartByTheLogo();
    ASSERT_NE (panel, nullptr);
    const auto tile = quarvel::ui::QuickStartGeometry::tileBounds (4).getCentre();
    // The press and double-click go to the centre of tile 4, using the same geometry the panel
    // hit-tests with.
    panel->mouseDown (mouseAt (*panel, tile));
    panel->mouseDoubleClick (mouseAt (*panel, tile, {}, 2));
    EXPECT_TRUE (runUntil ([&] { return platform.identity().presetName == entries[4].presetName; }));
}

TEST_F (SidePanels, BrowseAllEndsWithTheBrowserOpen)
{
    open();
    auto* panel = openQuickStartByTheLogo();
    ASSERT_NE (panel, nullptr);

    // The browser replaces the panel in the overlay instead of opening over it.
    panel->getBrowseAllButton().triggerClick();
    EXPECT_TRUE (runUntil ([&] { return content<orvik::PresetBrowser>() != nullptr; }));
    EXPECT_EQ (content<QuickStartPanel>(), nullptr);
    EXPECT_EQ (processor.getPlatform().identity().presetName, "Init") << "BROWSE ALL loads nothing";
}

TEST_F (SidePanels, TheSwitchWritesTheStartUpSetting)
{
    open();
    auto* panel = openQuickStartByTheLogo();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->getStartupToggle().getToggleState());

    // The click itself writes the setting, which is then proved by a new editor opening the panel
    // unasked.
    panel->getStartupToggle().triggerClick();
    EXPECT_TRUE (runUntil ([] { return orvik::settings::getBool ("quickStartAtStartup", false); }));

    // The next editor opens the panel by itself, on its own tile.
    editor.reset();
    open();
    EXPECT_TRUE (runUntil ([&] { return content<QuickStartPanel>() != nullptr; }));
    ASSERT_NE (content<QuickStartPanel>(), nullptr);
    EXPECT_TRUE (content<QuickStartPanel>()->getStartupToggle().getToggleState());

    // Turning the switch off again leaves the setting false for later tests.
    content<QuickStartPanel>()->getStartupToggle().triggerClick();
    EXPECT_TRUE (runUntil ([] { return ! orvik::settings::getBool ("quickStartAtStartup", true); }));
}

TEST_F (SidePanels, TheAboutCardShowsTheVersionAndTheResultOfItsOwnCheck)
{
    // A local feed that answers only when the test has looked at the card's waiting state, and
    // then with a failure.
    orvik::online::test::LocalHttpServer feed;
    // The setting points the update check at this local feed, which answers every request with
    // status 500.
    feed.route ("/updates/caldris.json", orvik::online::test::LocalHttpServer::reply (500, "no feed here"));
    orvik::settings::get()->update ([&feed] (juce::PropertiesFile& file)
    {
        file.setValue ("updateUrl", feed.url ("/updates/caldris.json"));
    });

    open();
    editor->showAbout();
    auto* card = content<orvik::AboutCard>();
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->getBounds().getWidth(), 960);
    EXPECT_EQ (card->getBounds().getHeight(), 420);
    // The first row holds the version.
    EXPECT_TRUE (card->getRows()[0].value.startsWith ("1.1.1 (build 45)"));

    editor->showAbout();
    EXPECT_EQ (content<orvik::AboutCard>(), card) << "a second showAbout changes nothing";

    // The checker's news reaches the open card through the editor's link.
    auto& checker = orvik::online::UpdateChecker::instance();
    // The checker's state is saved, set to 1 and announced synchronously, so the card's row
    // changes before the next line reads it. The old state is then put back and announced again.
    const auto stateBefore = checker.state.load();
    checker.state = 1;
    checker.sendSynchronousChangeMessage();
    EXPECT_EQ (card->getRows()[1].value, "Up to date");
    checker.state = stateBefore;
    checker.sendSynchronousChangeMessage();

    // While held, the feed keeps each request unanswered until release, so the card can be seen in
    // its checking state.
    feed.hold();
    const auto requestsBefore = feed.requestCount();
    card->getCheckKey().triggerClick();
    EXPECT_TRUE (runUntil ([&] { return feed.requestCount() > requestsBefore; }, 8000)) << "the check reached the feed";
    runMessages (20);
    EXPECT_TRUE (card->isChecking());
    EXPECT_EQ (card->getRows()[1].value, "Checking...");

    feed.release();
    EXPECT_TRUE (runUntil ([&] { return ! card->isChecking(); }, 8000)) << "the result reaches the card";
    EXPECT_EQ (card->getRows()[1].value, "Could not check");
    // The failure shows only in the card's row; no other modal component is open.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no message box besides the card";

    // A check whose result comes after the card has closed goes to no card.
    feed.hold();
    const auto requestsThen = feed.requestCount();
    card->getCheckKey().triggerClick();
    EXPECT_TRUE (runUntil ([&] { return feed.requestCount() > requestsThen; }, 8000));
    // The card closes while the request is still held. Waiting for the background job to end, then
    // running messages, lets the late result arrive with no card to receive it.
    editor->closeOverlay();
    feed.release();
    EXPECT_TRUE (runUntil ([] { return ! orvik::online::isJobRunning(); }, 8000));
    runMessages (50);

    // Removing the URL leaves the settings as they were for other tests.
    orvik::settings::get()->update ([] (juce::PropertiesFile& file) { file.removeValue ("updateUrl"); });
}
