/*
 * Saturation stages for the colour chain: a rational tanh, a biased saturator whose output is what
 * it adds over a unity-slope copy of its input, passed through a 10 Hz DC blocker, and the preamp
 * and output-transformer channels built on it. The voice functions set gain, bias, amount and
 * filter coefficients. The process functions then add amount times the blocked residue to the
 * samples in place. Stereo versions carry both channels in the lanes of a DoublePair, or with AVX2
 * two frames at a time in four lanes. The wide code writes its histories back, then hands any odd
 * last sample to the two-lane loop.
 */
#include "engine/ColourStages.h"

#include "engine/DoublePair.h"
#include "engine/MathConstants.h"
#include "engine/WideSaturators.h"

#include <algorithm>
#include <cmath>

namespace caldris
{

namespace
{
    // Same rational function as padeTanh, on both lanes at once. The constant terms of numerator
    // and denominator are equal, so the result is zero with slope one at zero.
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
        // Both lanes are worked out first. If either lane is 4.5 or more in magnitude, both are
        // redone through the scalar padeTanh, so each lane gives exactly what the one-channel path
        // would.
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
        // Copies each state's bias terms and histories into lanes. slopeOverGain is worked out
        // once here with the gains as divisors. Later changes to the states are not seen until a
        // new pair is built.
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
            // The same residue and DC blocker as SaturatorState::residue and dcBlock, lane by
            // lane: e is zero with zero slope at x = 0, and out = c · (e − previous e + previous
            // out).
            const auto e = (padeTanhPair (g * x + bias) - tanhBias) * slopeOverGain - x;
            lastOutput = dc * (e - lastResidue + lastOutput);
            lastResidue = e;
            return lastOutput;
        }

        // Must follow the last process() call, or the next block starts from stale histories. Only
        // the two histories change while processing, so only they are written.
        void store() noexcept
        {
            left.lastResidue = lastResidue.lane0();
            right.lastResidue = lastResidue.lane1();
            left.lastOutput = lastOutput.lane0();
            right.lastOutput = lastOutput.lane1();
        }

        SaturatorState& left;
        SaturatorState& right;
        // Read once at construction, so one pair serves a stretch of fixed voicing.
        const DoublePair g, bias, tanhBias, slopeOverGain, dc;
        DoublePair lastResidue, lastOutput;
    };

#if CALDRIS_AVX2
    using namespace wide;

    // Returns how many samples it took: an even count; the two-lane code takes an odd last one.
    CALDRIS_TARGET_AVX2 int preampPairWide (PreampChannel& left, PreampChannel& right, float* l, float* r,
                                            int numSamples) noexcept
    {
        WideSaturators saturators (left.saturator, right.saturator, left.inputGain, right.inputGain);
        const auto amount = _mm256_set1_pd (left.amount);
        int i = 0;

        // Each pass takes two frames of both channels into four double lanes. An odd last sample
        // is left for the caller's two-lane loop.
        for (; i + 1 < numSamples; i += 2)
        {
            const auto u = loadTwoFrames (l, r, i);
            // Dry plus amount times the saturator's added part. The left channel's amount serves
            // both.
            storeTwoFrames (_mm256_add_pd (u, _mm256_mul_pd (amount, saturators.process (u))), l, r, i);
        }

        // Writes the histories back before the caller builds its own pair over the same states.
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
            // The one-pole lowpass is recursive, so the two frames are filtered one after the
            // other. lowpass0 is frame i's output from the low half of u, and lowpass is frame
            // i+1's from the high half, fed from lowpass0.
            const auto lowpass0 = _mm_add_pd (lowpass, _mm_mul_pd (_mm_sub_pd (_mm256_castpd256_pd128 (u), lowpass), k));
            lowpass = _mm_add_pd (lowpass0, _mm_mul_pd (_mm_sub_pd (_mm256_extractf128_pd (u, 1), lowpass0), k));
            // The filtered frames are rejoined in the same layout, frame i in the low half, so one
            // saturator call serves both.
            const auto y = saturators.process (_mm256_set_m128d (lowpass, lowpass0));
            storeTwoFrames (_mm256_add_pd (u, _mm256_mul_pd (amount, y)), l, r, i);
        }

        alignas (16) double s[2];
        // Only the last filter state, frame i+1's, is kept for the next call.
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
    // From a magnitude of 4.5 on, std::tanh gives the result. Below that the rational form does,
    // zero with slope one at zero.
    if (std::abs (x) >= 4.5)
        return std::tanh (x);

    const auto a = x * x;
    const auto a2 = a * a;
    return x * (((a + 990.0) * a + 135135.0) * a2 + (4729725.0 * a + 34459425.0))
           / (((45.0 * a + 13860.0) * a + 945945.0) * a2 + (16216200.0 * a + 34459425.0));
}

void SaturatorState::prepare (double sampleRate) noexcept
{
    // One-pole DC blocker coefficient for a 10 Hz corner: at 48 kHz, exp(−2π·10/48000) ≈ 0.99869.
    // Both histories are cleared, so the next block starts from silence.
    dcCoefficient = std::exp (-2.0 * pi * 10.0 / sampleRate);
    lastResidue = lastOutput = 0.0;
}

void SaturatorState::setBias (double newBias) noexcept
{
    // Voicings are set every chunk; the tanh of a bias only needs working out when it changes.
    if (newBias == bias)
        return;

    // slopeNorm is 1 / (1 − tanh²(bias)), the reciprocal of tanh's slope at the bias, which gives
    // the residue's curve unity slope through zero input. The defaults (bias 0, tanhBias 0,
    // slopeNorm 1) already match, so setBias(0) on a fresh state changes nothing.
    bias = newBias;
    tanhBias = padeTanh (newBias);
    slopeNorm = 1.0 / (1.0 - tanhBias * tanhBias);
}

void TransformerChannel::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // Per-sample step for a full 0-to-1 fade in 20 ms: 1 / 960 at 48 kHz. amount and targetAmount
    // are left as they were.
    amountStep = 1.0 / (0.02 * newSampleRate);
    saturator.prepare (newSampleRate);
    lowpassState = 0.0;
}

void DriveRamp::prepare (double sampleRate, double drive) noexcept
{
    current = drive;
    // The whole drive range of 10 in 30 ms of samples: at 48 kHz, 10 / 1440 ≈ 0.00694 per sample.
    // Callers multiply it by the chunk size for the move at each chunk start.
    largestStep = 10.0 / (0.03 * sampleRate);
    chunkPosition = 0;
}

double DriveRamp::inputGainFactor() noexcept
{
    // factorDrive starts at −1, so the first call works out the power. After that, only a change
    // in current does. Drive 5 gives 10^(12/20) ≈ 3.98, and drive 10 gives 10^1.2 ≈ 15.85.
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
    // The wet amount is full from drive 1 on. Drive beyond that raises only the input gain.
    channel.amount = std::clamp (drive, 0.0, 1.0);
    // channelSign ±0.5 times tolerance times 0.08 spreads the channels' gains: at tolerance 1 they
    // are 0.96 and 1.04 of the voicing's.
    channel.inputGain = driveGainFactor * 0.06 * voicing.gain * (1.0 + channelSign * tolerance * 0.08);
    channel.saturator.setBias (voicing.bias);
}

void processPreamp (PreampChannel& channel, float* samples, int numSamples) noexcept
{
    // With no amount, the samples and the saturator's histories are left untouched.
    if (channel.amount <= 0.0)
        return;

    auto& sat = channel.saturator;
    const auto g = channel.inputGain;
    // Worked out once for the whole call, so the voicing must stay fixed within it.
    // processColourChain splits blocks at chunk starts for that.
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
    // The left channel's amount decides for both.
    if (left.amount <= 0.0)
        return;

    int i = 0;
#if CALDRIS_AVX2
    // The wide path writes its histories back before the SaturatorPair below reads them, so the
    // scalar tail goes on from where it stopped.
    if (isAvx2Available)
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
    // Index 0 or below only sets the target to zero. Coefficient, level and bias keep their last
    // values, so the fade-out carries the last voicing.
    if (transformerIndex <= 0)
    {
        channel.targetAmount = 0.0;
        return;
    }

    const auto& voicing = transformerVoicings[std::min (transformerIndex, 2)];
    channel.targetAmount = 1.0;
    // One-pole coefficient for the corner: at 90 Hz and 48 kHz, 1 − exp(−2π·90/48000) ≈ 0.0117.
    channel.lowpassCoefficient = 1.0 - std::exp (-2.0 * pi * voicing.cornerHz / channel.sampleRate);
    // At tolerance 1 the channels' levels are 0.95 and 1.05 of the voicing's.
    channel.level = voicing.level * (1.0 + channelSign * tolerance * 0.1);
    channel.saturator.setBias (voicing.bias);
}

void processTransformer (TransformerChannel& t, float* samples, int numSamples) noexcept
{
    // Skipped only when silent and not fading in, so a fade-out still runs down to zero.
    if (t.amount <= 0.0 && t.targetAmount <= 0.0)
        return;

    auto& sat = t.saturator;
    const auto g = t.level;
    const auto slopeOverGain = sat.slopeNorm / g;
    const auto k = t.lowpassCoefficient;

    for (int i = 0; i < numSamples; ++i)
    {
        // The fade moves by amountStep each sample and stops exactly at the target.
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
        // Only the lowpassed band reaches the saturator. The dry sample u passes in full, with the
        // saturator's added part on top.
        t.lowpassState = t.lowpassState + (u - t.lowpassState) * k;
        samples[i] = (float) (u + t.amount * sat.dcBlock (sat.residue (t.lowpassState, g, slopeOverGain)));
    }
}

void processTransformerPair (TransformerChannel& left, TransformerChannel& right, float* l, float* r,
                             int numSamples) noexcept
{
    // The shared loop uses one amount for both channels and no fade, so it needs equal, settled
    // amounts. Anything else goes through the per-channel loop, which handles the fades.
    const bool isInStep = left.amount == right.amount && left.targetAmount == right.targetAmount
                          && left.amountStep == right.amountStep && left.amount == left.targetAmount;

    if (! isInStep)
    {
        processTransformer (left, l, numSamples);
        processTransformer (right, r, numSamples);
        return;
    }

    // In step and at zero means both channels are silent.
    if (left.amount <= 0.0)
        return;

    int i = 0;
#if CALDRIS_AVX2
    if (isAvx2Available)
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

    // Filter states and saturator histories are written back for the next block.
    left.lowpassState = lowpass.lane0();
    right.lowpassState = lowpass.lane1();
    saturators.store();
}

} // namespace caldris
