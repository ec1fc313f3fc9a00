#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace caldris
{

// Output mid signal and peaks for the screen. Written by the audio thread after every block,
// read by the panel's timer without locks: the ring and the write position are atomics (the
// position is released after the ring is written), the peaks are raised by compare-and-exchange
// and taken by the panel with an exchange against 0.
class AnalyserFifo
{
public:
    static constexpr int size = 16384;
    static constexpr std::uint32_t mask = size - 1;

    AnalyserFifo() noexcept { clear(); }

    void clear() noexcept;
    void push (const float* left, const float* right, int numSamples) noexcept;

    float sampleAt (std::uint32_t position) const noexcept { return ring[position & mask].load (std::memory_order_relaxed); }
    std::uint32_t getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }

    float takePeakLeft() noexcept { return peakLeft.exchange (0.0f); }
    float takePeakRight() noexcept { return peakRight.exchange (0.0f); }
    float peekPeakLeft() const noexcept { return peakLeft.load(); }
    float peekPeakRight() const noexcept { return peakRight.load(); }

private:
    static void raise (std::atomic<float>& peak, float value) noexcept;

    std::array<std::atomic<float>, size> ring;
    std::atomic<std::uint32_t> writePosition { 0 };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
};

} // namespace caldris
