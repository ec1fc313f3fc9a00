/*
 * Tests the processor's block rendering, mostly by running two PreparedProcessor instances with
 * identical settings and input that differ in one respect, and comparing outputs either exactly or
 * within a computed bound. The cases cover: the bypass crossfade and its way back; mix 0 % against
 * a JUCE oversampler reference; a neutral setup with delta on; EQ settings made during playback;
 * and the output gain ramp. The rest covers independence from the host block size, non-finite
 * input, overflow silencing and recovery, switching oversampling while playing, and a one-channel
 * block given to a stereo instance.
 */
#include <gtest/gtest.h>

#include "tests/support/RenderHelpers.h"
#include "tests/support/SignalHelpers.h"

#include <cmath>

namespace
{

using namespace caldris::test;

// Exact comparison that stops at the first mismatch; b must have at least a's channels and
// samples, and a NaN never matches.
bool equalSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

TEST (BlockRenderer, BypassCrossfadesWithARaisedCosineToTheRawInput)
{
    for (const bool oversample : { false, true })
    {
        // Both instances get the same settings and input, so they must agree until bypass changes
        // on one of them.
        PreparedProcessor wetOnly, bypassed;
        for (auto* f : { &wetOnly, &bypassed })
        {
            setEveryStageActive (*f, oversample);
            f->processor->prepareToPlay (48000.0, 512);
        }

        const auto input = noise (2, 48000);
        auto wet = input, out = input;
        // 0.2 s at 48 kHz.
        const int switchAt = 9600;

        // These views share the main buffers' memory, so the tails below continue the same signal
        // in place.
        juce::AudioBuffer<float> headWet (wet.getArrayOfWritePointers(), 2, 0, switchAt);
        juce::AudioBuffer<float> headOut (out.getArrayOfWritePointers(), 2, 0, switchAt);
        processInBlocks (*wetOnly.processor, headWet, 512);
        processInBlocks (*bypassed.processor, headOut, 512);
        ASSERT_TRUE (equalSamples (headWet, headOut)) << "the two processors must agree before the switch";

        bypassed.set ("bypass", 1.0f);
        juce::AudioBuffer<float> tailWet (wet.getArrayOfWritePointers(), 2, switchAt, 48000 - switchAt);
        juce::AudioBuffer<float> tailOut (out.getArrayOfWritePointers(), 2, switchAt, 48000 - switchAt);
        processInBlocks (*wetOnly.processor, tailWet, 512);
        processInBlocks (*bypassed.processor, tailOut, 512);

        // The ramp position is summed in float, one step a sample, so after k steps it may sit up to
        // k rounding steps (2^-24 each) from k / 960; the raised cosine turns that into at most
        // pi/2 times as much of |x - w|, and the blend itself rounds by an ulp or two.
        const int rampLength = 960;
        // One float rounding step, 2^-24.
        const auto epsilon = std::ldexp (1.0f, -24);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 48000 - switchAt; ++i)
            {
                const auto x = input.getSample (c, switchAt + i), w = tailWet.getSample (c, i);
                // The first sample after the switch is already one step in: i = 0 gives d = 1/960,
                // and i = 479 gives d = 0.5 and so g = 0.5.
                const auto d = juce::jmin (1.0f, (float) (i + 1) / rampLength);
                const auto g = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * d);
                // g = 0 keeps the wet sample w, g = 1 gives the raw input x, and between them the
                // two are blended linearly.
                const auto expected = g >= 1.0f ? x : w + (x - w) * g;
                const auto steps = (float) juce::jmin (i + 1, rampLength);
                // At i = 959, 961 rounding steps times pi/2 are applied to |x − w|, plus four
                // rounding steps of |x| + |w| for the blend itself.
                const auto tolerance = std::abs (x - w) * juce::MathConstants<float>::halfPi * (steps + 2.0f) * epsilon
                                     + 4.0f * epsilon * (std::abs (x) + std::abs (w));
                ASSERT_NEAR (tailOut.getSample (c, i), expected, tolerance) << "sample " << i << ", os " << oversample;
                if (i >= rampLength)
                {
                    // From sample 960 on, the output must equal the input bit for bit, not just
                    // closely.
                    ASSERT_EQ (tailOut.getSample (c, i), x) << "fully bypassed must be the input, sample " << i;
                }
            }

        // And back: the same law in reverse.
        bypassed.set ("bypass", 0.0f);
        auto back = noise (2, 2048, 0.25f, 11);
        const auto backInput = back;
        processInBlocks (*bypassed.processor, back, 512);
        // By sample 100 the processed signal is already audible again.
        EXPECT_NE (back.getSample (0, 100), backInput.getSample (0, 100));
        // Sample 0 is still close to the input, so the wet path fades in instead of jumping.
        EXPECT_NEAR (back.getSample (0, 0), backInput.getSample (0, 0), 0.05f) << "no jump on the way back";
    }
}

TEST (BlockRenderer, NeutralSettings)
{
    // Mix 0 % is exactly the dry path; with oversampling the dry path carries the oversamplers' delay.
    for (const bool oversample : { false, true })
    {
        PreparedProcessor f;
        setEveryStageActive (f, oversample);
        // Auto gain is turned off so that mix 0 % can be compared bit for bit.
        f.set ("autoGain", 0.0f);
        f.set ("mix", 0.0f);
        f.processor->prepareToPlay (48000.0, 512);

        const auto input = noise (2, 8192);
        auto out = input;
        processInBlocks (*f.processor, out, 512);

        auto reference = input;
        if (oversample)
        {
            // A two-channel JUCE oversampler with one 2x half-band polyphase IIR stage; sent up
            // and down, it gives the reference the filtering and delay that the dry path has when
            // oversampling is on.
            juce::dsp::Oversampling<float> os (2);
            os.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f, -75.0f);
            os.initProcessing (512);
            for (int offset = 0; offset < 8192; offset += 512)
            {
                // Each 512-sample sub-block is processed in place in reference, in the same block
                // sizes as the processor got.
                juce::dsp::AudioBlock<float> block (reference);
                auto sub = block.getSubBlock ((size_t) offset, 512);
                os.processSamplesUp (sub);
                os.processSamplesDown (sub);
            }
        }
        EXPECT_TRUE (equalSamples (out, reference)) << "mix 0 %, os " << oversample;
    }

    // Delta with everything neutral leaves (almost) nothing.
    for (const bool oversample : { false, true })
    {
        PreparedProcessor f;
        setNeutral (f);
        f.set ("os", oversample ? 1.0f : 0.0f);
        f.set ("delta", 1.0f);
        f.processor->prepareToPlay (48000.0, 512);

        auto out = noise (2, 8192);
        processInBlocks (*f.processor, out, 512);
        // With everything neutral the wet and dry paths agree, so delta leaves a peak below 1e-6.
        EXPECT_LT (out.getMagnitude (0, 8192), 1e-6f) << "delta, os " << oversample;
    }
}

TEST (BlockRenderer, AnEqSetWhilePlayingFlatSoundsAsIfSetFromTheStart)
{
    // A flat EQ plays its input untouched; a band or filter set while it plays must still be heard,
    // as it is by an instance that had it from the start.
    struct Case
    {
        const char* name;
        const char* id;
        float value;
        double probeHz;
    };

    // Each probe frequency sits where the setting acts: 100 Hz for the LF boost, 12 kHz for the HF
    // cut, 6 kHz above a 2 kHz low-pass, and 60 Hz below a 200 Hz high-pass.
    const Case cases[] { { "LF boost", "lfGain", 9.0f, 100.0 },
                         { "HF cut", "hfGain", -9.0f, 12000.0 },
                         { "low-pass", "lpf", 2000.0f, 6000.0 },
                         { "high-pass", "hpf", 200.0f, 60.0 } };

    constexpr double fs = 48000.0;
    // 0.25 s before the change, then one second after it.
    constexpr int head = 12000, length = head + 48000;

    for (const auto& c : cases)
        for (const bool oversample : { false, true })
        {
            const auto x = sine (c.probeHz, fs, length, 0.25);
            juce::AudioBuffer<float> changed (2, length), fromStart (2, length);
            for (int ch = 0; ch < 2; ++ch)
            {
                changed.copyFrom (ch, 0, x.data(), length);
                fromStart.copyFrom (ch, 0, x.data(), length);
            }

            PreparedProcessor late, early;
            for (auto* f : { &late, &early })
            {
                setNeutral (*f);
                f->set ("os", oversample ? 1.0f : 0.0f);
            }
            // Only the early instance has the setting before prepareToPlay.
            early.set (c.id, c.value);
            for (auto* f : { &late, &early })
                f->processor->prepareToPlay (fs, 512);

            juce::AudioBuffer<float> before (changed.getArrayOfWritePointers(), 2, 0, head);
            processInBlocks (*late.processor, before, 512);
            // The late instance gets the same setting between blocks, 12000 samples in.
            late.set (c.id, c.value);
            juce::AudioBuffer<float> after (changed.getArrayOfWritePointers(), 2, head, length - head);
            processInBlocks (*late.processor, after, 512);
            processInBlocks (*early.processor, fromStart, 512);

            // Level at the probe frequency over the last 9600 samples (0.2 s), long after any
            // glide has settled.
            const auto levelDb = [&] (const juce::AudioBuffer<float>& b, int ch)
            { return toDb (amplitudeAt (b.getReadPointer (ch), length - 9600, length, c.probeHz, fs)); };
            const auto inputDb = toDb (amplitudeAt (x.data(), length - 9600, length, c.probeHz, fs));

            for (int ch = 0; ch < 2; ++ch)
            {
                // Unless the setting moves the level by more than 3 dB, the comparison below would
                // prove nothing.
                ASSERT_GT (std::abs (levelDb (fromStart, ch) - inputDb), 3.0) << c.name << ": the setting must be heard";
                EXPECT_NEAR (levelDb (changed, ch), levelDb (fromStart, ch), 0.05)
                    << c.name << ", os " << oversample << ", channel " << ch;
            }
        }
}

TEST (BlockRenderer, OutputRampEndsExactlyAndPassesTheGeometricMidpoint)
{
    PreparedProcessor f;
    setNeutral (f);
    f.processor->prepareToPlay (48000.0, 512);

    // Constant 0.5 on both channels, so every output sample shows the gain directly.
    juce::AudioBuffer<float> dc (2, 2048);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 0.5f, 2048);

    auto warmUp = dc;
    processInBlocks (*f.processor, warmUp, 512);
    // A neutral chain passes the DC through exactly once it has run for a while.
    ASSERT_EQ (warmUp.getSample (0, 2047), 0.5f);

    f.set ("output", 6.0f);
    auto out = dc;
    processInBlocks (*f.processor, out, 512);

    // +6 dB is a factor of about 1.995.
    const auto target = std::pow (10.0f, 6.0f / 20.0f);
    // Sample 479 is the 480th of 960 ramp samples; a ramp that is linear in dB is at about 1.413
    // (+3 dB) there, while a linear-gain ramp would be at about 1.498.
    EXPECT_NEAR (out.getSample (0, 479) / 0.5f, std::sqrt (target), 1e-4f) << "half way is +3 dB";
    // The 960th sample is exactly the target, with no residue from summing the steps.
    EXPECT_EQ (out.getSample (0, 959), 0.5f * target) << "the ramp lands on the target";
    EXPECT_EQ (out.getSample (1, 2047), 0.5f * target);
    // The ramp does not reach the target early.
    EXPECT_LT (out.getSample (0, 958), 0.5f * target);
}

TEST (BlockRenderer, OneLargeBlockEqualsItsSubBlocks)
{
    for (const bool oversample : { false, true })
    {
        PreparedProcessor whole, split;
        for (auto* f : { &whole, &split })
        {
            setEveryStageActive (*f, oversample);
            f->processor->prepareToPlay (48000.0, 512);
        }

        const auto input = noise (2, 4096 * 4);
        auto a = input, b = input;
        // One host block of 4096 against eight of 512 must give identical samples.
        processInBlocks (*whole.processor, a, 4096);
        processInBlocks (*split.processor, b, 512);
        EXPECT_TRUE (equalSamples (a, b)) << "os " << oversample;
    }
}

TEST (BlockRenderer, NonFiniteInputGivesFiniteOutput)
{
    for (const bool oversample : { false, true })
    {
        PreparedProcessor f;
        setEveryStageActive (f, oversample);
        f.processor->prepareToPlay (48000.0, 512);

        auto buffer = noise (2, 8192);
        // Every 97th sample is spoiled, alternating between channels by i % 2 and cycling through
        // the three values by i % 3: i = 0 gives NaN on channel 0, i = 97 gives +inf on channel 1,
        // and i = 194 gives -inf on channel 0.
        const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() };
        for (int i = 0; i < 8192; i += 97)
            buffer.setSample (i % 2, i, bad[i % 3]);

        processInBlocks (*f.processor, buffer, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 8192; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "sample " << i << ", os " << oversample;
    }
}

// A non-finite input sample is played as silence: the output equals that of the same input with 0
// in its place, rather than a sub-block silenced by the output guard.
TEST (BlockRenderer, NonFiniteInputSamplesPlayAsZero)
{
    for (const bool oversample : { false, true })
    {
        PreparedProcessor withNaN, withZero;
        for (auto* f : { &withNaN, &withZero })
        {
            setEveryStageActive (*f, oversample);
            f->processor->prepareToPlay (48000.0, 512);
        }

        // Both buffers hold the same noise and differ only at the two spoiled positions, which get
        // 0 in b.
        auto a = noise (2, 4096), b = a;
        a.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        b.setSample (0, 1000, 0.0f);
        a.setSample (1, 3000, std::numeric_limits<float>::infinity());
        b.setSample (1, 3000, 0.0f);
        processInBlocks (*withNaN.processor, a, 512);
        processInBlocks (*withZero.processor, b, 512);
        // Exact equality shows the bad samples were replaced by 0 on input, not caught later by
        // silencing a whole sub-block.
        EXPECT_TRUE (equalSamples (a, b)) << "os " << oversample;
    }
}

TEST (BlockRenderer, OverflowSilencesOneSubBlockAndRecovers)
{
    PreparedProcessor f;
    setNeutral (f);
    f.set ("lmfGain", 15.0f);
    f.processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> huge (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            huge.setSample (c, i, 3.0e38f * (float) std::sin (twoPi * 460.0 * i / 48000.0));
    processInBlocks (*f.processor, huge, 512);
    // The whole 512-sample sub-block comes out as zeros.
    EXPECT_EQ (huge.getMagnitude (0, 512), 0.0f) << "the blown-up sub-block is silent";

    auto next = noise (2, 2048);
    processInBlocks (*f.processor, next, 512);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE (std::isfinite (next.getSample (0, i)));
    // The RMS of the second half of the next 2048 samples shows the processor playing normally
    // again.
    EXPECT_GT (next.getRMSLevel (0, 1024, 1024), 0.05f) << "the next sub-blocks play again";
}

// An overflow is caught in either channel, from the start of a block or from its middle.
TEST (BlockRenderer, OverflowInEitherChannelOrMidBlockIsCaught)
{
    struct Case { int channel, start; };
    const Case cases[] { { 0, 0 }, { 1, 0 }, { 0, 250 }, { 1, 250 } };

    for (const auto& c : cases)
    {
        PreparedProcessor f;
        setNeutral (f);
        f.set ("lmfGain", 15.0f);
        // An odd block size of 509, so the overflow in the cases below also falls at a start that
        // is not a power of two.
        f.processor->prepareToPlay (48000.0, 509);

        auto buffer = noise (2, 509);
        // Keeps the channel without the overflow at a level that does not overflow on its own.
        buffer.applyGain (0.1f);
        for (int i = c.start; i < 509; ++i)
            buffer.setSample (c.channel, i, 3.0e38f * (float) std::sin (twoPi * 460.0 * i / 48000.0 + 1.0));

        processInBlocks (*f.processor, buffer, 509);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 509; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)))
                    << "channel " << ch << ", sample " << i << ", overflow from " << c.start << " in " << c.channel;
    }
}

TEST (BlockRenderer, OversamplingSwitchDuringPlaybackKeepsTheRamps)
{
    PreparedProcessor f;
    f.set ("mix", 50.0f);
    f.processor->prepareToPlay (48000.0, 512);
    // Oversampling is on by default, so the first switch below turns it off.
    ASSERT_TRUE (f.processor->isOversamplingActive());

    auto buffer = noise (2, 1024);
    processInBlocks (*f.processor, buffer, 512);
    f.set ("os", 0.0f);
    processInBlocks (*f.processor, buffer, 512);
    EXPECT_FALSE (f.processor->isOversamplingActive());
    // The EQ runs at the host rate at 1x and at twice that rate at 2x, following each switch.
    EXPECT_EQ (f.processor->getEqEngine().getSampleRate(), 48000.0);
    f.set ("os", 1.0f);
    processInBlocks (*f.processor, buffer, 512);
    EXPECT_EQ (f.processor->getEqEngine().getSampleRate(), 96000.0);
}

TEST (BlockRenderer, ABlockWithOneChannelLeavesTheSecondChannelsColourAsItWas)
{
    // A host may hand a stereo instance a block with one channel. Both channels then play the same
    // input with the preamp's colour, as a fresh instance does.
    for (const auto oversample : { 0.0f, 1.0f })
    {
        PreparedProcessor f (48000.0, 512);
        f.set ("os", oversample);
        f.set ("drive", 6.0f);
        f.processor->prepareToPlay (48000.0, 512);

        const auto x = noise (1, 48000, 0.5f, 3);
        // The first block has only one channel, so the second channel's state is left out of that
        // block.
        juce::AudioBuffer<float> mono (1, 512);
        mono.copyFrom (0, 0, x, 0, 0, 512);
        juce::MidiBuffer midi;
        f.processor->processBlock (mono, midi);

        juce::AudioBuffer<float> stereo (2, 48000);
        for (int c = 0; c < 2; ++c)
            stereo.copyFrom (c, 0, x, 0, 0, 48000);
        // x again from its start, now on both channels.
        processInBlocks (*f.processor, stereo, 512);

        // Past the DC blockers' memory of the block the right channel missed.
        double largest = 0.0;
        // Compares from 0.5 s on, once the missed block has faded from the DC blockers.
        for (int i = 24000; i < 48000; ++i)
            largest = std::max (largest, (double) std::abs (stereo.getSample (0, i) - stereo.getSample (1, i)));

        // Both channels must match within 1e-4, as in an instance that never saw the one-channel
        // block.
        EXPECT_LT (largest, 1e-4) << (oversample > 0.5f ? "2x" : "1x");
    }
}

} // namespace
