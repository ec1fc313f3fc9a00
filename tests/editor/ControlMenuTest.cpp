/*
 * Builds each control's context menu through the editor, checks it as text rows, then drives its
 * items. dumpMenu writes each row as label, shortcut, an E or - mark and a T or - tick, so the
 * tables spell out the labels, the enabled items and the ticked choice. The cases cover the MIDI
 * learn state (idle, armed, and bound at both ends of the bindable controller range), gesture and
 * undo bookkeeping of value items, items that outlive the editor, and showing the menu over the
 * panel at two scales.
 */
#include "editor/HelpTexts.h"
#include "editor/ParameterGesture.h"

#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/MenuDump.h"
#include "tests/editor/PanelFixture.h"

namespace
{
using caldris::test::dumpMenu;
using caldris::test::findItem;
using caldris::test::triggerItem;

struct ControlMenuTest : caldris::test::OpenEditorTest
{
    // Binds a controller by restoring a mapping tree with one CC child that names the controller
    // and the parameter ID, rather than learning it from MIDI input.
    void mapController (int cc, const char* paramId)
    {
        processor.getPlatform().midiLearn.restoreMidiMappings (
            juce::ValueTree ("MIDI", {}, { juce::ValueTree ("CC", { { "cc", cc }, { "param", paramId } }) }));
    }
};

// Appends what the menu of every known control ends with: a separator, then the controlTooltip
// text as a row marked '-' where action rows have 'E'. Taking rows by value lets the case table
// pass a braced list straight in.
std::vector<std::string> withHelp (std::vector<std::string> rows, const char* id)
{
    rows.push_back ("---");
    rows.push_back (quarvel::ui::controlTooltip (id).toStdString() + " |  | - | - | ");
    return rows;
}

TEST_F (ControlMenuTest, RowsFollowTheParameterAndItsMidiState)
{
    // Expected row for the typed-entry item, built from UTF-8 bytes so it compares equal to the
    // menu's own label.
    const auto type = juce::String (juce::CharPointer_UTF8 ("Type a value\xe2\x80\xa6 |  | E | - | ")).toStdString();

    struct Case
    {
        const char* name;
        const char* paramId;
        std::function<void (ControlMenuTest&)> setUp;
        std::vector<std::string> expected;
    };

    // Choice parameters list every choice with the current one ticked. Continuous ones offer
    // Default with its double-click hint, plus typed entry. When armed, the MIDI rows show Cancel;
    // when bound, they show the controller number and a Clear item. CC 120 is mapped yet shows as
    // unbound, so 119 is the highest controller that binds. Arming hfOn leaves lfOn's menu idle,
    // and an unknown ID gives no rows.
    const std::vector<Case> cases {
        { "channel choice", "lfChan", {},
          withHelp ({ "## LF Channel", "Stereo |  | E | T | ", "Mid |  | E | - | ", "Side |  | E | - | ", "---",
                      "MIDI learn |  | E | - | " }, "lfChan") },
        { "band switch", "lfOn", {},
          withHelp ({ "## LF On", "Off |  | E | - | ", "On |  | E | T | ", "---", "MIDI learn |  | E | - | " }, "lfOn") },
        { "high-pass", "hpf", {},
          withHelp ({ "## HPF", "Default (Off) | Dbl-click | E | - | ", type, "---", "MIDI learn |  | E | - | " }, "hpf") },
        { "dynamic HMF, armed", "hmfDyn", [] (ControlMenuTest& t) { t.processor.getPlatform().midiLearn.startMidiLearn ("hmfDyn"); },
          withHelp ({ "## HMF Dynamic", "Default (Off) | Dbl-click | E | - | ", type, "---", "Cancel MIDI learn |  | E | - | " }, "hmfDyn") },
        { "dynamic HMF on CC 74", "hmfDyn", [] (ControlMenuTest& t) { t.mapController (74, "hmfDyn"); },
          withHelp ({ "## HMF Dynamic", "Default (Off) | Dbl-click | E | - | ", type, "---",
                      "MIDI learn (now CC 74) |  | E | - | ", "Clear MIDI (CC 74) |  | E | - | " }, "hmfDyn") },
        { "first parameter on CC 0", "lfGain", [] (ControlMenuTest& t) { t.mapController (0, "lfGain"); },
          withHelp ({ "## LF Gain", "Default (0.0 dB) | Dbl-click | E | - | ", type, "---",
                      "MIDI learn (now CC 0) |  | E | - | ", "Clear MIDI (CC 0) |  | E | - | " }, "lfGain") },
        { "first parameter armed", "lfGain", [] (ControlMenuTest& t) { t.processor.getPlatform().midiLearn.startMidiLearn ("lfGain"); },
          withHelp ({ "## LF Gain", "Default (0.0 dB) | Dbl-click | E | - | ", type, "---", "Cancel MIDI learn |  | E | - | " }, "lfGain") },
        { "last parameter on CC 119", "hmfDyn", [] (ControlMenuTest& t) { t.mapController (119, "hmfDyn"); },
          withHelp ({ "## HMF Dynamic", "Default (Off) | Dbl-click | E | - | ", type, "---",
                      "MIDI learn (now CC 119) |  | E | - | ", "Clear MIDI (CC 119) |  | E | - | " }, "hmfDyn") },
        { "controller 120 is never bound", "hmfDyn", [] (ControlMenuTest& t) { t.mapController (120, "hmfDyn"); },
          withHelp ({ "## HMF Dynamic", "Default (Off) | Dbl-click | E | - | ", type, "---", "MIDI learn |  | E | - | " }, "hmfDyn") },
        { "last choice ticked", "transfo", [] (ControlMenuTest& t) { t.set ("transfo", 2.0f); },
          withHelp ({ "## Transformer", "Off |  | E | - | ", "Nickel |  | E | - | ", "Iron |  | E | T | ", "---",
                      "MIDI learn |  | E | - | " }, "transfo") },
        { "first choice ticked", "transfo", [] (ControlMenuTest& t) { t.set ("transfo", 0.0f); },
          withHelp ({ "## Transformer", "Off |  | E | T | ", "Nickel |  | E | - | ", "Iron |  | E | - | ", "---",
                      "MIDI learn |  | E | - | " }, "transfo") },
        { "another parameter armed", "lfOn", [] (ControlMenuTest& t) { t.processor.getPlatform().midiLearn.startMidiLearn ("hfOn"); },
          withHelp ({ "## LF On", "Off |  | E | - | ", "On |  | E | T | ", "---", "MIDI learn |  | E | - | " }, "lfOn") },
        { "unknown ID", "noSuchParameter", {}, {} },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty mapping tree, so a binding from an earlier case cannot
        // show in later rows.
        processor.getPlatform().midiLearn.restoreMidiMappings (juce::ValueTree ("MIDI"));

        if (c.setUp)
            c.setUp (*this);

        EXPECT_EQ (dumpMenu (editor->buildControlMenu (c.paramId)), c.expected) << c.name;
    }

    // Nothing at all is shown for an ID without a parameter.
    editor->showControlMenu ("noSuchParameter");
    // False here means showControlMenu opened no menu that could be dismissed.
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false);
}

TEST_F (ControlMenuTest, ValueActionsAreOneGestureAndOneUndoStep)
{
    struct Case { const char* paramId; const char* item; float startReal; float expectedReal; };

    // Each case starts the parameter away from the item's value so the trigger and the undo both
    // show. For example, drive starts at 7.0 and its Default item sets 2.0. Choice items land on
    // their index: Side is 2 in lfChan's Stereo, Mid, Side order.
    const Case cases[] {
        { "lfChan", "Side", 0.0f, 2.0f },
        { "preamp", "Clean", 1.0f, 0.0f },
        { "lfOn", "Off", 1.0f, 0.0f },
        { "eqIn", "On", 0.0f, 1.0f },
        { "drive", "Default (2.0)", 7.0f, 2.0f },
    };

    auto& undo = processor.getUndoManager();

    for (const auto& c : cases)
    {
        auto& p = parameter (c.paramId);
        quarvel::ui::setInGesture (p, p.convertTo0to1 (c.startReal));
        // Clearing the history after setting the start value leaves only the menu action to count.
        undo.clearUndoHistory();

        const auto menu = editor->buildControlMenu (c.paramId);
        {
            caldris::test::GestureCounter counter (processor);
            ASSERT_TRUE (triggerItem (findItem (menu, c.item))) << c.paramId << " / " << c.item;
            EXPECT_EQ (counter.begins, 1) << c.item;
            EXPECT_EQ (counter.ends, 1) << c.item;
        }

        EXPECT_NEAR (real (c.paramId), c.expectedReal, 1.0e-4f) << c.item;
        // Closes the open transaction so the menu's change counts as one finished step.
        undo.beginNewTransaction();
        // The parameter must be back at its start value after countUndoSteps, as the next check
        // expects.
        EXPECT_EQ (caldris::test::countUndoSteps (undo), 1) << c.item;
        EXPECT_NEAR (real (c.paramId), c.startReal, 1.0e-4f) << c.item << ": undo restores it";
    }
}

TEST_F (ControlMenuTest, MidiAndTypedEntryItemsReachTheEditor)
{
    auto& learn = processor.getPlatform().midiLearn;

    ASSERT_TRUE (triggerItem (findItem (editor->buildControlMenu ("lmfFreq"), "MIDI learn")));
    EXPECT_EQ (learn.learningParameterId(), "lmfFreq");

    ASSERT_TRUE (triggerItem (findItem (editor->buildControlMenu ("lmfFreq"), "Cancel MIDI learn")));
    EXPECT_EQ (learn.learningParameterId(), "");

    // Clearing works at both ends of the bindable range and between them. A result of -1 from
    // ccForParameter means no controller is bound.
    for (const auto cc : { 0, 74, 119 })
    {
        mapController (cc, "lmfFreq");
        const auto item = "Clear MIDI (CC " + juce::String (cc) + ")";
        ASSERT_TRUE (triggerItem (findItem (editor->buildControlMenu ("lmfFreq"), item))) << item;
        EXPECT_EQ (learn.ccForParameter ("lmfFreq"), -1) << item;
    }

    ASSERT_TRUE (triggerItem (findItem (editor->buildControlMenu ("lfGain"), "MIDI learn")));
    EXPECT_EQ (learn.learningParameterId(), "lfGain") << "the first parameter arms too";
    ASSERT_TRUE (triggerItem (findItem (editor->buildControlMenu ("lfGain"), "Cancel MIDI learn")));
    EXPECT_EQ (learn.learningParameterId(), "");

    const auto type = juce::String (juce::CharPointer_UTF8 ("Type a value\xe2\x80\xa6"));
    // Typed entry opens the panel's value editor, preloaded with the parameter's current text.
    ASSERT_TRUE (triggerItem (findItem (editor->buildControlMenu ("lmfFreq"), type)));
    ASSERT_NE (editor->getPanel().getValueEditor(), nullptr);
    EXPECT_EQ (editor->getPanel().getValueEditor()->getText(), parameter ("lmfFreq").getCurrentValueAsText());
}

TEST_F (ControlMenuTest, GuardedItemsDoNothingOnceTheEditorIsGone)
{
    const auto type = juce::String (juce::CharPointer_UTF8 ("Type a value\xe2\x80\xa6"));
    // The menu is built while the editor exists, and the editor is destroyed before any item runs.
    const auto menu = editor->buildControlMenu ("hmfDyn");
    editor.reset();

    // The value items hold only the parameter; the editor's items find it gone.
    EXPECT_TRUE (triggerItem (findItem (menu, "MIDI learn")));
    // Both items are still found, so triggerItem succeeds; the check below shows the learn item
    // had no effect.
    EXPECT_TRUE (triggerItem (findItem (menu, type)));
    EXPECT_EQ (processor.getPlatform().midiLearn.learningParameterId(), "");
}

// The menu opens over the panel at the mouse, at every scale, and closes with the editor.
TEST_F (ControlMenuTest, ShowsOverThePanelAndClosesWithTheEditor)
{
    caldris::test::FocusedWindow window;
    window.setSize (2000, 1040);
    window.addAndMakeVisible (*editor);

    for (auto scale : { 1.0f, 2.0f })
    {
        editor->setScaleAndPersist (scale);
        editor->showControlMenu ("lfChan");
        // The open menu appears as a child of the panel beyond its controls, so the child count
        // tells when it has shown.
        ASSERT_TRUE (caldris::test::runUntil ([this]
        {
            return editor->getPanel().getNumChildComponents() > (int) editor->getPanel().getControls().size();
        })) << scale;

        juce::PopupMenu::dismissAllActiveMenus();
        // Waits for the count to drop back, so the next scale starts with no menu attached.
        caldris::test::runUntil ([this] { return editor->getPanel().getNumChildComponents() == (int) editor->getPanel().getControls().size(); });
    }

    editor->showControlMenu ("lfChan");
    caldris::test::runUntil ([this] { return editor->getPanel().getNumChildComponents() > (int) editor->getPanel().getControls().size(); });
    // The menu stays open while the editor is removed and destroyed. Pumping the loop afterwards
    // lets the menu's pending work run with the editor gone.
    window.removeChildComponent (editor.get());
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

} // namespace
