#include "engine/AnalyserFifo.h"

#include <algorithm>
#include <cmath>

namespace caldris
{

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
    float maxLeft = 0.0f, maxRight = 0.0f;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto l = left[k];
        maxLeft = std::max (maxLeft, std::abs (l));

        if (right != nullptr)
        {
            const auto r = right[k];
            maxRight = std::max (maxRight, std::abs (r));
            ring[position & mask].store ((l + r) * 0.5f, std::memory_order_relaxed);
        }
        else
        {
            ring[position & mask].store (l, std::memory_order_relaxed);
        }

        ++position;
    }

    if (right == nullptr)
        maxRight = maxLeft;

    writePosition.store (position, std::memory_order_release);
    raise (peakLeft, maxLeft);
    raise (peakRight, maxRight);
}

} // namespace caldris
