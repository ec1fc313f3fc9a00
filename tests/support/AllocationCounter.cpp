/*
 * Counts the heap allocations and the lock or wait calls made while a piece of work runs. When
 * counting is compiled in, the C allocation calls and the pthread and semaphore lock and wait
 * calls are replaced by wrappers. Each wrapper adds one to a shared atomic total when the calling
 * thread's flag is on, then forwards to the C library's own definition. realtimeCallsWhile turns
 * the flag on around the work and returns how much the totals changed.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <ostream>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

// The library's internal entry points are called directly, so the malloc family below does not
// call back into itself.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
    // Set only while a CountingScope lives on this thread, so calls made on a thread with the flag
    // off pass straight through.
    thread_local bool isCounting = false;
    // Shared by all threads; the counting thread reads back its own increments, so relaxed order
    // is enough for them.
    std::atomic<long> allocations { 0 };
    std::atomic<long> locks { 0 };

    // Marked maybe_unused because no wrapper exists to call these when counting is compiled out.
    [[maybe_unused]] void noteAllocation() noexcept
    {
        if (isCounting)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    [[maybe_unused]] void noteLock() noexcept
    {
        if (isCounting)
            locks.fetch_add (1, std::memory_order_relaxed);
    }

    // The C library's own definition of a call that has no exported alias, found once.
    template <typename Function>
    Function next (const char* name) noexcept
    {
        // RTLD_NEXT searches the objects loaded after this one, so the look-up finds the library's
        // definition and skips the wrapper of the same name.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
}

#if CALDRIS_COUNTS_ALLOCATIONS
// The C library's own lock calls under the aliases it keeps for old programs: reached without a
// look-up, which could itself lock.
#define CALDRIS_LIBC_ALIAS(ours, theirs, Type) \
    extern "C" int ours Type; \
    __asm__ (".symver " #ours "," #theirs "@GLIBC_2.2.5");
// Each line declares a function bound to the library's versioned symbol, so the wrapper can call
// it without dlsym.
CALDRIS_LIBC_ALIAS (libcMutexLock, __pthread_mutex_lock, (pthread_mutex_t*))
CALDRIS_LIBC_ALIAS (libcMutexTrylock, __pthread_mutex_trylock, (pthread_mutex_t*))
CALDRIS_LIBC_ALIAS (libcRwlockRdlock, __pthread_rwlock_rdlock, (pthread_rwlock_t*))
CALDRIS_LIBC_ALIAS (libcRwlockWrlock, __pthread_rwlock_wrlock, (pthread_rwlock_t*))
CALDRIS_LIBC_ALIAS (libcRwlockTryrdlock, __pthread_rwlock_tryrdlock, (pthread_rwlock_t*))
CALDRIS_LIBC_ALIAS (libcRwlockTrywrlock, __pthread_rwlock_trywrlock, (pthread_rwlock_t*))
#undef CALDRIS_LIBC_ALIAS

extern "C"
{
    // Each call counts once, whether or not it succeeds, and whatever size is asked for.
    void* malloc (size_t size) { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    // Served by the same aligned allocator as memalign.
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        // Returns zero on success and a nonzero error number otherwise, in place of setting errno.
        return *out != nullptr ? 0 : 12;
    }

    // The lock is noted before it is taken, so a failed try or an error return still counts.
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept { noteLock(); return libcMutexLock (m); }
    int pthread_mutex_trylock (pthread_mutex_t* m) noexcept { noteLock(); return libcMutexTrylock (m); }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept { noteLock(); return libcRwlockRdlock (l); }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept { noteLock(); return libcRwlockWrlock (l); }
    int pthread_rwlock_tryrdlock (pthread_rwlock_t* l) noexcept { noteLock(); return libcRwlockTryrdlock (l); }
    int pthread_rwlock_trywrlock (pthread_rwlock_t* l) noexcept { noteLock(); return libcRwlockTrywrlock (l); }

    int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) noexcept
    {
        noteLock();
        // The function-local static resolves the real call once, on first use, and keeps it for
        // every later call.
        static const auto real = next<int (*) (pthread_mutex_t*, const timespec*)> ("pthread_mutex_timedlock");
        return real (m, t);
    }

    int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_mutex_t*, clockid_t, const timespec*)> ("pthread_mutex_clocklock");
        return real (m, c, t);
    }

    int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_rwlock_t*, const timespec*)> ("pthread_rwlock_timedrdlock");
        return real (l, t);
    }

    int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_rwlock_t*, const timespec*)> ("pthread_rwlock_timedwrlock");
        return real (l, t);
    }

    int pthread_rwlock_clockrdlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_rwlock_t*, clockid_t, const timespec*)> ("pthread_rwlock_clockrdlock");
        return real (l, c, t);
    }

    int pthread_rwlock_clockwrlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_rwlock_t*, clockid_t, const timespec*)> ("pthread_rwlock_clockwrlock");
        return real (l, c, t);
    }

    int pthread_spin_lock (pthread_spinlock_t* s) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_spinlock_t*)> ("pthread_spin_lock");
        return real (s);
    }

    int pthread_spin_trylock (pthread_spinlock_t* s) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (pthread_spinlock_t*)> ("pthread_spin_trylock");
        return real (s);
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        noteLock();
        // dlvsym asks for this version by name, so the look-up cannot return another exported
        // version of the call.
        static const auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*)> (dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
        return real (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        noteLock();
        static const auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*)> (dlvsym (RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
        return real (c, m, t);
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
    {
        noteLock();
        // Condition waits count as locks because each one takes the mutex again before returning.
        static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> ("pthread_cond_clockwait");
        return real (c, m, clock, t);
    }

    int sem_wait (sem_t* s)
    {
        noteLock();
        // Semaphore waits, including failed tries, count like lock calls.
        static const auto real = next<int (*) (sem_t*)> ("sem_wait");
        return real (s);
    }

    int sem_trywait (sem_t* s) noexcept
    {
        noteLock();
        static const auto real = next<int (*) (sem_t*)> ("sem_trywait");
        return real (s);
    }

    int sem_timedwait (sem_t* s, const timespec* t)
    {
        noteLock();
        static const auto real = next<int (*) (sem_t*, const timespec*)> ("sem_timedwait");
        return real (s, t);
    }

    int sem_clockwait (sem_t* s, clockid_t c, const timespec* t)
    {
        noteLock();
        static const auto real = next<int (*) (sem_t*, clockid_t, const timespec*)> ("sem_clockwait");
        return real (s, c, t);
    }
}
#endif

namespace caldris::test
{

// Snapshots the totals, runs the work with counting on, then returns the difference.
RealtimeCalls realtimeCallsWhile (const std::function<void()>& work)
{
    struct CountingScope
    {
        // The destructor clears the flag even if the work throws, so later calls on this thread
        // are not counted.
        CountingScope() { isCounting = true; }
        ~CountingScope() { isCounting = false; }
    };

    // Taken before the flag is set, so building the snapshot is not counted. With totals of 10 and
    // 3 before and 12 and 3 after, the result is 2 allocations and 0 locks.
    const RealtimeCalls before { allocations.load(), locks.load() };
    {
        CountingScope scope;
        work();
    }
    // The scope has already ended here, so these loads and the returned value are outside the
    // count.
    return { allocations.load() - before.allocations, locks.load() - before.locks };
}

// Same count as realtimeCallsWhile, with the lock total dropped.
long allocationsWhile (const std::function<void()>& work)
{
    return realtimeCallsWhile (work).allocations;
}

} // namespace caldris::test
