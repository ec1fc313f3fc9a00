#pragma once

#include "engine/MatchedDesign.h"

namespace caldris
{

// One biquad per lane of a cascade; the lanes are the two channels, or mid and side.
struct CascadeStage
{
    BiquadCoefficients c[2];
    double* state[2]; // s1, s2 of each lane, read before and written back after the run
};

inline constexpr int maxCascadeStages = 11;

// Runs up to maxCascadeStages transposed direct form II biquads over two float lanes in place, in
// double precision. From stage midSideFrom on (if below numStages) the lanes are turned into mid
// and side, (l + r) / 2 and (l - r) / 2 in float, and back into left and right, m + s and m - s,
// after the last stage. Audio thread: no allocation, no locks.
void runCascade (const CascadeStage* stages, int numStages, float* lane0, float* lane1, int numSamples,
                 int midSideFrom = maxCascadeStages) noexcept;

} // namespace caldris
