#include "engine/MatchedDesign.h"

#include "engine/MathConstants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>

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

    // Squared magnitude of c0 + c1 z^-1 + c2 z^-2 on the unit circle at p = sin^2 (w / 2).
    double polynomialSquared (double c0, double c1, double c2, double p) noexcept
    {
        const auto atDc = c0 + c1 + c2, atNyquist = c0 - c1 + c2;
        return atDc * atDc * (1.0 - p) + atNyquist * atNyquist * p - 16.0 * c0 * c2 * p * (1.0 - p);
    }

    // The largest root radius of c0 z^2 + c1 z + c2.
    double largestRootRadius (double c0, double c1, double c2) noexcept
    {
        const auto disc = c1 * c1 - 4.0 * c0 * c2;
        if (disc < 0.0)
            return std::sqrt (c2 / c0);
        return (std::abs (c1) + std::sqrt (disc)) / (2.0 * std::abs (c0));
    }

    // Where a design is checked against the analog section: from a hundredth of the rate up to close
    // to Nyquist, as fractions of the rate with their p = sin^2 (w / 2). Worked out once at load, not
    // on the audio thread.
    struct CheckPoint { double f, p; };
    constexpr int numCheckPoints = 16;

    const auto checkPoints = []
    {
        constexpr double lowest = 0.01, highest = 0.45;
        std::array<CheckPoint, numCheckPoints> result {};
        for (int i = 0; i < numCheckPoints; ++i)
        {
            const auto f = lowest * std::pow (highest / lowest, i / (numCheckPoints - 1.0));
            result[(size_t) i] = { f, std::pow (std::sin (pi * f), 2.0) };
        }
        return result;
    }();

    // How far a digital section strays from the analog one, in dB, over the band where it is heard.
    double largestDeviationDb (const AnalogSection& s, double fs, const BiquadCoefficients& c) noexcept
    {
        auto lowestRatio = 1.0, highestRatio = 1.0;
        for (const auto& [f, p] : checkPoints)
        {
            const auto ratio = polynomialSquared (c.b0, c.b1, c.b2, p) / polynomialSquared (1.0, c.a1, c.a2, p)
                             / analogMagnitudeSquared (s, 2.0 * pi * f * fs);
            if (! (ratio > 0.0) || ! std::isfinite (ratio))
                return std::numeric_limits<double>::infinity();
            lowestRatio = std::min (lowestRatio, ratio);
            highestRatio = std::max (highestRatio, ratio);
        }

        return 10.0 * std::log10 (std::max (highestRatio, 1.0 / lowestRatio));
    }

    // Least squares over weighted rows a . x = t with c . x = value held exactly, for n unknowns (at
    // most 4): the unknown the constraint weighs most is eliminated through it.
    struct ConstrainedLeastSquares
    {
        static constexpr int maxUnknowns = 4;
        int n = 3;
        double c[maxUnknowns] {}, value = 0.0;
        double m[maxUnknowns][maxUnknowns] {}, r[maxUnknowns] {};
        int k = -1; // no constraint until constrain()

        void constrain (const double* row, double v) noexcept
        {
            k = 0;
            for (int j = 0; j < n; ++j)
            {
                c[j] = row[j];
                if (std::abs (row[j]) > std::abs (row[k]))
                    k = j;
            }
            value = v;
        }

        void add (const double* row, double target, double weight) noexcept
        {
            double reduced[maxUnknowns] {};
            for (int j = 0; j < n; ++j)
                reduced[j] = j == k ? 0.0 : (row[j] - (k < 0 ? 0.0 : row[k] * c[j] / c[k])) * weight;
            const auto t = (target - (k < 0 ? 0.0 : row[k] * value / c[k])) * weight;

            for (int i = 0; i < n; ++i)
            {
                r[i] += reduced[i] * t;
                for (int j = 0; j < n; ++j)
                    m[i][j] += reduced[i] * reduced[j];
            }
        }

        bool solve (double* x) const noexcept
        {
            if (k >= 0 && ! (std::abs (c[k]) > 0.0))
                return false;

            // The normal equations of the unknowns left free, by elimination with partial pivoting.
            int free[maxUnknowns] {}, numFree = 0;
            for (int j = 0; j < n; ++j)
                if (j != k)
                    free[numFree++] = j;

            double a[maxUnknowns][maxUnknowns] {}, b[maxUnknowns] {}, y[maxUnknowns] {};
            for (int i = 0; i < numFree; ++i)
            {
                b[i] = r[free[i]];
                for (int j = 0; j < numFree; ++j)
                    a[i][j] = m[free[i]][free[j]];
            }

            for (int col = 0; col < numFree; ++col)
            {
                auto pivot = col;
                for (int i = col + 1; i < numFree; ++i)
                    if (std::abs (a[i][col]) > std::abs (a[pivot][col]))
                        pivot = i;

                if (! (std::abs (a[pivot][col]) > 0.0))
                    return false;

                std::swap (a[col], a[pivot]);
                std::swap (b[col], b[pivot]);

                for (int i = col + 1; i < numFree; ++i)
                {
                    const auto f = a[i][col] / a[col][col];
                    for (int j = col; j < numFree; ++j)
                        a[i][j] -= f * a[col][j];
                    b[i] -= f * b[col];
                }
            }

            for (int i = numFree - 1; i >= 0; --i)
            {
                auto v = b[i];
                for (int j = i + 1; j < numFree; ++j)
                    v -= a[i][j] * y[j];
                y[i] = v / a[i][i];
            }

            auto rest = value;
            for (int i = 0; i < numFree; ++i)
            {
                x[free[i]] = y[i];
                rest -= c[free[i]] * y[i];
            }
            if (k >= 0)
                x[k] = rest / c[k];

            for (int j = 0; j < n; ++j)
                if (! std::isfinite (x[j]))
                    return false;
            return true;
        }
    };

    // The whole squared magnitude fitted to the analog one over the heard band, in relative terms,
    // where the matched design's poles and single free point can't follow a section whose corners
    // lie in the top octaves (a bell or a shelf with complex roots). Exact still at DC, and at
    // Nyquist and the match frequency unless told they are free (an analog response still rising
    // at Nyquist has a slope there the digital one can't have). With the denominator's squared
    // magnitude 1 at DC, for p = sin^2 (w / 2) and q = 4 p (1 - p): N(p) = H0 (1 - p) + N1 p + B2 q
    // and D(p) = (1 - p) + P1 p + P2 q, N1 = HN P1 when Nyquist is held. N - H D is linear in the
    // unknowns; weighted by the last pass's 1 / (H D) it tends to the relative error. False unless
    // both polynomials are well inside the circle.
    bool fitInMagnitude (const AnalogSection& s, double fs, const BiquadCoefficients& start, bool isNyquistFree,
                         bool isMatchFree, BiquadCoefficients& c) noexcept
    {
        constexpr int numPoints = 12, numPasses = 3;
        constexpr double highest = 0.42, lowestAtMost = 0.05; // times the rate
        const auto h0 = std::pow (s.b0 / s.a0, 2.0);
        const auto hn = analogMagnitudeSquared (s, pi * fs);
        const auto centre = std::sqrt (std::sqrt (s.a0 / s.a2) * std::sqrt (s.b0 / s.b2)) / (2.0 * pi * fs);
        const auto lowest = std::min (0.25 * centre, lowestAtMost);
        double ps[numPoints], hs[numPoints], ds[numPoints];

        // Unknowns P1, P2, B2 and, when free, N1.
        auto rowAt = [h0, hn, isNyquistFree] (double p, double h, double* row)
        {
            const auto q = 4.0 * p * (1.0 - p);
            row[0] = isNyquistFree ? -h * p : (hn - h) * p;
            row[1] = -h * q;
            row[2] = q;
            row[3] = p;
            return (h - h0) * (1.0 - p);
        };

        const auto fm = std::min (0.45 * fs, s.matchFrequency);
        const auto pm = std::pow (std::sin (pi * fm / fs), 2.0);
        double match[4];
        const auto matchValue = rowAt (pm, analogMagnitudeSquared (s, 2.0 * pi * fm), match);

        const auto startAtDc = polynomialSquared (1.0, start.a1, start.a2, 0.0);
        const auto step = std::pow (highest / lowest, 1.0 / (numPoints - 1.0));
        auto f = lowest;
        for (int i = 0; i < numPoints; ++i, f *= step)
        {
            ps[i] = std::pow (std::sin (pi * f), 2.0);
            hs[i] = analogMagnitudeSquared (s, 2.0 * pi * f * fs);
            ds[i] = polynomialSquared (1.0, start.a1, start.a2, ps[i]) / startAtDc;
        }

        double x[4] {};
        for (int pass = 0; pass < numPasses; ++pass)
        {
            ConstrainedLeastSquares fit;
            fit.n = isNyquistFree ? 4 : 3;
            if (! isMatchFree)
                fit.constrain (match, matchValue);

            for (int i = 0; i < numPoints; ++i)
            {
                double row[4];
                const auto target = rowAt (ps[i], hs[i], row);
                fit.add (row, target, 1.0 / (hs[i] * ds[i]));
            }

            if (! fit.solve (x))
                return false;

            for (int i = 0; i < numPoints; ++i)
            {
                ds[i] = (1.0 - ps[i]) + x[0] * ps[i] + x[1] * 4.0 * ps[i] * (1.0 - ps[i]);
                if (! (ds[i] > 0.0))
                    return false;
            }
        }

        const auto p1 = x[0], p2 = x[1], b2 = x[2];
        const auto n1 = isNyquistFree ? x[3] : hn * p1;
        if (! (p1 > 0.0) || ! (n1 > 0.0))
            return false;

        bool isDenominatorExact = false, isNumeratorExact = false;
        const auto den = polynomialFromSquaredMagnitude (1.0, p1, p2, isDenominatorExact);
        const auto num = polynomialFromSquaredMagnitude (h0, n1, b2, isNumeratorExact);

        // Zeros too: they are the poles of the cut designed as this one's inverse.
        constexpr double largestRadius = 0.98;
        if (! isDenominatorExact || ! isNumeratorExact || ! (den.b0 > 0.0) || ! (num.b0 > 0.0)
            || largestRootRadius (den.b0, den.b1, den.b2) > largestRadius
            || largestRootRadius (num.b0, num.b1, num.b2) > largestRadius)
            return false;

        c = { num.b0 / den.b0, num.b1 / den.b0, num.b2 / den.b0, den.b1 / den.b0, den.b2 / den.b0 };
        return true;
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

    // Least squares in N1 = N (Nyquist) and B2 of (N / (H D) - 1) over points between the corner
    // and 0.42 of the rate, still exact at the corner; kept when N stays non-negative at Nyquist.
    void fitLowpassNumerator (const AnalogSection& s, double fs, double wp, double B0, const double (&P)[3],
                              double pm, double HM, double& B1, double& B2, double& nyquistGain) noexcept
    {
        constexpr int numPoints = 10;
        constexpr double highest = 0.42, lowestAtMost = 0.3; // times the rate
        const auto lowest = std::min (wp / (2.0 * pi * fs), lowestAtMost);
        auto denominator = [&P] (double p) { return P[0] * (1.0 - p) + P[1] * p + P[2] * 4.0 * p * (1.0 - p); };

        ConstrainedLeastSquares fit;
        fit.n = 2;
        const double match[2] { pm, 4.0 * pm * (1.0 - pm) };
        fit.constrain (match, HM * denominator (pm) - B0 * (1.0 - pm));

        const auto step = std::pow (highest / lowest, 1.0 / (numPoints - 1.0));
        auto f = lowest;
        for (int i = 0; i < numPoints; ++i, f *= step)
        {
            const auto p = std::pow (std::sin (pi * f), 2.0);
            const auto hd = analogMagnitudeSquared (s, 2.0 * pi * f * fs) * denominator (p);
            const double row[2] { p, 4.0 * p * (1.0 - p) };
            fit.add (row, hd - B0 * (1.0 - p), 1.0 / hd);
        }

        double x[2];
        if (fit.solve (x) && x[0] >= 0.0)
        {
            B1 = x[0];
            B2 = x[1];
            nyquistGain = x[0] / P[1];
        }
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

    // A shelf whose Q is a little above 0.5 (complex roots close to a double real one, as Interact
    // gives when LF and HF have opposite signs) as the first-order pair of its double-root twin,
    // which near the top of the rate often strays less than any design of the section itself.
    bool designAsNearlyRealPair (const AnalogSection& s, double fs, BiquadCoefficients& c)
    {
        constexpr double largestQ = 0.7;
        auto twin = s;
        auto toDoubleRoot = [] (double c0, double& c1, double c2)
        {
            if (c0 > 0.0 && c1 > 0.0 && c2 > 0.0 && std::sqrt (c0 * c2) / c1 < largestQ)
                c1 = std::max (c1, 2.0 * std::sqrt (c0 * c2));
        };
        toDoubleRoot (twin.b0, twin.b1, twin.b2);
        toDoubleRoot (twin.a0, twin.a1, twin.a2);
        return designAsFirstOrderPair (twin, fs, c);
    }

    BiquadCoefficients designBoost (const AnalogSection& s, double fs)
    {
        BiquadCoefficients c;

        if (designAsFirstOrderPair (s, fs, c))
            return c;

        if (isLowpass (s))
            return matchedTransform (s, fs);

        if (! (isPastThePolesLimit (s, fs) && fitAboveTheLimit (s, fs, c)))
            c = matchedTransform (s, fs);

        // Where that strays noticeably, the design that follows the analog section best.
        constexpr double closeEnoughDb = 0.02;
        auto deviation = largestDeviationDb (s, fs, c);
        if (deviation <= closeEnoughDb)
            return c;

        auto consider = [&s, fs, &c, &deviation] (bool isDesigned, const BiquadCoefficients& other)
        {
            if (const auto d = isDesigned ? largestDeviationDb (s, fs, other) : deviation; d < deviation)
            {
                c = other;
                deviation = d;
            }
        };

        BiquadCoefficients other;
        const auto start = c;
        consider (fitInMagnitude (s, fs, start, false, false, other), other);
        consider (designAsNearlyRealPair (s, fs, other), other);

        // Nyquist, then the match point, are let go only where holding them is heard below Nyquist.
        constexpr double heardDb = 0.5;
        if (deviation > heardDb)
            consider (fitInMagnitude (s, fs, start, true, false, other), other);
        if (deviation > heardDb)
            consider (fitInMagnitude (s, fs, start, true, true, other), other);

        return c;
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
    auto B1 = HN * P1;
    auto B2 = (HM * (p1 * P1 + p0 * P0 + P2 * p2) - B0 * p0 - B1 * p1) / p2;

    // An all-pole low-pass's numerator, free at Nyquist, fitted in relative terms from its corner
    // up to close to Nyquist: matched at Nyquist too it falls up to 1 dB short of the analog slope
    // in the top octave.
    auto nyquistGain = HN;
    if (s.b1 == 0.0 && s.b2 == 0.0 && s.b0 > 0.0)
        fitLowpassNumerator (s, fs, wp, B0, { P0, P1, P2 }, p1, HM, B1, B2, nyquistGain);

    // An all-pole low-pass damped enough never to rise above DC in the analog (a Q up to 0.7071)
    // must not in the digital one either: matched at its corner near the top of the rate it would
    // bulge by up to 2 dB below it. With e the allowance and D the denominator's squared magnitude,
    // N - (1 + e) H0 D = K p (1 - p) - L p - e H0 P0 at p = sin^2 (w / 2), where
    // K = 4 (B2 - (1 + e) H0 P2): B2 is the largest whose K keeps the peak of that at zero.
    if (s.b1 == 0.0 && s.b2 == 0.0 && s.b0 > 0.0 && zeta >= std::sqrt (0.5) - 1e-9 && nyquistGain <= H0)
    {
        const auto e = std::pow (10.0, lowpassAllowanceDb / 10.0) - 1.0;
        const auto L = (H0 - nyquistGain) * P1 + e * H0 * (P1 - P0);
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
