#include <gtest/gtest.h>

#include "engine/CaldrisProcessor.h"
#include "tests/support/ClapTestHost.h"
#include "online/Diagnostics.h"
#include "plugin/clap/ClapPlugin.h"
#include "state/InputShape.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PlatformTestAccess.h"
#include "tests/support/RandomText.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

// The wrapper linked into this program and driven through its own clap_entry, so that a test can
// reach the processor behind the plug-in and act as the editor, MIDI learn or a preset would.
//
// Three wrapper faults show only in the module tests that load the built .clap (ClapModuleTest.cpp),
// and are left to them: the ranges and stepped flag of the choice and switch parameters
// (ClapModule.ParametersMatchTheVst3Module), the in-place pair of the audio ports
// (ClapModule.PortsLatencyTailAndRender) and the host's parameter rescan after a state load
// (ClapModule.StateStreamsInPiecesAndFailuresChangeNothing).
namespace
{

using caldris::test::ClapEventLists;
using caldris::test::ClapInstance;

constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 256;

class ClapWrapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (clap_entry.init ("in-process"));
        instance = std::make_unique<ClapInstance> (clap_entry);
        ASSERT_TRUE (instance->isInitialised);
        processor = quarvel::clap::ClapPlugin::from (instance->plugin).getProcessor();
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        instance.reset();
        clap_entry.deinit();
    }

    juce::AudioProcessorParameter& parameter (const char* id) const
    {
        for (auto* p : processor->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == id)
                return *p;

        throw std::runtime_error (id);
    }

    static clap_id idOf (const char* id) { return quarvel::clap::ParameterBridge::idFor (id); }

    clap_process_status processBlock (ClapEventLists& events)
    {
        return instance->process (io, io, blockSize, &events);
    }

    // What the editor does when the user drags a knob.
    static void dragTo (juce::AudioProcessorParameter& p, std::initializer_list<float> values)
    {
        p.beginChangeGesture();
        for (auto v : values)
            p.setValueNotifyingHost (v);
        p.endChangeGesture();
    }

    std::unique_ptr<ClapInstance> instance;
    juce::AudioProcessor* processor = nullptr;
    std::vector<float> left = std::vector<float> (blockSize, 0.2f), right = std::vector<float> (blockSize, 0.2f);
    std::vector<float*> io { left.data(), right.data() };
};

using Out = ClapEventLists::OutputEvent;

TEST_F (ClapWrapper, ChangesInsideThePluginReachTheHostAsGestures)
{
    ASSERT_TRUE (instance->activate (sampleRate, blockSize));
    ClapEventLists events;
    processBlock (events);

    dragTo (parameter ("lfGain"), { 0.6f, 0.7f });
    dragTo (parameter ("preamp"), { 1.0f });
    EXPECT_EQ (instance->host.flushRequests, 0) << "the next process call delivers them";

    processBlock (events);
    const std::vector<Out> expected {
        { CLAP_EVENT_PARAM_GESTURE_BEGIN, idOf ("lfGain"), 0.0 },
        { CLAP_EVENT_PARAM_VALUE, idOf ("lfGain"), 0.6 },
        { CLAP_EVENT_PARAM_VALUE, idOf ("lfGain"), 0.7 },
        { CLAP_EVENT_PARAM_GESTURE_END, idOf ("lfGain"), 0.0 },
        { CLAP_EVENT_PARAM_GESTURE_BEGIN, idOf ("preamp"), 0.0 },
        { CLAP_EVENT_PARAM_VALUE, idOf ("preamp"), 2.0 },
        { CLAP_EVENT_PARAM_GESTURE_END, idOf ("preamp"), 0.0 },
    };
    EXPECT_EQ (events.outputs, expected);

    events.clear();
    processBlock (events);
    EXPECT_TRUE (events.outputs.empty()) << "each change is reported once";

    // A change made without a gesture of its own (an undo step, say) still reaches the host as one.
    parameter ("hfFreq").setValueNotifyingHost (0.4f);
    processBlock (events);
    const std::vector<Out> wrapped { { CLAP_EVENT_PARAM_GESTURE_BEGIN, idOf ("hfFreq"), 0.0 },
                                     { CLAP_EVENT_PARAM_VALUE, idOf ("hfFreq"), 0.4 },
                                     { CLAP_EVENT_PARAM_GESTURE_END, idOf ("hfFreq"), 0.0 } };
    EXPECT_EQ (events.outputs, wrapped);
}

TEST_F (ClapWrapper, ChangesWhileNotProcessingAskForAFlush)
{
    dragTo (parameter ("hpf"), { 0.25f });
    EXPECT_GT (instance->host.flushRequests, 0);

    // A host whose list fills up gets the rest on the next flush, in order.
    const auto* params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ClapEventLists events;
    events.outputCapacity = 2;
    params->flush (instance->plugin, events.input(), events.output());
    ASSERT_EQ (events.outputs.size(), 2u);
    EXPECT_EQ (events.outputs[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);

    events.outputCapacity = 100;
    params->flush (instance->plugin, events.input(), events.output());
    ASSERT_EQ (events.outputs.size(), 3u);
    EXPECT_EQ (events.outputs[1], (Out { CLAP_EVENT_PARAM_VALUE, idOf ("hpf"), 0.25 }));
    EXPECT_EQ (events.outputs[2].type, CLAP_EVENT_PARAM_GESTURE_END);
}

TEST_F (ClapWrapper, HostChangesAreNotEchoed)
{
    ASSERT_TRUE (instance->activate (sampleRate, blockSize));
    ClapEventLists events;
    events.addParameter (0, idOf ("lmfGain"), 0.9);
    processBlock (events);
    EXPECT_NEAR (parameter ("lmfGain").getValue(), 0.9f, 1e-6f);
    EXPECT_TRUE (events.outputs.empty());

    const auto saved = instance->saveState();
    dragTo (parameter ("lmfGain"), { 0.1f });
    events.clear();
    processBlock (events);
    EXPECT_EQ (events.outputs.size(), 3u);

    events.clear();
    ASSERT_TRUE (instance->loadState (saved));
    processBlock (events);
    EXPECT_TRUE (events.outputs.empty()) << "a state the host loads is not sent back to it";
    EXPECT_NEAR (parameter ("lmfGain").getValue(), 0.9f, 1e-6f);
}

TEST_F (ClapWrapper, MidiAndAutomationReachTheProcessor)
{
    quarvel::clap::ParameterBridge bridge (*processor, *instance->host.get());
    juce::MidiBuffer midi;
    bridge.prepareMidi (midi);

    ClapEventLists events;
    events.addMidi (5, 0xb0, 7, 100);      // CC 7 on channel 1
    events.addParameter (10, idOf ("output"), 0.25);
    events.addMidi (300, 0xb3, 119, 1);    // past the block: clamped to its last sample
    events.addMidi (20, 0xf0, 1, 2);       // system messages are not controller data
    events.addMidi (25, 0x40, 7, 1);       // a stray data byte is no message at all
    events.addParameter (30, idOf ("output"), 0.75);
    events.addParameter (40, idOf ("no such parameter"), 1.0);

    const auto before = parameter ("output").getValue();
    bridge.applyInputEvents (events.input(), &midi, 256);

    std::vector<std::pair<int, juce::MidiMessage>> seen;
    for (const auto meta : midi)
        seen.emplace_back (meta.samplePosition, meta.getMessage());

    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].first, 5);
    EXPECT_TRUE (seen[0].second.isControllerOfType (7));
    EXPECT_EQ (seen[0].second.getControllerValue(), 100);
    EXPECT_EQ (seen[1].first, 255);
    EXPECT_EQ (seen[1].second.getChannel(), 4);

    // Each change waits for the processor to reach its time.
    EXPECT_EQ (parameter ("output").getValue(), before) << "set before the processor reached it";
    bridge.timedChanges().takeChangesUpTo (29);
    EXPECT_NEAR (parameter ("output").getValue(), 0.25f, 1e-6f) << "the change at sample 10";
    bridge.timedChanges().takeAllChanges();
    EXPECT_NEAR (parameter ("output").getValue(), 0.75f, 1e-6f) << "events apply in list order";
}

// Nothing a host sends, as a value or as a text, gives a parameter a value that is not finite;
// a text that is not strict UTF-8 (over-long forms, surrogates, past U+10FFFF) is refused too.
TEST_F (ClapWrapper, NonFiniteValuesAndTextsAreRefused)
{
    const auto* params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    const auto id = idOf ("lpf");

    for (const auto* text : { "nan", "NaN", "-nan", " nan Hz", "5\xc0\xb0 kHz", "5 kHz\xc0\x80",
                              "5 \xed\xa0\x80kHz", "5 kHz\xf4\x90\x80\x80", "5 kHz\xff" })
    {
        double value = 0.5;
        EXPECT_FALSE (params->text_to_value (instance->plugin, id, text, &value)) << text;
    }

    double value = 0.0;
    ASSERT_TRUE (params->text_to_value (instance->plugin, id, "5 kHz", &value));
    EXPECT_TRUE (value > 0.0 && value < 1.0);

    parameter ("lpf").setValueNotifyingHost (0.3f);
    ClapEventLists events;
    events.addParameter (0, id, std::numeric_limits<double>::quiet_NaN());
    events.addParameter (0, idOf ("preamp"), std::numeric_limits<double>::infinity());
    params->flush (instance->plugin, events.input(), events.output());
    EXPECT_FLOAT_EQ (parameter ("lpf").getValue(), 0.3f) << "a non-finite value is ignored";
    EXPECT_FLOAT_EQ (parameter ("preamp").getValue(), 0.5f);
}

// A state that reads whole but is no state of ours applies nothing, and the host is told so.
TEST_F (ClapWrapper, RefusedStatesReportFailure)
{
    const auto saved = instance->saveState();
    ASSERT_TRUE (instance->loadState (saved));

    const auto asState = [] (const std::string& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        const auto* bytes = static_cast<const uint8_t*> (block.getData());
        return std::vector<uint8_t> (bytes, bytes + block.getSize());
    };

    const std::vector<uint8_t> refused[] {
        asState ("<OTHERPLUGIN><PARAM id=\"drive\" value=\"9\"/></OTHERPLUGIN>"),
        std::vector<uint8_t> (saved.begin(), saved.begin() + (long) saved.size() / 2),
        { 'V', 'C', '2', '!', 4, 0, 0, 0, 'a', 'b', 'c', 'd' },
    };

    for (const auto& state : refused)
        EXPECT_FALSE (instance->loadState (state));

    EXPECT_EQ (instance->saveState(), saved) << "nothing was applied";
}

// What the wrapper saves it loads again, and saves the same: names of any text, entries for
// parameters of a later version, and states read at the reader's bounds.
TEST_F (ClapWrapper, SavedStatesLoadBackTheSame)
{
    const auto asState = [] (const juce::String& xml)
    {
        std::vector<uint8_t> bytes { 'V', 'C', '2', '!', 0, 0, 0, 0 };
        const auto length = (uint32_t) xml.getNumBytesAsUTF8();
        std::memcpy (bytes.data() + 4, &length, 4);
        bytes.insert (bytes.end(), xml.toRawUTF8(), xml.toRawUTF8() + length);
        bytes.push_back (0);
        return bytes;
    };

    const auto escaped = [] (const juce::String& text)
    {
        juce::XmlElement holder ("N");
        holder.setAttribute ("n", text);
        return holder.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                   .fromFirstOccurrenceOf ("n=\"", false, false).upToLastOccurrenceOf ("\"", false, false);
    };

    const auto stateXml = [] (const juce::String& nameText, const juce::String& entries)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CALDRIS presetName=\"" + nameText
             + "\" presetBank=\"user\">" + entries + "</CALDRIS>";
    };

    caldris::test::RandomText random (4242);

    for (int i = 0; i < 20; ++i)
    {
        const auto name = caldris::test::keptByXml (random.text (i % 5 == 0 ? 2000 : 50));
        juce::String entries;

        for (int e = 0; e < 3; ++e)
            entries << "<PARAM id=\"future" << e << "\" value=\"" << escaped (caldris::test::keptByXml (random.text (20))) << "\"/>";

        ASSERT_TRUE (instance->loadState (asState (stateXml (escaped (name), entries)))) << i;
        const auto saved = instance->saveState();
        ASSERT_TRUE (instance->loadState (saved)) << i;
        EXPECT_EQ (instance->saveState(), saved) << i;

        const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) saved.data() + 8, (int) saved.size() - 9));
        ASSERT_NE (xml, nullptr) << i;
        EXPECT_EQ (xml->getStringAttribute ("presetName"), name) << i;
        EXPECT_NE (xml->getChildByAttribute ("id", "future2"), nullptr) << i;
    }

    // At the bounds: as many unknown entries as a state may hold, and a name of three-byte
    // characters that fills the size bound.
    juce::String many;

    for (int e = 0; e < (orvik::limits::hostState.maxNames - 2) / 2; ++e)
        many << "<PARAM id=\"later" << e << "\" value=\"1\"/>";

    const auto longName = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x4e2d),
                                                         ((int) orvik::limits::hostState.maxBytes - 300) / 3);

    for (const auto& xml : juce::StringArray { stateXml ("Many", many), stateXml (longName, {}) })
    {
        ASSERT_TRUE (instance->loadState (asState (xml)));
        const auto saved = instance->saveState();
        EXPECT_TRUE (instance->loadState (saved)) << "the state it saved is loaded again";
        EXPECT_EQ (instance->saveState(), saved);
    }
}

// A host stream that stops taking or giving bytes (0) or fails (-1), at once or part way, makes
// the save or load fail after one such call: never a loop, and a failed load changes nothing.
TEST_F (ClapWrapper, StreamsThatStopOrFailEndTheSaveOrLoad)
{
    const auto* state = instance->extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    const auto saved = instance->saveState();
    ASSERT_GT (saved.size(), 64u);

    // Takes or gives `good` bytes, then answers `stop` to every call; counts the calls after that.
    struct Stream
    {
        const std::vector<uint8_t>& bytes;
        size_t good;
        int64_t stop;
        size_t position = 0;
        int callsAfterStop = 0;

        int64_t next (uint64_t size)
        {
            if (position >= good)
            {
                // A wrapper that loops would spin here for ever; end it and let the count tell.
                return ++callsAfterStop > 1000 ? -1 : stop;
            }

            const auto n = std::min<uint64_t> ({ size, 16, good - position });
            position += n;
            return (int64_t) n;
        }
    };

    struct Case { size_t good; int64_t stop; };
    const Case cases[] { { 0, 0 }, { 0, -1 }, { 40, 0 }, { 40, -1 }, { 0, -7 } };

    for (const auto& c : cases)
    {
        const auto what = std::to_string (c.good) + " bytes, then " + std::to_string (c.stop);

        Stream writer { saved, c.good, c.stop };
        clap_ostream_t out { &writer, [] (const clap_ostream_t* s, const void*, uint64_t size)
        {
            return static_cast<Stream*> (s->ctx)->next (size);
        } };
        EXPECT_FALSE (state->save (instance->plugin, &out)) << "save, " << what;
        EXPECT_EQ (writer.callsAfterStop, 1) << "save, " << what;

        // A read of 0 is the end of the stream: there it cuts the state short.
        Stream reader { saved, c.good, c.stop };
        clap_istream_t in { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size)
        {
            auto& r = *static_cast<Stream*> (s->ctx);
            const auto from = r.position;
            const auto n = r.next (size);
            if (n > 0)
                std::memcpy (buffer, r.bytes.data() + from, (size_t) n);
            return n;
        } };
        EXPECT_FALSE (state->load (instance->plugin, &in)) << "load, " << what;
        EXPECT_EQ (reader.callsAfterStop, 1) << "load, " << what;
        EXPECT_EQ (instance->saveState(), saved) << "load, " << what;
    }
}

// A host's change is set on the audio thread at once; the parameter tree (and the editor and undo
// behind it) hears of it on the message thread, and the host is not told of its own change.
TEST_F (ClapWrapper, HostChangesReachTheParameterTreeOnTheMessageThread)
{
    auto* caldris = dynamic_cast<CaldrisProcessor*> (processor);
    ASSERT_NE (caldris, nullptr);
    ASSERT_TRUE (instance->activate (sampleRate, blockSize));

    const auto* treeValue = caldris->getParameters().getRawParameterValue ("lmfGain");
    auto& gain = dynamic_cast<juce::RangedAudioParameter&> (parameter ("lmfGain"));
    const auto before = treeValue->load();

    ClapEventLists events;
    events.addParameter (0, idOf ("lmfGain"), 0.9);
    processBlock (events);
    EXPECT_NEAR (gain.getValue(), 0.9f, 1e-6f) << "the processor reads it in this very block";
    EXPECT_EQ (treeValue->load(), before) << "the tree is told on the message thread, not here";

    const auto heard = gain.convertFrom0to1 (gain.getValue());
    for (int turn = 0; turn < 100 && treeValue->load() != heard; ++turn)
        instance->host.pumpFor (10);
    EXPECT_EQ (treeValue->load(), heard);

    ClapEventLists none;
    processBlock (none);
    EXPECT_TRUE (none.outputs.empty()) << "a host's own change is not sent back to it";
}

// After a quiet spell the hand-over's timer rests; the first host change after it reaches the tree
// at the host loop's next turn, woken through an fd registered with the host.
TEST_F (ClapWrapper, TheFirstHostChangeAfterAQuietSpellReachesTheTreeAtTheHostLoopsNextTurn)
{
    auto* caldris = dynamic_cast<CaldrisProcessor*> (processor);
    ASSERT_NE (caldris, nullptr);
    ASSERT_TRUE (instance->activate (sampleRate, blockSize));
    auto& changes = quarvel::clap::ClapPlugin::from (instance->plugin).getParameters().timedChanges();

    // Nothing changes while the timer comes to rest (this waits for it; it judges no speed).
    for (int turn = 0; turn < 200 && ! changes.isTimerResting(); ++turn)
        instance->host.pumpFor (10);
    ASSERT_TRUE (changes.isTimerResting());

    ClapEventLists events;
    events.addParameter (40, idOf ("hmfGain"), 0.2);
    processBlock (events);
    instance->host.pump (0);

    auto& gain = dynamic_cast<juce::RangedAudioParameter&> (parameter ("hmfGain"));
    EXPECT_EQ (caldris->getParameters().getRawParameterValue ("hmfGain")->load(), gain.convertFrom0to1 (0.2f))
        << "the change waited for the resting timer";
}

// A host's change while the instance rests (no timer of its own running, no editor) becomes an undo
// step, whether the host flushes it while the plug-in is inactive or sends it in a process call; undo
// gives back the value before it, and the instance comes to rest again.
TEST_F (ClapWrapper, AHostChangeWhileTheInstanceRestsBecomesAnUndoStep)
{
    auto* caldris = dynamic_cast<CaldrisProcessor*> (processor);
    ASSERT_NE (caldris, nullptr);
    auto& platform = caldris->getPlatform();
    const auto* params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);

    // Waits (it judges no speed) until the state model's timer has stopped.
    const auto rest = [&]
    {
        for (int turn = 0; turn < 300 && quarvel::PlatformTestAccess::timerIntervalMs (platform) != 0; ++turn)
            instance->host.pumpFor (10);
        return quarvel::PlatformTestAccess::timerIntervalMs (platform) == 0;
    };

    struct Case
    {
        const char* name;
        const char* id;
        double value;
        bool inProcessCall;
    };

    const Case cases[] {
        { "flushed while inactive", "lmfGain", 0.9, false },
        { "in a process call", "hmfGain", 0.2, true },
    };

    for (const auto& c : cases)
    {
        if (c.inProcessCall)
        {
            ASSERT_TRUE (instance->activate (sampleRate, blockSize));
            ClapEventLists none;
            processBlock (none);
        }

        ASSERT_TRUE (rest()) << c.name;
        ASSERT_FALSE (platform.canUndo()) << c.name;
        const auto before = parameter (c.id).getValue();

        ClapEventLists events;
        events.addParameter (c.inProcessCall ? 40 : 0, idOf (c.id), c.value);

        if (c.inProcessCall)
            processBlock (events);
        else
            params->flush (instance->plugin, events.input(), events.output());

        ASSERT_NEAR (parameter (c.id).getValue(), (float) c.value, 1e-6f) << c.name;

        for (int turn = 0; turn < 300 && ! platform.canUndo(); ++turn)
            instance->host.pumpFor (10);

        EXPECT_TRUE (platform.canUndo()) << c.name << ": the change never reached the undo history";
        EXPECT_TRUE (rest()) << c.name << ": a timer was left running";

        platform.undo();
        EXPECT_NEAR (parameter (c.id).getValue(), before, 1e-6f) << c.name;
        EXPECT_FALSE (platform.canUndo()) << c.name;
    }
}

TEST_F (ClapWrapper, ProcessingNeverAllocatesOrLocks)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    ASSERT_TRUE (instance->activate (sampleRate, blockSize));
    ClapEventLists warmUp;
    processBlock (warmUp);

    ClapEventLists events;
    events.addParameter (0, idOf ("lfGain"), 0.8);
    events.addParameter (64, idOf ("preamp"), 0.0);
    for (uint32_t t = 0; t < blockSize; t += 8)
        events.addMidi (t, 0xb0, (uint8_t) (t % 120), 64);
    dragTo (parameter ("mix"), { 0.5f });
    events.outputs.reserve (64);

    clap_process_status status = CLAP_PROCESS_ERROR;
    EXPECT_EQ (caldris::test::realtimeCallsWhile ([&] { status = processBlock (events); }), caldris::test::RealtimeCalls {});
    EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (events.outputs.size(), 3u);
}

TEST_F (ClapWrapper, HostMainLoopRunsJuceMessages)
{
    ASSERT_FALSE (instance->host.fds.empty());

    bool delivered = false;
    juce::MessageManager::callAsync ([&] { delivered = true; });
    EXPECT_FALSE (delivered);

    instance->host.pumpFor (50);
    EXPECT_TRUE (delivered) << "the host woke JUCE's loop through the registered fds";
}

TEST_F (ClapWrapper, MidiLearnWorksThroughTheHostLoop)
{
    // A controller reaches the processor's MIDI buffer, the state model applies it on its timer
    // (which runs only because the host pumps JUCE's loop; no editor is open), and the change
    // reaches the host as a gesture.
    auto* caldris = dynamic_cast<CaldrisProcessor*> (processor);
    ASSERT_NE (caldris, nullptr);
    caldris->getPlatform().midiLearn.startMidiLearn ("lfGain");
    ASSERT_TRUE (instance->activate (sampleRate, blockSize));

    ClapEventLists events;
    events.addMidi (3, 0xb0, 20, 127);
    processBlock (events);
    EXPECT_LT (parameter ("lfGain").getValue(), 1.0f) << "applied later, on the message thread";

    std::vector<Out> seen;
    for (int turn = 0; turn < 100 && parameter ("lfGain").getValue() < 1.0f; ++turn)
    {
        instance->host.pumpFor (10);
        ClapEventLists none;
        processBlock (none);
        seen.insert (seen.end(), none.outputs.begin(), none.outputs.end());
    }

    EXPECT_EQ (caldris->getPlatform().midiLearn.ccForParameter ("lfGain"), 20);
    EXPECT_EQ (parameter ("lfGain").getValue(), 1.0f);

    ClapEventLists last;
    processBlock (last);
    seen.insert (seen.end(), last.outputs.begin(), last.outputs.end());
    const std::vector<Out> expected { { CLAP_EVENT_PARAM_GESTURE_BEGIN, idOf ("lfGain"), 0.0 },
                                      { CLAP_EVENT_PARAM_VALUE, idOf ("lfGain"), 1.0 },
                                      { CLAP_EVENT_PARAM_GESTURE_END, idOf ("lfGain"), 0.0 } };
    EXPECT_EQ (seen, expected);
}

// After a pause the state model's timer stops; the first block's controller is applied at the host
// loop's next turn (the block wakes it through an fd registered with the host).
TEST_F (ClapWrapper, AControllerAfterAPauseIsAppliedAtTheHostLoopsNextTurn)
{
    auto* caldris = dynamic_cast<CaldrisProcessor*> (processor);
    ASSERT_NE (caldris, nullptr);
    auto& platform = caldris->getPlatform();
    platform.midiLearn.startMidiLearn ("lfGain");
    ASSERT_TRUE (instance->activate (sampleRate, blockSize));

    ClapEventLists learn;
    learn.addMidi (3, 0xb0, 20, 0);
    processBlock (learn);
    for (int turn = 0; turn < 100 && platform.midiLearn.ccForParameter ("lfGain") != 20; ++turn)
        instance->host.pumpFor (10);
    ASSERT_EQ (platform.midiLearn.ccForParameter ("lfGain"), 20);

    // No process call while the timer comes to rest (this waits for it; it judges no speed).
    for (int turn = 0; turn < 200 && quarvel::PlatformTestAccess::timerIntervalMs (platform) != 0; ++turn)
        instance->host.pumpFor (10);
    ASSERT_EQ (quarvel::PlatformTestAccess::timerIntervalMs (platform), 0);

    ClapEventLists controller;
    controller.addMidi (3, 0xb0, 20, 127);
    processBlock (controller);
    instance->host.pump (0);
    EXPECT_EQ (parameter ("lfGain").getValue(), 1.0f) << "the controller waited for the resting timer";
}

TEST_F (ClapWrapper, ReportsTheClapFormatAndOfflineRendering)
{
    EXPECT_EQ (orvik::diag::wrapperTypeName (*processor), "CLAP");

    const auto* render = instance->extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    ASSERT_TRUE (render->set (instance->plugin, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE (processor->isNonRealtime());
    ASSERT_TRUE (render->set (instance->plugin, CLAP_RENDER_REALTIME));
    EXPECT_FALSE (processor->isNonRealtime());
}

TEST_F (ClapWrapper, EditorSizeChangesAreRequestedFromTheHost)
{
    const auto* gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_TRUE (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false));
    auto* editor = quarvel::clap::ClapPlugin::from (instance->plugin).getEditorHost().getEditor();
    ASSERT_NE (editor, nullptr);

    editor->setSize (editor->getWidth() + 40, editor->getHeight() + 30);
    ASSERT_FALSE (instance->host.resizeRequests.empty());
    EXPECT_EQ (instance->host.resizeRequests.back(),
               std::make_pair ((uint32_t) editor->getWidth(), (uint32_t) editor->getHeight()));

    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (instance->plugin, &width, &height));
    EXPECT_EQ (width, (uint32_t) editor->getWidth());

    // Under a host scale the host is asked for physical pixels.
    ASSERT_TRUE (gui->set_scale (instance->plugin, 2.0));
    editor->setSize (1200, 624);
    EXPECT_EQ (instance->host.resizeRequests.back(), std::make_pair (2400u, 1248u));
    gui->destroy (instance->plugin);
}

// A host that offers neither posix-fd-support nor timer-support: the module runs JUCE's loop on a
// thread of its own, and every main-thread call is handed to that thread while the audio thread
// runs. Run under ThreadSanitizer, this shows the hand-over is free of data races.
TEST (ClapWrapperThreads, HostCallsReachJuceOnItsOwnMessageThread)
{
    ASSERT_TRUE (clap_entry.init ("in-process"));

    {
        ClapInstance instance (clap_entry, { false, false });
        ASSERT_TRUE (instance.isInitialised);
        EXPECT_FALSE (juce::MessageManager::getInstance()->isThisTheMessageThread());

        auto* processor = quarvel::clap::ClapPlugin::from (instance.plugin).getProcessor();
        auto* gain = processor->getParameters()[0];
        const auto gainId = instance.parameterId (0);
        ASSERT_TRUE (instance.activate (sampleRate, blockSize));

        std::atomic<bool> isRunning { true };
        std::atomic<int> gesturesSeen { 0 };

        std::thread audio ([&]
        {
            std::vector<float> left (blockSize, 0.1f), right (blockSize, 0.1f);
            std::vector<float*> io { left.data(), right.data() };
            ClapEventLists events;
            events.outputs.reserve (4096);

            for (int block = 0; isRunning.load(); ++block)
            {
                events.clear();
                events.addParameter (0, instance.parameterId (4), (block % 10) / 10.0);
                instance.process (io, io, blockSize, &events);

                for (const auto& e : events.outputs)
                    if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN && e.paramId == gainId)
                        ++gesturesSeen;
            }
        });

        // The host's main thread keeps asking while JUCE's own thread runs the editor-side work.
        for (int round = 0; round < 20; ++round)
        {
            juce::MessageManager::callAsync ([gain, round]
            {
                gain->beginChangeGesture();
                gain->setValueNotifyingHost ((float) (round % 4) / 4.0f);
                gain->endChangeGesture();
            });

            for (uint32_t i = 0; i < 33; ++i)
            {
                const auto id = instance.parameterId (i);
                instance.valueText (id, instance.parameterValue (id));
            }

            instance.loadState (instance.saveState());
        }

        for (int wait = 0; wait < 200 && gesturesSeen.load() < 20; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        isRunning = false;
        audio.join();
        EXPECT_EQ (gesturesSeen.load(), 20);
    }

    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread()) << "the host's thread gets JUCE back";
    clap_entry.deinit();
}

// Each instance gets its own host object, and a host may offer a later instance neither
// posix-fd-support nor timer-support after it offered the first one a service (Qtractor does for
// the plug-in on a second bus). That instance comes up and plays, JUCE's loop keeps running
// through the first host, and the instances may go in either order: when the first goes, the
// module's own thread takes the loop over for the later one.
TEST (ClapWrapperThreads, ALaterInstanceWithoutHostServicesJoinsTheRunningLoop)
{
    const caldris::test::ClapHostOptions firstHosts[] { { true, true }, { false, true } };

    for (const auto& firstHost : firstHosts)
    {
        for (const bool firstGoesFirst : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "first host fd " << firstHost.offersFdSupport
                                             << ", first instance destroyed first " << firstGoesFirst);
            ASSERT_TRUE (clap_entry.init ("in-process"));

            auto first = std::make_unique<ClapInstance> (clap_entry, firstHost);
            auto later = std::make_unique<ClapInstance> (clap_entry, caldris::test::ClapHostOptions { false, false });
            ASSERT_TRUE (first->isInitialised);
            ASSERT_TRUE (later->isInitialised);
            EXPECT_TRUE (later->host.fds.empty());
            EXPECT_TRUE (later->host.timers.empty());
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread()) << "JUCE stays on the host's thread";

            ASSERT_TRUE (later->activate (sampleRate, blockSize));
            std::vector<float> left (blockSize, 0.25f), right (blockSize, 0.25f);
            std::vector<float*> io { left.data(), right.data() };
            EXPECT_EQ (later->process (io, io, blockSize), CLAP_PROCESS_CONTINUE);
            EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.1f) << "the later instance plays";
            later->deactivate();

            bool delivered = false;
            juce::MessageManager::callAsync ([&] { delivered = true; });
            first->host.pumpFor (50);
            EXPECT_TRUE (delivered) << "the first host still runs JUCE's loop";

            if (firstGoesFirst)
            {
                first.reset();

                // Messages, timers and repaints of the instance left still run, with no host to pump.
                auto isRun = std::make_shared<std::atomic<bool>> (false);
                juce::Timer::callAfterDelay (1, [isRun] { *isRun = true; });

                for (int wait = 0; wait < 500 && ! *isRun; ++wait)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));

                EXPECT_TRUE (*isRun) << "JUCE's loop went with the first host";
                EXPECT_FALSE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                EXPECT_FALSE (later->saveState().empty()) << "host calls still reach JUCE's thread";
            }

            later.reset();
            first.reset();
            clap_entry.deinit();
        }
    }
}

} // namespace
