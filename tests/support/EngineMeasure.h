#pragma once

#include "engine/EqEngine.h"
#include "tests/support/SignalHelpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace caldris::test
{

// Runs a stereo signal through a prepared engine in host-sized blocks.
inline void runEngine (EqEngine& engine, std::vector<float>& left, std::vector<float>& right, int blockSize = 512)
{
    const auto total = (int) left.size();

    for (int offset = 0; offset < total; offset += blockSize)
    {
        float* channels[] { left.data() + offset, right.data() + offset };
        engine.process (channels, 2, std::min (blockSize, total - offset));
    }
}

// An engine's response at fs to an impulse on both channels (left), seconds long, with the
// snapshot taken at once after prepare.
inline std::vector<float> engineImpulseResponse (const EqSnapshot& snapshot, double fs, double seconds)
{
    EqEngine engine;
    engine.prepare (fs);
    engine.setTarget (snapshot);

    std::vector<float> left ((size_t) (seconds * fs)), right (left.size());
    left[0] = right[0] = 1.0f;
    runEngine (engine, left, right);
    return left;
}

// Gain in dB that an engine at fs applies to a sine, measured once the filters have settled for
// settleSeconds, over a whole number of periods (so that the correlation does not leak) spanning
// about measureSeconds.
inline double measuredEngineGainDb (const EqSnapshot& snapshot, double frequency, double fs,
                                    double settleSeconds, double measureSeconds)
{
    EqEngine engine;
    engine.prepare (fs);
    engine.setTarget (snapshot);

    const auto settle = (int) (settleSeconds * fs);
    const auto length = (int) std::lround (std::max (1.0, std::floor (measureSeconds * frequency)) / frequency * fs);
    auto left = sine (frequency, fs, settle + length, 0.25);
    auto right = left;
    runEngine (engine, left, right);
    return toDb (amplitudeAt (left.data(), settle, settle + length, frequency, fs) / 0.25);
}

} // namespace caldris::test
