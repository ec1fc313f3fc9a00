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

    // Least squares over weighted rows a . x = t with c . x = value held exactly, for n unknowns (at
    // most 4): the unknown the constraint weighs most is eliminated through it.
    struct ConstrainedLeastSquares
    {
        static constexpr int maxUnknowns = 4;
        int n = 3;
        double c[maxUnknowns] {}, value = 0.0;
        double m[maxUnknowns][maxUnknowns] {}, r[maxUnknowns] {};
        double ratio[maxUnknowns] {}, valueRatio = 0.0; // c[j] / c[k] and value / c[k]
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

            for (int j = 0; j < n; ++j)
                ratio[j] = j == k ? 0.0 : c[j] / c[k];
            valueRatio = value / c[k];
        }

        void add (const double* row, double target, double weight) noexcept
        {
            double reduced[maxUnknowns] {};
            const auto eliminated = k < 0 ? 0.0 : row[k];
            for (int j = 0; j < n; ++j)
                reduced[j] = j == k ? 0.0 : (row[j] - eliminated * ratio[j]) * weight;
            const auto t = (target - eliminated * valueRatio) * weight;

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

    // The larger magnitude of the roots of c2 s^2 + c1 s + c0 (rad/s), 0 when it has none.
    double upperCorner (double c0, double c1, double c2) noexcept
    {
        if (! (c0 > 0.0 && c2 > 0.0))
            return 0.0;
        const auto disc = c1 * c1 - 4.0 * c0 * c2;
        return disc <= 0.0 ? std::sqrt (c0 / c2) : (std::abs (c1) + std::sqrt (disc)) / (2.0 * c2);
    }

    // How close the section's highest corner comes to the top of the rate: 0 where the matched
    // design follows the analog section, rising smoothly to 1 where it no longer can.
    double nearnessToTheTop (const AnalogSection& s, double fs) noexcept
    {
        constexpr double from = 0.03, to = 0.09; // times the rate
        const auto top = std::max (upperCorner (s.a0, s.a1, s.a2), upperCorner (s.b0, s.b1, s.b2)) / (2.0 * pi * fs);
        const auto x = std::clamp ((top - from) / (to - from), 0.0, 1.0);
        return x * x * (3.0 - 2.0 * x);
    }

    // The roots of c0 + c1 z^-1 + c2 z^-2 (c0 > 0) moved in, each along its own ray, to the radius
    // allowed at its angle: 0.98 at Nyquist, a Q of about 80 below, nothing on the way to DC (a low
    // real root is a shelf's corner). A continuous projection, so the design moves smoothly with the
    // knobs even where it acts.
    void limitRootRadius (BiquadCoefficients& c) noexcept
    {
        constexpr double dampingAtNyquist = 0.0202; // -ln 0.98
        auto allowed = [] (double angle) { return std::exp (-dampingAtNyquist * angle / pi); };

        const auto disc = c.b1 * c.b1 - 4.0 * c.b0 * c.b2;
        if (disc < 0.0)
        {
            const auto r = std::sqrt (c.b2 / c.b0);
            const auto limit = allowed (std::acos (std::clamp (-c.b1 / (2.0 * c.b0 * r), -1.0, 1.0)));
            if (r > limit)
            {
                const auto k = limit / r;
                c.b1 *= k;
                c.b2 *= k * k;
            }
            return;
        }

        const auto root = std::sqrt (disc);
        auto limited = [&allowed] (double z) { return z < 0.0 ? std::max (z, -allowed (pi)) : z; };
        const auto z1 = limited ((-c.b1 + root) / (2.0 * c.b0));
        const auto z2 = limited ((-c.b1 - root) / (2.0 * c.b0));
        c.b1 = -c.b0 * (z1 + z2);
        c.b2 = c.b0 * z1 * z2;
    }

    // Near the top of the rate the matched design's poles and single free point can't follow the
    // analog section. There the whole squared magnitude is fitted to a target that moves smoothly
    // (in dB, by nearness) from the base design's own magnitude to the analog one. With the
    // denominator's squared magnitude 1 at DC, for p = sin^2 (w / 2) and q = 4 p (1 - p):
    // N(p) = H0 (1 - p) + TN P1 p + B2 q and D(p) = (1 - p) + P1 p + P2 q, exact at DC, at Nyquist
    // (numerator and denominator keep one sign there) and, for a bell, at its centre. First N - T D,
    // linear in P1, P2 and B2, by least squares weighted by the base design's denominator (so that
    // it tends to the relative error); then, for a shelf, a fixed number of damped Gauss-Newton steps
    // on the error in dB itself (a bell near Nyquist has its poles close to the circle, where those
    // steps run away). No candidate is picked and no point let go: the design is a continuous
    // function of the section. P1 (the denominator's Nyquist-to-DC ratio) is held at its least where
    // the fit would take it lower, towards a degenerate N = D = 0 at Nyquist; poles and zeros (the
    // poles of the cut designed as the inverse) are kept off the unit circle.
    BiquadCoefficients fitNearTheTop (const AnalogSection& s, double fs, const BiquadCoefficients& base,
                                      double nearness) noexcept
    {
        constexpr int numLow = 8, numHigh = 16, numPoints = numLow + numHigh, numShelfSteps = 3;
        constexpr double split = 0.08, highest = 0.46, lowestAtMost = 0.02; // times the rate
        constexpr double leastP1 = 0.01, damping = 0.1, heldAtMost = 0.3;

        const auto h0 = std::pow (s.b0 / s.a0, 2.0);
        const auto baseDc = std::pow (1.0 + base.a1 + base.a2, 2.0);
        const auto lowerCorner = std::min (std::sqrt (s.a0 / s.a2), std::sqrt (s.b0 / s.b2)) / (2.0 * pi * fs);
        const auto lowest = std::min (0.25 * lowerCorner, lowestAtMost);

        // The target's squared magnitude at f (times the rate), and the base's denominator there.
        auto targetAt = [&] (double f, double p, double& d)
        {
            d = polynomialSquared (1.0, base.a1, base.a2, p) / baseDc;
            const auto analog = analogMagnitudeSquared (s, 2.0 * pi * f * fs);
            if (nearness >= 1.0)
                return analog;
            const auto b = polynomialSquared (base.b0, base.b1, base.b2, p) / (d * baseDc);
            return b > 0.0 ? b * std::pow (analog / b, nearness) : analog;
        };

        double unused;
        const auto tn = targetAt (0.5, 1.0, unused);
        const auto fm = std::min (heldAtMost * fs, s.matchFrequency) / fs;
        const auto pm = std::pow (std::sin (pi * fm), 2.0), qm = 4.0 * pm * (1.0 - pm);
        const auto tm = targetAt (fm, pm, unused);

        // A bell holds its match point (its centre), never above 0.3 of the rate.
        const auto isHeld = s.b0 == s.a0 && s.b2 == s.a2;
        const double matchRow[3] { (tn - tm) * pm, -tm * qm, qm };
        const auto matchValue = (tm - h0) * (1.0 - pm);

        // The least q2 for which q0 (1 - p) + q1 p + q2 4 p (1 - p) stays positive on 0 <= p <= 1.
        auto leastQ2 = [] (double q0, double q1) { return -std::pow ((std::sqrt (q0) + std::sqrt (q1)) / 2.0, 2.0); };

        double ps[numPoints], ts[numPoints], ds[numPoints];
        const auto lowStep = std::pow (split / lowest, 1.0 / numLow);
        auto lowF = lowest;
        for (int i = 0; i < numPoints; ++i)
        {
            const auto f = i < numLow ? lowF : split + (highest - split) * (i - numLow) / (numHigh - 1.0);
            const auto sine = std::sin (pi * f);
            ps[i] = sine * sine;
            ts[i] = targetAt (f, ps[i], ds[i]);
            lowF *= lowStep;
        }

        // P1, P2, B2 and, for a bell, how far its Nyquist level strays from the target's (a bell
        // near the top of the rate can't be exact at DC, its centre and Nyquist and still have its
        // width). With P1 held at its least, the others alone (the P1 column moved to the target).
        double y[4] {};
        const auto numUnknowns = isHeld ? 4 : 3;
        auto solveEquationError = [&] (bool isPinned)
        {
            ConstrainedLeastSquares fit;
            const auto first = isPinned ? 1 : 0;
            fit.n = numUnknowns - first;
            const auto pinned = isPinned ? leastP1 : 0.0;
            const double match[4] { matchRow[0], matchRow[1], matchRow[2], pm };
            if (isHeld)
                fit.constrain (match + first, matchValue - match[0] * pinned);
            for (int i = 0; i < numPoints; ++i)
            {
                const auto p = ps[i], t = ts[i], q = 4.0 * p * (1.0 - p);
                const double row[4] { (tn - t) * p, -t * q, q, p };
                fit.add (row + first, (t - h0) * (1.0 - p) - row[0] * pinned, 1.0 / (t * ds[i]));
            }
            double x[4] {};
            if (! fit.solve (x))
                return false;
            y[0] = isPinned ? leastP1 : x[0];
            for (int j = 1; j < numUnknowns; ++j)
                y[j] = x[j - first];
            return true;
        };

        if (! solveEquationError (false) || (y[0] < leastP1 && ! solveEquationError (true)))
            return base;

        for (int step = 0; step < (isHeld ? 0 : numShelfSteps); ++step)
        {
            ConstrainedLeastSquares fit;
            fit.n = 3;
            for (int i = 0; i < numPoints; ++i)
            {
                const auto p = ps[i], q = 4.0 * p * (1.0 - p);
                const auto d = std::max ((1.0 - p) + y[0] * p + y[1] * q, 1e-9);
                const auto n = std::max (h0 * (1.0 - p) + tn * y[0] * p + y[2] * q, 1e-9 * h0);
                const double row[3] { tn * p / n - p / d, -q / d, q / n };
                fit.add (row, std::log (ts[i] * d / n), 1.0);
            }

            for (int j = 0; j < 3; ++j)
                fit.m[j][j] *= 1.0 + damping;

            double dy[3];
            if (! fit.solve (dy))
                break;
            y[0] = std::max (y[0] + dy[0], leastP1);
            y[1] += dy[1];
            y[2] += dy[2];

            // Kept where both squared magnitudes stay non-negative over the whole band (each then
            // has a factor): clamps, continuous, never a fallback.
            y[1] = std::max (y[1], leastQ2 (1.0, y[0]));
            y[2] = std::max (y[2], leastQ2 (h0, tn * y[0]));
        }

        bool isExact = true;
        auto den = polynomialFromSquaredMagnitude (1.0, y[0], y[1], isExact);
        const auto nyquist = std::max (tn * y[0] + y[3], 0.0);
        y[2] = std::max (y[2], leastQ2 (h0, nyquist));
        auto num = polynomialFromSquaredMagnitude (h0, nyquist, y[2], isExact);
        if (! (den.b0 > 0.0) || ! (num.b0 > 0.0))
            return base;

        limitRootRadius (den);
        limitRootRadius (num);

        // DC stays exact whatever the radii became.
        const auto k = std::sqrt (h0) * (den.b0 + den.b1 + den.b2) / ((num.b0 + num.b1 + num.b2) * den.b0);
        return { num.b0 * k, num.b1 * k, num.b2 * k, den.b1 / den.b0, den.b2 / den.b0 };
    }

    // An all-pole low-pass: matched with its rise capped (see matchedTransform), at every corner.
    bool isLowpass (const AnalogSection& s)
    {
        return s.b1 == 0.0 && s.b2 == 0.0;
    }

    // One design, a continuous function of the section: the matched transform, carried smoothly
    // into a fit of the analog magnitude as the section's corners near the top of the rate.
    BiquadCoefficients designBoost (const AnalogSection& s, double fs)
    {
        if (isLowpass (s))
            return matchedTransform (s, fs);

        BiquadCoefficients base;
        if (! designAsFirstOrderPair (s, fs, base))
            base = matchedTransform (s, fs);

        const auto nearness = nearnessToTheTop (s, fs);
        return nearness > 0.0 ? fitNearTheTop (s, fs, base, nearness) : base;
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
