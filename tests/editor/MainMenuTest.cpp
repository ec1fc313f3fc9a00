/*
 * Builds the editor's main menu as a juce::PopupMenu and flattens it with dumpMenu into one text
 * row per item. Those rows are compared with expected lists built from the same tooltip texts and
 * parameter value texts. Items are then fired through triggerItem, which calls their actions
 * directly. This checks settings writes, parameter changes made as one gesture and one undo step,
 * MIDI learn state, UI scale, and that no action acts once the editor is destroyed. The fixture
 * sets every settings key the menu reads. When a test offers an update to the process-wide
 * checker, teardown offers 1.0.0, below the v1.1.1 shown in the About row.
 */
#include "editor/HelpTexts.h"
#include "tests/support/FeedFixture.h"
#include "online/UpdateChecker.h"

#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/MenuDump.h"
#include "tests/editor/PanelFixture.h"

namespace
{
using caldris::test::dumpMenu;
using caldris::test::findItem;
using caldris::test::findSubMenu;
using caldris::test::triggerItem;

// Reads the bytes as UTF-8; the plain const char* constructor of juce::String expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Formats an expected row the way dumpMenu prints one: text, right text, E or - for enabled, T or
// - for ticked, then the tip, joined by " | ". For example, row ("Tooltips", "ON", tip) gives
// "Tooltips | ON | E | - | tip".
std::string row (const juce::String& text, const juce::String& right, const juce::String& tip, bool enabled = true, bool ticked = false)
{
    return (text + " | " + right + " | " + (enabled ? "E" : "-") + " | " + (ticked ? "T" : "-") + " | " + tip).toStdString();
}

struct MainMenuTest : caldris::test::OpenEditorTest
{
    // Fixes every setting the menu reads, so the expected rows hold whatever earlier tests left
    // behind; restoring an empty MIDI tree leaves no mappings.
    MainMenuTest()
    {
        orvik::settings::setBool ("tooltips", true);
        orvik::settings::setBool ("showHiddenPresets", false);
        orvik::settings::setBool ("presetKeepOpen", false);
        orvik::settings::setBool ("checkForUpdates", true);
        processor.getPlatform().midiLearn.restoreMidiMappings (juce::ValueTree ("MIDI"));
    }

    // Only tests that offered an update reset the shared checker.
    ~MainMenuTest() override
    {
        if (offeredUpdate)
            offerUpdate ("1.0.0");
    }

    // The process's checker learns of a version as a check would bring it.
    void offerUpdate (const juce::String& version)
    {
        // Swaps in the test key and a transport that returns a feed offering the given version,
        // runs one check, then restores both, so that only the checker's stored result changes.
        auto& checker = orvik::online::UpdateChecker::instance();
        const auto key = checker.key;
        const auto transport = checker.transport;
        checker.key = orvik::online::test::publicFeedKey();
        checker.transport = [version] (const juce::URL&, const juce::String&, int) { return orvik::online::test::feedOffering (version); };
        checker.runCheck (true);
        checker.key = key;
        checker.transport = transport;
        offeredUpdate = true;
    }

    // Builds the expected row for a SOUND entry. A sub-menu shows the parameter's value text on
    // the right. A switch shows ON when its normalised value is at least 0.5, otherwise OFF. The
    // tip is the parameter's own tooltip.
    std::string sound (const char* id, const char* text, bool isSubMenu = true)
    {
        const auto right = isSubMenu ? parameter (id).getCurrentValueAsText() : juce::String (parameter (id).getValue() >= 0.5f ? "ON" : "OFF");
        return row (juce::String (text) + (isSubMenu ? " >" : ""), right, quarvel::ui::controlTooltip (id));
    }

    // Gives the expected rows with no update offered; sizeText and midiText fill the right column
    // of UI size and MIDI learn, and the About version is fixed here, so it must match the
    // plugin's.
    std::vector<std::string> expectedMenu (const juce::String& sizeText, const juce::String& midiText)
    {
        return {
            row ("Init preset", "", utf8 ("INIT \xc2\xb7 every musical control back to its default (the session settings stay)")),
            row (utf8 ("Load preset file\xe2\x80\xa6"), "", utf8 ("LOAD FILE \xc2\xb7 opens a .caldris preset file from anywhere")),
            row (utf8 ("Save preset file\xe2\x80\xa6"), "", utf8 ("SAVE FILE \xc2\xb7 saves the current settings as a .caldris file to share")),
            row ("Open presets folder", "", utf8 ("PRESETS FOLDER \xc2\xb7 opens the folder with your user presets")),
            row ("Show hidden presets", "OFF", utf8 ("HIDDEN PRESETS \xc2\xb7 show the factory presets you hid (right-click a preset > Hide)")),
            row ("Keep preset list open", "OFF", utf8 ("KEEP OPEN \xc2\xb7 on: a click in the preset list loads the preset and the list stays open (audition); "
                                                       "off: a click loads it and closes the list")),
            "---",
            row ("UI size >", sizeText, utf8 ("UI SIZE \xc2\xb7 window size from 75 to 200 % (100 % by default); the corner grip resizes freely")),
            row ("Tooltips", "ON", utf8 ("TOOLTIPS \xc2\xb7 show or hide these help balloons")),
            "---",
            "## SOUND",
            sound ("step", "Step"), sound ("os", "Oversampling"), sound ("preamp", "Preamp"), sound ("transfo", "Transformer"),
            sound ("drive", "Drive"), sound ("mix", "Mix"), sound ("tolerance", "Tolerance"),
            sound ("autoGain", "Auto gain", false), sound ("delta", "Delta", false),
            "---",
            row ("MIDI learn >", midiText, utf8 ("MIDI \xc2\xb7 learn a controller for a control, forget one, or clear them all (right-click a control too)")),
            "---",
            row ("Check for updates", "ON", utf8 ("UPDATES \xc2\xb7 once a day at most, when the plug-in opens; a plain request, no personal data")),
            row ("Check now", "", utf8 ("CHECK NOW \xc2\xb7 look for a newer version right away")),
            "---",
            row ("User manual", "", utf8 ("MANUAL \xc2\xb7 opens the PDF user manual")),
            row ("Copy system info", "", utf8 ("SYSTEM INFO \xc2\xb7 copies version, format, host, OS, sample rate, buffer and latency for support (no personal data)")),
            row ("Open log folder", "", utf8 ("LOG FOLDER \xc2\xb7 caldris.log: what the plug-in did (load, sample rate, errors); attach it to a support e-mail")),
            row ("About CALDRIS EQ", "v1.1.1", utf8 ("ABOUT \xc2\xb7 version, build, credits and the user manual")),
        };
    }

    // Set by offerUpdate; tells the destructor to reset the shared checker.
    bool offeredUpdate = false;
};

TEST_F (MainMenuTest, EntriesWithAndWithoutAnUpdate)
{
    // 100 % is the default size, and an empty MIDI text means no mappings.
    EXPECT_EQ (dumpMenu (editor->buildMainMenu()), expectedMenu ("100 %", ""));

    offerUpdate ("1.2.0");
    auto expected = expectedMenu ("100 %", "");
    // With an update known, one extra row leads the menu and everything else stays the same.
    expected.insert (expected.begin(), row (utf8 ("Update available: 1.2.0\xe2\x80\xa6"), "", utf8 ("UPDATE \xc2\xb7 what is new, and the download link")));
    EXPECT_EQ (dumpMenu (editor->buildMainMenu()), expected);

    // Switches read their settings when the menu is built.
    orvik::settings::setBool ("tooltips", false);
    orvik::settings::setBool ("presetKeepOpen", true);
    const auto menu = editor->buildMainMenu();
    // The menu puts its right-hand text in shortcutKeyDescription.
    EXPECT_EQ (findItem (menu, "Tooltips")->shortcutKeyDescription, "OFF");
    EXPECT_EQ (findItem (menu, "Keep preset list open")->shortcutKeyDescription, "ON");
}

TEST_F (MainMenuTest, UiSizeAtAFreeScale)
{
    // 1130 x 588 is 1.13 times the 1000 x 520 base (150 % gives 1500 x 780 below), which is
    // between the menu's preset steps.
    editor->setSize (1130, 588);
    ASSERT_NEAR (editor->getCurrentScale(), 1.13f, 1.0e-4f);

    const auto menu = editor->buildMainMenu();
    // The right text shows the free scale as a whole percent, and no step is ticked because none
    // equals 113 %.
    EXPECT_EQ (findItem (menu, "UI size")->shortcutKeyDescription, "113 %");
    EXPECT_EQ (dumpMenu (*findSubMenu (menu, "UI size")),
               (std::vector<std::string> { "75 % |  | E | - | ", "100 % |  | E | - | ", "125 % |  | E | - | ",
                                           "150 % |  | E | - | ", "200 % |  | E | - | " }));

    // Unfitted, even on a display too small for it, and stored.
    editor->userAreaForFit = [] { return std::optional<juce::Rectangle<int>> ({ 0, 0, 1024, 600 }); };
    // The fit area reports 1024 x 600, smaller than 1500 x 780, yet the chosen step is applied as
    // it is.
    ASSERT_TRUE (triggerItem (findItem (*findSubMenu (menu, "UI size"), "150 %")));
    // 1000 x 520 at a scale of 1.5.
    EXPECT_EQ (editor->getWidth(), 1500);
    EXPECT_EQ (editor->getHeight(), 780);
    // The chosen scale is stored on the processor's platform, not only on the editor.
    EXPECT_FLOAT_EQ (processor.getPlatform().uiScale(), 1.5f);
    // A freshly built menu ticks the stored step.
    EXPECT_TRUE (findItem (*findSubMenu (editor->buildMainMenu(), "UI size"), "150 %")->isTicked);
}

TEST_F (MainMenuTest, SoundSubMenusTickTheCurrentAndMarkTheDefault)
{
    // Hot is preamp's third choice, and a drive of 6 is one of the Drive sub-menu steps.
    set ("preamp", 2.0f);
    set ("drive", 6.0f);

    const auto menu = editor->buildMainMenu();
    EXPECT_EQ (dumpMenu (*findSubMenu (menu, "Preamp")),
               (std::vector<std::string> { "Clean |  | E | - | ", "Warm | default | E | - | ", "Hot |  | E | T | " }));

    std::vector<std::string> drive;

    // The Drive sub-menu has steps from 0 to 10 by 2. Each row's text is the parameter's own text
    // for that value, at most 24 characters. The step at 2 is marked default, and 6, the current
    // value, is ticked.
    for (auto v : { 0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f })
        drive.push_back (row (parameter ("drive").getText (parameter ("drive").convertTo0to1 (v), 24), v == 2.0f ? "default" : "", "", true, v == 6.0f));

    EXPECT_EQ (dumpMenu (*findSubMenu (menu, "Drive")), drive);
    EXPECT_EQ (findItem (menu, "Drive")->shortcutKeyDescription, parameter ("drive").getCurrentValueAsText());

    const auto mix = dumpMenu (*findSubMenu (menu, "Mix"));
    // Only the last Mix row is checked: 100 % is both the default and the current value.
    EXPECT_EQ (mix.back(), "100 % | default | E | T | ");
}

TEST_F (MainMenuTest, SoundActionsAreOneGestureAndOneUndoStep)
{
    // Two sub-menu choices and two top-level switches; expectedReal is the plain value after the
    // action.
    struct Case { const char* subMenu; const char* item; const char* paramId; float expectedReal; };

    const Case cases[] {
        { "Preamp", "Hot", "preamp", 2.0f },
        { "Oversampling", "1x", "os", 0.0f },
        { nullptr, "Auto gain", "autoGain", 1.0f },
        { nullptr, "Delta", "delta", 1.0f },
    };

    auto& undo = processor.getUndoManager();

    for (const auto& c : cases)
    {
        const auto before = real (c.paramId);
        const auto menu = editor->buildMainMenu();
        const auto& from = c.subMenu != nullptr ? *findSubMenu (menu, c.subMenu) : menu;
        // Runs the message loop for 30 ms before the history is cleared, so that anything still
        // pending lands before counting starts.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        undo.clearUndoHistory();
        {
            // The counter tallies gesture begins and ends while it is in scope; one menu action
            // must open and close exactly one gesture.
            caldris::test::GestureCounter counter (processor);
            ASSERT_TRUE (triggerItem (findItem (from, c.item))) << c.item;
            EXPECT_EQ (counter.begins, 1) << c.item;
            EXPECT_EQ (counter.ends, 1) << c.item;
        }
        EXPECT_NEAR (real (c.paramId), c.expectedReal, 1.0e-4f) << c.item;
        // Closes the transaction so that the action counts as a finished undo step.
        undo.beginNewTransaction();
        EXPECT_EQ (caldris::test::countUndoSteps (undo), 1) << c.item;
        // countUndoSteps undoes as it counts, so afterwards the value must be back where it
        // started.
        EXPECT_NEAR (real (c.paramId), before, 1.0e-4f) << c.item << ": undo restores it";
    }

    // The state at building time decides, even if the value moved since.
    parameter ("autoGain").setValueNotifyingHost (1.0f);
    const auto menu = editor->buildMainMenu();
    parameter ("autoGain").setValueNotifyingHost (0.0f);
    // The action was fixed when the menu was built, while the switch was ON, so it switches off
    // even though the value is already off; the value ends at 0.
    ASSERT_TRUE (triggerItem (findItem (menu, "Auto gain")));
    EXPECT_EQ (real ("autoGain"), 0.0f) << "it read ON when built: it switches off";
}

TEST_F (MainMenuTest, MidiLearnSubMenus)
{
    auto& learn = processor.getPlatform().midiLearn;

    {
        const auto menu = editor->buildMainMenu();
        const auto& midi = *findSubMenu (menu, "MIDI learn");
        // With no mappings the right text is empty, and the placeholder and Clear all rows are
        // disabled.
        EXPECT_EQ (findItem (menu, "MIDI learn")->shortcutKeyDescription, "");
        EXPECT_EQ (dumpMenu (midi), (std::vector<std::string> {
            row ("Learn >", "", utf8 ("LEARN \xc2\xb7 pick a control, then move a knob or fader on your MIDI controller")),
            "---", "No mappings yet | Right-click a control | - | - | ", "---", "Clear all |  | - | - | " }));

        // Every ranged, automatable parameter in the processor's order.
        std::vector<std::string> learnable;

        // The cast picks the processor's own parameter list. Names are cut to 32 characters, and
        // the Learn rows carry no tip.
        for (auto* p : static_cast<juce::AudioProcessor&> (processor).getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->isAutomatable())
                learnable.push_back (row (ranged->getName (32), "", ""));

        EXPECT_EQ (dumpMenu (*findSubMenu (midi, "Learn")), learnable);
        // Picking a name in Learn starts learning that parameter by its id.
        ASSERT_TRUE (triggerItem (findItem (*findSubMenu (midi, "Learn"), "LMF Freq")));
        EXPECT_EQ (learn.learningParameterId(), "lmfFreq");
    }

    // Restores two mappings from a tree in the learner's stored shape: CC children holding cc and
    // param.
    learn.restoreMidiMappings (juce::ValueTree ("MIDI", {}, { juce::ValueTree ("CC", { { "cc", 74 }, { "param", "lfGain" } }),
                                                              juce::ValueTree ("CC", { { "cc", 7 }, { "param", "output" } }) }));
    learn.startMidiLearn ("hfGain");

    const auto menu = editor->buildMainMenu();
    const auto& midi = *findSubMenu (menu, "MIDI learn");
    // The right text counts the mappings: "2 CC".
    EXPECT_EQ (findItem (menu, "MIDI learn")->shortcutKeyDescription, "2 CC");
    const auto forget = utf8 ("FORGET \xc2\xb7 removes this controller from the control");
    // While learning, a Cancel learn row names the parameter being learnt. The Forget rows list
    // controllers in ascending order, 7 before 74, not in the order they were restored.
    EXPECT_EQ (dumpMenu (midi), (std::vector<std::string> {
        row ("Learn >", "", utf8 ("LEARN \xc2\xb7 pick a control, then move a knob or fader on your MIDI controller")),
        "Cancel learn | HF Gain | E | - | ",
        "---", row ("Forget CC 7  Output", "", forget), row ("Forget CC 74  LF Gain", "", forget), "---", "Clear all |  | E | - | " }));

    const auto& learnMenu = *findSubMenu (midi, "Learn");
    // In Learn, the parameter being learnt is ticked and a mapped parameter shows its controller.
    EXPECT_TRUE (findItem (learnMenu, "HF Gain")->isTicked);
    EXPECT_EQ (findItem (learnMenu, "LF Gain")->shortcutKeyDescription, "CC 74");

    ASSERT_TRUE (triggerItem (findItem (midi, "Forget CC 7  Output")));
    // -1 means the parameter has no controller.
    EXPECT_EQ (learn.ccForParameter ("output"), -1);
    ASSERT_TRUE (triggerItem (findItem (midi, "Cancel learn")));
    EXPECT_EQ (learn.learningParameterId(), "");
    ASSERT_TRUE (triggerItem (findItem (midi, "Clear all")));
    EXPECT_TRUE (learn.midiMappings().empty());

    // The ends of the ranges: controllers 0 and 119, the first and the last parameter.
    learn.restoreMidiMappings (juce::ValueTree ("MIDI", {}, { juce::ValueTree ("CC", { { "cc", 119 }, { "param", "hmfDyn" } }),
                                                              juce::ValueTree ("CC", { { "cc", 0 }, { "param", "lfGain" } }) }));
    learn.startMidiLearn ("lfGain");

    const auto ends = editor->buildMainMenu();
    const auto& endsMidi = *findSubMenu (ends, "MIDI learn");
    EXPECT_EQ (findItem (ends, "MIDI learn")->shortcutKeyDescription, "2 CC");
    // CC 0 and CC 119 are listed like any other controller, in ascending order, and parameters
    // from both ends of the list keep their names.
    EXPECT_EQ (dumpMenu (endsMidi), (std::vector<std::string> {
        row ("Learn >", "", utf8 ("LEARN \xc2\xb7 pick a control, then move a knob or fader on your MIDI controller")),
        "Cancel learn | LF Gain | E | - | ",
        "---", row ("Forget CC 0  LF Gain", "", forget), row ("Forget CC 119  HMF Dynamic", "", forget), "---", "Clear all |  | E | - | " }));

    const auto& endsLearn = *findSubMenu (endsMidi, "Learn");
    EXPECT_TRUE (findItem (endsLearn, "LF Gain")->isTicked);
    EXPECT_EQ (findItem (endsLearn, "LF Gain")->shortcutKeyDescription, "CC 0");
    EXPECT_EQ (findItem (endsLearn, "HMF Dynamic")->shortcutKeyDescription, "CC 119");

    ASSERT_TRUE (triggerItem (findItem (endsMidi, "Forget CC 0  LF Gain")));
    EXPECT_EQ (learn.ccForParameter ("lfGain"), -1);
}

TEST_F (MainMenuTest, SettingsEntriesWriteTheirKeys)
{
    // Each switch starts from the value the fixture set, so one trigger must flip it; the default
    // passed to getBool is the opposite of the expected result, so a missing key would fail.
    ASSERT_TRUE (triggerItem (findItem (editor->buildMainMenu(), "Tooltips")));
    EXPECT_FALSE (orvik::settings::getBool ("tooltips", true));
    EXPECT_FALSE (editor->areTooltipsShown());

    ASSERT_TRUE (triggerItem (findItem (editor->buildMainMenu(), "Show hidden presets")));
    EXPECT_TRUE (orvik::settings::getBool ("showHiddenPresets", false));

    ASSERT_TRUE (triggerItem (findItem (editor->buildMainMenu(), "Keep preset list open")));
    EXPECT_TRUE (CaldrisEditor::presetKeepOpenSetting());

    ASSERT_TRUE (triggerItem (findItem (editor->buildMainMenu(), "Check for updates")));
    EXPECT_FALSE (orvik::settings::getBool ("checkForUpdates", true));

    // The clipboard is emptied first, so a match can only come from the action.
    juce::SystemClipboard::copyTextToClipboard ({});
    ASSERT_TRUE (triggerItem (findItem (editor->buildMainMenu(), "Copy system info")));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), quarvel::ui::setupSummaryText (processor));

    // Restores the keys that later tests read.
    orvik::settings::setBool ("tooltips", true);
    orvik::settings::setBool ("checkForUpdates", true);
}

TEST_F (MainMenuTest, NothingRunsOnceTheEditorIsGone)
{
    const auto menu = editor->buildMainMenu();
    const auto before = processor.getPlatform().uiScale();
    // The menu is kept past the editor. Each action must then change nothing, but triggerItem
    // still finds the items enabled and runs them, which is why these expectations are true.
    editor.reset();

    EXPECT_TRUE (triggerItem (findItem (*findSubMenu (menu, "UI size"), "200 %")));
    EXPECT_TRUE (triggerItem (findItem (menu, "Tooltips")));
    EXPECT_TRUE (triggerItem (findItem (*findSubMenu (*findSubMenu (menu, "MIDI learn"), "Learn"), "LF Gain")));
    EXPECT_TRUE (triggerItem (findItem (menu, utf8 ("Save preset file\xe2\x80\xa6"))));
    // No scale, setting or learn state changed after the editor was destroyed.
    EXPECT_FLOAT_EQ (processor.getPlatform().uiScale(), before);
    EXPECT_TRUE (orvik::settings::getBool ("tooltips", true));
    EXPECT_EQ (processor.getPlatform().midiLearn.learningParameterId(), "");
}

TEST_F (MainMenuTest, ShownAtTheMenuKeyAndClosedWithTheEditor)
{
    // A focused window lets the menu open; 1000 x 520 is the editor's size at 100 %.
    caldris::test::FocusedWindow window;
    window.setSize (1000, 520);
    window.addAndMakeVisible (*editor);

    editor->showMainMenu();
    // dismissAllActiveMenus returns true only when it closed a menu, so the first wait proves the
    // menu was shown and the second waits until none are left.
    ASSERT_TRUE (caldris::test::runUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
    caldris::test::runUntil ([] { return ! juce::PopupMenu::dismissAllActiveMenus(); });

    // The host closes the window while the menu is open: the menu runs nothing afterwards.
    const auto modalCount = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); };
    editor->showMainMenu();
    ASSERT_TRUE (caldris::test::runUntil ([&] { return modalCount() > 0; }));
    // The editor is detached and destroyed while its menu is modal, as when a host closes the
    // window.
    window.removeChildComponent (editor.get());
    editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // After the dismissal the modal stack empties, with the editor already destroyed.
    EXPECT_TRUE (caldris::test::runUntil ([&] { return modalCount() == 0; }));
}

} // namespace
