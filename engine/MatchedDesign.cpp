#include "engine/MatchedDesign.h"

#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace caldris
{

namespace
{
    constexpr double maxPoleAngle = 0.95 * pi;
}

BiquadCoefficients matchedTransform (const AnalogSection& s, double fs)
{
    const auto wp = std::sqrt (s.a0 / s.a2);
    const auto zeta = s.a1 / (2.0 * std::sqrt (s.a0 * s.a2));
    const auto h = std::min (wp / fs, maxPoleAngle);

    const auto decay = std::exp (-zeta * h);
    const auto A1 = zeta < 1.0 ? -2.0 * decay * std::cos (h * std::sqrt (1.0 - zeta * zeta))
                               : -2.0 * decay * std::cosh (h * std::sqrt (zeta * zeta - 1.0));
    const auto A2 = std::exp (-2.0 * zeta * h);

    const auto fm = std::min (0.45 * fs, s.matchFrequency);
    const auto wm = 2.0 * pi * fm / fs;
    const auto p1 = std::pow (std::sin (wm / 2.0), 2.0);
    const auto p0 = 1.0 - p1;
    const auto p2 = 4.0 * p0 * p1;
    const auto P0 = std::pow (1.0 + A1 + A2, 2.0);
    const auto P1 = std::pow (1.0 - A1 + A2, 2.0);

    const auto H0 = std::pow (s.b0 / s.a0, 2.0);
    const auto HN = analogMagnitudeSquared (s, pi * fs);
    const auto HM = analogMagnitudeSquared (s, 2.0 * pi * fm);

    const auto B0 = H0 * P0;
    const auto B1 = HN * P1;
    const auto r0 = std::sqrt (B0);
    const auto r1 = std::sqrt (B1);
    const auto W = (r0 + r1) / 2.0;
    const auto X = std::max (0.0, (HM * (p1 * P1 + p0 * P0 - 4.0 * A2 * p2) - B0 * p0 - B1 * p1) / p2 + W * W);

    BiquadCoefficients c;
    c.b0 = (std::sqrt (X) + W) / 2.0;
    c.b1 = (r0 - r1) / 2.0;
    c.b2 = W - c.b0;
    c.a1 = A1;
    c.a2 = A2;
    return c;
}

BiquadCoefficients bilinearHighpass2 (double f, double q, double fs)
{
    const auto k = std::tan (pi * f / fs);
    const auto n = 1.0 / (1.0 + k / q + k * k);
    return { n, -2.0 * n, n, 2.0 * (k * k - 1.0) * n, (1.0 - k / q + k * k) * n };
}

BiquadCoefficients makeDigitalSection (const AnalogSection& s, double fs)
{
    if (s.kind == AnalogSection::bilinearHighpass)
        return bilinearHighpass2 (s.highpassFrequency, s.highpassQ, fs);

    if (s.kind != AnalogSection::matched)
        return {};

    if (! s.invert)
        return matchedTransform (s, fs);

    auto swapped = s;
    swapped.b0 = s.a0; swapped.b1 = s.a1; swapped.b2 = s.a2;
    swapped.a0 = s.b0; swapped.a1 = s.b1; swapped.a2 = s.b2;
    const auto c = matchedTransform (swapped, fs);
    return { 1.0 / c.b0, c.a1 / c.b0, c.a2 / c.b0, c.b1 / c.b0, c.b2 / c.b0 };
}

double digitalMagnitudeDb (const BiquadCoefficients& c, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto z2 = z1 * z1;
    const auto num = c.b0 + c.b1 * z1 + c.b2 * z2;
    const auto den = 1.0 + c.a1 * z1 + c.a2 * z2;
    return 20.0 * std::log10 (std::abs (num / den));
}

} // namespace caldris
