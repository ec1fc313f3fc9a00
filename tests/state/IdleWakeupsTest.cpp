#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// An idle plug-in costs the host nothing: JUCE's timer thread sleeps while no timer is due, and an
// instance with nothing to do keeps no timer running. Wakeups are the kernel's count of the timer
// thread's voluntary context switches; a timer's delay is bounded below (it never fires early) and
// only generously above.
namespace
{

std::optional<long> timerThreadSwitches()
{
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);

        if (name != "JUCE Timer")
            continue;

        std::ifstream status (task.path() / "status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                return std::stol (line.substr (line.find (':') + 1));
    }

    return std::nullopt;
}

void runLoop (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

struct Stopwatch final : public juce::Timer
{
    void timerCallback() override
    {
        firedAtMs = juce::Time::getMillisecondCounterHiRes();
        stopTimer();
    }

    std::atomic<double> firedAtMs { 0.0 };
};

// Notes the time of its first callbacks.
struct Pace final : public juce::Timer
{
    void timerCallback() override
    {
        if (times.size() < numCallbacks)
            times.push_back (juce::Time::getMillisecondCounterHiRes());
    }

    static constexpr size_t numCallbacks = 41;
    std::vector<double> times;
};

// The timer thread exists (a timer ran) and has settled with none running.
void settleTimerThread()
{
    Stopwatch starter;
    starter.startTimer (1);

    for (int i = 0; i < 1000 && starter.firedAtMs.load() == 0.0; ++i)
        runLoop (5);

    runLoop (300);
    ASSERT_TRUE (timerThreadSwitches().has_value()) << "no JUCE Timer thread";
}

// Runs the loop until the instance's state model has found nothing to do and stopped its timer.
void runLoopUntilTheInstanceRests (CaldrisProcessor& processor)
{
    for (int i = 0; i < 1000 && quarvel::PlatformTestAccess::timerIntervalMs (processor.getPlatform()) != 0; ++i)
        runLoop (10);

    runLoop (300);
}

long timerThreadWakeupsWhileTheLoopRuns (int ms)
{
    const auto before = timerThreadSwitches().value_or (0);
    runLoop (ms);
    return timerThreadSwitches().value_or (0) - before;
}

TEST (IdleWakeups, TheTimerThreadSleepsWhileNoTimerRuns)
{
    settleTimerThread();

    // Ten a second before (it looked for due timers every 100 ms).
    EXPECT_LE (timerThreadWakeupsWhileTheLoopRuns (2000), 1);
}

// A timer started or changed from another thread while the timer thread sleeps (for good, or until
// a far timer) fires after its own interval from the call: not early because of the sleep before
// it, and not lost. The lower bound allows the millisecond counter's step; the upper one a loaded
// machine.
TEST (IdleWakeups, ATimerStartedFromAnotherThreadFiresOnTime)
{
    struct Case
    {
        const char* name;
        int farIntervalMs;   // 0: no timer runs before
        int idleMs;
        int intervalMs;
    };

    const Case cases[] {
        { "after a long sleep with no timer", 0, 1500, 400 },
        { "after short sleeps with no timer", 0, 130, 250 },
        { "changed from a far interval", 20000, 1200, 300 },
        { "started beside a far timer", -20000, 700, 350 },
    };

    settleTimerThread();

    for (const auto& c : cases)
    {
        for (int trial = 0; trial < 4; ++trial)
        {
            Stopwatch timer, far;

            if (c.farIntervalMs > 0)
                timer.startTimer (c.farIntervalMs);
            else if (c.farIntervalMs < 0)
                far.startTimer (-c.farIntervalMs);

            runLoop (c.idleMs + 37 * trial);

            std::atomic<double> startedAtMs { 0.0 };
            std::thread other ([&]
            {
                startedAtMs = juce::Time::getMillisecondCounterHiRes();
                timer.startTimer (c.intervalMs);
            });
            other.join();

            for (int i = 0; i < 1000 && timer.firedAtMs.load() == 0.0; ++i)
                runLoop (10);

            far.stopTimer();
            timer.stopTimer();

            ASSERT_GT (timer.firedAtMs.load(), 0.0) << c.name << ": the timer never fired";
            const auto tookMs = timer.firedAtMs.load() - startedAtMs.load();
            EXPECT_GE (tookMs, c.intervalMs - 2.0) << c.name << ", trial " << trial;
            EXPECT_LT (tookMs, c.intervalMs + 5000.0) << c.name << ", trial " << trial;
        }
    }
}

// A short timer keeps its pace once the timer thread has slept: the fade's wait, the host changes'
// hand-over and the editor's refresh. The median gap between callbacks, which a loaded machine's
// odd stall does not move, stays near the interval (a floor on the thread's sleep would stretch it).
TEST (IdleWakeups, AShortTimerKeepsItsPaceAfterASleep)
{
    settleTimerThread();
    runLoop (500);

    for (const int intervalMs : { 2, 20, 33 })
    {
        Pace pace;
        pace.times.reserve (Pace::numCallbacks);
        pace.startTimer (intervalMs);

        for (int i = 0; i < 2000 && pace.times.size() < Pace::numCallbacks; ++i)
            runLoop (5);

        pace.stopTimer();
        ASSERT_EQ (pace.times.size(), Pace::numCallbacks) << intervalMs << " ms: the timer stopped firing";

        std::vector<double> gaps;
        for (size_t k = 1; k < pace.times.size(); ++k)
            gaps.push_back (pace.times[k] - pace.times[k - 1]);

        std::nth_element (gaps.begin(), gaps.begin() + (long) gaps.size() / 2, gaps.end());
        EXPECT_LT (gaps[gaps.size() / 2], intervalMs + 40.0) << intervalMs << " ms timer";
        runLoop (300);
    }
}

// What the message thread does (a click's time, an undo transaction's age) reads the approximate
// millisecond counter: it is current though no timer thread ticked it.
TEST (IdleWakeups, TheApproximateTimeIsCurrentInAMessageAfterALongIdle)
{
    settleTimerThread();
    runLoop (1500);

    std::atomic<long> lagMs { -1 };
    juce::MessageManager::callAsync ([&]
    {
        // Read first: reading the exact counter brings the approximate one up to date.
        const auto approximate = (long) juce::Time::getApproximateMillisecondCounter();
        lagMs = (long) juce::Time::getMillisecondCounter() - approximate;
    });

    for (int i = 0; i < 1000 && lagMs.load() < 0; ++i)
        runLoop (5);

    EXPECT_GE (lagMs.load(), 0);
    EXPECT_LT (lagMs.load(), 500);
}

// An instance after its start-up work, transport stopped and no editor: nothing wakes.
TEST (IdleWakeups, AnIdleInstanceKeepsNoTimerRunning)
{
    settleTimerThread();
    CaldrisProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    runLoopUntilTheInstanceRests (processor);

    EXPECT_LE (timerThreadWakeupsWhileTheLoopRuns (3000), 1);
    EXPECT_EQ (quarvel::PlatformTestAccess::timerIntervalMs (processor.getPlatform()), 0);
}

// A parameter the host sets while the instance is idle reaches the parameter tree, which undo reads
// and writes, and becomes an undo step, from the host's thread or the message thread, without a
// timer left running afterwards.
TEST (IdleWakeups, AHostChangeWhileIdleReachesTheTreeAndTheUndoHistory)
{
    for (const bool fromAnotherThread : { false, true })
    {
        settleTimerThread();
        CaldrisProcessor processor;
        runLoopUntilTheInstanceRests (processor);

        auto& tree = processor.getParameters();
        auto* drive = tree.getParameter ("drive");
        const auto before = caldris::test::parameterValue (processor, "drive");
        const auto target = drive->convertTo0to1 (7.5f);
        ASSERT_FALSE (processor.getPlatform().canUndo());

        if (fromAnotherThread)
            std::thread ([&] { drive->setValueNotifyingHost (target); }).join();
        else
            drive->setValueNotifyingHost (target);

        const auto treeValue = [&]
        {
            return (float) tree.state.getChildWithProperty ("id", "drive").getProperty ("value", -1.0f);
        };

        for (int i = 0; i < 500 && std::abs (treeValue() - 7.5f) > 1.0e-4f; ++i)
            runLoop (10);

        EXPECT_NEAR (treeValue(), 7.5f, 1.0e-4f) << (fromAnotherThread ? "host thread" : "message thread");
        EXPECT_TRUE (processor.getPlatform().canUndo());

        runLoopUntilTheInstanceRests (processor);
        EXPECT_EQ (quarvel::PlatformTestAccess::timerIntervalMs (processor.getPlatform()), 0);
        EXPECT_LE (timerThreadWakeupsWhileTheLoopRuns (1500), 1);

        processor.getPlatform().undo();
        EXPECT_NEAR (caldris::test::parameterValue (processor, "drive"), before, 1.0e-4f);
        EXPECT_FALSE (processor.getPlatform().canUndo());
    }
}

} // namespace
