#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
    thread_local bool isCounting = false;
    std::atomic<long> allocations { 0 };

    [[maybe_unused]] void noteAllocation() noexcept
    {
        if (isCounting)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }
}

#if CALDRIS_COUNTS_ALLOCATIONS
extern "C"
{
    void* malloc (size_t size) { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12;
    }
}
#endif

namespace caldris::test
{

long allocationsWhile (const std::function<void()>& work)
{
    struct CountingScope
    {
        CountingScope() { isCounting = true; }
        ~CountingScope() { isCounting = false; }
    };

    const auto before = allocations.load();
    {
        CountingScope scope;
        work();
    }
    return allocations.load() - before;
}

} // namespace caldris::test
