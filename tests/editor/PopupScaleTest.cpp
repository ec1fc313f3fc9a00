/*
 * Checks that each popup the editor raises (menus, alerts and the tooltip) is drawn at the
 * editor's scale on screen, that a row menu opens at the pointer, and that menus keep their
 * editor's look after a second editor closes. Each measurement builds a fresh editor in a focused
 * window, sets its scale, lets messages run, opens one popup and measures it, then dismisses menus
 * and deletes any alert before tearing the editor down. All those editors share the fixture's
 * processor, whose platform is given the UI scale before each editor is built, and the user
 * presets folder is removed when each test ends.
 */
#include "browser/PresetBrowser.h"
#include "browser/PresetMetaPlate.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "state/PresetFiles.h"
#include "state/Settings.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using namespace caldris::test;

// A user preset of that name, so that saving another under it asks before replacing it.
void storeUserPreset (CaldrisEditor& editor, const juce::String& name)
{
    // The call must return 0 for the preset to exist; only its name matters to the replace
    // questions, so the metadata is left empty.
    EXPECT_EQ (editor.getProcessor().getPlatform().saveUserPreset (name, {}, true), 0);
}

// Every window the editor opens, drawn at the editor's scale: its size on the screen at 150 % and
// 200 % is that many times its size at 100 %, as the editor's own is.
struct PopupScaleTest : ::testing::Test
{
    // Settings are fixed before any editor is built: the quick start counts as seen and is not
    // shown at startup, update checks are off, and tooltips are on for the tooltip case.
    PopupScaleTest()
    {
        installXErrorHandler();
        orvik::settings::setBool ("quickStartSeen", true);
        orvik::settings::setBool ("quickStartAtStartup", false);
        orvik::settings::setBool ("checkForUpdates", false);
        orvik::settings::setBool ("tooltips", true);
    }

    // Removing the stored presets means each test starts without a "Mix", so a replace question
    // appears only where a case stores one first.
    ~PopupScaleTest() override { quarvel::presets::userPresetsDirectory().deleteRecursively(); }

    // The size on the screen, in physical pixels, of what `open` opened in an editor shown at `scale`
    // inside a host's window: an alert's or a tip's whole window (`open` returns a window that does
    // not take the modal state); a menu's first row's height (at 200 % the
    // editor is wider and taller than the test's display, and a menu is narrowed or laid out in
    // columns to fit the screen, but its rows keep their height).
    // `hostScale` is the scale a CLAP host sets on the editor it embeds.
    juce::Point<float> openedSize (float scale, const std::function<juce::Component* (CaldrisEditor&)>& open, float hostScale = 1.0f)
    {
        FocusedWindow window;
        window.setSize (2000, 1040);

        processor.getPlatform().setUiScale (scale);
        auto editor = std::make_unique<CaldrisEditor> (processor);
        // The fit area is pinned to a 3840 by 2160 rectangle, so how the editor fits at 200 % does
        // not depend on the machine's real display.
        editor->userAreaForFit = [] { return std::optional<juce::Rectangle<int>> ({ 0, 0, 3840, 2160 }); };

        // A host scale is applied only when it differs from 1; the on-screen factor measured below
        // then includes it along with the editor's own scale.
        if (hostScale != 1.0f)
            editor->setScaleFactor (hostScale);

        window.addAndMakeVisible (*editor);
        // The scale is set on the platform before the editor exists and again through
        // setScaleAndPersist once it is shown, and messages run before anything opens.
        editor->setScaleAndPersist (scale);
        runMessages (20);

        // `open` returns the popup itself only when it is not modal (the tooltip); otherwise it
        // returns null, and the popup is taken as the current modal component once one appears.
        auto* popup = open (*editor);

        if (popup == nullptr)
            runUntil ([&] { return (popup = juce::Component::getCurrentlyModalComponent()) != nullptr; });

        juce::Point<float> size;

        if (popup != nullptr)
        {
            runMessages (20);
            // Multiplying a size by this factor gives physical pixels: a 300-unit alert at 150 %
            // inside a 125 % host measures 300 × 1.875 = 562.5.
            const auto onScreen = juce::Component::getApproximateScaleFactorForComponent (popup);

            // Alerts and childless windows are measured whole; for a menu only the first child's
            // height counts and the width stays 0, so a menu's x checks compare 0 with 0.
            if (currentAlert() != nullptr || popup->getNumChildComponents() == 0)
                size = { (float) popup->getWidth() * onScreen, (float) popup->getHeight() * onScreen };
            else if (popup->getNumChildComponents() > 0)
                size = { 0.0f, (float) popup->getChildComponent (0)->getHeight() * onScreen };
        }

        // Menus close through JUCE's dismiss call while an alert is deleted directly; the wait for
        // zero modal components keeps one measurement's popup out of the next.
        juce::PopupMenu::dismissAllActiveMenus();

        if (auto* alert = currentAlert())
            delete alert;

        runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        // The editor leaves the window before it is destroyed, and messages run again before the
        // size is returned.
        window.removeChildComponent (editor.get());
        editor.reset();
        runMessages (20);
        return size;
    }

    CaldrisProcessor processor;
};

TEST_F (PopupScaleTest, MenusAndAlertsFollowTheEditorScale)
{
    struct Case
    {
        const char* what;
        std::function<juce::Component* (CaldrisEditor&)> open;
    };

    const Case cases[] = {
        { "main menu", [] (CaldrisEditor& e) { e.showMainMenu(); return nullptr; } },
        { "control menu", [] (CaldrisEditor& e) { e.showControlMenu ("lfChan"); return nullptr; } },
        { "preset list's row menu", [] (CaldrisEditor& e)
          {
              e.showPresetBrowser (true);

              if (auto* browser = e.getPresetBrowser())
              {
                  using G = orvik::PresetBrowserGeometry;
                  // A right-click inside the first row of the list opens that row's menu.
                  browser->mouseDown (mouseAt (*browser, juce::Point<int> (400, G::firstRowTop + 19), rightButton()));
              }

              return nullptr;
          } },
        { "save plate's category menu", [] (CaldrisEditor& e)
          {
              e.showSaveAs();

              // The save plate is found among the view's children and clicked at its category
              // field's centre, which opens the category menu.
              for (auto* child : e.getView().getChildren())
                  if (auto* plate = dynamic_cast<orvik::PresetMetaPlate*> (child))
                      plate->mouseDown (mouseAt (*plate, plate->categoryField().getCentre()));

              return nullptr;
          } },
        { "message alert", [] (CaldrisEditor& e)
          {
              quarvel::ui::showMessage (&e, "This is not a CALDRIS EQ preset file.");
              return nullptr;
          } },
        { "preset replace question", [] (CaldrisEditor& e)
          {
              storeUserPreset (e, "Mix");
              // Saving as an existing name asks before replacing it, because "Mix" was stored just
              // before.
              e.saveAsWith ("Mix", "User", {}, {}, false);
              return nullptr;
          } },
        { "file replace question", [] (CaldrisEditor& e)
          {
              storeUserPreset (e, "Mix");
              // The file dialog is replaced so it answers at once with "Mix" in the user folder,
              // given without an extension; saving then asks before replacing the stored preset's
              // file.
              e.launchFileDialog = [] (const CaldrisEditor::FileDialogRequest&, CaldrisEditor::FileDialogResult chosen)
              {
                  chosen (quarvel::presets::userPresetsDirectory().getChildFile ("Mix"));
              };
              e.savePresetFile();
              return nullptr;
          } },
        { "update alert", [] (CaldrisEditor& e)
          {
              orvik::online::UpdateInfo info;
              info.latest = "9.0.0";
              info.released = "2026-12-01";
              info.download = "https://example.com/caldris";
              info.notes = { "Sharper curves." };
              e.showUpdateAlert (info);
              return nullptr;
          } },
        { "tooltip", [] (CaldrisEditor& e) -> juce::Component*
          {
              // With no tooltip window there is nothing to measure; otherwise the tip is shown at
              // the editor's centre and its window is returned, since a tip is not modal.
              auto* tips = e.getTooltipWindow();

              if (tips == nullptr)
                  return nullptr;

              tips->displayTip (e.getScreenBounds().getCentre(), "DRIVE: how hard the preamp is driven");
              return tips;
          } },
    };

    for (const auto& c : cases)
    {
        // The 100 % size must show that something opened (over 8 pixels tall); at 150 % and 200 %
        // each size must lie within 2 pixels of that size times the scale.
        const auto atOne = openedSize (1.0f, c.open);
        ASSERT_GT (atOne.y, 8.0f) << c.what << " opened";

        for (auto scale : { 1.5f, 2.0f })
        {
            const auto scaled = openedSize (scale, c.open);
            EXPECT_NEAR (scaled.x, atOne.x * scale, 2.0f) << c.what << " at " << scale;
            EXPECT_NEAR (scaled.y, atOne.y * scale, 2.0f) << c.what << " at " << scale;
        }

        // An editor at 150 % inside a host at 125 % must come out at 1.5 × 1.25 = 1.875 times the
        // 100 % size: a 20-pixel menu row becomes 37.5.
        const auto inScaledHost = openedSize (1.5f, c.open, 1.25f);
        EXPECT_NEAR (inScaledHost.x, atOne.x * 1.875f, 2.0f) << c.what << " at 150 % in a host at 125 %";
        EXPECT_NEAR (inScaledHost.y, atOne.y * 1.875f, 2.0f) << c.what << " at 150 % in a host at 125 %";
    }
}

// A right-click on a row opens its menu with its corner at the pointer, at every editor scale:
// giving the menu the editor's scale keeps where it opens.
TEST_F (PopupScaleTest, RowMenuOpensAtThePointer)
{
    for (auto scale : { 1.0f, 2.0f })
    {
        FocusedWindow window;
        window.setSize (2000, 1040);

        processor.getPlatform().setUiScale (scale);
        auto editor = std::make_unique<CaldrisEditor> (processor);
        editor->userAreaForFit = [] { return std::optional<juce::Rectangle<int>> ({ 0, 0, 3840, 2160 }); };
        window.addAndMakeVisible (*editor);
        editor->setScaleAndPersist (scale);
        editor->showPresetBrowser (true);
        runMessages (20);

        auto* browser = editor->getPresetBrowser();
        ASSERT_NE (browser, nullptr);

        const juce::Point<int> row (300, orvik::PresetBrowserGeometry::firstRowTop + 19);
        // The pointer is moved to the row's screen point and the test waits for the desktop to
        // report it there, so the menu's position is checked against a real pointer.
        const auto pointer = browser->localPointToGlobal (row);
        juce::Desktop::setMousePosition (pointer);
        ASSERT_TRUE (runUntil ([&] { return juce::Desktop::getMousePosition() == pointer; })) << "the pointer moved";

        browser->mouseDown (mouseAt (*browser, row, rightButton()));
        juce::Component* menu = nullptr;
        runUntil ([&] { return (menu = juce::Component::getCurrentlyModalComponent()) != nullptr; });
        ASSERT_NE (menu, nullptr) << "at " << scale;
        runMessages (20);

        // The pointer must fall in a box at the menu's top-left corner that is 24 units across at
        // the editor's scale: 24 pixels at 100 %, 48 at 200 %.
        const auto corner = menu->getScreenBounds().withSize (juce::roundToInt (24 * scale), juce::roundToInt (24 * scale));
        EXPECT_TRUE (corner.contains (pointer)) << "at " << scale << ": menu at " << menu->getScreenBounds().toString()
                                                << ", pointer at " << pointer.toString();

        juce::PopupMenu::dismissAllActiveMenus();
        runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        window.removeChildComponent (editor.get());
        editor.reset();
        runMessages (20);
    }
}

// With two editors open (two instances in one host), closing one leaves the other's menus in its
// look, not in JUCE's default one.
TEST_F (PopupScaleTest, MenusKeepTheirEditorsLookWhenAnotherEditorCloses)
{
    FocusedWindow window;
    window.setSize (2000, 1040);
    auto editor = std::make_unique<CaldrisEditor> (processor);
    window.addAndMakeVisible (*editor);
    runMessages (20);

    {
        CaldrisProcessor otherProcessor;
        std::unique_ptr<juce::AudioProcessorEditor> other (otherProcessor.createEditor());
        runMessages (20);
    }

    const std::pair<const char*, std::function<void()>> menus[] {
        { "main menu", [&] { editor->showMainMenu(); } },
        { "preset list's row menu", [&]
          {
              editor->showPresetBrowser (true);
              runMessages (20);

              if (auto* browser = editor->getPresetBrowser())
                  browser->mouseDown (mouseAt (*browser, juce::Point<int> (300, orvik::PresetBrowserGeometry::firstRowTop + 19),
                                               rightButton()));
          } },
    };

    for (const auto& [what, open] : menus)
    {
        open();
        juce::Component* menu = nullptr;
        runUntil ([&] { return (menu = juce::Component::getCurrentlyModalComponent()) != nullptr; });
        ASSERT_NE (menu, nullptr) << what;
        // The menu's look must be the very object this editor holds, compared by address, not
        // merely one that looks alike.
        EXPECT_EQ (&menu->getLookAndFeel(), &editor->getMenuLook()) << what;

        juce::PopupMenu::dismissAllActiveMenus();
        runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }

    window.removeChildComponent (editor.get());
    editor.reset();
    runMessages (20);
}

} // namespace
