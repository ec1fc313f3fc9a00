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

    // A first-order factor matches at its corner, or here when its corner lies higher: the rate can
    // follow a corner no further up.
    constexpr double firstOrderMatchLimit = 0.35;

    // What a low-pass may rise above its pass band: about what the matched design gives below the
    // top of the rate, where it follows the analog one.
    constexpr double lowpassAllowanceDb = 0.02;

    // The squared magnitude of a digital second-order polynomial c0 + c1 z^-1 + c2 z^-2 on the unit
    // circle, with p = sin^2 (w / 2): q0 (1 - p) + q1 p + q2 4 p (1 - p), where q0 = (c0 + c1 + c2)^2,
    // q1 = (c0 - c1 + c2)^2 and q2 = -4 c0 c2. Back to the polynomial: of the factors with this
    // magnitude, the one whose roots lie inside or on the circle, each the mirror image 1 / conj(z)
    // of a root the others have outside (the gain rescaled by |z|), so that a cut designed as its
    // inverse is stable. q2 is raised as far as needed for a polynomial to exist, which puts its
    // roots on the circle (isExact false).
    BiquadCoefficients polynomialFromSquaredMagnitude (double q0, double q1, double q2, bool& isExact)
    {
        const auto r0 = std::sqrt (q0);
        const auto r1 = std::sqrt (q1);
        const auto w = (r0 + r1) / 2.0;
        isExact = q2 + w * w >= 0.0;
        const auto x = std::max (0.0, q2 + w * w);

        BiquadCoefficients c;
        c.b0 = (std::sqrt (x) + w) / 2.0;
        c.b1 = (r0 - r1) / 2.0;
        c.b2 = w - c.b0;
        return c;
    }

    // Roots of c2 s^2 + c1 s + c0 as rates of decay (the roots are -r1 and -r2), when both are real.
    bool realRoots (double c0, double c1, double c2, double& r1, double& r2)
    {
        if (! (c2 > 0.0 && c1 >= 0.0 && c0 >= 0.0))
            return false;

        // A double root (a Q of exactly 0.5) comes out slightly complex in rounding.
        const auto disc = c1 * c1 - 4.0 * c0 * c2;
        if (disc < -1e-9 * c1 * c1)
            return false;

        const auto root = std::sqrt (std::max (0.0, disc));
        r2 = (c1 + root) / (2.0 * c2);
        r1 = r2 > 0.0 ? c0 / (c2 * r2) : 0.0;
        return true;
    }

    // (s + zero) / (s + pole), zero and pole in rad/s, as a digital first-order section matched in
    // magnitude at DC, at Nyquist and at its corner: three points fix a first-order magnitude
    // exactly, so its cut is the exact inverse of its boost. Returns n0 + n1 z^-1 over 1 + d1 z^-1.
    void firstOrderMatched (double zero, double pole, double fs, double& n0, double& n1, double& d1)
    {
        auto squared = [zero, pole] (double w) { return (w * w + zero * zero) / (w * w + pole * pole); };
        const auto nyquist = pi * fs;
        const auto h0 = squared (0.0);
        const auto hn = squared (nyquist);
        const auto fm = std::min (std::sqrt (zero * pole) / (2.0 * pi), firstOrderMatchLimit * fs);
        const auto hm = squared (2.0 * pi * fm);
        const auto p = std::pow (std::sin (pi * fm / fs), 2.0);

        // The denominator's Nyquist-to-DC ratio t^2 = ((1 - d1) / (1 + d1))^2 that passes through the
        // match point; a flat factor keeps the pole's own impulse-invariant place.
        const auto spread = (hm - h0) * (1.0 - p) / ((hn - hm) * p);
        const auto t = hn != hm && h0 != hm && spread > 0.0 && std::isfinite (spread) ? std::sqrt (spread)
                                                                                     : 1.0 / std::tanh (pole / (2.0 * fs));

        d1 = (1.0 - t) / (1.0 + t);
        const auto atDc = std::sqrt (h0) * (1.0 + d1);
        const auto atNyquist = std::sqrt (hn) * (1.0 - d1);
        n0 = (atDc + atNyquist) / 2.0;
        n1 = (atDc - atNyquist) / 2.0;
    }

    // A section whose zeros and poles are all real is two first-order sections. Matched one by one
    // they follow the analog shelf to the top of the rate, where a second-order match (one degree of
    // freedom between DC and Nyquist) sags by up to 2.5 dB below its corner once its poles near Nyquist.
    bool designAsFirstOrderPair (const AnalogSection& s, double fs, BiquadCoefficients& c)
    {
        double z1, z2, p1, p2;
        if (! realRoots (s.b0, s.b1, s.b2, z1, z2) || ! realRoots (s.a0, s.a1, s.a2, p1, p2))
            return false;

        double n0, n1, d1, m0, m1, e1;
        firstOrderMatched (z1, p1, fs, n0, n1, d1);
        firstOrderMatched (z2, p2, fs, m0, m1, e1);

        const auto k = s.b2 / s.a2;
        c = { k * n0 * m0, k * (n0 * m1 + n1 * m0), k * n1 * m1, d1 + e1, d1 * e1 };
        return true;
    }

    // A pair of zeros on the unit circle moved in to radius, the magnitude at DC kept.
    void pullZerosIn (BiquadCoefficients& c, double radius)
    {
        const auto disc = c.b1 * c.b1 - 4.0 * c.b0 * c.b2;
        const auto dc = c.b0 + c.b1 + c.b2;
        if (disc >= 0.0 || c.b0 <= 0.0 || dc <= 0.0)
            return;

        const auto k = radius / std::sqrt (c.b2 / c.b0);
        c.b1 *= k;
        c.b2 *= k * k;
        const auto g = dc / (c.b0 + c.b1 + c.b2);
        c.b0 *= g; c.b1 *= g; c.b2 *= g;
    }

    // Past the poles' limit (natural frequency above 0.95 of Nyquist) the matched design can't put
    // the poles where the analog ones are, and with them held at the limit it resonates where the
    // analog response only rises towards a peak above Nyquist. There the whole magnitude is fitted
    // instead: through DC, Nyquist and three points between, numerator and denominator together.
    // False when no stable second-order section passes through them.
    bool fitAboveTheLimit (const AnalogSection& s, double fs, BiquadCoefficients& c)
    {
        // With the denominator's squared magnitude 1 at DC, for p = sin^2 (w / 2) and q = 4 p (1 - p):
        // N(p) = H0 (1 - p) + HN P1 p + B2 q and D(p) = (1 - p) + P1 p + P2 q, and N = H D at each
        // point is linear in P1, B2 and P2.
        constexpr double points[] { 0.2, 0.35, 0.45 }; // times the rate
        const auto h0 = std::pow (s.b0 / s.a0, 2.0);
        const auto hn = analogMagnitudeSquared (s, pi * fs);
        double m[3][3], rhs[3];

        for (int i = 0; i < 3; ++i)
        {
            const auto p = std::pow (std::sin (pi * points[i]), 2.0);
            const auto q = 4.0 * p * (1.0 - p);
            const auto h = analogMagnitudeSquared (s, 2.0 * pi * points[i] * fs);
            m[i][0] = (hn - h) * p;
            m[i][1] = q;
            m[i][2] = -h * q;
            rhs[i] = (h - h0) * (1.0 - p);
        }

        auto det = [] (const double a[3][3])
        {
            return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                 + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        };

        const auto d = det (m);
        if (! (std::abs (d) > 0.0))
            return false;

        double x[3];
        for (int k = 0; k < 3; ++k)
        {
            double t[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    t[i][j] = j == k ? rhs[i] : m[i][j];
            x[k] = det (t) / d;
        }

        const auto p1 = x[0], b2 = x[1], p2 = x[2];
        if (! (p1 > 0.0) || ! std::isfinite (b2) || ! std::isfinite (p2))
            return false;

        bool isDenominatorExact = false, isNumeratorExact = false;
        const auto den = polynomialFromSquaredMagnitude (1.0, p1, p2, isDenominatorExact);
        const auto num = polynomialFromSquaredMagnitude (h0, hn * p1, b2, isNumeratorExact);

        // Poles well inside, and a numerator that exists (its zeros inside or on the circle).
        if (! isDenominatorExact || ! isNumeratorExact || ! (den.b0 > 0.0) || den.b2 / den.b0 > 0.98)
            return false;

        c = { num.b0 / den.b0, num.b1 / den.b0, num.b2 / den.b0, den.b1 / den.b0, den.b2 / den.b0 };
        return true;
    }

    bool isPastThePolesLimit (const AnalogSection& s, double fs)
    {
        return std::sqrt (s.a0 / s.a2) / fs > maxPoleAngle;
    }

    // An all-pole low-pass: matched with its rise capped (see matchedTransform), at every corner.
    bool isLowpass (const AnalogSection& s)
    {
        return s.b1 == 0.0 && s.b2 == 0.0;
    }

    BiquadCoefficients designBoost (const AnalogSection& s, double fs)
    {
        BiquadCoefficients c;

        if (designAsFirstOrderPair (s, fs, c))
            return c;

        if (! isLowpass (s) && isPastThePolesLimit (s, fs) && fitAboveTheLimit (s, fs, c))
            return c;

        return matchedTransform (s, fs);
    }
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
    const auto P2 = -4.0 * A2;

    const auto H0 = std::pow (s.b0 / s.a0, 2.0);
    const auto HN = analogMagnitudeSquared (s, pi * fs);
    const auto HM = analogMagnitudeSquared (s, 2.0 * pi * fm);

    const auto B0 = H0 * P0;
    const auto B1 = HN * P1;
    auto B2 = (HM * (p1 * P1 + p0 * P0 + P2 * p2) - B0 * p0 - B1 * p1) / p2;

    // An all-pole low-pass damped enough never to rise above DC in the analog (a Q up to 0.7071)
    // must not in the digital one either: matched at its corner near the top of the rate it would
    // bulge by up to 2 dB below it. With e the allowance and D the denominator's squared magnitude,
    // N - (1 + e) H0 D = K p (1 - p) - L p - e H0 P0 at p = sin^2 (w / 2), where
    // K = 4 (B2 - (1 + e) H0 P2): B2 is the largest whose K keeps the peak of that at zero.
    if (s.b1 == 0.0 && s.b2 == 0.0 && s.b0 > 0.0 && zeta >= std::sqrt (0.5) - 1e-9 && HN <= H0)
    {
        const auto e = std::pow (10.0, lowpassAllowanceDb / 10.0) - 1.0;
        const auto L = (H0 - HN) * P1 + e * H0 * (P1 - P0);
        const auto K = L + 2.0 * e * H0 * P0 + 2.0 * std::sqrt (std::max (0.0, e * H0 * P0 * (L + e * H0 * P0)));
        B2 = std::min (B2, (1.0 + e) * H0 * P2 + K / 4.0);
    }

    bool isExact = true;
    auto c = polynomialFromSquaredMagnitude (B0, B1, B2, isExact);

    // Where the poles can't reach the match (a section above the top of a low rate), the zeros
    // would sit on the unit circle: a notch in a boost, and a cut (its inverse) that never decays.
    // They take the radius the analog zeros map to instead, as the poles do.
    if (! isExact && s.b0 > 0.0 && s.b2 > 0.0)
    {
        const auto wz = std::sqrt (s.b0 / s.b2);
        const auto zetaZ = s.b1 / (2.0 * std::sqrt (s.b0 * s.b2));
        pullZerosIn (c, std::exp (-std::max (zetaZ, 0.05) * std::min (wz / fs, maxPoleAngle)));
    }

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
        return designBoost (s, fs);

    // The boost's zeros, all inside the unit circle, become the cut's poles.
    auto swapped = s;
    swapped.b0 = s.a0; swapped.b1 = s.a1; swapped.b2 = s.a2;
    swapped.a0 = s.b0; swapped.a1 = s.b1; swapped.a2 = s.b2;
    const auto c = designBoost (swapped, fs);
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
