/*
 * Tests the undo history and the A/B slots through the platform, with the processor on a fake
 * clock. Each bracketed change gesture becomes one undo step, and only the last 100 are kept.
 * Preset loads and slot switches are named steps that also carry the preset identity. While audio
 * runs, loading a preset, switching to a filled slot, and undoing either of these only takes
 * effect after a rendered block and a timer tick. Slot indexes are clamped to A and B, tolerance
 * never moves with a slot, and copying a slot records no step.
 */
#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/FactoryPresets.h"

namespace
{

using quarvel::PlatformTestAccess;
using quarvel::PresetBank;

struct UndoSlots : public ::testing::Test
{
    UndoSlots() { caldris::test::resetSettings(); }

    // Values go in as real units and are converted to the normalised range that
    // setValueNotifyingHost expects. The begin/end bracket turns each call into one step.
    void gesture (const char* id, float realValue)
    {
        auto* parameter = p.processor->getParameters().getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
        parameter->endChangeGesture();
    }

    int undoAll()
    {
        int count = 0;

        // The cap of 1000 ends the loop even if canUndo never turns false.
        while (p.platform().canUndo() && count < 1000)
        {
            p.platform().undo();
            ++count;
        }

        return count;
    }

    juce::UndoManager& history() { return p.processor->getUndoManager(); }

    caldris::test::ClockedProcessor p;
};

TEST_F (UndoSlots, EachGestureIsOneStepAndTheLast100AreKept)
{
    // 101 gestures with values 0.5, 1.5 … 9.5 repeating. The first gesture's own step falls out of
    // the history, so undoing everything left stops at its value of 0.5.
    for (int i = 0; i < 101; ++i)
        gesture ("drive", (float) (i % 10) + 0.5f);

    EXPECT_EQ (history().getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ (undoAll(), 100);
    EXPECT_FLOAT_EQ (p.get ("drive"), 0.5f) << "back to the value of the first gesture";
}

TEST_F (UndoSlots, PresetLoadIsOneNamedStep)
{
    gesture ("mix", 60.0f);
    p.platform().loadFactoryPresetNamed ("Telephone");
    EXPECT_EQ (history().getUndoDescription(), "Preset: Telephone");
    EXPECT_FLOAT_EQ (p.get ("hpf"), 250.0f);

    p.platform().undo();
    // 15 Hz and the name "Init" are the values in place before the preset was loaded.
    EXPECT_FLOAT_EQ (p.get ("hpf"), 15.0f);
    EXPECT_FLOAT_EQ (p.get ("mix"), 60.0f);
    EXPECT_EQ (p.platform().presetName(), "Init");
    EXPECT_EQ (p.processor->getCurrentProgram(), 0);

    p.platform().redo();
    EXPECT_FLOAT_EQ (p.get ("hpf"), 250.0f);
    EXPECT_FLOAT_EQ (p.get ("mix"), 100.0f);
    EXPECT_EQ (p.platform().presetName(), "Telephone");

    // Same values under a new name: a step with the identity alone; same name too: no step.
    const auto before = history().getUndoDescriptions().size();
    // The factory preset at index 38 carries the values now loaded, so only the name and bank
    // differ.
    PlatformTestAccess::apply (p.platform(), { quarvel::presets::factoryPresetValues (quarvel::presets::allFactoryPresets()[38]), "Phone Copy", PresetBank::file });
    EXPECT_EQ (history().getUndoDescriptions().size(), before + 1);
    // The same values under the same identity again add no step.
    PlatformTestAccess::apply (p.platform(), { quarvel::presets::factoryPresetValues (quarvel::presets::allFactoryPresets()[38]), "Phone Copy", PresetBank::file });
    EXPECT_EQ (history().getUndoDescriptions().size(), before + 1);
    p.platform().undo();
    EXPECT_EQ (p.platform().presetName(), "Telephone");
    EXPECT_FLOAT_EQ (p.get ("hpf"), 250.0f);
}

TEST_F (UndoSlots, UndoOfAPresetWaitsForTheFadeWhileAudioRuns)
{
    // A block first, so the fade sees audio running when the preset is requested.
    p.block();
    p.platform().loadFactoryPresetNamed ("AM Radio");
    // One 480-sample block (10 ms at 48 kHz) outlasts the 5 ms fade-out; the following timer tick
    // applies the preset.
    p.block();
    PlatformTestAccess::timerTick (p.platform());
    ASSERT_FLOAT_EQ (p.get ("lpf"), 5000.0f);

    // Ten blocks (100 ms) let the 30 ms hold and the 10 ms fade-in finish, so no fade is left
    // open.
    for (int i = 0; i < 10; ++i)
        p.block();

    gesture ("output", 3.0f);
    p.platform().undo();
    EXPECT_FLOAT_EQ (p.get ("output"), 0.0f) << "a knob move undoes at once";

    // This undo goes back across the preset load, so it is queued behind a new fade instead of
    // applied at once.
    p.platform().undo();
    EXPECT_FLOAT_EQ (p.get ("lpf"), 5000.0f) << "waits behind the fade";
    EXPECT_TRUE (PlatformTestAccess::isFadePending (p.platform()));
    p.block();
    PlatformTestAccess::timerTick (p.platform());
    EXPECT_FLOAT_EQ (p.get ("lpf"), 22000.0f);
    EXPECT_EQ (p.platform().presetName(), "Init");
}

TEST_F (UndoSlots, SwitchingAndCopyingSlots)
{
    EXPECT_EQ (p.platform().copyDirectionLabel(), juce::String::fromUTF8 ("A \xe2\x86\x92 B"));
    p.platform().loadFactoryPresetNamed ("Kick Weight");
    p.set ("tolerance", 20.0f);

    // 5 clamps to 1, which is slot B.
    p.platform().selectSlot (5);
    EXPECT_EQ (p.platform().activeSlot(), 1) << "clamped to B";
    EXPECT_EQ (history().getUndoDescription(), "A/B: B");
    EXPECT_FLOAT_EQ (p.get ("lfGain"), 5.0f) << "the first switch to an empty slot changes no value";
    EXPECT_EQ (p.platform().presetName(), "Kick Weight");
    EXPECT_EQ (p.platform().copyDirectionLabel(), juce::String::fromUTF8 ("B \xe2\x86\x92 A"));

    p.platform().loadFactoryPresetNamed ("Snare Crack");
    p.set ("tolerance", 60.0f);
    // -3 clamps to 0, which is slot A.
    p.platform().selectSlot (-3);
    EXPECT_EQ (p.platform().activeSlot(), 0);
    EXPECT_FLOAT_EQ (p.get ("lfGain"), 5.0f) << "slot A's values";
    EXPECT_EQ (p.platform().presetName(), "Kick Weight");
    EXPECT_FLOAT_EQ (p.get ("tolerance"), 60.0f) << "slots never carry tolerance";

    // The description stays "A/B: A" because no new step was added.
    p.platform().selectSlot (0);
    EXPECT_EQ (history().getUndoDescription(), "A/B: A") << "selecting the active slot does nothing";

    // Undoing the switch to A restores slot B with Snare Crack's values, while the tolerance of 60
    // stays.
    p.platform().undo();
    EXPECT_EQ (p.platform().activeSlot(), 1);
    EXPECT_FLOAT_EQ (p.get ("lfGain"), 2.0f);
    EXPECT_EQ (p.platform().presetName(), "Snare Crack");
    EXPECT_FLOAT_EQ (p.get ("tolerance"), 60.0f);

    const auto steps = history().getUndoDescriptions();
    p.platform().copySlotToOther();
    EXPECT_EQ (history().getUndoDescriptions(), steps) << "copying is no undo step";
    p.platform().selectSlot (0);
    EXPECT_FLOAT_EQ (p.get ("lfGain"), 2.0f) << "B was copied over A";
    EXPECT_EQ (p.platform().presetName(), "Snare Crack");
}

TEST_F (UndoSlots, SwitchToAFilledSlotFadesWhileAudioRuns)
{
    // Slot A ends up holding Telephone and slot B the defaults.
    p.platform().loadFactoryPresetNamed ("Telephone");
    p.platform().selectSlot (1);
    p.platform().loadDefault();

    p.block();
    p.platform().selectSlot (0);
    EXPECT_FLOAT_EQ (p.get ("hpf"), 15.0f) << "queued behind the fade";
    p.block();
    PlatformTestAccess::timerTick (p.platform());
    EXPECT_FLOAT_EQ (p.get ("hpf"), 250.0f);

    // Ten blocks let this fade finish before the undo starts another one.
    for (int i = 0; i < 10; ++i)
        p.block();

    p.platform().undo();
    EXPECT_TRUE (PlatformTestAccess::isFadePending (p.platform())) << "undoing an A/B step fades too";
    p.block();
    PlatformTestAccess::timerTick (p.platform());
    EXPECT_FLOAT_EQ (p.get ("hpf"), 15.0f);
    EXPECT_EQ (p.platform().activeSlot(), 1);
}

} // namespace
