#pragma once

#include <functional>

// The allocation counter replaces malloc itself, because JUCE's containers allocate with it directly
// rather than through operator new. Sanitizers bring their own malloc, so under them nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define CALDRIS_COUNTS_ALLOCATIONS 0
#else
 #define CALDRIS_COUNTS_ALLOCATIONS 1
#endif

namespace caldris::test
{

// How many heap allocations the calling thread makes while the work runs; other threads' are not
// counted. Only programs linked with support/AllocationCounter.cpp have it.
long allocationsWhile (const std::function<void()>& work);

} // namespace caldris::test
