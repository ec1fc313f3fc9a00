/*
 * Builds 256 log-spaced display levels from the analyser ring. When the fifo's write position has
 * moved, it applies a Hann window to the latest fftSize samples and takes a real FFT. It then
 * turns each point's band of bins into a tilted dB target. When no new audio has arrived, the
 * target sinks instead. display and peak carry state between calls, and peak never falls here.
 */
#include "engine/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace caldris
{

SpectrumAnalyser::SpectrumAnalyser()
{
    // -100 dB is the floor that every level below is clamped to.
    display.fill (-100.0f);
    peak.fill (-100.0f);
    work.fill (0.0f);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, false);
}

double SpectrumAnalyser::pointFrequency (int index) noexcept
{
    // Point 0 is 20 Hz and point 255 is 20 kHz, evenly spaced on a log scale. For example, index
    // 128 gives 20 * 1000^(128/255), about 640 Hz.
    return 20.0 * std::pow (1000.0, index / 255.0);
}

bool SpectrumAnalyser::update (const AnalyserFifo& fifo, double sampleRate, double dt)
{
    if (sampleRate <= 0.0)
        return false;

    const auto position = fifo.getWritePosition();
    const bool isFresh = position != lastPosition;
    lastPosition = position;

    if (isFresh)
    {
        work.fill (0.0f);
        for (int k = 0; k < fftSize; ++k)
            work[(size_t) k] = fifo.sampleAt (position - (std::uint32_t) fftSize + (std::uint32_t) k) * window[(size_t) k];

        // With the non-negative-frequencies flag, JUCE leaves interleaved re/im pairs for bins
        // 0..N/2, which is why work holds 2 * fftSize floats.
        fft.performRealOnlyForwardTransform (work.data(), true);

        // Bin k's complex value sits at 2k, 2k + 1, so the magnitudes can overwrite in place.
        for (size_t k = 0; k <= (size_t) fftSize / 2; ++k)
            work[k] = std::sqrt (work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
        // Clears the leftover interleaved data above N/2, so only magnitudes remain.
        std::fill (work.begin() + fftSize / 2 + 1, work.end(), 0.0f);
    }

    // For example, 48 kHz / 4096 gives about 11.7 Hz per bin.
    const auto binWidth = sampleRate / fftSize;
    const auto rise = mode == 1 ? 0.25f : 0.7f;
    // fall is scaled by dt, so the display decays at a fixed rate per second: 36 dB/s normally, 12
    // dB/s in mode 1.
    const auto fall = (float) (dt * (mode == 1 ? 12.0 : 36.0));
    constexpr int lastBin = fftSize / 2 - 1;

    for (int i = 0; i < numPoints; ++i)
    {
        float target;

        if (isFresh)
        {
            // Each point's band spans half a point either side of its frequency. lo starts at bin
            // 1, skipping DC, and hi is clamped to at least lo so the band is never empty. At 48
            // kHz, point 0 covers 19.7..20.3 Hz, which is bins 1..2.
            const auto lo = std::clamp ((int) std::floor (20.0 * std::pow (1000.0, (i - 0.5) / 255.0) / binWidth), 1, lastBin);
            const auto hi = std::clamp ((int) std::ceil (20.0 * std::pow (1000.0, (i + 0.5) / 255.0) / binWidth), lo, lastBin);
            // Takes the band's maximum, so a narrow tone inside a wide high-frequency band keeps
            // its level.
            const auto magnitude = *std::max_element (work.begin() + lo, work.begin() + hi + 1) / 1024.0f;
            const auto level = magnitude > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (magnitude)) : -100.0f;
            // Adds a tilt of +4.5 dB per octave about 1 kHz: +4.5 at 2 kHz, -4.5 at 500 Hz, and
            // +29.9 at 20 kHz.
            target = level + (float) (4.5 * std::log2 (pointFrequency (i) / 1000.0));
        }
        else
        {
            // With no fresh audio, the target sits 60 dB/s below the current level, so the display
            // keeps decaying.
            target = display[(size_t) i] - (float) (60.0 * dt);
        }

        auto& d = display[(size_t) i];
        // Rises close a fixed fraction of the gap on each call (0.7, or 0.25 in mode 1). Falls
        // move at most fall per call and never pass the target.
        if (target > d)
            d += (target - d) * rise;
        else
            d = std::max (d - fall, target);

        d = std::max (d, -100.0f);
        // peak only ever rises; nothing in this class lowers it.
        peak[(size_t) i] = std::max (peak[(size_t) i], d);
    }

    return isFresh;
}

} // namespace caldris
