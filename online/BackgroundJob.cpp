/*
 * Keeps one process-wide background thread slot for online work, guarded by a mutex and shared by
 * every plug-in instance. startJob refuses while a job runs and otherwise replaces the finished
 * one. stopAllJobs asks the thread to exit, cancels open requests, waits and then frees it. A use
 * count, raised and lowered through JobUse, stops the job when the last user releases it.
 */
#include "online/BackgroundJob.h"

#include "online/WebTransport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvik::online
{

namespace
{
    class Job : public juce::Thread
    {
    public:
        explicit Job (std::function<void()> w) : juce::Thread ("CALDRIS online"), work (std::move (w)) {}

        ~Job() override
        {
            // Releases the work and everything it captured before the base thread is destroyed.
            work = nullptr;
        }

        void run() override
        {
            if (work != nullptr)
                work();
        }

    private:
        std::function<void()> work;
    };

    std::mutex& jobMutex()
    {
        static std::mutex m;
        return m;
    }

    std::unique_ptr<Job>& jobSlot()
    {
        static std::unique_ptr<Job> slot;
        return slot;
    }

    std::atomic<int>& userCount()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
}

bool startJob (std::function<void()> work)
{
    const std::lock_guard<std::mutex> guard (jobMutex());
    auto& slot = jobSlot();

    // A running job is never replaced; the caller gets false and its work is dropped.
    if (slot != nullptr && slot->isThreadRunning())
        return false;

    // A job that has finished is stopped and joined before its slot is reused.
    if (slot != nullptr)
        slot->stopThread (100);

    auto fresh = std::make_unique<Job> (std::move (work));
    slot = std::move (fresh);
    slot->startThread();
    return true;
}

void stopAllJobs()
{
    const std::lock_guard<std::mutex> guard (jobMutex());
    auto& slot = jobSlot();

    if (slot != nullptr)
    {
        // The request is ended first so that the wait below never runs out and kills the thread
        // inside the host; a request the job opens after the exit flag is never started.
        slot->signalThreadShouldExit();
        cancelOpenRequests();
        slot->stopThread (6000);
        slot.reset();
    }
}

bool isJobRunning()
{
    const std::lock_guard<std::mutex> guard (jobMutex());
    return jobSlot() != nullptr && jobSlot()->isThreadRunning();
}

void acquireOnlineJobs()
{
    userCount().fetch_add (1);
}

void releaseOnlineJobs()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last user.
    if (userCount().fetch_sub (1) == 1)
        stopAllJobs();
}

int onlineJobUsers()
{
    return userCount().load();
}

} // namespace orvik::online
