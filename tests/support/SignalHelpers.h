/*
 * Stateless tools for test signals: a sampled sine, one frequency's amplitude in a span of
 * samples, seeded white noise, gain to decibels and the largest jump between neighbouring samples,
 * so a test can make a signal, process it and measure the result.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>
#include <vector>

namespace caldris::test
{

inline constexpr double twoPi = 6.283185307179586476925;

inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, double amplitude = 0.5,
                                double phase = 0.0)
{
    // Each sample's phase comes from its index rather than a running sum, so long signals build up
    // no rounding drift.
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / sampleRate + phase));
    return out;
}

// Amplitude of one frequency component by correlation over the given range.
inline double amplitudeAt (const float* x, int begin, int end, double frequency, double sampleRate)
{
    double s = 0.0, c = 0.0;
    for (int i = begin; i < end; ++i)
    {
        const auto w = twoPi * frequency * i / sampleRate;
        s += x[i] * std::sin (w);
        c += x[i] * std::cos (w);
    }
    // Over whole periods a sine of amplitude A gives a vector of length A·N/2, so this returns A:
    // 0.5 at 1 kHz over 480 samples at 48 kHz reads 0.5.
    return 2.0 * std::sqrt (s * s + c * c) / (end - begin);
}

// Uniform white noise, the same for the same seed.
inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude = 0.25f, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, uniform (random));
    return buffer;
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

inline float largestStep (const float* x, int begin, int end)
{
    float step = 0.0f;
    for (int i = begin + 1; i < end; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

} // namespace caldris::test
