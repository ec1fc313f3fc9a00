#pragma once

#include "engine/MatchedDesign.h"

#include <array>

namespace caldris
{

// The two K-weighting stages (high shelf, then high-pass) designed for a sample rate.
std::array<BiquadCoefficients, 2> kWeightingStages (double sampleRate);

// Auto-gain: keeps the processed output about as loud as the dry reference, measured with
// K-weighting. Audio thread only; the renderer publishes the gain it returns.
class LoudnessMatch
{
public:
    static constexpr double maxGain = 3.9810717055349722;   // +12 dB
    static constexpr double minGain = 0.25118864315095796;  // -12 dB

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Measures one sub-block of the dry reference and the wet signal and returns the new gain,
    // which becomes the matcher's gain. Off clears everything and returns 1.
    double process (const float* const* dry, const float* const* wet, int numChannels, int numSamples,
                    bool isOn) noexcept;

    double getGain() const noexcept { return gain; }
    double getTarget() const noexcept { return target; }

private:
    struct Filter
    {
        double state[4] {};
        double run (const std::array<BiquadCoefficients, 2>& stages, double x) noexcept;
    };

    double clearMeasurement() noexcept;
    void measurePair (const float* const* dry, const float* const* wet, int numSamples) noexcept;

    double sampleRate = 48000.0;
    double averageDry = 0.0, averageWet = 0.0;
    double sumDry = 0.0, sumWet = 0.0;
    double gain = 1.0;
    double target = 1.0;
    std::array<BiquadCoefficients, 2> stages {};
    Filter filters[4]; // dry 0, dry 1, wet 0, wet 1
    int constantsLength = -1;
    double averaging = 1.0, slewStep = 1.0;
};

} // namespace caldris
