/*
 * Checks LoudnessMatch, which brings the processed (wet) signal's loudness back to the unprocessed
 * (dry) one's through a slewed gain. The first test compares the stages from kWeightingStages with
 * reference coefficients, and with the analog shelf at its match frequency. Feed drives a prepared
 * matcher block by block with a dry sine and a copy scaled by a fixed number of dB. The next tests
 * use it to check the 6 dB per second slew, the ±12 dB clamp, the 3 s averages, silence and
 * switching off. The last two run the whole processor for the published auto-gain and for a level
 * that returns without a jump.
 */
#include <gtest/gtest.h>

#include "engine/LoudnessMatch.h"
#include "tests/support/RenderHelpers.h"
#include "tests/support/SignalHelpers.h"

#include <cmath>
#include <cstdio>

namespace
{

using namespace caldris;
using namespace caldris::test;

TEST (LoudnessMatch, KWeightingFollowsTheStandardFilters)
{
    // The published 48 kHz K-weighting coefficients.
    const BiquadCoefficients shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    const BiquadCoefficients highpass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    // Stage 0 is the shelf and stage 1 the high-pass; adding their dB magnitudes gives the
    // cascade, swept from 20 Hz by factors of 1.25 over 31 points.
    const auto stages = kWeightingStages (48000.0);
    for (double f = 20.0; f < 20000.0; f *= 1.25)
    {
        const auto ours = digitalMagnitudeDb (stages[0], f, 48000.0) + digitalMagnitudeDb (stages[1], f, 48000.0);
        const auto reference = digitalMagnitudeDb (shelf, f, 48000.0) + digitalMagnitudeDb (highpass, f, 48000.0);
        // The shelf is an analog prototype matched at 1681.97 Hz, not the standard's own digital
        // shelf, so it sits within half a dB of it.
        EXPECT_NEAR (ours, reference, 0.5) << f << " Hz";
    }

    // At two other rates the shelf must still pass DC at exactly 0 dB and reach +4 dB at Nyquist.
    for (const auto fs : { 44100.0, 96000.0 })
    {
        const auto k = kWeightingStages (fs);
        EXPECT_NEAR (digitalMagnitudeDb (k[0], 0.0, fs), 0.0, 1e-9);
        EXPECT_NEAR (digitalMagnitudeDb (k[0], fs / 2.0, fs), 4.0, 0.05) << "the shelf reaches +4 dB";
        EXPECT_NEAR (digitalMagnitudeDb (k[1], 38.135, fs), 20.0 * std::log10 (0.5003), 1e-3);

        // a = 10^0.1 makes the high-frequency ratio a²·w²/w² equal 10^0.2 in amplitude, the +4 dB
        // checked above; w = w0 evaluates the analog shelf at its match frequency.
        const auto a = std::pow (10.0, 0.1), w0 = twoPi * 1681.97, q = 0.7072, w = w0;
        // nr + j·ni and dr + j·di are the analog numerator and denominator at s = jw, split into
        // real and imaginary parts; 10·log10 of their squared-magnitude ratio is the dB gain.
        const auto nr = a * w0 * w0 - a * a * w * w, ni = a * std::sqrt (a) * w0 / q * w;
        const auto dr = a * w0 * w0 - w * w, di = std::sqrt (a) * w0 / q * w;
        const auto analogAtMatch = 10.0 * std::log10 ((nr * nr + ni * ni) / (dr * dr + di * di));
        EXPECT_NEAR (digitalMagnitudeDb (k[0], 1681.97, fs), analogAtMatch, 1e-9);
    }
}

struct Feed
{
    LoudnessMatch matcher;
    double fs = 48000.0;
    int length = 512;
    std::vector<float> dry, wet;

    // A wetGainDb of 20 multiplies wet by 10; -20 multiplies it by 0.1.
    explicit Feed (double wetGainDb)
    {
        matcher.prepare (fs);
        dry = sine (997.0, fs, length, 0.1);
        wet = dry;
        for (auto& x : wet)
            x *= (float) std::pow (10.0, wetGainDb / 20.0);
    }

    // One block of the signal; returns the gain the matcher has reached.
    double step (bool isOn = true)
    {
        // A fresh copy each block, so whatever process writes through the wet pointer never builds
        // up from block to block.
        auto scaled = wet;
        const float* d[] { dry.data() };
        float* w[] { scaled.data() };
        matcher.process (d, w, 1, length, isOn);
        return matcher.getGain();
    }
};

TEST (LoudnessMatch, GainSlewsAtSixDbPerSecondAndClampsAtTwelve)
{
    Feed feed (20.0);
    // 6 dB per second over 512 samples at 48 kHz is 0.064 dB per block, an amplitude factor of
    // 10^0.0032 ≈ 1.0074.
    const auto step = std::pow (10.0, 0.3 * 512 / 48000.0);
    double previous = 1.0, gain = 1.0;
    int blocks = 0;

    while (blocks < 48000 * 10 / 512)
    {
        gain = feed.step();
        // The gain may fall by at most one such step per block; the 1e-12 factor allows for
        // rounding.
        ASSERT_GE (gain, previous / step * (1.0 - 1e-12)) << "block " << blocks;
        ++blocks;
        // An exact comparison: the clamp must land on minGain itself, and stopping there makes
        // seconds count only the glide.
        if (gain == LoudnessMatch::minGain)
            break;
        previous = gain;
    }

    EXPECT_NEAR (gain, std::pow (10.0, -12.0 / 20.0), 1e-12) << "processing 20 dB louder settles at -12 dB";
    const auto seconds = blocks * 512 / 48000.0;
    // Slewing 12 dB at 6 dB per second takes at least 2 s, so reaching the clamp sooner would
    // exceed the slew.
    EXPECT_GT (seconds, 2.0);
    EXPECT_LT (seconds, 5.0);

    Feed quieter (-20.0);
    for (int i = 0; i < 48000 * 10 / 512; ++i)
        gain = quieter.step();
    EXPECT_NEAR (gain, std::pow (10.0, 12.0 / 20.0), 1e-12) << "and 20 dB quieter at +12 dB";
}

// The averages follow a level step with a 3 s time constant: one second after the processed side
// gets 6 dB louder, the target is 1 / sqrt(1 + 3 (1 - e^(-1/3))).
TEST (LoudnessMatch, TargetFollowsALevelStepOverThreeSeconds)
{
    Feed feed (0.0);
    for (int i = 0; i < 48000 * 30 / 512; ++i)
        feed.step();
    ASSERT_NEAR (feed.matcher.getTarget(), 1.0, 1e-9);

    for (auto& x : feed.wet)
        x *= 2.0f;

    // Integer division gives 93 blocks, so elapsed is 0.992 s and the expected target is about
    // 0.736.
    const int blocksPerSecond = 48000 / 512;
    for (int i = 0; i < blocksPerSecond; ++i)
        feed.step();
    const auto elapsed = blocksPerSecond * 512 / 48000.0;
    EXPECT_NEAR (feed.matcher.getTarget(), 1.0 / std::sqrt (1.0 + 3.0 * (1.0 - std::exp (-elapsed / 3.0))), 0.005);
}

// Switched on over digital silence the matcher has nothing to measure: unity, never 0/0.
TEST (LoudnessMatch, SilenceFromTheStartKeepsUnity)
{
    Feed feed (0.0);
    std::fill (feed.dry.begin(), feed.dry.end(), 0.0f);
    std::fill (feed.wet.begin(), feed.wet.end(), 0.0f);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (feed.step(), 1.0) << "block " << i;

    EXPECT_EQ (feed.matcher.getTarget(), 1.0);

    // The same through the whole processor: one second of stereo zeros with auto-gain on must show
    // 0 dB and output only zeros.
    PreparedProcessor f;
    f.set ("autoGain", 1.0f);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    processInBlocks (*f.processor, silence, 512);
    EXPECT_EQ (f.processor->getAutoGainDb(), 0.0f);
    EXPECT_EQ (silence.getMagnitude (0, 48000), 0.0f);
}

TEST (LoudnessMatch, SilenceKeepsTheTargetAndOffIsExactlyOne)
{
    Feed feed (6.0);
    for (int i = 0; i < 200; ++i)
        feed.step();
    const auto target = feed.matcher.getTarget();
    EXPECT_NEAR (target, std::pow (10.0, -6.0 / 20.0), 0.01);

    std::fill (feed.dry.begin(), feed.dry.end(), 0.0f);
    std::fill (feed.wet.begin(), feed.wet.end(), 0.0f);
    for (int i = 0; i < 2000; ++i)
        feed.step();
    EXPECT_NEAR (feed.matcher.getTarget(), target, 1e-9) << "silence says nothing about loudness";
    EXPECT_NEAR (feed.matcher.getGain(), target, 1e-9);

    // A block with isOn false returns exactly 1 and resets the target to 1 as well.
    EXPECT_EQ (feed.step (false), 1.0);
    EXPECT_EQ (feed.matcher.getTarget(), 1.0);
}

TEST (LoudnessMatch, ProcessorPublishesTheGainAndIsNeutralWhenOff)
{
    PreparedProcessor f;
    setNeutral (f);
    f.set ("lmfGain", 15.0f);
    f.set ("lmfFreq", 1000.0f);
    f.processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 48000 * 3);
    const auto x = sine (1000.0, 48000.0, buffer.getNumSamples(), 0.05);
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, x.data(), buffer.getNumSamples());

    auto off = buffer;
    processInBlocks (*f.processor, off, 512);
    EXPECT_EQ (f.processor->getAutoGainDb(), 0.0f) << "off shows 0 dB";

    f.set ("autoGain", 1.0f);
    auto on = buffer;
    processInBlocks (*f.processor, on, 512);
    EXPECT_LT (f.processor->getAutoGainDb(), -6.0f) << "a 15 dB boost is pulled down";
    EXPECT_GE (f.processor->getAutoGainDb(), -12.0f);
}

TEST (LoudnessMatch, SwitchedOffTheLevelComesBackWithoutAStep)
{
    // A 15 dB boost held down by the auto-gain for 3 s, then auto-gain off between two blocks at a
    // crest of the sine: the level comes back up to the boost's.
    constexpr double fs = 48000.0;
    // 71·2048 = 145408 samples, 3.03 s; being a multiple of 2048 it is one of 512 and 64 too, so
    // the switch falls between blocks for every size tried.
    constexpr int switchAt = 71 * 2048; // just past 3 s, a block start at every size below
    constexpr int length = switchAt + (int) (0.5 * fs);

    for (const auto blockSize : { 64, 512, 2048 })
    {
        PreparedProcessor f (fs, blockSize);
        f.set ("lfGain", 15.0f);
        f.set ("lfFreq", 100.0f);
        f.set ("autoGain", 1.0f);
        f.processor->prepareToPlay (fs, blockSize);

        juce::AudioBuffer<float> buffer (2, length);
        // The phase offset puts sample switchAt a quarter cycle in, at the crest, where a sudden
        // gain change makes the largest sample jump.
        const auto x = sine (100.0, fs, length, 0.05, twoPi * (0.25 - 100.0 * switchAt / fs));
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, x.data(), length);

        // before and after point into buffer's own memory, so the processed output lands in buffer
        // and y reads the whole render.
        juce::AudioBuffer<float> before (buffer.getArrayOfWritePointers(), 2, 0, switchAt);
        processInBlocks (*f.processor, before, blockSize);
        f.set ("autoGain", 0.0f);
        juce::AudioBuffer<float> after (buffer.getArrayOfWritePointers(), 2, switchAt, length - switchAt);
        processInBlocks (*f.processor, after, blockSize);

        const auto* y = buffer.getReadPointer (0);
        // Amplitudes at 100 Hz over the last 0.1 s before the switch and the final 0.2 s; a rise
        // of more than 6 dB shows the boost was held down.
        const auto heldDb = toDb (amplitudeAt (y, switchAt - 4800, switchAt, 100.0, fs));
        const auto freeDb = toDb (amplitudeAt (y, length - 9600, length, 100.0, fs));
        ASSERT_GT (freeDb - heldDb, 6.0) << "blocks of " << blockSize << ": the auto-gain must have held the boost down";

        // The first 50 ms from one sample before the switch, against the settled tail: at most
        // twice its largest step.
        const auto atSwitch = largestStep (y, switchAt - 1, switchAt + (int) (0.05 * fs));
        const auto steady = largestStep (y, length - 9600, length);
        EXPECT_LE (atSwitch, 2.0f * steady) << "blocks of " << blockSize << ": held " << heldDb << " dB, free " << freeDb << " dB";
        std::printf ("  blocks of %4d: held %.1f dB, then %.1f dB; largest step at the switch %.2f times the steady one\n",
                     blockSize, heldDb, freeDb, atSwitch / steady);
    }
}

} // namespace
