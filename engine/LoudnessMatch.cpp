/*
 * Matches the wet signal's loudness to the dry signal's by K-weighting both, summing their energy
 * over windows of windowLength samples and smoothing it across windows. At each window's end a
 * gain follows from the two averages, limited in how far it may move from the last one. The next
 * window ramps linearly from the old gain to the new. Switching off ramps the held gain back to
 * unity over releaseLength samples. prepare must run before process, since it sets the filter
 * stages and every rate-dependent constant.
 */
#include "engine/LoudnessMatch.h"

#include "engine/Avx2.h"
#include "engine/DoublePair.h"
#include "engine/EqDesign.h"
#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace caldris
{

// Two stages: a high shelf turned digital by a matched transform, then a second-order high-pass at
// 38.135 Hz with Q 0.5003.
std::array<BiquadCoefficients, 2> kWeightingStages (double fs)
{
    // The shelf's w0² terms are equal, so one end sits at unity; the ratio of its b2 and a2 terms
    // is a² = 10^0.2, about +4 dB at the other.
    const auto a = std::pow (10.0, 0.1);
    const auto sa = std::sqrt (a);
    const auto w0 = 2.0 * pi * 1681.97;
    const auto q = 0.7072;

    AnalogSection shelf;
    shelf.kind = AnalogSection::matched;
    shelf.b0 = a * w0 * w0; shelf.b1 = a * sa * w0 / q; shelf.b2 = a * a;
    shelf.a0 = a * w0 * w0; shelf.a1 = sa * w0 / q; shelf.a2 = 1.0;
    shelf.matchFrequency = 1681.97;

    // At the lowest rates a host offers the shelf would sit above Nyquist.
    return { matchedTransform (keepBelowCeiling (shelf, fs), fs), bilinearHighpass2 (38.135, 0.5003, fs) };
}

// Transposed direct form II for two biquads in cascade: state[0..1] belong to the first stage,
// state[2..3] to the second. The coefficients carry no a0, so they are used as normalised.
double LoudnessMatch::Filter::run (const std::array<BiquadCoefficients, 2>& k, double x) noexcept
{
    const auto& c1 = k[0];
    const auto y1 = c1.b0 * x + state[0];
    state[0] = c1.b1 * x - c1.a1 * y1 + state[1];
    state[1] = c1.b2 * x - c1.a2 * y1;

    const auto& c2 = k[1];
    const auto y2 = c2.b0 * y1 + state[2];
    state[2] = c2.b1 * y1 - c2.a1 * y2 + state[3];
    state[3] = c2.b2 * y1 - c2.a2 * y2;
    return y2;
}

#if CALDRIS_AVX2
namespace
{
    // Both channels of the dry and the wet signal in the four lanes of one vector.
    // states: the filters' states, dry 0, dry 1, wet 0, wet 1.
    // energy: the four lanes' sums of squares, carried on sample by sample.
    CALDRIS_TARGET_AVX2 void measureFourLanes (const std::array<BiquadCoefficients, 2>& k, double* const* states,
                                               const float* const* dry, const float* const* wet, int offset,
                                               int numSamples, double* energy) noexcept
    {
        // s[j] gathers state j of all four filters, one filter per lane. The loop below therefore
        // runs the same recurrence as Filter::run on four signals at once.
        __m256d s[4];
        for (int j = 0; j < 4; ++j)
            s[j] = _mm256_setr_pd (states[0][j], states[1][j], states[2][j], states[3][j]);

        const auto b10 = _mm256_set1_pd (k[0].b0), b11 = _mm256_set1_pd (k[0].b1), b12 = _mm256_set1_pd (k[0].b2);
        const auto a11 = _mm256_set1_pd (k[0].a1), a12 = _mm256_set1_pd (k[0].a2);
        const auto b20 = _mm256_set1_pd (k[1].b0), b21 = _mm256_set1_pd (k[1].b1), b22 = _mm256_set1_pd (k[1].b2);
        const auto a21 = _mm256_set1_pd (k[1].a1), a22 = _mm256_set1_pd (k[1].a2);
        auto sum = _mm256_loadu_pd (energy);

        for (int i = offset; i < offset + numSamples; ++i)
        {
            // Lane order dry 0, dry 1, wet 0, wet 1 matches the filter and energy indices that
            // endWindow sums pairwise.
            const auto x = _mm256_cvtps_pd (_mm_setr_ps (dry[0][i], dry[1][i], wet[0][i], wet[1][i]));
            const auto y1 = _mm256_add_pd (_mm256_mul_pd (b10, x), s[0]);
            s[0] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b11, x), _mm256_mul_pd (a11, y1)), s[1]);
            s[1] = _mm256_sub_pd (_mm256_mul_pd (b12, x), _mm256_mul_pd (a12, y1));
            const auto y2 = _mm256_add_pd (_mm256_mul_pd (b20, y1), s[2]);
            s[2] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b21, y1), _mm256_mul_pd (a21, y2)), s[3]);
            s[3] = _mm256_sub_pd (_mm256_mul_pd (b22, y1), _mm256_mul_pd (a22, y2));
            sum = _mm256_add_pd (sum, _mm256_mul_pd (y2, y2));
        }

        // The states are transposed back the same way: lane f of s[j] returns to filter f's
        // state[j].
        alignas (32) double lanes[4];
        for (int j = 0; j < 4; ++j)
        {
            _mm256_store_pd (lanes, s[j]);
            for (int f = 0; f < 4; ++f)
                states[f][j] = lanes[f];
        }

        _mm256_storeu_pd (energy, sum);
    }
}
#endif

// Both channels of one signal run side by side, so the two filter chains share instructions.
void LoudnessMatch::measurePair (const float* const* dry, const float* const* wet, int offset, int numSamples) noexcept
{
#if CALDRIS_AVX2
    // The four-lane path runs only when the processor reports AVX2 at run time; otherwise the
    // two-lane fallback below gives the same sums.
    if (isAvx2Available)
    {
        double* const states[4] { filters[0].state, filters[1].state, filters[2].state, filters[3].state };
        return measureFourLanes (stages, states, dry, wet, offset, numSamples, energy);
    }
#endif

    struct Chain
    {
        DoublePair s[4];
    };

    auto load = [] (const Filter& a, const Filter& b)
    {
        Chain c;
        for (int k = 0; k < 4; ++k)
            c.s[k] = { a.state[k], b.state[k] };
        return c;
    };

    auto store = [] (const Chain& c, Filter& a, Filter& b)
    {
        for (int k = 0; k < 4; ++k)
        {
            a.state[k] = c.s[k].lane0();
            b.state[k] = c.s[k].lane1();
        }
    };

    const auto& k1 = stages[0];
    const auto& k2 = stages[1];
    const auto b10 = DoublePair::broadcast (k1.b0), b11 = DoublePair::broadcast (k1.b1), b12 = DoublePair::broadcast (k1.b2);
    const auto a11 = DoublePair::broadcast (k1.a1), a12 = DoublePair::broadcast (k1.a2);
    const auto b20 = DoublePair::broadcast (k2.b0), b21 = DoublePair::broadcast (k2.b1), b22 = DoublePair::broadcast (k2.b2);
    const auto a21 = DoublePair::broadcast (k2.a1), a22 = DoublePair::broadcast (k2.a2);

    auto run = [&] (Chain& c, DoublePair x)
    {
        const auto y1 = b10 * x + c.s[0];
        c.s[0] = b11 * x - a11 * y1 + c.s[1];
        c.s[1] = b12 * x - a12 * y1;
        const auto y2 = b20 * y1 + c.s[2];
        c.s[2] = b21 * y1 - a21 * y2 + c.s[3];
        c.s[3] = b22 * y1 - a22 * y2;
        return y2;
    };

    auto dryChain = load (filters[0], filters[1]);
    auto wetChain = load (filters[2], filters[3]);
    // Energy stays in the same order as the filters, so each pair holds one signal's two channels.
    DoublePair d { energy[0], energy[1] }, w { energy[2], energy[3] };

    for (int i = offset; i < offset + numSamples; ++i)
    {
        const auto yd = run (dryChain, DoublePair::loadFloats (dry[0], dry[1], i));
        const auto yw = run (wetChain, DoublePair::loadFloats (wet[0], wet[1], i));
        d = d + yd * yd;
        w = w + yw * yw;
    }

    store (dryChain, filters[0], filters[1]);
    store (wetChain, filters[2], filters[3]);
    energy[0] = d.lane0();
    energy[1] = d.lane1();
    energy[2] = w.lane0();
    energy[3] = w.lane1();
}

void LoudnessMatch::prepare (double fs) noexcept
{
    sampleRate = fs;
    stages = kWeightingStages (fs);
    // Smoothing weight per window for a one-pole average with a time constant of 3 s.
    averaging = std::exp (-windowLength / (3.0 * fs));
    // Limits gain movement to a factor of 10^(0.3·windowLength/fs) per window, which is 6 dB per
    // second.
    slewStep = std::pow (10.0, 0.3 * windowLength / fs);
    // At least one sample, so releaseGain and release never divide by zero.
    releaseLength = std::max (1, (int) std::floor (releaseSeconds * fs));
    releaseFrom = 1.0;
    // A position at releaseLength means no release is running, and releaseGain then gives exactly
    // 1.
    releasePosition = releaseLength;
    reset();
}

void LoudnessMatch::clearMeasurement() noexcept
{
    for (auto& f : filters)
        std::fill (std::begin (f.state), std::end (f.state), 0.0);

    std::fill (std::begin (energy), std::end (energy), 0.0);
    averageDry = averageWet = 0.0;
    // Keeps gain, so a cleared measurement does not jump the applied level. Only reset puts the
    // gain back to unity.
    target = 1.0;
    windowPosition = 0;
}

void LoudnessMatch::reset() noexcept
{
    clearMeasurement();
    gain = rampStart = 1.0;
}

void LoudnessMatch::measure (const float* const* dry, const float* const* wet, int numChannels, int offset,
                             int numSamples) noexcept
{
    if (numChannels == 2)
    {
        measurePair (dry, wet, offset, numSamples);
        return;
    }

    // In mono only filters 0 and 2 run. Energy 1 and 3 stay zero, so endWindow's pairwise sums
    // still hold.
    auto& dryFilter = filters[0];
    auto& wetFilter = filters[2];
    auto d = energy[0], w = energy[2];

    for (int i = offset; i < offset + numSamples; ++i)
    {
        const auto yd = dryFilter.run (stages, dry[0][i]);
        const auto yw = wetFilter.run (stages, wet[0][i]);
        d += yd * yd;
        w += yw * yw;
    }

    energy[0] = d;
    energy[2] = w;
}

void LoudnessMatch::applyGain (float* const* wet, int numChannels, int offset, int numSamples) const noexcept
{
    if (rampStart == 1.0 && gain == 1.0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // Sample i of the window gets (windowPosition + i + 1) / windowLength of the way, so the
        // window's last sample lands exactly on gain. With windowLength 4, rampStart 1 and gain 2:
        // 1.25, 1.5, 1.75, 2.
        const auto g = (float) (rampStart + (gain - rampStart) * (windowPosition + i + 1) / windowLength);
        for (int c = 0; c < numChannels; ++c)
            wet[c][offset + i] *= g;
    }
}

void LoudnessMatch::endWindow (int numChannels) noexcept
{
    // Dividing by channels times window length gives the mean square per channel-sample.
    const auto n = (double) (numChannels * windowLength);
    const auto a = averaging;
    averageDry += ((energy[0] + energy[1]) / n - averageDry) * (1.0 - a);
    averageWet += ((energy[2] + energy[3]) / n - averageWet) * (1.0 - a);
    std::fill (std::begin (energy), std::end (energy), 0.0);

    // Silence on either side says nothing about loudness: keep the last target.
    if (averageDry > 1e-7 && averageWet > 1e-7)
        target = std::clamp (std::sqrt (averageDry / averageWet), minGain, maxGain);

    rampStart = gain;
    // The new gain may lie at most one slewStep factor from the previous gain, whatever the
    // target.
    gain = std::clamp (target, gain / slewStep, gain * slewStep);
}

// The gain the last sample got: the current window's ramp as far as it has come.
double LoudnessMatch::appliedGain() const noexcept
{
    // windowPosition samples of the current ramp have been applied, so this is the gain of the
    // last one.
    return rampStart + (gain - rampStart) * windowPosition / windowLength;
}

double LoudnessMatch::releaseGain() const noexcept
{
    return releaseFrom + (1.0 - releaseFrom) * releasePosition / releaseLength;
}

void LoudnessMatch::release (float* const* wet, int numChannels, int offset, int numSamples) noexcept
{
    // Only the rest of the release is ramped. Samples past its end are left as they are, which is
    // unity.
    const auto length = std::min (numSamples, releaseLength - releasePosition);

    for (int i = 0; i < length; ++i)
    {
        // Ramps from releaseFrom up to 1. With releaseFrom 0.5 and releaseLength 4 the factors are
        // 0.625, 0.75, 0.875, 1.
        const auto g = (float) (releaseFrom + (1.0 - releaseFrom) * (releasePosition + i + 1) / releaseLength);
        for (int c = 0; c < numChannels; ++c)
            wet[c][offset + i] *= g;
    }

    releasePosition += length;
}

void LoudnessMatch::process (const float* const* dry, float* const* wet, int numChannels, int numSamples,
                             bool isOn) noexcept
{
    // At most two channels are measured and scaled. Any further channels pass through untouched.
    const auto channels = std::min (numChannels, 2);

    if (! isOn)
    {
        // Going off: the level the wet signal was held at comes back to unity as a ramp.
        if (rampStart != 1.0 || gain != 1.0)
        {
            // The level at switch-off includes any release still under way, so the new ramp starts
            // where the output is. reset then puts gain back to 1 for the next time it is switched
            // on.
            releaseFrom = appliedGain() * releaseGain();
            releasePosition = 0;
            reset();
        }
        else
        {
            // The gain is already unity; only the stale measurement is cleared, so switching back
            // on measures afresh.
            clearMeasurement();
        }

        if (releasePosition < releaseLength && channels > 0)
            release (wet, channels, 0, numSamples);

        return;
    }

    if (channels <= 0)
        return;

    // Blocks are split at window boundaries, so endWindow runs after exactly windowLength samples,
    // however the host sizes its blocks.
    for (int offset = 0; offset < numSamples;)
    {
        const auto length = std::min (windowLength - windowPosition, numSamples - offset);

        // The wet signal is measured as it comes, before the gain.
        measure (dry, wet, channels, offset, length);
        applyGain (wet, channels, offset, length);

        // Back on before the release has ended: it ends on top of the new gain, which starts at 1.
        if (releasePosition < releaseLength)
            release (wet, channels, offset, length);

        offset += length;
        windowPosition += length;

        if (windowPosition == windowLength)
        {
            windowPosition = 0;
            endWindow (channels);
        }
    }
}

} // namespace caldris
