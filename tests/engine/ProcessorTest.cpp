/*
 * Exercises the processor as a host meets it: the oversampling choice by rate, blocks larger than
 * prepared, bus layouts and mono spreading, per-channel meter peaks, identity and instance
 * counting, shared resources released by the last instance, and state save and restore. Most tests
 * build through the PreparedProcessor fixture and drive processBlock on plain JUCE buffers. The
 * layout and meter tests call setBusesLayout before prepareToPlay, as a host would.
 */
#include <gtest/gtest.h>

#include "tests/support/BusLayoutCases.h"

#include "tests/support/ProcessorFixture.h"
#include "editor/ImageCache.h"
#include "online/BackgroundJob.h"

#include <cstdlib>
#include <string>

namespace
{

using caldris::test::PreparedProcessor;

TEST (Processor, OversamplingOnlyBelow88k)
{
    // Oversampling is expected only where os is on and the rate is under 88200 Hz, while latency
    // and tail must read zero whatever is chosen.
    struct Case { double sampleRate; float os; bool active; };
    const Case cases[] { { 44100, 1, true }, { 48000, 1, true }, { 48000, 0, false },
                         { 88200, 1, false }, { 96000, 1, false }, { 192000, 1, false } };

    for (const auto& c : cases)
    {
        PreparedProcessor fixture (c.sampleRate);
        fixture.set ("os", c.os);
        // Preparing after os is set lets the preparation make its choice; the block afterwards
        // checks that the choice holds.
        fixture.processor->prepareToPlay (c.sampleRate, 512);
        EXPECT_EQ (fixture.processor->isOversamplingActive(), c.active) << c.sampleRate << " Hz, os " << c.os;
        EXPECT_EQ (fixture.processor->getLatencySamples(), 0);
        EXPECT_EQ (fixture.processor->getTailLengthSeconds(), 0.0);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        fixture.processor->processBlock (buffer, midi);
        EXPECT_EQ (fixture.processor->isOversamplingActive(), c.active) << "after a block at " << c.sampleRate;
    }
}

TEST (Processor, BlockLargerThanPreparedSizeIsProcessedWhole)
{
    PreparedProcessor fixture (48000.0, 256);
    // Prepared for 256, it reports 512; the 4133-sample buffer below is eight whole 512-sample
    // pieces and a last one of 37.
    EXPECT_EQ (fixture.processor->getPreparedBlockSize(), 512);

    juce::AudioBuffer<float> buffer (2, 4096 + 37);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.01f * (float) i + (float) c));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 10);
    fixture.processor->processBlock (buffer, midi);

    // The incoming controller event is consumed, so the buffer comes back empty.
    EXPECT_TRUE (midi.isEmpty());
    float energyAtEnd = 0.0f;
    // A 0.25 sine averages roughly 0.15 in magnitude, so 512 samples sum to about 80 if the level
    // passes through; the bound of 1 catches a tail left silent.
    for (int i = buffer.getNumSamples() - 512; i < buffer.getNumSamples(); ++i)
    {
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        energyAtEnd += std::abs (buffer.getSample (0, i));
    }
    EXPECT_GT (energyAtEnd, 1.0f) << "the last sub-block must carry the signal";
}

TEST (Processor, BusLayouts)
{
    CaldrisProcessor processor;
    caldris::test::expectBusLayoutRules (processor, true);
}

TEST (Processor, MonoInputIsCopiedToBothOutputs)
{
    CaldrisProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 64);

    for (const bool bypassed : { false, true })
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        for (int i = 0; i < 64; ++i)
            buffer.setSample (0, i, 0.5f);

        juce::MidiBuffer midi;
        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        // Only channel 0 was filled and channel 1 zeroed, so a non-zero last sample on channel 1
        // shows the mono input reached the second output, both processed and host-bypassed.
        EXPECT_NE (buffer.getSample (1, 63), 0.0f) << (bypassed ? "bypassed" : "processed");
    }
}

// The screen's meters take each output channel's own peak: a mix panned or heavy on one side shows
// so, and a mono track (or a mono input spread to two outputs) shows its one channel on both.
TEST (Processor, EachMeterPeakIsItsOwnChannels)
{
    struct Case { const char* what; int inputs, outputs; float left, right; };
    const Case cases[] {
        { "left quiet, right loud", 2, 2, 0.1f, 0.9f },
        { "left loud, right quiet", 2, 2, 0.9f, 0.1f },
        { "left silent", 2, 2, 0.0f, 0.5f },
        { "right silent", 2, 2, 0.5f, 0.0f },
        { "mono track", 1, 1, 0.3f, 0.0f },
        { "mono input, stereo output", 1, 2, 0.3f, 0.0f },
    };

    for (const auto& c : cases)
    {
        CaldrisProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.inputs));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.outputs));
        ASSERT_TRUE (processor.setBusesLayout (layout)) << c.what;
        processor.prepareToPlay (48000.0, 480);

        juce::AudioBuffer<float> buffer (c.outputs, 480);
        juce::MidiBuffer midi;

        for (int block = 0; block < 10; ++block)
        {
            buffer.clear();

            for (int i = 0; i < 480; ++i)
            {
                const auto x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 480 + i) / 48000.0);
                buffer.setSample (0, i, c.left * x);

                if (c.inputs > 1)
                    buffer.setSample (1, i, c.right * x);
            }

            // Taking the peaks before each block discards what earlier blocks left, so after the
            // loop the analyser holds only the last block's peaks.
            processor.getAnalyser().takePeakLeft();
            processor.getAnalyser().takePeakRight();
            processor.processBlock (buffer, midi);
        }

        // The last block's peaks, against the output itself: the flat default settings keep
        // each level within a few dB, and silence silent.
        const auto outputPeak = [&buffer] (int channel) { return buffer.getMagnitude (juce::jmin (channel, buffer.getNumChannels() - 1), 0, 480); };
        // For a one-channel buffer, jmin sends channel 1 to channel 0, so the right meter is
        // compared with the only channel.
        EXPECT_EQ (processor.getAnalyser().peekPeakLeft(), outputPeak (0)) << c.what;
        EXPECT_EQ (processor.getAnalyser().peekPeakRight(), outputPeak (1)) << c.what;

        // Within 0.7 to 1.4 times the input level, about -3 to +3 dB; a silent input must read
        // exactly zero.
        const auto near = [] (float peak, float level) { return level == 0.0f ? peak == 0.0f : peak > level * 0.7f && peak < level * 1.4f; };
        EXPECT_TRUE (near (processor.getAnalyser().peekPeakLeft(), c.left)) << c.what << ": " << processor.getAnalyser().peekPeakLeft();
        // A mono input is expected on the right meter at the left level, since its one channel
        // feeds both.
        EXPECT_TRUE (near (processor.getAnalyser().peekPeakRight(), c.inputs == 1 ? c.left : c.right))
            << c.what << ": " << processor.getAnalyser().peekPeakRight();
    }
}

TEST (Processor, IdentityAndCounts)
{
    // Counted relative to the start, so the check holds whatever count the test begins with.
    const auto before = CaldrisProcessor::processorsAlive();
    {
        CaldrisProcessor processor;
        EXPECT_EQ (processor.getName(), "CALDRIS EQ");
        EXPECT_TRUE (processor.acceptsMidi());
        EXPECT_FALSE (processor.producesMidi());
        // An editor only where a display is named: the framework would fall back to :0.
        const std::string display = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";
        ::setenv ("DISPLAY", ":97", 1);
        EXPECT_TRUE (processor.hasEditor());
        ::unsetenv ("DISPLAY");
        EXPECT_FALSE (processor.hasEditor());
        // With no display named, createEditorIfNeeded also returns null instead of an editor.
        EXPECT_EQ (processor.createEditorIfNeeded(), nullptr);
        ::setenv ("DISPLAY", "", 1); // set but naming none: still the fallback to :0
        EXPECT_FALSE (processor.hasEditor());
        EXPECT_EQ (processor.createEditorIfNeeded(), nullptr);
        ::unsetenv ("DISPLAY");
        // The caller's DISPLAY is put back for later tests; if it was absent or empty, it stays
        // unset.
        if (! display.empty())
            ::setenv ("DISPLAY", display.c_str(), 1);
        // The host's bypass parameter is the same object as the one registered as bypass, so both
        // routes toggle one value.
        EXPECT_EQ (processor.getBypassParameter(), processor.getParameters().getParameter ("bypass"));
        EXPECT_EQ (CaldrisProcessor::processorsAlive(), before + 1);
    }
    EXPECT_EQ (CaldrisProcessor::processorsAlive(), before);
}

// Only the last processor to go empties the panel image cache and stops the background job.
TEST (Processor, LastInstanceEmptiesTheImageCacheAndStopsTheJob)
{
    // Needs no processor left alive by earlier tests, or the last instance would never go.
    ASSERT_EQ (CaldrisProcessor::processorsAlive(), 0);
    auto first = std::make_unique<CaldrisProcessor>();
    auto second = std::make_unique<CaldrisProcessor>();
    // Each live processor counts as one user of the background job.
    EXPECT_EQ (orvik::online::onlineJobUsers(), 2);

    quarvel::ui::cachedImage ("processor-test.png", [] { return juce::Image (juce::Image::ARGB, 4, 4, true); });
    // The job loops until its thread is asked to exit, so it stops only when something stops it.
    ASSERT_TRUE (orvik::online::startJob ([]
    {
        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
    }));

    // With one instance still alive, both the cache and the job must survive.
    first.reset();
    EXPECT_GT (quarvel::ui::imageCacheSize(), 0);
    EXPECT_TRUE (orvik::online::isJobRunning());

    second.reset();
    EXPECT_EQ (quarvel::ui::imageCacheSize(), 0);
    EXPECT_FALSE (orvik::online::isJobRunning());
    EXPECT_EQ (orvik::online::onlineJobUsers(), 0);
}

TEST (Processor, StateRoundTripAndUnreadableState)
{
    PreparedProcessor source;
    source.set ("lmfGain", 6.5f);
    source.set ("preamp", 2.0f);
    juce::MemoryBlock state;
    source.processor->getStateInformation (state);

    PreparedProcessor target;
    // The saved block is loaded into a second processor; lmfGain is compared within a tolerance,
    // while preamp at 2 must come back exactly.
    target.processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (target.get ("lmfGain"), 6.5f, 1e-4f);
    EXPECT_EQ (target.get ("preamp"), 2.0f);

    const char garbage[] = "VC2!\xff\xff\xff\x7fnot xml at all";
    // Unreadable bytes, no data and the first 5 bytes of a good state are each refused, and the
    // loaded values stay.
    target.processor->setStateInformation (garbage, (int) sizeof (garbage));
    target.processor->setStateInformation (nullptr, 0);
    target.processor->setStateInformation (state.getData(), 5);
    EXPECT_NEAR (target.get ("lmfGain"), 6.5f, 1e-4f);
}

} // namespace
