#pragma once

// AVX2 code paths chosen at run time. Functions marked CALDRIS_TARGET_AVX2 are compiled for AVX2
// alone, without fused multiply-add, so that every lane rounds exactly as the SSE2 code it
// stands in for; they run only where isAvx2Available says so.
#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define CALDRIS_AVX2 1
 #define CALDRIS_TARGET_AVX2 __attribute__ ((target ("avx2")))
#else
 #define CALDRIS_AVX2 0
#endif

namespace caldris
{

#if CALDRIS_AVX2
// Found once at load time; the audio thread only reads it. Tests turn it off to run the SSE2 code.
inline bool isAvx2Available = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
#endif

} // namespace caldris
