#include "engine/ColourStages.h"

#include "engine/DoublePair.h"
#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define CALDRIS_COLOUR_AVX2 1
 #define CALDRIS_TARGET_AVX2 __attribute__ ((target ("avx2")))
#else
 #define CALDRIS_COLOUR_AVX2 0
#endif

namespace caldris
{

namespace
{
    inline DoublePair padeTanhPair (DoublePair x) noexcept
    {
        // Split so that the two halves of each polynomial run side by side.
        const auto a = x * x;
        const auto a2 = a * a;
        const auto num = ((a + DoublePair::broadcast (990.0)) * a + DoublePair::broadcast (135135.0)) * a2
                         + (DoublePair::broadcast (4729725.0) * a + DoublePair::broadcast (34459425.0));
        const auto den = ((DoublePair::broadcast (45.0) * a + DoublePair::broadcast (13860.0)) * a
                          + DoublePair::broadcast (945945.0)) * a2
                         + (DoublePair::broadcast (16216200.0) * a + DoublePair::broadcast (34459425.0));
        auto y = x * num / den;

        // Outside the approximation's range the library tanh takes over, lane by lane.
        if (x.anyAbsAtLeast (4.5))
            y = { padeTanh (x.lane0()), padeTanh (x.lane1()) };

        return y;
    }

    // The saturators of two channels run side by side in the two lanes of a pair; store() writes the
    // histories back.
    struct SaturatorPair
    {
        SaturatorPair (SaturatorState& leftState, SaturatorState& rightState, double leftGain, double rightGain) noexcept
            : left (leftState), right (rightState),
              g { leftGain, rightGain },
              bias { leftState.bias, rightState.bias },
              tanhBias { leftState.tanhBias, rightState.tanhBias },
              slopeOverGain { leftState.slopeNorm / leftGain, rightState.slopeNorm / rightGain },
              dc { leftState.dcCoefficient, rightState.dcCoefficient },
              lastResidue { leftState.lastResidue, rightState.lastResidue },
              lastOutput { leftState.lastOutput, rightState.lastOutput }
        {
        }

        DoublePair process (DoublePair x) noexcept
        {
            const auto e = (padeTanhPair (g * x + bias) - tanhBias) * slopeOverGain - x;
            lastOutput = dc * (e - lastResidue + lastOutput);
            lastResidue = e;
            return lastOutput;
        }

        void store() noexcept
        {
            left.lastResidue = lastResidue.lane0();
            right.lastResidue = lastResidue.lane1();
            left.lastOutput = lastOutput.lane0();
            right.lastOutput = lastOutput.lane1();
        }

        SaturatorState& left;
        SaturatorState& right;
        const DoublePair g, bias, tanhBias, slopeOverGain, dc;
        DoublePair lastResidue, lastOutput;
    };

#if CALDRIS_COLOUR_AVX2
    // Where the processor has AVX2, the saturators take two samples of both channels at once: the
    // tanh of four values in one vector, then the DC blockers sample by sample. No fused
    // multiply-add is enabled, so every lane rounds exactly as the two-lane code does.
    const bool hasAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

    CALDRIS_TARGET_AVX2 inline __m256d broadcastPair (double lane0, double lane1) noexcept
    {
        return _mm256_setr_pd (lane0, lane1, lane0, lane1);
    }

    // { l[i], r[i], l[i + 1], r[i + 1] }
    CALDRIS_TARGET_AVX2 inline __m256d loadTwoFrames (const float* l, const float* r, int i) noexcept
    {
        const auto a = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (l + i));
        const auto b = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (r + i));
        return _mm256_cvtps_pd (_mm_unpacklo_ps (a, b));
    }

    CALDRIS_TARGET_AVX2 inline void storeTwoFrames (__m256d x, float* l, float* r, int i) noexcept
    {
        const auto f = _mm256_cvtpd_ps (x);
        const auto t = _mm_shuffle_ps (f, f, _MM_SHUFFLE (3, 1, 2, 0));
        _mm_storel_pi (reinterpret_cast<__m64*> (l + i), t);
        _mm_storeh_pi (reinterpret_cast<__m64*> (r + i), t);
    }

    // Four doubles in one AVX register; the operators keep the lane arithmetic readable.
    struct Wide
    {
        __m256d v;
    };

    CALDRIS_TARGET_AVX2 inline Wide operator+ (Wide a, Wide b) noexcept { return { _mm256_add_pd (a.v, b.v) }; }
    CALDRIS_TARGET_AVX2 inline Wide operator- (Wide a, Wide b) noexcept { return { _mm256_sub_pd (a.v, b.v) }; }
    CALDRIS_TARGET_AVX2 inline Wide operator* (Wide a, Wide b) noexcept { return { _mm256_mul_pd (a.v, b.v) }; }
    CALDRIS_TARGET_AVX2 inline Wide operator/ (Wide a, Wide b) noexcept { return { _mm256_div_pd (a.v, b.v) }; }
    CALDRIS_TARGET_AVX2 inline Wide wide (double x) noexcept { return { _mm256_set1_pd (x) }; }

    // padeTanh on four lanes, its arithmetic in the same order.
    CALDRIS_TARGET_AVX2 inline __m256d padeTanhQuad (__m256d input) noexcept
    {
        const Wide x { input };
        const auto a = x * x;
        const auto a2 = a * a;
        const auto num = ((a + wide (990.0)) * a + wide (135135.0)) * a2 + (wide (4729725.0) * a + wide (34459425.0));
        const auto den = ((wide (45.0) * a + wide (13860.0)) * a + wide (945945.0)) * a2
                         + (wide (16216200.0) * a + wide (34459425.0));
        auto y = (x * num / den).v;

        const auto magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), input);
        if (_mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (4.5), _CMP_GE_OQ)) != 0)
        {
            alignas (32) double in[4], out[4];
            _mm256_store_pd (in, input);
            for (int k = 0; k < 4; ++k)
                out[k] = padeTanh (in[k]);
            y = _mm256_load_pd (out);
        }

        return y;
    }

    // Both channels' saturators over two successive samples; the DC blockers' histories in two lanes.
    struct WideSaturators
    {
        CALDRIS_TARGET_AVX2 WideSaturators (SaturatorState& leftState, SaturatorState& rightState, double leftGain,
                                            double rightGain) noexcept
            : left (leftState), right (rightState),
              g (broadcastPair (leftGain, rightGain)),
              bias (broadcastPair (leftState.bias, rightState.bias)),
              tanhBias (broadcastPair (leftState.tanhBias, rightState.tanhBias)),
              slopeOverGain (broadcastPair (leftState.slopeNorm / leftGain, rightState.slopeNorm / rightGain)),
              dc (_mm_setr_pd (leftState.dcCoefficient, rightState.dcCoefficient)),
              lastResidue (_mm_setr_pd (leftState.lastResidue, rightState.lastResidue)),
              lastOutput (_mm_setr_pd (leftState.lastOutput, rightState.lastOutput))
        {
        }

        CALDRIS_TARGET_AVX2 __m256d process (__m256d x) noexcept
        {
            const auto e = _mm256_sub_pd (_mm256_mul_pd (_mm256_sub_pd (padeTanhQuad (_mm256_add_pd (_mm256_mul_pd (g, x), bias)),
                                                                         tanhBias),
                                                         slopeOverGain),
                                          x);
            const auto e0 = _mm256_castpd256_pd128 (e);
            const auto e1 = _mm256_extractf128_pd (e, 1);
            const auto out0 = _mm_mul_pd (dc, _mm_add_pd (_mm_sub_pd (e0, lastResidue), lastOutput));
            lastOutput = _mm_mul_pd (dc, _mm_add_pd (_mm_sub_pd (e1, e0), out0));
            lastResidue = e1;
            return _mm256_set_m128d (lastOutput, out0);
        }

        CALDRIS_TARGET_AVX2 void store() noexcept
        {
            alignas (16) double r[2], o[2];
            _mm_store_pd (r, lastResidue);
            _mm_store_pd (o, lastOutput);
            left.lastResidue = r[0];
            right.lastResidue = r[1];
            left.lastOutput = o[0];
            right.lastOutput = o[1];
        }

        SaturatorState& left;
        SaturatorState& right;
        const __m256d g, bias, tanhBias, slopeOverGain;
        const __m128d dc;
        __m128d lastResidue, lastOutput;
    };

    // Returns how many samples it took: an even count; the two-lane code takes an odd last one.
    CALDRIS_TARGET_AVX2 int preampPairWide (PreampChannel& left, PreampChannel& right, float* l, float* r,
                                            int numSamples) noexcept
    {
        WideSaturators saturators (left.saturator, right.saturator, left.inputGain, right.inputGain);
        const auto amount = _mm256_set1_pd (left.amount);
        int i = 0;

        for (; i + 1 < numSamples; i += 2)
        {
            const auto u = loadTwoFrames (l, r, i);
            storeTwoFrames (_mm256_add_pd (u, _mm256_mul_pd (amount, saturators.process (u))), l, r, i);
        }

        saturators.store();
        return i;
    }

    CALDRIS_TARGET_AVX2 int transformerPairWide (TransformerChannel& left, TransformerChannel& right, float* l, float* r,
                                                 int numSamples) noexcept
    {
        WideSaturators saturators (left.saturator, right.saturator, left.level, right.level);
        const auto k = _mm_setr_pd (left.lowpassCoefficient, right.lowpassCoefficient);
        const auto amount = _mm256_set1_pd (left.amount);
        auto lowpass = _mm_setr_pd (left.lowpassState, right.lowpassState);
        int i = 0;

        for (; i + 1 < numSamples; i += 2)
        {
            const auto u = loadTwoFrames (l, r, i);
            const auto lowpass0 = _mm_add_pd (lowpass, _mm_mul_pd (_mm_sub_pd (_mm256_castpd256_pd128 (u), lowpass), k));
            lowpass = _mm_add_pd (lowpass0, _mm_mul_pd (_mm_sub_pd (_mm256_extractf128_pd (u, 1), lowpass0), k));
            const auto y = saturators.process (_mm256_set_m128d (lowpass, lowpass0));
            storeTwoFrames (_mm256_add_pd (u, _mm256_mul_pd (amount, y)), l, r, i);
        }

        alignas (16) double s[2];
        _mm_store_pd (s, lowpass);
        left.lowpassState = s[0];
        right.lowpassState = s[1];
        saturators.store();
        return i;
    }
#endif
}

double padeTanh (double x) noexcept
{
    if (std::abs (x) >= 4.5)
        return std::tanh (x);

    const auto a = x * x;
    const auto a2 = a * a;
    return x * (((a + 990.0) * a + 135135.0) * a2 + (4729725.0 * a + 34459425.0))
           / (((45.0 * a + 13860.0) * a + 945945.0) * a2 + (16216200.0 * a + 34459425.0));
}

void SaturatorState::prepare (double sampleRate) noexcept
{
    dcCoefficient = std::exp (-2.0 * pi * 10.0 / sampleRate);
    lastResidue = lastOutput = 0.0;
}

void SaturatorState::setBias (double newBias) noexcept
{
    // Voicings are set every chunk; the tanh of a bias only needs working out when it changes.
    if (newBias == bias)
        return;

    bias = newBias;
    tanhBias = padeTanh (newBias);
    slopeNorm = 1.0 / (1.0 - tanhBias * tanhBias);
}

void TransformerChannel::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    amountStep = 1.0 / (0.02 * newSampleRate);
    saturator.prepare (newSampleRate);
    lowpassState = 0.0;
}

void DriveRamp::prepare (double sampleRate, double drive) noexcept
{
    current = drive;
    largestStep = 10.0 / (0.03 * sampleRate);
}

double DriveRamp::inputGainFactor() noexcept
{
    if (current != factorDrive)
    {
        factorDrive = current;
        factor = std::pow (10.0, current * 2.4 / 20.0);
    }
    return factor;
}

void voicePreamp (PreampChannel& channel, double drive, double driveGainFactor, int preampIndex, double tolerance,
                  double channelSign) noexcept
{
    const auto& voicing = preampVoicings[std::clamp (preampIndex, 0, 2)];
    channel.amount = std::clamp (drive, 0.0, 1.0);
    channel.inputGain = driveGainFactor * 0.06 * voicing.gain * (1.0 + channelSign * tolerance * 0.08);
    channel.saturator.setBias (voicing.bias);
}

void processPreamp (PreampChannel& channel, float* samples, int numSamples) noexcept
{
    if (channel.amount <= 0.0)
        return;

    auto& sat = channel.saturator;
    const auto g = channel.inputGain;
    const auto slopeOverGain = sat.slopeNorm / g;
    const auto amount = channel.amount;

    for (int i = 0; i < numSamples; ++i)
    {
        const double u = samples[i];
        samples[i] = (float) (u + amount * sat.dcBlock (sat.residue (u, g, slopeOverGain)));
    }
}

void processPreampPair (PreampChannel& left, PreampChannel& right, float* l, float* r, int numSamples) noexcept
{
    if (left.amount <= 0.0)
        return;

    int i = 0;
#if CALDRIS_COLOUR_AVX2
    if (hasAvx2)
        i = preampPairWide (left, right, l, r, numSamples);
#endif

    SaturatorPair saturators (left.saturator, right.saturator, left.inputGain, right.inputGain);
    const auto amount = DoublePair::broadcast (left.amount);

    for (; i < numSamples; ++i)
    {
        const auto u = DoublePair::loadFloats (l, r, i);
        (u + amount * saturators.process (u)).storeFloats (l, r, i);
    }

    saturators.store();
}

void voiceTransformer (TransformerChannel& channel, int transformerIndex, double tolerance, double channelSign) noexcept
{
    if (transformerIndex <= 0)
    {
        channel.targetAmount = 0.0;
        return;
    }

    const auto& voicing = transformerVoicings[std::min (transformerIndex, 2)];
    channel.targetAmount = 1.0;
    channel.lowpassCoefficient = 1.0 - std::exp (-2.0 * pi * voicing.cornerHz / channel.sampleRate);
    channel.level = voicing.level * (1.0 + channelSign * tolerance * 0.1);
    channel.saturator.setBias (voicing.bias);
}

void processTransformer (TransformerChannel& t, float* samples, int numSamples) noexcept
{
    if (t.amount <= 0.0 && t.targetAmount <= 0.0)
        return;

    auto& sat = t.saturator;
    const auto g = t.level;
    const auto slopeOverGain = sat.slopeNorm / g;
    const auto k = t.lowpassCoefficient;

    for (int i = 0; i < numSamples; ++i)
    {
        if (t.amount != t.targetAmount)
        {
            t.amount = t.amount < t.targetAmount ? std::min (t.amount + t.amountStep, t.targetAmount)
                                                 : std::max (t.amount - t.amountStep, t.targetAmount);

            // A faded-out transformer starts its next fade-in from clean history.
            if (t.amount == 0.0)
            {
                sat.lastOutput = sat.lastResidue = 0.0;
                t.lowpassState = 0.0;
            }
        }

        const double u = samples[i];
        t.lowpassState = t.lowpassState + (u - t.lowpassState) * k;
        samples[i] = (float) (u + t.amount * sat.dcBlock (sat.residue (t.lowpassState, g, slopeOverGain)));
    }
}

void processTransformerPair (TransformerChannel& left, TransformerChannel& right, float* l, float* r,
                             int numSamples) noexcept
{
    const bool isInStep = left.amount == right.amount && left.targetAmount == right.targetAmount
                          && left.amountStep == right.amountStep && left.amount == left.targetAmount;

    if (! isInStep)
    {
        processTransformer (left, l, numSamples);
        processTransformer (right, r, numSamples);
        return;
    }

    if (left.amount <= 0.0)
        return;

    int i = 0;
#if CALDRIS_COLOUR_AVX2
    if (hasAvx2)
        i = transformerPairWide (left, right, l, r, numSamples);
#endif

    SaturatorPair saturators (left.saturator, right.saturator, left.level, right.level);
    const DoublePair k { left.lowpassCoefficient, right.lowpassCoefficient };
    const auto amount = DoublePair::broadcast (left.amount);
    DoublePair lowpass { left.lowpassState, right.lowpassState };

    for (; i < numSamples; ++i)
    {
        const auto u = DoublePair::loadFloats (l, r, i);
        lowpass = lowpass + (u - lowpass) * k;
        (u + amount * saturators.process (lowpass)).storeFloats (l, r, i);
    }

    left.lowpassState = lowpass.lane0();
    right.lowpassState = lowpass.lane1();
    saturators.store();
}

} // namespace caldris
