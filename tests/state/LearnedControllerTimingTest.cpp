#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

// How soon a learned controller moves its parameter, on the state model's hand-driven clock: with
// nothing to do the timer that applies controllers stops, whether process calls arrive (heard,
// bypassed or bounced offline) or not, and the first controller wakes it through the message loop;
// while controllers keep coming it keeps its pace.
namespace
{

using quarvel::PlatformTestAccess;

constexpr int runningPaceMs = 33;
constexpr int stopped = 0;

enum class Way
{
    playing,
    bypassParameter,
    bypassedCall,
    offline
};

struct Case
{
    const char* name;
    Way way;
};

const Case cases[] {
    { "playing", Way::playing },
    { "bypassed by the parameter", Way::bypassParameter },
    { "bypassed by the host", Way::bypassedCall },
    { "offline bounce", Way::offline },
};

struct LearnedController
{
    explicit LearnedController (Way w) : way (w)
    {
        p.platform().midiLearn.startMidiLearn ("hmfGain");
        sendBlock (74, 64); // learns controller 74
        PlatformTestAccess::timerTick (p.platform());

        if (way == Way::bypassParameter)
        {
            // The host's change reaches the parameter tree and the undo history at the next tick.
            p.set ("bypass", 1.0f);
            PlatformTestAccess::timerTick (p.platform());
        }
        if (way == Way::offline)
            p.processor->setNonRealtime (true);
    }

    ~LearnedController()
    {
        p.processor->setNonRealtime (false);
    }

    // One process call carrying a controller (or none), as the host makes it in this way.
    void sendBlock (int number = -1, int value = 0)
    {
        juce::AudioBuffer<float> buffer (2, p.blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        if (number >= 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 7);

        if (way == Way::bypassedCall)
            p.processor->processBlockBypassed (buffer, midi);
        else
            p.processor->processBlock (buffer, midi);

        p.advanceMs (1000.0 * p.blockSize / p.sampleRate);
    }

    int timerPaceMs() { return PlatformTestAccess::timerIntervalMs (p.platform()); }

    // Runs the message loop's callback for the wake fd if the fd is readable, as the loop would.
    bool serveWake()
    {
        const auto fd = PlatformTestAccess::wakeFd (p.platform());
        pollfd polled { fd, POLLIN, 0 };

        if (fd < 0 || ::poll (&polled, 1, 0) != 1)
            return false;

        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        return true;
    }

    caldris::test::ClockedProcessor p;
    Way way;
};

TEST (LearnedControllerTiming, WhileProcessCallsArriveTheTimerStopsAndAControllerWakesIt)
{
    for (const auto& c : cases)
    {
        LearnedController learned (c.way);

        // A host in this state for a while, ticking the timer between blocks: nothing to do.
        for (int i = 0; i < 20; ++i)
        {
            learned.sendBlock();
            PlatformTestAccess::timerTick (learned.p.platform());
        }

        EXPECT_EQ (learned.timerPaceMs(), stopped) << c.name << ": an idle instance keeps a timer running";
        learned.serveWake(); // the fd is the process's: what earlier instances left on it
        learned.sendBlock();
        EXPECT_FALSE (learned.serveWake()) << c.name << ": a call without a controller woke the message loop";

        learned.sendBlock (74, 127);
        EXPECT_TRUE (learned.serveWake()) << c.name << ": the controller did not wake the message loop";
        EXPECT_FLOAT_EQ (learned.p.get ("hmfGain"), 15.0f) << c.name << ": the controller waited";
        EXPECT_EQ (learned.timerPaceMs(), runningPaceMs) << c.name;

        // More controllers: the running timer takes them at its next tick, with no further wake.
        learned.sendBlock (74, 0);
        EXPECT_FALSE (learned.serveWake()) << c.name;
        PlatformTestAccess::timerTick (learned.p.platform());
        EXPECT_FLOAT_EQ (learned.p.get ("hmfGain"), -15.0f) << c.name << ": the next tick applies the controller";
    }
}

TEST (LearnedControllerTiming, TheFirstBlockAfterAPauseWakesTheStoppedTimer)
{
    for (const auto& c : cases)
    {
        LearnedController learned (c.way);

        // No process call for a second: the timer stops.
        learned.p.advanceMs (1000.0);
        PlatformTestAccess::timerTick (learned.p.platform());
        ASSERT_EQ (learned.timerPaceMs(), stopped) << c.name << ": the timer runs while no call arrives";
        learned.serveWake(); // the fd is the process's: what earlier instances left on it
        EXPECT_FALSE (learned.serveWake()) << c.name << ": nothing wakes it before a call arrives";

        // The first call brings a controller: the message loop hears of it without waiting for a tick.
        learned.sendBlock (74, 0);
        EXPECT_TRUE (learned.serveWake()) << c.name << ": the call did not wake the message loop";
        EXPECT_FLOAT_EQ (learned.p.get ("hmfGain"), -15.0f) << c.name << ": the controller waited for the stopped timer";
        EXPECT_EQ (learned.timerPaceMs(), runningPaceMs) << c.name;

        // A second call wakes nothing more: the timer runs.
        learned.sendBlock (74, 127);
        EXPECT_FALSE (learned.serveWake()) << c.name;
    }
}

} // namespace
