#pragma once

#include <atomic>
#include <cstdint>

namespace quarvel
{

// The record through which the state model and the audio path agree on a click-free switch:
// the message thread requests a fade (a new generation), the audio thread fades out and
// acknowledges, the message thread applies the change and marks it applied, the audio thread
// holds silence and fades back in. Generations are unsigned and compared by their difference,
// so wrap-around is harmless. Only the atomics cross threads; the rest is the audio thread's.
class SwitchFade
{
public:
    using Generation = std::uint32_t;

    // Message thread.
    Generation request() noexcept;
    void markApplied (Generation generation) noexcept;
    bool isAcknowledged (Generation generation) const noexcept;

    // Signed distance a - b of two generations.
    static std::int32_t distance (Generation a, Generation b) noexcept
    {
        return static_cast<std::int32_t> (static_cast<Generation> (a - b));
    }

    // Audio thread, at the start of a block.
    void latch() noexcept;
    void settleBypassed() noexcept;

    // Audio thread, after the block has been rendered.
    void process (float* const* channels, int numChannels, int numSamples, double sampleRate, double holdMs) noexcept;

    // Readable from any thread (tests, diagnostics).
    Generation requestedGeneration() const noexcept { return requested.load(); }
    Generation appliedGeneration() const noexcept { return applied.load(); }
    Generation acknowledgedGeneration() const noexcept { return acknowledged.load(); }
    Generation abandonedGeneration() const noexcept { return abandoned.load(); }

    // Audio thread only.
    float currentGain() const noexcept { return gain; }

private:
    void acknowledgeSilence (Generation r, int numSamples, double sr) noexcept;

    std::atomic<Generation> requested { 0 };
    std::atomic<Generation> applied { 0 };
    std::atomic<Generation> acknowledged { 0 };
    float gain = 1.0f;
    std::atomic<Generation> abandoned { 0 };
    std::int64_t silentSamples = 0;
    std::int32_t holdSamples = 0;
    Generation latchedRequested = 0;
    Generation latchedApplied = 0;
    bool latched = false;
};

} // namespace quarvel
