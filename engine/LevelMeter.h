#pragma once

namespace caldris
{

// Meter ballistics for one channel: rises at once, falls at 20 dB/s, holds its peak mark 1.5 s.
// Message thread only.
class LevelMeter
{
public:
    // Takes the peak since the last call and the seconds elapsed; returns the new reading in dB.
    float update (float peak, double dt) noexcept;

    float level = -100.0f;
    float peakHold = -100.0f;
    double holdTime = 0.0;
};

} // namespace caldris
