#pragma once

#include <functional>
#include <ostream>

// The allocation counter replaces malloc itself, because JUCE's containers allocate with it directly
// rather than through operator new; it replaces the pthread lock and wait calls the same way, which
// std::mutex, std::condition_variable, std::shared_mutex and JUCE's CriticalSection and WaitableEvent
// all end in. A module loaded with dlopen reaches them too. Sanitizers bring their own malloc and
// locks, so under them nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define CALDRIS_COUNTS_ALLOCATIONS 0
#else
 #define CALDRIS_COUNTS_ALLOCATIONS 1
#endif

namespace caldris::test
{

// What the calling thread did while the work ran; other threads' calls are not counted.
struct RealtimeCalls
{
    long allocations = 0;
    long locks = 0; // mutex and rwlock locks (tried or timed too), spin locks, condition and semaphore waits

    bool operator== (const RealtimeCalls& other) const noexcept
    {
        return allocations == other.allocations && locks == other.locks;
    }

    friend std::ostream& operator<< (std::ostream& s, const RealtimeCalls& c)
    {
        return s << c.allocations << " allocations, " << c.locks << " locks";
    }
};

// Only programs linked with support/AllocationCounter.cpp have these.
RealtimeCalls realtimeCallsWhile (const std::function<void()>& work);
long allocationsWhile (const std::function<void()>& work);

} // namespace caldris::test
