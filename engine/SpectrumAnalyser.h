#pragma once

#include "engine/AnalyserFifo.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

namespace caldris
{

// 256-point log-frequency spectrum of the analyser ring for the screen. Message thread only:
// owned by the panel, updated from its timer, never touched by the audio thread.
class SpectrumAnalyser
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numPoints = 256;

    SpectrumAnalyser();

    // Returns true when new audio arrived since the last call.
    bool update (const AnalyserFifo& fifo, double sampleRate, double dt);

    static double pointFrequency (int index) noexcept;

    std::array<float, numPoints> display;
    std::array<float, numPoints> peak;
    int mode = 0; // 1 selects the slow ballistics

private:
    juce::dsp::FFT fft { fftOrder };
    std::array<float, fftSize> window;
    std::array<float, 2 * fftSize> work;
    std::uint32_t lastPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyser)
};

} // namespace caldris
