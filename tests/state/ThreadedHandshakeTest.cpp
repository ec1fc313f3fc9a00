/*
 * Runs a prepared CaldrisProcessor while a second thread renders sine blocks at about 500 µs
 * intervals. Each block carries a controller 21 message, and every 50th block goes through the
 * bypassed path. Meanwhile the message thread loads factory presets, starts MIDI learn, undoes
 * changes and serves its dispatch loop. In the second test, a third thread also restores state,
 * changes programs and reads state back, as a host would. Afterwards, pending fades must drain,
 * the action queue must be empty and the controller must be learnt.
 */
#include <gtest/gtest.h>

#include "tests/support/PlatformTestAccess.h"
#include "tests/support/ProcessorFixture.h"
#include "state/FactoryPresets.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{

using quarvel::PlatformTestAccess;

// The handshake, MIDI learn and host-thread state calls with a real audio thread running; the
// ThreadSanitizer build runs these to show that no data race is left.
struct ThreadedHandshake : public ::testing::Test
{
    ThreadedHandshake()
    {
        // The processor is prepared in the constructor, before any test starts the audio thread.
        processor.setRateAndBufferSizeDetails (48000.0, 128);
        processor.prepareToPlay (48000.0, 128);
    }

    void startAudio()
    {
        // The thread captures this. The destructor body joins it before the members are destroyed,
        // so the processor outlives every block.
        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            double phase = 0.0;
            int counter = 0;

            while (! stop.load())
            {
                for (int i = 0; i < 128; ++i, phase += 0.05)
                    buffer.setSample (0, i, (float) std::sin (phase)), buffer.setSample (1, i, (float) std::sin (phase));

                juce::MidiBuffer midi;
                // The controller value steps by 7 modulo 128, so successive blocks send different
                // values; each message sits at sample offset 3.
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (counter++ * 7) % 128), 3);

                // The counter is incremented first, so blocks 50, 100 and so on go through the
                // bypassed path.
                if (counter % 50 == 0)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);

                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
    }

    ~ThreadedHandshake() override
    {
        stop = true;

        if (audio.joinable())
            audio.join();
    }

    CaldrisProcessor processor;
    std::thread audio;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
};

TEST_F (ThreadedHandshake, ChangesAndMidiWhileAudioRuns)
{
    auto& platform = processor.getPlatform();
    startAudio();

    // About 1.5 s of rounds, each loading a preset and then serving the message loop for up to 20
    // ms.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    int round = 0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        // Learning restarts every 10 rounds and alternates between drive and mix.
        if (round % 10 == 0)
            platform.midiLearn.startMidiLearn (round % 20 == 0 ? "drive" : "mix");

        // Cycles through factory presets 1 to 40.
        platform.loadFactoryPreset (1 + round % 40, false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ++round;
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    // With audio stopped, the message loop is served in 5 ms steps until no fade is pending; only
    // then is the queue expected to be empty.
    while (PlatformTestAccess::isFadePending (platform))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_EQ (PlatformTestAccess::numQueuedActions (platform), 0);
    EXPECT_GE (platform.midiLearn.midiMappings().size(), 1u) << "controller 21 was learnt";
}

TEST_F (ThreadedHandshake, HostThreadRestoresStateAndProgramsWhileTheModelRuns)
{
    auto& platform = processor.getPlatform();
    // The state is captured before audio starts; the host thread restores this same snapshot 60
    // times.
    juce::MemoryBlock saved;
    platform.writeState (saved);
    startAudio();

    std::atomic<bool> hostDone { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 60; ++i)
        {
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            processor.setCurrentProgram (1 + i % 40);
            juce::MemoryBlock written;
            processor.getStateInformation (written);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }

        hostDone = true;
    });

    int round = 0;

    // The message thread keeps loading presets (index steps of 7 over 1 to 40) and undoing them
    // for as long as the host thread is running.
    while (! hostDone.load())
    {
        platform.loadFactoryPreset (1 + (round++ * 7) % 40, false);
        platform.undo();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    host.join();
    // One last serve of the loop lets queued work run before the fixture stops the audio thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GT (blocks.load(), 10);
}

} // namespace
