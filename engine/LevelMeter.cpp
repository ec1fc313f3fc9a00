/*
 * Turns a linear peak into dB, floored at -100, and steps the falling level and the held peak mark
 * by the elapsed time.
 */
#include "engine/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace caldris
{

float LevelMeter::update (float peak, double dt) noexcept
{
    const auto v = peak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
    const auto fall = (float) (20.0 * dt);

    // Snaps to v whenever a fall would overshoot it or v is higher.
    if (level >= v && level - fall > v)
        level -= fall;
    else
        level = v;

    holdTime += dt;

    if (v >= peakHold)
    {
        peakHold = v;
        holdTime = 0.0;
    }
    else if (holdTime > 1.5)
    {
        peakHold = std::max (peakHold - fall, level);
    }

    return v;
}

} // namespace caldris
