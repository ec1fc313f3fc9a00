/*
 * Tests the editor window: fitScale's choice of a starting scale, the editor's size and layout at
 * each scale, what resizing stores, keyboard shortcuts, teardown effects and overlays.
 * EditorFixture marks the quick start as seen and turns off update checks before any editor opens.
 * open() stores a saved scale on the platform before the constructor reads it. Several tests pump
 * the message loop with runUntil because overlays, alerts and deferred actions finish there. A
 * predicate that is always false simply runs the loop for the given milliseconds.
 */
#include "editor/CaldrisEditor.h"
#include "editor/EditorActions.h"
#include "editor/EditorScale.h"
#include "engine/CaldrisProcessor.h"
#include "kit/TopBar.h"
#include "state/PresetFiles.h"
#include "state/Settings.h"
#include "tests/support/GuiTestSupport.h"

#include "tests/editor/PanelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using caldris::test::runUntil;
using quarvel::ui::fitScale;

TEST (EditorScale, FitsSavedScalesToTheUserArea)
{
    const auto large = std::optional<juce::Rectangle<int>> (juce::Rectangle<int> (0, 0, 3840, 2160));
    const auto fullHd = std::optional<juce::Rectangle<int>> (juce::Rectangle<int> (0, 0, 1920, 1040));
    const auto small = std::optional<juce::Rectangle<int>> (juce::Rectangle<int> (0, 0, 1024, 600));

    struct Case { float saved; bool fit; std::optional<juce::Rectangle<int>> area; float expected; const char* what; };

    // Unset, NaN and negative saved scales fall back to 1.0. Otherwise the scale is clamped into
    // 0.75 to 2.0. When fitting is asked and the scale doesn't fit, it drops to the largest step
    // that does, but never below 1. For example, 1.25 makes the editor 1250 x 650: an area of 1290
    // x 770 still fits it, while 1289 wide gives 1.0. With no area, 1920 x 1040 is assumed, where
    // 1.9 becomes 1.5.
    const Case cases[] {
        { 0.0f, true, large, 1.0f, "unset" },
        { std::numeric_limits<float>::quiet_NaN(), true, large, 1.0f, "NaN" },
        { -2.0f, true, large, 1.0f, "negative" },
        { 0.6f, true, small, 0.75f, "below the smallest, never fitted" },
        { 3.0f, false, small, 2.0f, "clamped, not fitted" },
        { 1.9f, true, fullHd, 1.5f, "largest step that fits" },
        { 1.9f, true, std::nullopt, 1.5f, "no display: 1920 x 1040" },
        { 1.2f, true, large, 1.2f, "fits and stays" },
        { 2.0f, true, small, 1.0f, "never fitted below 1" },
        { 2.0f, true, large, 2.0f, "2 on a large display" },
        { 1.25f, true, juce::Rectangle<int> (0, 0, 1290, 770), 1.25f, "exactly at the margins" },
        { 1.25f, true, juce::Rectangle<int> (0, 0, 1289, 770), 1.0f, "one pixel short" },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (fitScale (c.saved, c.fit, c.area), c.expected) << c.what;
}

struct EditorFixture : ::testing::Test
{
    EditorFixture()
    {
        caldris::test::installXErrorHandler();
        orvik::settings::setBool ("quickStartSeen", true);
        // Opening an editor would otherwise start the daily check against the real feed address.
        orvik::settings::setBool ("checkForUpdates", false);
    }

    // A saved scale of 0 means unset and opens at 1, so the next test sees a width of 1000.
    std::unique_ptr<CaldrisEditor> open (float savedScale = 0.0f)
    {
        processor.getPlatform().setUiScale (savedScale);
        return std::make_unique<CaldrisEditor> (processor);
    }

    CaldrisProcessor processor;
};

TEST_F (EditorFixture, OpensAtTheSavedScaleWithTheMatchingImages)
{
    for (auto scale : { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
    {
        processor.getPlatform().setUiScale (scale);
        CaldrisEditor editor (processor);

        // Opened unfitted by the test's own display: the constructor fits to the primary display,
        // so fit again with a large user area.
        editor.userAreaForFit = [] { return std::optional<juce::Rectangle<int>> ({ 0, 0, 3840, 2160 }); };
        editor.applyScale (scale, true);

        EXPECT_EQ (editor.getWidth(), juce::roundToInt (1000.0f * scale)) << scale;
        EXPECT_EQ (editor.getHeight(), juce::roundToInt (520.0f * scale)) << scale;
        EXPECT_FLOAT_EQ (editor.getCurrentScale(), scale) << scale;
        // Only the editor's outer size scales. The view keeps its 1000 x 520 layout, a 40-pixel
        // top bar over a 480-pixel panel, so children are laid out in unscaled coordinates.
        EXPECT_EQ (editor.getView().getBounds(), juce::Rectangle<int> (0, 0, 1000, 520));
        EXPECT_EQ (editor.getTopBar().getBounds(), juce::Rectangle<int> (0, 0, 1000, 40));
        EXPECT_EQ (editor.getPanel().getBounds(), juce::Rectangle<int> (0, 40, 1000, 480));

        // Painted at its size, the canvas fills the window: the last column is the panel's, not
        // the editor's background strip.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1000.0f * scale)) << scale;
        // The menu look's background colour at the right edge would mean the view stops short of
        // the scaled width.
        EXPECT_NE (image.getPixelAt (image.getWidth() - 1, image.getHeight() / 2),
                   editor.getMenuLook().findColour (juce::ResizableWindow::backgroundColourId)) << scale;
    }
}

TEST_F (EditorFixture, RemembersOnlyResizesItDidNotMakeItself)
{
    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_FLOAT_EQ (processor.getPlatform().uiScale(), 0.0f) << "opening stores nothing";

    editor->applyScale (1.25f, false);
    EXPECT_EQ (editor->getWidth(), 1250);
    EXPECT_FLOAT_EQ (processor.getPlatform().uiScale(), 0.0f) << "applyScale stores nothing";

    // A resize that matches the current scale, 1250 x 650 at 1.25, stores nothing. A new size such
    // as 1500 x 780, which is 1.5 of 1000 x 520, is stored.
    editor->setSize (1250, 650);
    EXPECT_FLOAT_EQ (processor.getPlatform().uiScale(), 0.0f) << "no change of scale";

    editor->setSize (1500, 780);
    EXPECT_FLOAT_EQ (editor->getCurrentScale(), 1.5f);
    EXPECT_FLOAT_EQ (processor.getPlatform().uiScale(), 1.5f);

    editor->setScaleAndPersist (1.0f);
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_FLOAT_EQ (processor.getPlatform().uiScale(), 1.0f);
}

TEST_F (EditorFixture, ShortcutsTable)
{
    auto editor = open();
    auto& platform = processor.getPlatform();
    auto* gain = processor.getParameters().getParameter ("lfGain");

    // Each call is one gesture, so 0.8 then 0.2 make two undo steps. The second Ctrl+Z reaching
    // 0.5 shows the value before them.
    const auto changeGain = [gain] (float value)
    {
        gain->beginChangeGesture();
        gain->setValueNotifyingHost (value);
        gain->endChangeGesture();
    };

    changeGain (0.8f);
    changeGain (0.2f);

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Case { int key; int modifiers; bool handled; float gainAfter; const char* what; };

    // Cases run in order and share the undo history: back to 0.8, back to 0.5, forward to 0.8,
    // forward to 0.2. The unhandled keys after that leave 0.2 alone.
    const Case cases[] {
        { 'z', ctrl, true, 0.8f, "Ctrl+Z undoes" },
        { 'Z', ctrl, true, 0.5f, "upper case too" },
        { 'y', ctrl, true, 0.8f, "Ctrl+Y redoes" },
        { 'z', ctrl | shift, true, 0.2f, "Ctrl+Shift+Z redoes" },
        { 'y', ctrl | shift, false, 0.2f, "Ctrl+Shift+Y passes" },
        { 'c', ctrl, false, 0.2f, "Ctrl+C passes" },
        { 'z', 0, false, 0.2f, "Z alone passes" },
        { 'z', juce::ModifierKeys::altModifier, false, 0.2f, "Alt+Z passes" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (editor->keyPressed (juce::KeyPress (c.key, juce::ModifierKeys (c.modifiers), 0)), c.handled) << c.what;
        EXPECT_NEAR (gain->getValue(), c.gainAfter, 1.0e-4) << c.what;
    }

    const auto slotBefore = platform.activeSlot();
    // Ctrl+Shift+C is handled but leaves the active slot as it was; key 9 of the top bar shows
    // COPIED.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('c', juce::ModifierKeys (ctrl | shift), 0)));
    EXPECT_EQ (platform.activeSlot(), slotBefore);
    EXPECT_EQ (editor->getTopBar().keys()[9]->getButtonText(), "COPIED");
}

TEST_F (EditorFixture, ClosingTurnsDeltaOffInOneGesture)
{
    auto editor = open();
    auto* delta = processor.getParameters().getParameter ("delta");
    delta->setValueNotifyingHost (1.0f);

    // The counter starts after delta was switched on, so it counts only what closing the editor
    // does.
    caldris::test::GestureCounter gestures (processor);
    editor.reset();

    EXPECT_EQ (delta->getValue(), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST_F (EditorFixture, TheLastEditorClosedResetsTheDefaultLook)
{
    auto first = open();
    // Each open editor makes its menu look the default. Closing one hands the default to the
    // editor still open, and closing the last leaves a default that is no MenuLook.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->getMenuLook());

    auto second = std::make_unique<CaldrisEditor> (processor);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second->getMenuLook());

    first.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second->getMenuLook());

    second.reset();
    EXPECT_EQ (dynamic_cast<orvik::MenuLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (EditorFixture, AnAlertOpenAtCloseIsDismissed)
{
    auto editor = open();
    quarvel::ui::showMessage (editor.get(), "still open");
    ASSERT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The SafePointer becomes null when the alert is deleted, which lets the check below see that
    // it went at once.
    juce::Component::SafePointer<juce::Component> alert (juce::ModalComponentManager::getInstance()->getModalComponent (0));

    editor.reset();
    EXPECT_EQ (alert, nullptr) << "gone with the editor it is centred on, not at the next loop pass";
    runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// Records its own lifetime in the caller's flag, true while it exists, so a test sees when an
// overlay drops its content.
struct Probe : juce::Component
{
    explicit Probe (bool& aliveFlag) : alive (aliveFlag) { alive = true; }
    ~Probe() override { alive = false; }
    bool& alive;
};

TEST_F (EditorFixture, OneOverlayAtATimeScaledOverTheCanvas)
{
    auto editor = open();
    bool firstAlive = false, secondAlive = false;

    editor->openOverlay (std::make_unique<Probe> (firstAlive), { 1180, 560 });
    ASSERT_NE (editor->getOverlay(), nullptr);
    // For a 1180 x 560 content the overlay is 1215 x 632, scaled so it spans about the 1000 x 520
    // canvas: 1215 × 0.8228571 ≈ 1000 and 632 × 0.8228571 ≈ 520.
    EXPECT_EQ (editor->getOverlay()->getBounds(), juce::Rectangle<int> (0, 0, 1215, 632));
    EXPECT_EQ (editor->getOverlay()->getTransform(), juce::AffineTransform::scale (0.8228571f));

    editor->openOverlay (std::make_unique<Probe> (secondAlive), { 400, 300 });
    EXPECT_FALSE (firstAlive) << "the first content is replaced";
    EXPECT_TRUE (secondAlive);
    // The 400 x 300 content keeps the same transform, so the scale does not follow content size.
    EXPECT_EQ (editor->getOverlay()->getTransform(), juce::AffineTransform::scale (0.8228571f));

    // Escape asks the overlay to close later; then the editor's shortcuts work again.
    editor->getOverlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_NE (editor->getOverlay(), nullptr);
    runUntil ([&] { return editor->getOverlay() == nullptr; });
    EXPECT_EQ (editor->getOverlay(), nullptr);
    EXPECT_FALSE (secondAlive);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
}

TEST_F (EditorFixture, DeferredActionsDoNothingOnceTheEditorIsGone)
{
    auto editor = open();
    int runs = 0;

    // closeLater queues its action for the loop, while act's wrapper runs at once, so runs is 1
    // before the loop has run.
    editor->closeLater ([&runs] (CaldrisEditor&) { ++runs; });
    const auto action = quarvel::ui::act (*editor, [&runs] (CaldrisEditor&) { ++runs; });
    action();
    EXPECT_EQ (runs, 1);

    editor.reset();
    // With the editor gone, neither the wrapper nor the queued close may run, so runs stays 1
    // after 100 ms of loop.
    action();
    runUntil ([] { return false; }, 100);
    EXPECT_EQ (runs, 1);
}

TEST_F (EditorFixture, FirstRunIsNotUsedUpByAnEditorClosedAtOnce)
{
    orvik::settings::setBool ("quickStartSeen", false);
    open().reset();
    runUntil ([] { return false; }, 100);
    EXPECT_FALSE (orvik::settings::getBool ("quickStartSeen", false));
}

TEST_F (EditorFixture, TooltipsFollowTheSetting)
{
    // The setting is read when the editor opens and written back by setTooltips. The test ends by
    // restoring true for later tests.
    orvik::settings::setBool ("tooltips", false);
    auto editor = open();
    EXPECT_FALSE (editor->areTooltipsShown());

    editor->setTooltips (true);
    EXPECT_TRUE (editor->areTooltipsShown());
    EXPECT_TRUE (orvik::settings::getBool ("tooltips", false));

    editor->setTooltips (false);
    EXPECT_FALSE (editor->areTooltipsShown());
    EXPECT_FALSE (orvik::settings::getBool ("tooltips", true));
    orvik::settings::setBool ("tooltips", true);
}

TEST_F (EditorFixture, TopBarFollowsTheStateModel)
{
    auto editor = open();
    auto& platform = processor.getPlatform();
    // Key 5 is the undo key: it is disabled while nothing can be undone.
    auto* undoKey = editor->getTopBar().keys()[5];
    EXPECT_FALSE (undoKey->isEnabled());

    platform.loadFactoryPreset (3, false);
    runUntil ([&] { return platform.canUndo(); });
    // The first wait is for the platform; the bar then gets up to 500 ms, since it refreshes on a
    // change message.
    runUntil ([&] { return undoKey->isEnabled(); }, 500);
    EXPECT_TRUE (undoKey->isEnabled()) << "a change message refreshes the bar";

    platform.selectSlot (1);
    // Called directly, so key 9's label reflects slot 1 without waiting for the loop.
    editor->refreshTopBar();
    EXPECT_EQ (editor->getTopBar().keys()[9]->getButtonText(), juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A")));
}

// The source label changes even when the preset's name does not: a factory preset saved as a
// user preset of the same name, a file preset of a known name, and back.
TEST_F (EditorFixture, TopBarSourceLabelFollowsTheSourceAlone)
{
    auto editor = open (1.0f);
    auto& platform = processor.getPlatform();

    // Paints a bar and crops to its name area, so labels are compared as pixels against a
    // reference bar showing the expected name and source.
    const auto nameField = [] (juce::Component& bar)
    {
        return caldris::test::paintComponent (bar).getClippedImage (orvik::TopBar::nameArea().getSmallestIntegerContainer());
    };
    const auto shows = [&] (const juce::String& name, const juce::String& source)
    {
        orvik::TopBar reference ("CALDRIS EQ");
        reference.setPresetName (name, source);
        const auto expected = nameField (reference);
        // Polls for up to a second until the editor's bar paints the same as the reference.
        return runUntil ([&] { return caldris::test::sameImages (nameField (editor->getTopBar()), expected); }, 1000);
    };

    // Outside the user preset folder, in the tests' own home.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile (juce::String ("Vocal Air") + quarvel::presets::presetFileExtension);

    ASSERT_TRUE (platform.loadFactoryPresetNamed ("Vocal Air"));
    EXPECT_TRUE (shows ("Vocal Air", "FACTORY"));
    ASSERT_EQ (platform.saveUserPreset ("Vocal Air", {}, true), 0);
    EXPECT_TRUE (shows ("Vocal Air", "USER")) << "saved as a user preset of the same name";
    ASSERT_TRUE (platform.saveToFile (file));
    ASSERT_TRUE (platform.loadFile (file));
    EXPECT_TRUE (shows ("Vocal Air", "FILE")) << "a file preset of a known name";
    ASSERT_TRUE (platform.loadFactoryPresetNamed ("Vocal Air"));
    EXPECT_TRUE (shows ("Vocal Air", "FACTORY"));

    // Removes the file and the user preset made here, so later runs start without them.
    file.deleteFile();
    quarvel::presets::userPresetFile ("Vocal Air").deleteFile();
}
} // namespace

namespace
{
TEST_F (EditorFixture, PresetNameOpensAndClosesTheBrowser)
{
    auto editor = open();

    // onName toggles: the first call opens the browser as the overlay's content, and the second
    // closes both.
    editor->getTopBar().onName();
    ASSERT_NE (editor->getPresetBrowser(), nullptr);
    EXPECT_EQ (editor->getOverlay()->getContent(), editor->getPresetBrowser());

    editor->getTopBar().onName();
    EXPECT_EQ (editor->getPresetBrowser(), nullptr);
    EXPECT_EQ (editor->getOverlay(), nullptr);

    // A deferred close of the browser does nothing once another overlay replaced it.
    editor->showPresetBrowser (true);
    bool alive = false;
    // The queued close checks for the browser when it runs. By then the Probe overlay has replaced
    // it, so getPresetBrowser is null and the Probe stays open.
    editor->closeLater ([] (CaldrisEditor& e) { if (e.getPresetBrowser() != nullptr) e.closeOverlay(); });
    editor->openOverlay (std::make_unique<Probe> (alive), { 960, 420 });
    runUntil ([] { return false; }, 100);
    EXPECT_TRUE (alive) << "the replacement stays open";
}
} // namespace
