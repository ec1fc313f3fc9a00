/*
 * Drives the MIDI learn map of a clocked processor directly, without process calls: a controller
 * buffer goes through processMidiForLearn, which records it, and applyPendingMidiValues then moves
 * the parameter, so each send takes effect at once instead of waiting for a timer tick. The tests
 * arm a parameter, feed controllers, and read back bindings and parameter values. They also cover
 * the limits of the learnable range, stepped parameters, saving and restoring the map, and the
 * change notices sent on forgetting.
 */
#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"

namespace
{

juce::MidiBuffer controller (int channel, int number, int value)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
    return midi;
}

struct MidiLearnTest : public ::testing::Test
{
    void send (int channel, int number, int value)
    {
        // Both stages are needed: a recorded value does not reach the parameter until the apply
        // step runs.
        learn().processMidiForLearn (controller (channel, number, value));
        learn().applyPendingMidiValues();
    }

    quarvel::MidiLearn& learn() { return p.platform().midiLearn; }

    caldris::test::ClockedProcessor p;
};

TEST_F (MidiLearnTest, LearnsBindsAndRebinds)
{
    learn().startMidiLearn ("hmfGain");
    EXPECT_EQ (learn().learningParameterId(), "hmfGain");

    // Controllers 120 to 127 are channel-mode messages, so learning stays armed through all three
    // of these.
    for (const int channelMode : { 120, 121, 127 })
    {
        send (9, channelMode, 0);
        EXPECT_EQ (learn().learningParameterId(), "hmfGain") << "channel-mode message " << channelMode << " is never learnt";
    }

    send (9, 74, 127);
    EXPECT_EQ (learn().ccForParameter ("hmfGain"), 74);
    EXPECT_EQ (learn().learningParameterId(), "");
    EXPECT_FLOAT_EQ (p.get ("hmfGain"), 15.0f) << "the learning message is applied too";

    send (1, 74, 0);
    EXPECT_FLOAT_EQ (p.get ("hmfGain"), -15.0f) << "any channel drives the binding";

    learn().startMidiLearn ("hmfGain");
    send (2, 20, 64);
    EXPECT_EQ (learn().ccForParameter ("hmfGain"), 20) << "a new controller replaces the old";
    // The parameter keeps its value from controller 20 at 64: -15 + 30 × 64 / 127 ≈ 0.118.
    // Controller 74 at 127 would have moved it to 15, but it is no longer bound.
    send (1, 74, 127);
    EXPECT_NEAR (p.get ("hmfGain"), 0.118f, 0.01f) << "controller 74 no longer drives it";

    learn().startMidiLearn ("drive");
    send (3, 119, 0);
    EXPECT_EQ (learn().ccForParameter ("drive"), 119) << "119 is the highest controller learnt";

    learn().startMidiLearn ("noSuchParameter");
    EXPECT_EQ (learn().learningParameterId(), "");

    learn().startMidiLearn ("lpf");
    learn().startMidiLearn ("noSuchParameter");
    EXPECT_EQ (learn().learningParameterId(), "") << "an unknown ID disarms the parameter armed before it";
    send (4, 30, 10);
    EXPECT_EQ (learn().ccForParameter ("lpf"), -1);
}

// The ends of both ranges: the first and the last parameter, controller 0 and controller 119,
// armed, learnt, driven, saved and restored.
TEST_F (MidiLearnTest, TheEndsOfTheControllerAndParameterRangesLearn)
{
    struct Case { const char* paramId; int cc; float atZero, atFull; };
    // Each parameter at each end of the controller range, so an off-by-one at either end fails in
    // at least one pairing. hmfDyn spans -40 to 0, and lfGain spans -15 to 15.
    const Case cases[] { { "lfGain", 0, -15.0f, 15.0f }, { "hmfDyn", 119, -40.0f, 0.0f }, { "lfGain", 119, -15.0f, 15.0f },
                         { "hmfDyn", 0, -40.0f, 0.0f } };

    for (const auto& c : cases)
    {
        const auto what = std::string (c.paramId) + " on CC " + std::to_string (c.cc);
        learn().clearMidiMappings();
        learn().startMidiLearn (c.paramId);
        EXPECT_EQ (learn().learningParameterId(), c.paramId) << what;

        // Learning arrives on channel 16 and driving on channel 1, which also covers the highest
        // channel.
        send (16, c.cc, 0);
        EXPECT_EQ (learn().learningParameterId(), "") << what;
        EXPECT_EQ (learn().ccForParameter (c.paramId), c.cc) << what;
        EXPECT_FLOAT_EQ (p.get (c.paramId), c.atZero) << what;
        send (1, c.cc, 127);
        EXPECT_FLOAT_EQ (p.get (c.paramId), c.atFull) << what;

        const auto saved = learn().saveMidiMappings();
        learn().clearMidiMappings();
        learn().restoreMidiMappings (saved);
        EXPECT_EQ (learn().ccForParameter (c.paramId), c.cc) << what << ", restored";

        learn().forgetMidiMapping (c.paramId);
        EXPECT_EQ (learn().ccForParameter (c.paramId), -1) << what << ", forgotten";
    }
}

TEST_F (MidiLearnTest, ChoiceParametersLandOnTheirSteps)
{
    learn().startMidiLearn ("transfo");
    send (1, 10, 64);
    // The choice index is 1, the second of three, rather than a fraction between steps.
    EXPECT_EQ (p.get ("transfo"), 1.0f) << "64 of 127 picks the middle of three choices";

    learn().startMidiLearn ("lfOn");
    send (1, 11, 20);
    // The value 20 of 127 is under a fifth of the range and lands on the first step.
    EXPECT_EQ (p.get ("lfOn"), 0.0f);
}

TEST_F (MidiLearnTest, SavesAndRestoresTheMap)
{
    learn().startMidiLearn ("lfGain");
    send (1, 7, 10);
    learn().startMidiLearn ("drive");
    send (1, 3, 10);

    const auto saved = learn().saveMidiMappings();
    ASSERT_EQ (saved.getNumChildren(), 2);
    EXPECT_EQ ((int) saved.getChild (0).getProperty ("cc"), 3) << "in controller order";
    EXPECT_EQ (saved.getChild (0).getProperty ("param").toString(), "drive");

    caldris::test::ClockedProcessor other;
    auto& target = other.platform().midiLearn;
    auto tree = juce::ValueTree::fromXml (*saved.createXml());
    // Of these six entries only the one binding hmfFreq to 119 is valid. The others have a number
    // past 119, name no parameter, hold a non-numeric or fractional number, or lack a number at
    // all.
    tree.appendChild (juce::ValueTree ("CC", { { "cc", 119 }, { "param", "hmfFreq" } }), nullptr);
    tree.appendChild (juce::ValueTree ("CC", { { "cc", 120 }, { "param", "mix" } }), nullptr);
    tree.appendChild (juce::ValueTree ("CC", { { "cc", 30 }, { "param", "nothing" } }), nullptr);
    tree.appendChild (juce::ValueTree ("CC", { { "cc", "abc" }, { "param", "hpf" } }), nullptr);
    tree.appendChild (juce::ValueTree ("CC", { { "param", "lpf" } }), nullptr);
    tree.appendChild (juce::ValueTree ("CC", { { "cc", "7.5" }, { "param", "scale" } }), nullptr);

    target.startMidiLearn ("output");
    target.restoreMidiMappings (tree);

    EXPECT_EQ (target.learningParameterId(), "") << "a restore disarms learning";
    EXPECT_EQ (target.ccForParameter ("lfGain"), 7);
    EXPECT_EQ (target.ccForParameter ("drive"), 3);
    EXPECT_EQ (target.ccForParameter ("hmfFreq"), 119);

    for (const auto* id : { "mix", "hpf", "lpf", "scale" })
        EXPECT_EQ (target.ccForParameter (id), -1) << id << " has no valid controller";

    const auto mappings = target.midiMappings();
    // The three mappings are the two saved ones plus hmfFreq; any invalid entry that bound would
    // raise this count.
    ASSERT_EQ (mappings.size(), 3u);
    EXPECT_NE (mappings.front().first, 0) << "an entry without a valid number never binds controller 0";
}

TEST_F (MidiLearnTest, ForgetAndClear)
{
    learn().startMidiLearn ("mix");
    send (1, 5, 0);

    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } listener;

    learn().addChangeListener (&listener);
    learn().forgetMidiMapping ("drive");
    // Change notices are delivered asynchronously, so they are flushed here before the count is
    // read.
    learn().dispatchPendingMessages();
    EXPECT_EQ (listener.count, 0) << "forgetting an unbound parameter says nothing";

    learn().forgetMidiMapping ("mix");
    learn().dispatchPendingMessages();
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (learn().ccForParameter ("mix"), -1);

    learn().startMidiLearn ("lpf");
    // Clearing the map also disarms a parameter that is waiting to learn.
    learn().clearMidiMappings();
    EXPECT_TRUE (learn().midiMappings().empty());
    EXPECT_EQ (learn().learningParameterId(), "");
    learn().removeChangeListener (&listener);
}

} // namespace
