/*
 * Tests value entry on the editor's panel. applyTypedValue turns typed text into a parameter
 * change through that parameter's own text parsing, and counts gestures and undo steps per case.
 * The rest covers the text field that showValueEditor opens: where it sits, what it shows and how
 * it closes. Return and Escape keys and focus loss reach the panel as posted messages, and the
 * field is deleted later as well. So each check runs settle() first, to drain the message queue
 * before it looks at the panel.
 */
#include "editor/CaldrisPanel.h"
#include "editor/PanelControl.h"
#include "editor/ParameterGesture.h"

#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PanelFixture.h"

#include <cmath>

namespace
{
using caldris::test::runUntil;

// Fixture on an open editor; processor, editor and the helpers real, set and parameter come from
// OpenEditorTest.
struct ValueEntryTest : caldris::test::OpenEditorTest
{
    quarvel::ui::CaldrisPanel& panel() { return editor->getPanel(); }

    // Runs the messages already posted (the field's deferred deletion among them).
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }
};

TEST_F (ValueEntryTest, TypedTextIsParsedByTheParameterAndNeverSendsNaN)
{
    // startReal is set before each case; applied is what applyTypedValue must return; expectedReal
    // is the real value afterwards, which equals startReal for rejected text.
    struct Case { const char* paramId; const char* text; float startReal; bool applied; float expectedReal; };

    // Out-of-range text clamps rather than fails. "9k" on lmfFreq lands at 2500, "inf" on output
    // at 12 and "1e9" on drive at 10, while "nan", blank text and bare units are refused.
    const Case cases[] {
        { "lmfFreq", "2.5k", 500.0f, true, 2500.0f },
        { "lmfFreq", "9k", 500.0f, true, 2500.0f },           // clamped to the range
        { "hpf", "off", 120.0f, true, 15.0f },
        { "lpf", " Off ", 5000.0f, true, 22000.0f },
        { "output", "   ", 3.0f, false, 3.0f },
        { "output", "", 3.0f, false, 3.0f },
        { "output", "abc", 3.0f, false, 3.0f },               // neither a number nor a word of its own
        { "output", "dB", 3.0f, false, 3.0f },
        { "lmfFreq", "k", 500.0f, false, 500.0f },
        { "lpf", "offset", 5000.0f, false, 5000.0f },
        { "output", "+3 dB", 0.0f, true, 3.0f },
        { "output", "-.5", 0.0f, true, -0.5f },
        { "hmfDyn", "OFF", -20.0f, true, 0.0f },
        { "lmfChan", "side", 0.0f, true, 2.0f },              // a choice's name in any case
        { "preamp", "loud", 1.0f, false, 1.0f },
        { "output", "nan", 3.0f, false, 3.0f },
        { "output", "-nan", 3.0f, false, 3.0f },
        { "output", "inf", 3.0f, true, 12.0f },
        { "output", "-inf", 3.0f, true, -12.0f },
        { "drive", "1e9", 2.0f, true, 10.0f },
        { "noSuchParameter", "1", 0.0f, false, 0.0f },
    };

    auto& undo = processor.getUndoManager();

    for (const auto& c : cases)
    {
        // Null only for the unknown ID, which still has to be refused without a gesture.
        auto* p = processor.getParameters().getParameter (c.paramId);

        // The start value is set inside a full gesture, so every case begins from a known value
        // whatever the previous case left.
        if (p != nullptr)
            quarvel::ui::setInGesture (*p, p->convertTo0to1 (c.startReal));

        // Only the step this case makes can then be counted below.
        undo.clearUndoHistory();
        // Counts gesture begins and ends from here on, so the start-value gesture above is
        // excluded.
        caldris::test::GestureCounter counter (processor);

        EXPECT_EQ (panel().applyTypedValue (c.paramId, c.text), c.applied) << c.paramId << " '" << c.text << "'";
        // Exactly one gesture for accepted text, none for refused text.
        EXPECT_EQ (counter.begins, c.applied ? 1 : 0) << c.text;
        // Every gesture that began also ended.
        EXPECT_EQ (counter.ends, counter.begins) << c.text;

        if (p == nullptr)
            continue;

        // Refused "nan" and "-nan" must leave a finite value behind.
        EXPECT_TRUE (std::isfinite (p->getValue())) << c.text;
        // The tolerance grows with the value: 2500 allows 0.25 + 0.001, and 0 allows 0.001.
        EXPECT_NEAR (real (c.paramId), c.expectedReal, std::abs (c.expectedReal) * 1.0e-4f + 1.0e-3f) << c.paramId << " '" << c.text << "'";
        // Closes the open transaction so that countUndoSteps sees the change.
        undo.beginNewTransaction();
        // One undo step only when the text was accepted and moved the value, e.g. output from 3 to
        // 12 for "inf".
        EXPECT_EQ (caldris::test::countUndoSteps (undo), c.applied && std::abs (c.expectedReal - c.startReal) > 1.0e-3f ? 1 : 0) << c.text;
    }
}

TEST_F (ValueEntryTest, FieldSitsCentredOnTheFirstControlWithTheValueSelected)
{
    // The band's channel has two lamps: the field goes over M, the first in table order.
    for (const auto* paramId : { "lmfFreq", "lfChan", "step", "hpf" })
    {
        panel().showValueEditor (paramId);
        auto* field = panel().getValueEditor();
        ASSERT_NE (field, nullptr) << paramId;

        const quarvel::ui::CaldrisPanel::Control* first = nullptr;

        // The first match in table order wins, as the field must sit over that control.
        for (const auto& control : panel().getControls())
            if (first == nullptr && juce::String (control->getPart().paramId) == paramId)
                first = control.get();

        ASSERT_NE (first, nullptr);
        const auto area = first->getBounds();
        // The field is 80 by 22 and centred on the control: a control at (100, 50) sized 60 by 30
        // has its centre at (130, 65), so the field sits at (90, 54).
        EXPECT_EQ (field->getBounds(), juce::Rectangle<int> (area.getX() + area.getWidth() / 2 - 40,
                                                             area.getY() + area.getHeight() / 2 - 11, 80, 22)) << paramId;
        // The field opens with the parameter's own text for its current value.
        EXPECT_EQ (field->getText(), parameter (paramId).getCurrentValueAsText()) << paramId;
        // All text is selected, so typing replaces it.
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, field->getTotalNumChars())) << paramId;
        EXPECT_EQ (field->getParentComponent(), &panel());
    }

    panel().showValueEditor ("noSuchParameter");
    // The field opened in the loop's last round is still there.
    EXPECT_NE (panel().getValueEditor(), nullptr) << "an unknown ID leaves the open field alone";
}

TEST_F (ValueEntryTest, FieldLife)
{
    // lmfFreq starts at 500, so the 2500 below can only come from the typed text.
    set ("lmfFreq", 500.0f);

    // Return commits once, even pressed twice (JUCE posts the key as a message), and the field goes
    // one message later.
    panel().showValueEditor ("lmfFreq");
    auto* field = panel().getValueEditor();
    ASSERT_NE (field, nullptr);
    field->setText ("2.5k", false);
    {
        // Scoped to the two Return presses and the settle that delivers them.
        caldris::test::GestureCounter counter (processor);
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        settle();
        // The second Return finds the first commit already done and adds no gesture.
        EXPECT_EQ (counter.begins, 1);
    }
    EXPECT_NEAR (real ("lmfFreq"), 2500.0f, 0.5f);
    // Gone only after settle, since the deletion is posted.
    EXPECT_EQ (panel().getValueEditor(), nullptr);

    // Escape applies nothing.
    panel().showValueEditor ("lmfFreq");
    panel().getValueEditor()->setText ("1k", false);
    panel().getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    settle();
    EXPECT_EQ (panel().getValueEditor(), nullptr);
    // Still the 2500 from the first commit; "1k" was discarded.
    EXPECT_NEAR (real ("lmfFreq"), 2500.0f, 0.5f);

    // Blank text closes without a change.
    panel().showValueEditor ("lmfFreq");
    panel().getValueEditor()->setText ("   ", false);
    panel().getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    settle();
    EXPECT_EQ (panel().getValueEditor(), nullptr);
    // Blank text counts as a cancel, not as a refused value left open.
    EXPECT_NEAR (real ("lmfFreq"), 2500.0f, 0.5f);

    // A second field replaces the first unapplied; the first one's late cancel (JUCE posts focus
    // loss as a message) must not take the new field away.
    panel().showValueEditor ("lmfFreq");
    // SafePointer turns null when the field is deleted, so the check below can see it.
    juce::Component::SafePointer<juce::TextEditor> first (panel().getValueEditor());
    first->setText ("1k", false);
    // Gives the first field a pending cancel before the second one opens.
    first->onFocusLost();
    // Opening another field deletes the open one without applying its "1k".
    panel().showValueEditor ("hmfFreq");
    EXPECT_EQ (first.getComponent(), nullptr) << "deleted at once";
    auto* second = panel().getValueEditor();
    ASSERT_NE (second, nullptr);
    settle();
    // The first field's late cancel, delivered by settle, must leave the second field open.
    EXPECT_EQ (panel().getValueEditor(), second);
    // Neither field applied anything.
    EXPECT_NEAR (real ("lmfFreq"), 2500.0f, 0.5f);

    // Focus loss cancels.
    second->onFocusLost();
    settle();
    EXPECT_EQ (panel().getValueEditor(), nullptr);

    // The panel goes with a deletion still posted.
    panel().showValueEditor ("lmfFreq");
    // Queues a deletion; the editor is then destroyed before settle delivers it, and the test
    // passes only if that later message runs without trouble.
    panel().getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    editor.reset();
    settle();
}

} // namespace
