/*
 * Feeds the screen from the audio thread. Each push writes the block's mid signal into the packed
 * ring, then publishes the new write position, then raises the two peaks. The mid sample is the
 * average of left and right, or the left sample alone when right is null. The block's peaks are
 * found first, by an integer scan chosen at run time between the AVX2 build and the plain loop.
 */
#include "engine/AnalyserFifo.h"

#include "engine/Avx2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
 #include <emmintrin.h>
#endif

namespace caldris
{

namespace
{
    // The largest magnitude in a run of samples, NaN left out as std::max leaves it out. A float
    // without its sign orders as its bits do, so the loop runs on integer vectors.
    __attribute__ ((always_inline)) inline float largestMagnitudeOf (const float* x, int numSamples) noexcept
    {
        int32_t largest = 0;

        for (int k = 0; k < numSamples; ++k)
        {
            uint32_t bits;
            std::memcpy (&bits, x + k, sizeof (bits));
            const auto magnitude = (int32_t) (bits & 0x7fffffffu);
            // Anything above the infinity pattern 0x7f800000 is a NaN and counts as 0; infinity
            // itself is kept.
            largest = std::max (largest, magnitude > 0x7f800000 ? 0 : magnitude);
        }

        float result;
        std::memcpy (&result, &largest, sizeof (result));
        return result;
    }

#if CALDRIS_AVX2
    // The same loop on vectors twice as wide.
    CALDRIS_TARGET_AVX2 float largestMagnitudeAvx2 (const float* x, int numSamples) noexcept
    {
        return largestMagnitudeOf (x, numSamples);
    }
#endif

    float largestMagnitude (const float* x, int numSamples) noexcept
    {
#if CALDRIS_AVX2
        if (isAvx2Available)
            return largestMagnitudeAvx2 (x, numSamples);
#endif
        return largestMagnitudeOf (x, numSamples);
    }
}

void AnalyserFifo::clear() noexcept
{
    for (auto& word : ring)
        word.store (0, std::memory_order_relaxed);

    writePosition.store (0, std::memory_order_release);
    peakLeft.store (0.0f);
    peakRight.store (0.0f);
}

void AnalyserFifo::raise (std::atomic<float>& peak, float value) noexcept
{
    auto current = peak.load (std::memory_order_relaxed);

    // On failure compare_exchange_weak reloads current, so the loop ends once the stored peak is
    // at least value: with 0.5 stored, 0.8 replaces it, while 0.3 leaves it alone.
    while (value > current && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

void AnalyserFifo::writeOne (std::uint32_t position, float sample) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    // Slot position & mask lives in word slot / 2, in the low half when the slot is even: position
    // 16385 is slot 1, the high half of word 0.
    auto& word = ring[(position & mask) >> 1];
    const auto shift = 32 * (position & 1);
    const auto kept = word.load (std::memory_order_relaxed) & ~((std::uint64_t) 0xffffffffu << shift);
    word.store (kept | ((std::uint64_t) bits << shift), std::memory_order_relaxed);
}

void AnalyserFifo::push (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    auto position = writePosition.load (std::memory_order_relaxed);
    const auto maxLeft = largestMagnitude (left, numSamples);
    // Without a right lane, the right peak copies the left.
    const auto maxRight = right != nullptr ? largestMagnitude (right, numSamples) : maxLeft;

    // Only this thread writes the ring, so the half of a word that is not this block's keeps
    // what was written there before.
    int k = 0;

    // An odd start fills the high half of the word already begun, so the four-sample stores start
    // on a word boundary: from position 7, sample 0 goes to word 3 and storeFour begins at 8.
    if ((position & 1) != 0)
    {
        writeOne (position, right != nullptr ? (left[0] + right[0]) * 0.5f : left[0]);
        k = 1;
    }

#if defined(__SSE2__) && defined(__x86_64__)
    const auto storeFour = [this] (std::uint32_t at, __m128 four) noexcept
    {
        const auto bits = _mm_castps_si128 (four);
        const auto word = (at & mask) >> 1;
        ring[word].store ((std::uint64_t) _mm_cvtsi128_si64 (bits), std::memory_order_relaxed);
        // The second word wraps by wordMask, so four samples starting in the last word continue in
        // word 0.
        ring[(word + 1) & wordMask].store ((std::uint64_t) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (bits, bits)),
                                           std::memory_order_relaxed);
    };

    if (right != nullptr)
    {
        const auto half = _mm_set1_ps (0.5f);

        for (; k + 4 <= numSamples; k += 4)
            storeFour (position + (std::uint32_t) k,
                       _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (left + k), _mm_loadu_ps (right + k)), half));
    }
    else
    {
        for (; k + 4 <= numSamples; k += 4)
            storeFour (position + (std::uint32_t) k, _mm_loadu_ps (left + k));
    }
#endif

    for (; k < numSamples; ++k)
        writeOne (position + (std::uint32_t) k, right != nullptr ? (left[k] + right[k]) * 0.5f : left[k]);

    position += (std::uint32_t) numSamples;

    // The position is released after all ring stores, so a reader that acquires it sees the
    // samples; the unsigned position wraps past 2^32 in step with the ring, because the ring size
    // divides 2^32.
    writePosition.store (position, std::memory_order_release);
    raise (peakLeft, maxLeft);
    raise (peakRight, maxRight);
}

} // namespace caldris
