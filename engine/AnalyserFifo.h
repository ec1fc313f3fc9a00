#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace caldris
{

// Output mid signal and peaks for the screen. Written by the audio thread after every block,
// read by the panel's timer without locks: the ring and the write position are atomics (the
// position is released after the ring is written), the peaks are raised by compare-and-exchange
// and taken by the panel with an exchange against 0. The ring keeps two samples in each 64-bit
// word (the earlier in the low half), so a block is written with half the stores, four samples
// at a time.
class AnalyserFifo
{
public:
    static constexpr int size = 16384;
    static constexpr std::uint32_t mask = size - 1;

    AnalyserFifo() noexcept { clear(); }

    void clear() noexcept;
    void push (const float* left, const float* right, int numSamples) noexcept;

    float sampleAt (std::uint32_t position) const noexcept
    {
        const auto bits = (std::uint32_t) (ring[(position & mask) >> 1].load (std::memory_order_relaxed) >> (32 * (position & 1)));
        float sample;
        std::memcpy (&sample, &bits, sizeof (sample));
        return sample;
    }
    std::uint32_t getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }

    float takePeakLeft() noexcept { return peakLeft.exchange (0.0f); }
    float takePeakRight() noexcept { return peakRight.exchange (0.0f); }
    float peekPeakLeft() const noexcept { return peakLeft.load(); }
    float peekPeakRight() const noexcept { return peakRight.load(); }

private:
    static constexpr std::uint32_t wordMask = size / 2 - 1;

    static void raise (std::atomic<float>& peak, float value) noexcept;
    void writeOne (std::uint32_t position, float sample) noexcept;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    std::array<std::atomic<std::uint64_t>, size / 2> ring;
    std::atomic<std::uint32_t> writePosition { 0 };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
};

} // namespace caldris
