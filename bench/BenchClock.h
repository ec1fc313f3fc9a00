#pragma once

#include <algorithm>
#include <cstring>
#include <time.h>
#include <vector>

namespace caldris::bench
{

// CPU time of the calling thread: other processes on a shared machine don't count.
inline double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

inline double threadMs()
{
    return 1000.0 * threadSeconds();
}

inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// How many runs of each figure: `full`, or one with --short, which only proves the program runs.
inline int runsOfEach (int argc, char** argv, int full)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--short") == 0)
            return 1;

    return full;
}

} // namespace caldris::bench
