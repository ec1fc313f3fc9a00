#include <gtest/gtest.h>

#include "state/MessageThreadWake.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

// The message loop copies a woken fd's callback and calls it outside its lock. Wakers made, woken
// and dropped on another thread while the loop turns: the last one dropped must not free what a
// callback the loop already holds still uses (AddressSanitizer reports it; the Release run may
// crash). The thread drops them with and without the message manager's lock held.
namespace
{

void makeAndDropWakersWhileTheLoopTurns (bool underMessageManagerLock)
{
    auto* mm = juce::MessageManager::getInstance();
    std::atomic<bool> done { false };
    std::atomic<int> heard { 0 };
    int made = 0;

    std::thread other ([&]
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 300.0;

        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            auto waker = std::make_unique<orvik::MessageThreadWake> ([&] { ++heard; });
            waker->wake();
            std::this_thread::yield();

            if (underMessageManagerLock)
            {
                const juce::MessageManagerLock lock;
                waker.reset();
            }
            else
            {
                waker.reset();
            }

            ++made;
        }

        done = true;
    });

    while (! done)
        mm->runDispatchLoopUntil (1);

    other.join();
    mm->runDispatchLoopUntil (5);
    EXPECT_GT (made, 10);
}

TEST (MessageThreadWake, TheLastWakerDroppedWhileTheLoopTurnsFreesNothingInUse)
{
    makeAndDropWakersWhileTheLoopTurns (false);
}

TEST (MessageThreadWake, TheLastWakerDroppedUnderTheMessageManagerLockFreesNothingInUse)
{
    makeAndDropWakersWhileTheLoopTurns (true);
}

TEST (MessageThreadWake, AWakeRunsItsCallbackOnceOnTheMessageThread)
{
    auto* mm = juce::MessageManager::getInstance();
    int heard = 0;
    orvik::MessageThreadWake waker ([&] { EXPECT_TRUE (mm->isThisTheMessageThread()); ++heard; });

    std::thread ([&] { waker.wake(); waker.wake(); }).join();

    for (int turn = 0; turn < 200 && heard == 0; ++turn)
        mm->runDispatchLoopUntil (5);

    mm->runDispatchLoopUntil (20);
    EXPECT_EQ (heard, 1) << "two wakes before the loop turned run the callback once";
}

} // namespace
