#include "engine/AnalyserFifo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace caldris
{

namespace
{
    // The largest magnitude in a run of samples, NaN left out as std::max leaves it out. A float
    // without its sign orders as its bits do, so the loop runs on integer vectors.
    float largestMagnitude (const float* x, int numSamples) noexcept
    {
        int32_t largest = 0;

        for (int k = 0; k < numSamples; ++k)
        {
            uint32_t bits;
            std::memcpy (&bits, x + k, sizeof (bits));
            const auto magnitude = (int32_t) (bits & 0x7fffffffu);
            largest = std::max (largest, magnitude > 0x7f800000 ? 0 : magnitude);
        }

        float result;
        std::memcpy (&result, &largest, sizeof (result));
        return result;
    }
}

void AnalyserFifo::clear() noexcept
{
    for (auto& sample : ring)
        sample.store (0.0f, std::memory_order_relaxed);

    writePosition.store (0, std::memory_order_release);
    peakLeft.store (0.0f);
    peakRight.store (0.0f);
}

void AnalyserFifo::raise (std::atomic<float>& peak, float value) noexcept
{
    auto current = peak.load (std::memory_order_relaxed);

    while (value > current && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

void AnalyserFifo::push (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    auto position = writePosition.load (std::memory_order_relaxed);
    const auto maxLeft = largestMagnitude (left, numSamples);
    const auto maxRight = right != nullptr ? largestMagnitude (right, numSamples) : maxLeft;

    if (right != nullptr)
    {
        for (int k = 0; k < numSamples; ++k)
            ring[(position + (std::uint32_t) k) & mask].store ((left[k] + right[k]) * 0.5f, std::memory_order_relaxed);
    }
    else
    {
        for (int k = 0; k < numSamples; ++k)
            ring[(position + (std::uint32_t) k) & mask].store (left[k], std::memory_order_relaxed);
    }

    position += (std::uint32_t) numSamples;

    writePosition.store (position, std::memory_order_release);
    raise (peakLeft, maxLeft);
    raise (peakRight, maxRight);
}

} // namespace caldris
