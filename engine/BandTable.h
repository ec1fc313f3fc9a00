#pragma once

#include <array>

namespace caldris
{

// One row per EQ band: the host range of its frequency knob, its four console detents and the
// frequencies at which the modelled circuit acts at those detents (between them the calibration
// interpolates on a log scale).
struct BandInfo
{
    const char* word;
    const char* idPrefix;
    float minHz;
    float maxHz;
    float defaultHz;
    std::array<float, 4> consolePositionsHz;
    std::array<float, 4> calibratedHz;
};

inline constexpr int numBands = 4;

inline constexpr std::array<BandInfo, numBands> bandTable {{
    { "LF",  "lf",  30.0f,   220.0f,   80.0f,    { 50.0f, 80.0f, 100.0f, 150.0f },
                                                 { 42.0f, 95.0f, 100.0f, 150.0f } },
    { "LMF", "lmf", 200.0f,  2500.0f,  500.0f,   { 250.0f, 500.0f, 1000.0f, 2000.0f },
                                                 { 267.0f, 460.0f, 980.0f, 1750.0f } },
    { "HMF", "hmf", 2000.0f, 12000.0f, 3000.0f,  { 3000.0f, 5000.0f, 7000.0f, 9000.0f },
                                                 { 3000.0f, 5000.0f, 7000.0f, 9000.0f } },
    { "HF",  "hf",  6000.0f, 18000.0f, 10000.0f, { 8000.0f, 10000.0f, 12000.0f, 15000.0f },
                                                 { 2100.0f, 3300.0f, 6200.0f, 9900.0f } },
}};

} // namespace caldris
