#pragma once

#include "engine/MatchedDesign.h"

#include <array>

namespace caldris
{

// The two K-weighting stages (high shelf, then high-pass) designed for a sample rate.
std::array<BiquadCoefficients, 2> kWeightingStages (double sampleRate);

// Auto-gain: keeps the processed output about as loud as the dry reference, measured with
// K-weighting. Audio thread only; the renderer publishes the gain.
//
// It measures in windows of windowLength samples on a grid that runs on from one call to the next
// (counted from reset), and the gain a window finds is ramped in across the window after it: a
// window a host block cuts short cannot wait for the rest of it, and so how the host cuts its
// blocks changes nothing.
//
// Switched off, the gain it was applying ramps back to unity over releaseSeconds from the sample
// it went off at, so that the level comes back without a step. reset leaves a running release to
// end: switched on again meanwhile, the new gain starts at 1 under what is left of it.
class LoudnessMatch
{
public:
    static constexpr double maxGain = 3.9810717055349722;   // +12 dB
    static constexpr double minGain = 0.25118864315095796;  // -12 dB
    static constexpr int windowLength = 32;
    static constexpr double releaseSeconds = 0.02;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Measures the dry reference and the wet signal, then scales the wet signal in place by the
    // matched gain. Off clears everything and brings the wet signal's gain back to unity.
    void process (const float* const* dry, float* const* wet, int numChannels, int numSamples, bool isOn) noexcept;

    // The gain the wet signal has reached, or is on its way to, at the end of the current window
    // (1 while off, also while the release runs).
    double getGain() const noexcept { return gain; }
    double getTarget() const noexcept { return target; }

private:
    struct Filter
    {
        double state[4] {};
        double run (const std::array<BiquadCoefficients, 2>& stages, double x) noexcept;
    };

    void clearMeasurement() noexcept;
    void measure (const float* const* dry, const float* const* wet, int numChannels, int offset, int numSamples) noexcept;
    void measurePair (const float* const* dry, const float* const* wet, int offset, int numSamples) noexcept;
    void applyGain (float* const* wet, int numChannels, int offset, int numSamples) const noexcept;
    void endWindow (int numChannels) noexcept;
    double appliedGain() const noexcept;
    double releaseGain() const noexcept;
    void release (float* const* wet, int numChannels, int offset, int numSamples) noexcept;

    double sampleRate = 48000.0;
    double averageDry = 0.0, averageWet = 0.0;
    double energy[4] {}; // the window's squared K-weighted samples so far: dry 0, dry 1, wet 0, wet 1
    double gain = 1.0;
    double rampStart = 1.0; // the gain at the start of the current window
    double target = 1.0;
    int windowPosition = 0;
    std::array<BiquadCoefficients, 2> stages {};
    Filter filters[4]; // dry 0, dry 1, wet 0, wet 1
    double averaging = 1.0, slewStep = 1.0;
    double releaseFrom = 1.0; // the gain applied when it went off
    int releaseLength = 1, releasePosition = 1; // releasePosition == releaseLength: at unity
};

} // namespace caldris
