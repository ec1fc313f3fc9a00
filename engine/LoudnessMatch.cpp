#include "engine/LoudnessMatch.h"

#include "engine/DoublePair.h"
#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace caldris
{

std::array<BiquadCoefficients, 2> kWeightingStages (double fs)
{
    const auto a = std::pow (10.0, 0.1);
    const auto sa = std::sqrt (a);
    const auto w0 = 2.0 * pi * 1681.97;
    const auto q = 0.7072;

    AnalogSection shelf;
    shelf.kind = AnalogSection::matched;
    shelf.b0 = a * w0 * w0; shelf.b1 = a * sa * w0 / q; shelf.b2 = a * a;
    shelf.a0 = a * w0 * w0; shelf.a1 = sa * w0 / q; shelf.a2 = 1.0;
    shelf.matchFrequency = 1681.97;

    return { matchedTransform (shelf, fs), bilinearHighpass2 (38.135, 0.5003, fs) };
}

double LoudnessMatch::Filter::run (const std::array<BiquadCoefficients, 2>& k, double x) noexcept
{
    const auto& c1 = k[0];
    const auto y1 = c1.b0 * x + state[0];
    state[0] = c1.b1 * x - c1.a1 * y1 + state[1];
    state[1] = c1.b2 * x - c1.a2 * y1;

    const auto& c2 = k[1];
    const auto y2 = c2.b0 * y1 + state[2];
    state[2] = c2.b1 * y1 - c2.a1 * y2 + state[3];
    state[3] = c2.b2 * y1 - c2.a2 * y2;
    return y2;
}

// Both channels of one signal run side by side, so the two filter chains share instructions.
void LoudnessMatch::measurePair (const float* const* dry, const float* const* wet, int numSamples) noexcept
{
    struct Chain
    {
        DoublePair s[4];
    };

    auto load = [] (const Filter& a, const Filter& b)
    {
        Chain c;
        for (int k = 0; k < 4; ++k)
            c.s[k] = { a.state[k], b.state[k] };
        return c;
    };

    auto store = [] (const Chain& c, Filter& a, Filter& b)
    {
        for (int k = 0; k < 4; ++k)
        {
            a.state[k] = c.s[k].lane0();
            b.state[k] = c.s[k].lane1();
        }
    };

    const auto& k1 = stages[0];
    const auto& k2 = stages[1];
    const auto b10 = DoublePair::broadcast (k1.b0), b11 = DoublePair::broadcast (k1.b1), b12 = DoublePair::broadcast (k1.b2);
    const auto a11 = DoublePair::broadcast (k1.a1), a12 = DoublePair::broadcast (k1.a2);
    const auto b20 = DoublePair::broadcast (k2.b0), b21 = DoublePair::broadcast (k2.b1), b22 = DoublePair::broadcast (k2.b2);
    const auto a21 = DoublePair::broadcast (k2.a1), a22 = DoublePair::broadcast (k2.a2);

    auto run = [&] (Chain& c, DoublePair x)
    {
        const auto y1 = b10 * x + c.s[0];
        c.s[0] = b11 * x - a11 * y1 + c.s[1];
        c.s[1] = b12 * x - a12 * y1;
        const auto y2 = b20 * y1 + c.s[2];
        c.s[2] = b21 * y1 - a21 * y2 + c.s[3];
        c.s[3] = b22 * y1 - a22 * y2;
        return y2;
    };

    auto dryChain = load (filters[0], filters[1]);
    auto wetChain = load (filters[2], filters[3]);
    DoublePair d, w;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto yd = run (dryChain, DoublePair::loadFloats (dry[0], dry[1], i));
        const auto yw = run (wetChain, DoublePair::loadFloats (wet[0], wet[1], i));
        d = d + yd * yd;
        w = w + yw * yw;
    }

    store (dryChain, filters[0], filters[1]);
    store (wetChain, filters[2], filters[3]);
    sumDry += d.lane0() + d.lane1();
    sumWet += w.lane0() + w.lane1();
}

void LoudnessMatch::prepare (double fs) noexcept
{
    sampleRate = fs;
    constantsLength = -1;
    stages = kWeightingStages (fs);
    reset();
}

double LoudnessMatch::clearMeasurement() noexcept
{
    for (auto& f : filters)
        std::fill (std::begin (f.state), std::end (f.state), 0.0);

    averageDry = averageWet = sumDry = sumWet = 0.0;
    target = 1.0;
    return 1.0;
}

void LoudnessMatch::reset() noexcept
{
    clearMeasurement();
    gain = 1.0;
}

double LoudnessMatch::process (const float* const* dry, const float* const* wet, int numChannels, int numSamples,
                               bool isOn) noexcept
{
    if (! isOn)
        return gain = clearMeasurement();

    const auto channels = std::min (numChannels, 2);

    if (channels == 2)
        measurePair (dry, wet, numSamples);
    else if (channels == 1)
    {
        auto& dryFilter = filters[0];
        auto& wetFilter = filters[2];
        double d = 0.0, w = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto yd = dryFilter.run (stages, dry[0][i]);
            const auto yw = wetFilter.run (stages, wet[0][i]);
            d += yd * yd;
            w += yw * yw;
        }

        sumDry += d;
        sumWet += w;
    }

    // Host blocks keep their length, so the two per-length constants are worked out once.
    if (numSamples != constantsLength)
    {
        constantsLength = numSamples;
        averaging = std::exp (-numSamples / (3.0 * sampleRate));
        slewStep = std::pow (10.0, 0.3 * numSamples / sampleRate);
    }

    const auto n = (double) std::max (1, channels * numSamples);
    const auto a = averaging;
    averageDry += (sumDry / n - averageDry) * (1.0 - a);
    averageWet += (sumWet / n - averageWet) * (1.0 - a);
    sumDry = sumWet = 0.0;

    // Silence on either side says nothing about loudness: keep the last target.
    if (averageDry > 1e-7 && averageWet > 1e-7)
        target = std::clamp (std::sqrt (averageDry / averageWet), minGain, maxGain);

    gain = std::clamp (target, gain / slewStep, gain * slewStep);
    return gain;
}

} // namespace caldris
