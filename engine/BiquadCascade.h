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
// double precision. Audio thread: no allocation, no locks.
void runCascade (const CascadeStage* stages, int numStages, float* lane0, float* lane1, int numSamples) noexcept;

} // namespace caldris
