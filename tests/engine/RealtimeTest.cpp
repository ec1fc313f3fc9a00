/*
 * Shows that processBlock and the host bypass, in every mode, block size and layout tried, make no
 * heap allocation and take no lock. The first two tests check the counter itself: allocations and
 * each kind of lock are seen, and other threads' calls are not. realtimeCallsWhile runs a lambda
 * on the calling thread and returns what it counted, and RealtimeCalls {} means nothing. The last
 * test covers waking a stopped timer from the audio thread.
 */
#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"
#include "tests/support/PlatformTestAccess.h"
#include "tests/support/RenderHelpers.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace
{

using namespace caldris::test;

TEST (Realtime, CountingAllocatorSeesAllocations)
{
    // Skipped where the counter cannot count, since a zero would then prove nothing.
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    // Both a JUCE buffer and a vector allocate, so a working counter must report more than zero.
    EXPECT_GT (allocationsWhile ([] { juce::AudioBuffer<float> b (2, 64); std::vector<int> v (3); }), 0);
}

// Every kind of lock the audio path could reach is seen, tried and timed ones too; only the
// measured thread's.
TEST (Realtime, CounterSeesEveryKindOfLock)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns the locks in this build";

    std::mutex mutex;
    std::timed_mutex timedMutex;
    std::shared_mutex sharedMutex;
    std::condition_variable condition;
    juce::CriticalSection criticalSection;
    juce::WaitableEvent event;
    juce::ReadWriteLock readWriteLock;

    struct Case { const char* what; std::function<void()> lock; };
    const Case cases[] {
        { "std::mutex", [&] { const std::lock_guard<std::mutex> g (mutex); } },
        { "std::mutex::try_lock", [&] { if (mutex.try_lock()) mutex.unlock(); } },
        { "std::timed_mutex::try_lock_for", [&] { if (timedMutex.try_lock_for (std::chrono::milliseconds (1))) timedMutex.unlock(); } },
        { "std::shared_mutex, shared", [&] { const std::shared_lock<std::shared_mutex> g (sharedMutex); } },
        { "std::shared_mutex, exclusive", [&] { const std::unique_lock<std::shared_mutex> g (sharedMutex); } },
        { "std::shared_mutex::try_lock", [&] { if (sharedMutex.try_lock()) sharedMutex.unlock(); } },
        { "std::condition_variable::wait_for", [&] { std::unique_lock<std::mutex> g (mutex); condition.wait_for (g, std::chrono::microseconds (10)); } },
        { "juce::CriticalSection", [&] { const juce::ScopedLock g (criticalSection); } },
        { "juce::ScopedTryLock", [&] { const juce::ScopedTryLock g (criticalSection); } },
        { "juce::WaitableEvent", [&] { event.wait (1); } },
        { "juce::ReadWriteLock", [&] { const juce::ScopedReadLock g (readWriteLock); } },
    };

    for (const auto& c : cases)
        EXPECT_GT (realtimeCallsWhile (c.lock).locks, 0) << c.what;

    // An atomic increment is neither a lock nor an allocation, and it must count as nothing at
    // all.
    EXPECT_EQ (realtimeCallsWhile ([] { std::atomic<int> a { 0 }; a.fetch_add (1); }), RealtimeCalls {});

    // Another thread's locks and allocations are its own.
    EXPECT_EQ (realtimeCallsWhile ([&]
    {
        // Only locks are compared, since starting the thread may itself allocate on the measured
        // thread.
        std::thread other ([&] { const std::lock_guard<std::mutex> g (mutex); std::vector<int> v (10); });
        other.join();
    }).locks, 0);
}

TEST (Realtime, ProcessBlockNeverAllocatesOrLocks)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    struct Mode
    {
        const char* name;
        std::function<void (PreparedProcessor&)> set;
    };

    const Mode modes[] {
        { "defaults", [] (PreparedProcessor&) {} },
        { "every stage, 1x", [] (PreparedProcessor& f) { setEveryStageActive (f, false); } },
        { "every stage, 2x", [] (PreparedProcessor& f) { setEveryStageActive (f, true); } },
        { "bypassed", [] (PreparedProcessor& f) { f.set ("bypass", 1.0f); } },
        { "delta, Iron, Orig steps", [] (PreparedProcessor& f) { f.set ("delta", 1.0f); f.set ("transfo", 2.0f); f.set ("step", 0.0f); } },
        { "EQ out, side bands", [] (PreparedProcessor& f) { f.set ("eqIn", 0.0f); f.set ("lfChan", 2.0f); f.set ("hfChan", 2.0f); } },
    };

    // Sizes of 1 and 2, sizes either side of 32, and sizes past the prepared 512 are all tried;
    // the 8192-sample buffer below holds the largest.
    const int blockSizes[] { 1, 2, 31, 32, 33, 64, 500, 512, 1024, 3000, 4096, 8192 };

    // Prepared for 512, the largest blocks must be split; prepared for 8192, every block fits
    // whole.
    for (const auto preparedSize : { 512, 8192 })
        for (const auto& mode : modes)
        {
            PreparedProcessor f (48000.0, preparedSize);
            mode.set (f);
            // Prepared again so that the preparation sees the mode's settings, os above all.
            f.processor->prepareToPlay (48000.0, preparedSize);

            auto buffer = noise (2, 8192, 0.5f);
            juce::MidiBuffer midi;
            int step = 0;

            for (const auto size : blockSizes)
            {
                // Move parameters between blocks so that ramps, glides, redesigns and switches run too.
                f.set ("lmfGain", (float) (step % 7) * 2.0f - 6.0f);
                f.set ("hmfChan", (float) (step % 3));
                f.set ("output", step % 2 == 0 ? 3.0f : -3.0f);
                f.set ("mix", step % 2 == 0 ? 80.0f : 100.0f);
                f.set ("autoGain", step % 3 == 0 ? 1.0f : 0.0f);
                f.set ("transfo", (float) (step % 3));
                // At step 5, the 500-sample block, oversampling is toggled, so the switch itself
                // happens inside a measured block.
                if (step == 5)
                    f.set ("os", 1.0f - f.get ("os"));
                ++step;

                // Each block starts at the buffer's first sample and is processed in place, so
                // later blocks reprocess output from earlier ones.
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, size);
                midi.clear();
                // A controller event in every block keeps the MIDI path inside the measurement.
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
                const auto calls = realtimeCallsWhile ([&] { f.processor->processBlock (block, midi); });
                EXPECT_EQ (calls, RealtimeCalls {}) << mode.name << ", block " << size << ", prepared " << preparedSize;

                // The same block then goes through the host bypass, measured on its own.
                const auto bypassedCalls = realtimeCallsWhile ([&] { f.processor->processBlockBypassed (block, midi); });
                EXPECT_EQ (bypassedCalls, RealtimeCalls {}) << mode.name << " through the host bypass, block " << size;
            }

            // Nothing hears the dry reference, so its round trip rests; then delta brings it back.
            for (const auto delta : { 0.0f, 1.0f })
            {
                // With a full mix and no auto-gain, only delta can call on the dry reference; both
                // states are measured over a 4096-sample block.
                f.set ("mix", 100.0f);
                f.set ("autoGain", 0.0f);
                f.set ("delta", delta);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, 4096);
                EXPECT_EQ (realtimeCallsWhile ([&] { f.processor->processBlock (block, midi); }), RealtimeCalls {})
                    << mode.name << ", dry reference " << (delta > 0.5f ? "heard again" : "resting");
            }
        }
}

TEST (Realtime, MonoProcessingNeverAllocatesOrLocks)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    CaldrisProcessor processor;
    // One input and one output, so the single-channel path is the one measured.
    ASSERT_TRUE (caldris::test::setMonoLayout (processor));
    processor.prepareToPlay (44100.0, 256);

    auto buffer = noise (1, 4096);
    juce::MidiBuffer midi;
    for (const auto size : { 1, 100, 256, 4096 })
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 1, 0, size);
        EXPECT_EQ (realtimeCallsWhile ([&] { processor.processBlock (block, midi); }), RealtimeCalls {}) << "block " << size;
    }
}

// The first learned controller after a pause wakes the state model's stopped timer: one write to
// an fd, with no allocation or lock.
std::atomic<double> pausedClockMs { 0.0 };
// Returns the hand-set time that the platform reads in place of its own clock during this test.
double pausedClock() { return pausedClockMs.load(); }

TEST (Realtime, TheFirstBlockAfterAPauseWakesTheTimerWithoutAllocatingOrLocking)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    PreparedProcessor f (48000.0, 512);
    auto& platform = f.processor->getPlatform();
    pausedClockMs = 1000.0;
    quarvel::PlatformTestAccess::setClock (platform, &pausedClock);

    auto buffer = noise (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), 3);
    // Learning hmfGain and then sending controller 74 in the block binds that controller, so later
    // 74 events act as learned input.
    platform.midiLearn.startMidiLearn ("hmfGain");
    f.processor->processBlock (buffer, midi); // learns controller 74

    // A second with no process call: the timer stops.
    pausedClockMs = 2000.0;
    // Two ticks a second after the last process call find the audio idle and stop the timer, read
    // back as an interval of 0.
    quarvel::PlatformTestAccess::timerTick (platform);
    quarvel::PlatformTestAccess::timerTick (platform);
    ASSERT_EQ (quarvel::PlatformTestAccess::timerIntervalMs (platform), 0);

    const auto fd = quarvel::PlatformTestAccess::wakeFd (platform);
    // A zero timeout only asks whether the fd is already readable. Leftovers are consumed first,
    // so readiness afterwards can only come from the measured block.
    pollfd polled { fd, POLLIN, 0 };
    if (::poll (&polled, 1, 0) == 1) // what earlier instances left on the process's fd
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);

    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 20), 3);
    EXPECT_EQ (realtimeCallsWhile ([&] { f.processor->processBlock (buffer, midi); }), RealtimeCalls {});

    polled.revents = 0;
    // Readable now, so the block wrote to the wake fd; running the callback consumes it, so the fd
    // is not left readable for later tests.
    EXPECT_EQ (::poll (&polled, 1, 0), 1) << "the block did not wake the message loop";
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    // Clears the hand-set clock before the fixture goes.
    quarvel::PlatformTestAccess::setClock (platform, nullptr);
}

} // namespace
