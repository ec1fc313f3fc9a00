/*
 * Designs the equaliser's analog sections as second-order prototypes H(s) = (b2 s² + b1 s + b0) /
 * (a2 s² + a1 s + a0) for shelves, peaks and filters. Frequencies are mapped through the band
 * table, and Q follows the gain. buildBandSections takes one snapshot of the controls and lets the
 * bands pull on each other by the interact amount. It fills a SectionSet with four main and four
 * secondary sections, plus an optional highpass and lowpass. keepBelowCeiling scales any section
 * whose corner lies above 0.3 of the sample rate, and the magnitude functions give the cascade's
 * analog response in dB.
 */
#include "engine/EqDesign.h"

#include "engine/BandTable.h"
#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace caldris
{

namespace
{
    // Each band's gain is clamped to this after the interaction terms are added.
    constexpr double gainLimitDb = 18.0;

    // Per-band Q at full gain, scaled down by proportionalQ for smaller gains.
    constexpr double baseQ[numBands] { 0.62, 0.95, 1.15, 0.5 };

    AnalogSection sectionFrom (const AnalogCoefficients& c)
    {
        AnalogSection s;
        s.b0 = c.b0; s.b1 = c.b1; s.b2 = c.b2;
        s.a0 = c.a0; s.a1 = c.a1; s.a2 = c.a2;
        return s;
    }
}

// Exact comparison of every field that shapes the response. The literal 4 walks the band arrays.
bool EqSnapshot::sameResponseAs (const EqSnapshot& o) const noexcept
{
    for (int b = 0; b < 4; ++b)
        if (gain[b] != o.gain[b] || frequency[b] != o.frequency[b] || channelMode[b] != o.channelMode[b])
            return false;

    return interact == o.interact && highpass == o.highpass && lowpass == o.lowpass && hmfDynamic == o.hmfDynamic;
}

AnalogCoefficients analogLowShelf (double f, double g, double q)
{
    const auto w = 2.0 * pi * f;
    // a is the amplitude for half the dB gain, so a² is the full gain: +6 dB gives a ≈ 1.413 and
    // a² ≈ 1.995. DC gain is b0/a0 = a², and high-frequency gain is b2/a2 = 1.
    const auto a = std::pow (10.0, g / 40.0);
    const auto sa = std::sqrt (a);
    return { a * a * w * w, a * sa * w / q, a, w * w, sa * w / q, a };
}

AnalogCoefficients analogHighShelf (double f, double g, double q)
{
    const auto w = 2.0 * pi * f;
    const auto a = std::pow (10.0, g / 40.0);
    const auto sa = std::sqrt (a);
    // Mirror of the low shelf: DC gain b0/a0 = 1, high-frequency gain b2/a2 = a².
    return { a * w * w, a * sa * w / q, a * a, a * w * w, sa * w / q, 1.0 };
}

AnalogCoefficients analogPeak (double f, double g, double q)
{
    const auto w = 2.0 * pi * f;
    const auto a = std::pow (10.0, g / 40.0);
    // At s = jw the real parts cancel, leaving (a·w/q) / (w/(a·q)) = a², the full gain. Far from w
    // the response is unity.
    return { w * w, a * w / q, 1.0, w * w, w / (a * q), 1.0 };
}

AnalogCoefficients analogHighpass (double f, double q)
{
    const auto w = 2.0 * pi * f;
    // s² / (s² + (w/q)s + w²).
    return { 0.0, 0.0, 1.0, w * w, w / q, 1.0 };
}

AnalogCoefficients analogLowpass (double f, double q)
{
    const auto w = 2.0 * pi * f;
    return { w * w, 0.0, 0.0, w * w, w / q, 1.0 };
}

float snapFrequencyToStep (int band, float frequency, int stepIndex)
{
    // Step index 1 passes the frequency through. Any other step snaps it to the console position
    // nearest in log frequency, with the earlier position winning a tie.
    if (stepIndex == 1)
        return frequency;

    const auto& positions = bandTable[(size_t) std::clamp (band, 0, numBands - 1)].consolePositionsHz;
    auto current = positions[0];

    for (const auto p : positions)
        if (std::abs (std::log (frequency / current)) > std::abs (std::log (frequency / p)))
            current = p;

    return current;
}

double calibratedFrequency (int band, double f)
{
    // In double precision: the table's float values are whole numbers of Hz, held exactly.
    const auto& row = bandTable[(size_t) std::clamp (band, 0, numBands - 1)];
    double x[4], y[4];

    for (size_t i = 0; i < 4; ++i)
    {
        x[i] = row.consolePositionsHz[i];
        y[i] = row.calibratedHz[i];
    }

    // Outside the table the frequency is scaled by the end point's ratio. Inside, it is
    // interpolated on log axes between neighbouring positions, which must rise. For example, f at
    // the geometric mean of x0 and x1 gives the geometric mean of y0 and y1.
    if (f <= x[0])
        return f * y[0] / x[0];
    if (f >= x[3])
        return f * y[3] / x[3];

    // k ends at the first position not below f, at most 3. f lies above x0 here, so k − 1 stays in
    // range.
    int k = 1;
    while (k < 3 && x[k] < f)
        ++k;

    const auto lny = std::log (y[k - 1])
                   + (std::log (f) - std::log (x[k - 1])) / (std::log (x[k]) - std::log (x[k - 1]))
                         * (std::log (y[k]) - std::log (y[k - 1]));
    return std::exp (lny);
}

double proportionalQ (int band, double gainDb)
{
    // Q grows linearly from 0.55 to 1.0 times the band's base Q as |gain| goes from 0 to 15 dB,
    // then stays there: 6 dB on a base of 0.95 gives (0.18 + 0.55) · 0.95 ≈ 0.69.
    return (std::min (std::abs (gainDb), 15.0) * 0.45 / 15.0 + 0.55) * baseQ[std::clamp (band, 0, numBands - 1)];
}

AnalogSection makeSection (Prototype prototype, double f, double g, double q)
{
    // Zero gain returns a default-constructed section without working out a prototype.
    if (g == 0.0)
        return {};

    auto s = sectionFrom (prototype (f, g, q));
    s.kind = AnalogSection::matched;
    s.matchFrequency = f;
    s.invert = g < 0.0;
    return s;
}

SectionSet buildBandSections (const EqSnapshot& s)
{
    // Interaction amount, 0 to 1.5. At 0 every pull below vanishes, and the secondary sections get
    // zero gain.
    const auto d = std::clamp (s.interact, 0.0, 1.5);
    const auto gLF = s.gain[lf], gLMF = s.gain[lmf], gHMF = s.gain[hmf], gHF = s.gain[hf];

    auto fLF = calibratedFrequency (lf, s.frequency[lf]);
    auto fLMF = calibratedFrequency (lmf, s.frequency[lmf]);
    auto fHMF = calibratedFrequency (hmf, s.frequency[hmf]);
    auto fHF = calibratedFrequency (hf, s.frequency[hf]);

    auto qLMF = proportionalQ (lmf, gLMF);
    auto qHMF = proportionalQ (hmf, gHMF);

    // Neighbouring mid bands pull on each other, more so the closer they sit.
    const auto j = std::log2 (fHMF / fLMF);
    // j is the distance in octaves from the lower-mid to the upper-mid frequency. l =
    // exp(−(j/2.5)²) is 1 when they coincide and about 0.37 at 2.5 octaves apart. r is the smaller
    // mid gain over 15 dB.
    const auto l = std::exp (-std::pow (j / 2.5, 2.0));
    const auto r = std::min (std::abs (gLMF), std::abs (gHMF)) / 15.0;

    // Each nonzero mid gain takes 12% of the other's unadjusted gain, scaled by d and closeness:
    // with d = 1 and both bands at 10 dB on one frequency, each becomes 11.2 dB. A zero gain stays
    // zero, so an off band stays off.
    auto gLMF2 = gLMF == 0.0 ? 0.0 : gLMF + 0.12 * d * l * gHMF;
    auto gHMF2 = gHMF == 0.0 ? 0.0 : gHMF + 0.12 * d * l * gLMF;

    const bool midSameSign = gLMF * gHMF > 0.0;
    const auto spread = midSameSign ? 0.25 : -0.15;
    // Same-sign gains widen both mid bands (lower Q), and opposite signs narrow them. Q never
    // drops below 0.3.
    const auto k = midSameSign ? 1.0 - 0.3 * d * l * r : 1.0 + 0.35 * d * l * r;
    qLMF = std::max (qLMF * k, 0.3);
    qHMF = std::max (qHMF * k, 0.3);

    // Same signs push the mid frequencies apart by 0.25 · d · l · r octaves each, and opposite
    // signs pull them together by 0.15 · d · l · r. Negating t when the upper mid lies below the
    // lower mid keeps the direction right.
    auto t = spread * d * l * r;
    if (j < 0.0)
        t = -t;
    fLMF *= std::pow (2.0, -t);
    fHMF *= std::pow (2.0, t);

    // The shelves take 6% of each other's gain with no distance term, and k2 widens or narrows
    // their Q by the smaller shelf gain. This Q has no floor.
    const auto m = std::min (std::abs (gLF), std::abs (gHF)) / 15.0;
    auto gLF2 = gLF == 0.0 ? 0.0 : gLF + 0.06 * d * gHF;
    auto gHF2 = gHF == 0.0 ? 0.0 : gHF + 0.06 * d * gLF;
    const auto k2 = gLF * gHF > 0.0 ? 1.0 - 0.25 * d * m : 1.0 + 0.2 * d * m;
    const auto qLF = proportionalQ (lf, gLF) * k2;
    const auto qHF = proportionalQ (hf, gHF) * k2;

    gLF2 = std::clamp (gLF2, -gainLimitDb, gainLimitDb);
    gLMF2 = std::clamp (gLMF2, -gainLimitDb, gainLimitDb);
    gHMF2 = std::clamp (gHMF2, -gainLimitDb, gainLimitDb);
    gHF2 = std::clamp (gHF2, -gainLimitDb, gainLimitDb);

    SectionSet set;
    set[0] = makeSection (analogLowShelf, fLF, gLF2, qLF);
    set[1] = makeSection (analogPeak, fLMF, gLMF2, qLMF);
    set[2] = makeSection (analogPeak, fHMF, gHMF2, qHMF);
    set[3] = makeSection (analogHighShelf, fHF, gHF2, qHF);
    // The secondary sections follow the adjusted frequencies and clamped gains and scale with d,
    // so all four have zero gain at d = 0.
    set[4] = makeSection (analogLowShelf, fLMF / 2.2, 0.22 * d * gLMF2, 0.5);
    set[5] = makeSection (analogHighShelf, fHMF * 2.2, 0.22 * d * gHMF2, 0.5);
    set[6] = makeSection (analogPeak, fLF * 2.6, -0.14 * d * gLF2, 0.9);
    set[7] = makeSection (analogPeak, fHF * 0.5, -0.1 * d * gHF2, 0.7);

    // Each filter takes its fixed slot with Butterworth Q, replacing what the set held there. The
    // highpass keeps its frequency and Q for a bilinear design, and the lowpass is matched at its
    // corner.
    if (s.highpass > 0.0)
    {
        auto& hp = set[(size_t) highpassSlot];
        hp = sectionFrom (analogHighpass (s.highpass, butterworthQ));
        hp.kind = AnalogSection::bilinearHighpass;
        hp.highpassFrequency = s.highpass;
        hp.highpassQ = butterworthQ;
    }

    if (s.lowpass > 0.0)
    {
        auto& lp = set[(size_t) lowpassSlot];
        lp = sectionFrom (analogLowpass (s.lowpass, butterworthQ));
        lp.kind = AnalogSection::matched;
        lp.matchFrequency = s.lowpass;
    }

    return set;
}

double designCeilingHz (double sampleRate)
{
    // At 48 kHz the ceiling is 14.4 kHz.
    return 0.3 * sampleRate;
}

AnalogSection keepBelowCeiling (const AnalogSection& s, double sampleRate)
{
    // Natural frequency of a quadratic, 0 when it has none.
    auto corner = [] (double c0, double c2) { return c0 > 0.0 && c2 > 0.0 ? std::sqrt (c0 / c2) / (2.0 * pi) : 0.0; };

    // A matched section's top is its higher pole or zero corner, and a bilinear highpass uses its
    // own frequency. Any other kind has top 0 and is returned unchanged, as is a NaN top.
    double top = 0.0;
    if (s.kind == AnalogSection::matched)
        top = std::max (corner (s.a0, s.a2), corner (s.b0, s.b2));
    else if (s.kind == AnalogSection::bilinearHighpass)
        top = s.highpassFrequency;

    const auto ceiling = designCeilingHz (sampleRate);
    if (! (top > ceiling))
        return s;

    // H(s / k) has every corner of H(s) times k.
    const auto k = ceiling / top;
    auto moved = s;
    moved.b1 /= k; moved.b2 /= k * k;
    moved.a1 /= k; moved.a2 /= k * k;
    if (s.kind == AnalogSection::matched)
        moved.matchFrequency *= k;
    else
        moved.highpassFrequency *= k;
    return moved;
}

double analogMagnitudeSquared (const AnalogSection& c, double w)
{
    // Real and imaginary parts of numerator and denominator at s = jw, with w in radians per
    // second.
    const auto nr = c.b0 - c.b2 * w * w, ni = c.b1 * w;
    const auto dr = c.a0 - c.a2 * w * w, di = c.a1 * w;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

double analogMagnitudeDb (const SectionSet& sections, double frequencyHz)
{
    const auto w = 2.0 * pi * frequencyHz;
    double sum = 0.0;

    // Sums the dB of each non-unity section, giving the cascade's analog response at frequencyHz.
    for (const auto& s : sections)
        if (s.kind != AnalogSection::unity)
            sum += 10.0 * std::log10 (analogMagnitudeSquared (s, w));

    return sum;
}

} // namespace caldris
