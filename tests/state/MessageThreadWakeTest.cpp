#include <gtest/gtest.h>

#include "state/MessageThreadWake.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// The last waker dropped by a callback of the same loop turn, while the loop still holds a copy of
// the wake's callback to call next: that copy must find what it serves alive, and must not read
// from an fd of the host's that took the wake's number after it was given back.
TEST (MessageThreadWake, AWakeDroppedByAnEarlierCallbackOfTheSameTurnTouchesNothingOfOthers)
{
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (5);

    // An fd of the host's own, made first so that the loop calls it before the wake's.
    const int hostFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE (hostFd, 0);
    auto waker = std::make_unique<orvik::MessageThreadWake> ([] {});
    const auto wakeFd = waker->fd();
    ASSERT_GT (wakeFd, hostFd) << "another waker's fd: this test needs to make the process's wake";

    int laterFd = -1;
    bool laterFdKeptItsCount = false;

    juce::LinuxEventLoop::registerFdCallback (hostFd, [&] (int)
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto wasRead = ::read (hostFd, &count, sizeof (count));

        // The session's last instance goes; the host then opens something, which may get the number.
        waker.reset();
        laterFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (::fcntl (wakeFd, F_GETFD) == -1)
            ::dup2 (laterFd, wakeFd), ::close (laterFd), laterFd = wakeFd;

        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (laterFd, &one, sizeof (one));
    });

    // Both readable before the loop turns: it takes both callbacks, the host's (lower fd) first.
    waker->wake();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (hostFd, &one, sizeof (one));
    mm->runDispatchLoopUntil (20);

    // Still open and still holding what the host wrote to it.
    ASSERT_GE (laterFd, 0);
    std::uint64_t count = 0;
    laterFdKeptItsCount = ::read (laterFd, &count, sizeof (count)) == (ssize_t) sizeof (count) && count == 1;
    EXPECT_TRUE (laterFdKeptItsCount) << "the gone wake's callback read or closed the host's later fd";

    juce::LinuxEventLoop::unregisterFdCallback (hostFd);
    ::close (hostFd);
    ::close (laterFd);
}

// A host that loads and removes the plug-in again and again (a scan, sessions opened in turn) keeps
// no fd and no registration of it once every instance has gone.
TEST (MessageThreadWake, WakersMadeAndDroppedLeaveNoFdBehind)
{
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (5);

    const auto openFds = []
    {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
            n += entry.exists() ? 1 : 0;
        return n;
    };

    const auto before = openFds();
    const auto registeredBefore = juce::LinuxEventLoopInternal::getRegisteredFds().size();

    for (int round = 0; round < 20; ++round)
    {
        auto waker = std::make_unique<orvik::MessageThreadWake> ([] {});
        waker->wake();
        mm->runDispatchLoopUntil (1);
        waker.reset();
        mm->runDispatchLoopUntil (1);
    }

    EXPECT_EQ (openFds(), before);
    EXPECT_EQ (juce::LinuxEventLoopInternal::getRegisteredFds().size(), registeredBefore);
}

} // namespace
