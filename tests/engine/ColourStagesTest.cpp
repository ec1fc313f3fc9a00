/*
 * Tests for the colour stages: the Padé tanh curve, the preamp's drive and bias, the transformer's
 * low-end saturation and fades, the drive gain ramp, and the tolerance spread between channels.
 * Whole-chain tests set parameters on a fresh processor, call prepareToPlay, then feed sines
 * through processColourChain in fixed-size blocks. They judge each result either by harmonic
 * levels relative to the fundamental over the second half-second, or by comparing it sample for
 * sample with the input. Unit tests drive TransformerChannel, PreampChannel and DriveRamp
 * directly.
 */
#include <gtest/gtest.h>

#include "engine/ColourStages.h"
#include "tests/support/RenderHelpers.h"
#include "tests/support/SignalHelpers.h"

#include <cmath>
#include <functional>

namespace
{

using namespace caldris;
using namespace caldris::test;

// Runs a mono sine through the processor's colour chain only (no EQ bands set) at 48 kHz, 1x.
std::vector<float> throughColour (PreparedProcessor& f, double frequency, double amplitude, int numSamples)
{
    // Only the left channel is returned; the right is a copy so both channels see the same signal.
    // Blocks are 512 samples, and the last is shorter: 48000 samples give 93 full blocks and one
    // of 384.
    auto x = sine (frequency, 48000.0, numSamples, amplitude);
    std::vector<float> right (x);
    for (int offset = 0; offset < numSamples; offset += 512)
    {
        // The pointers address the current block of each buffer, so the chain overwrites x in
        // place.
        float* channels[] { x.data() + offset, right.data() + offset };
        f.processor->processColourChain (channels, 2, std::min (512, numSamples - offset));
    }
    return x;
}

double harmonicDb (const std::vector<float>& y, double fundamental, int harmonic)
{
    // The window skips the first half-second, where ramps and filters settle. The ratio goes to
    // dB, so a harmonic at 0.01 of the fundamental reads -40 dB.
    const int begin = 24000, end = 48000;
    return toDb (amplitudeAt (y.data(), begin, end, fundamental * harmonic, 48000.0)
                 / amplitudeAt (y.data(), begin, end, fundamental, 48000.0));
}

TEST (ColourStages, PadeTanhTracksTanh)
{
    // Steps of 0.01 across ±8 check about 1600 points against a 2e-6 absolute error.
    for (double x = -8.0; x <= 8.0; x += 0.01)
        ASSERT_NEAR (padeTanh (x), std::tanh (x), 2e-6) << x;
    // Zero must map exactly to zero, not just within tolerance.
    EXPECT_EQ (padeTanh (0.0), 0.0);
}

TEST (ColourStages, DriveZeroLeavesThePreampBitExact)
{
    // EXPECT_EQ on float vectors demands bit-identical output, so at each preamp setting, even
    // with tolerance at 100, the chain must leave the signal untouched with drive as setNeutral
    // leaves it.
    for (const float preamp : { 0.0f, 1.0f, 2.0f })
    {
        PreparedProcessor f;
        setNeutral (f);
        f.set ("preamp", preamp);
        f.set ("tolerance", 100.0f);
        f.processor->prepareToPlay (48000.0, 512);

        const auto input = sine (1000.0, 48000.0, 48000, 0.9);
        EXPECT_EQ (throughColour (f, 1000.0, 0.9, 48000), input) << "preamp " << preamp;
    }
}

TEST (ColourStages, HotAtDriveTenAddsOddAndEvenHarmonicsWithoutDc)
{
    PreparedProcessor f;
    setNeutral (f);
    f.set ("preamp", 2.0f);
    f.set ("drive", 10.0f);
    f.processor->prepareToPlay (48000.0, 512);

    const auto y = throughColour (f, 1000.0, 1.0, 48000);
    EXPECT_GT (harmonicDb (y, 1000.0, 2), -40.0) << "even harmonic from the bias";
    EXPECT_GT (harmonicDb (y, 1000.0, 3), -30.0) << "odd harmonic";

    double mean = 0.0;
    for (int i = 24000; i < 48000; ++i)
        mean += y[(size_t) i];
    // A DC offset would show as a nonzero mean over the settled half-second; the allowed level is
    // 1e-3.
    EXPECT_LT (std::abs (mean / 24000.0), 1e-3) << "the 10 Hz blocker removes the bias' DC";

    PreparedProcessor clean;
    setNeutral (clean);
    clean.set ("preamp", 2.0f);
    clean.set ("drive", 1.0f);
    clean.processor->prepareToPlay (48000.0, 512);
    // A 0.01-amplitude sine at drive 1 must keep its third harmonic 60 dB below the fundamental.
    EXPECT_LT (harmonicDb (throughColour (clean, 1000.0, 0.01, 48000), 1000.0, 3), -60.0) << "low levels stay clean";
}

TEST (ColourStages, IronSaturatesTheLowsOnly)
{
    PreparedProcessor f;
    setNeutral (f);
    f.set ("transfo", 2.0f);
    f.processor->prepareToPlay (48000.0, 512);

    const auto low = throughColour (f, 50.0, 0.8, 48000);
    // Preparing again restarts the chain's state, so the 5 kHz run doesn't inherit the 50 Hz run's
    // history.
    f.processor->prepareToPlay (48000.0, 512);
    const auto high = throughColour (f, 5000.0, 0.8, 48000);

    // Distortion counts as the louder of the second and third harmonics.
    const auto lowDistortion = std::max (harmonicDb (low, 50.0, 2), harmonicDb (low, 50.0, 3));
    const auto highDistortion = std::max (harmonicDb (high, 5000.0, 2), harmonicDb (high, 5000.0, 3));
    EXPECT_GT (lowDistortion, -40.0);
    EXPECT_LT (highDistortion, -70.0);
}

TEST (ColourStages, TransformerFadesOverTwentyMillisecondsAndClearsItsHistory)
{
    const double rate = 96000.0;
    TransformerChannel t;
    t.sampleRate = rate;
    // The step is 1/1920 per sample at 96 kHz, so a full fade takes 1920 samples.
    t.amountStep = 1.0 / (0.02 * rate);
    voiceTransformer (t, 1, 0.0, -0.5);

    auto x = sine (60.0, rate, 9600, 0.8);
    processTransformer (t, x.data(), 1000);
    // After 1000 samples the amount is 1000 × (1/1920) ≈ 0.521.
    EXPECT_NEAR (t.amount, 1000.0 / 1920.0, 1e-9) << "fading in";
    processTransformer (t, x.data() + 1000, 4000);
    // After 5000 samples the amount has clamped at exactly 1 rather than overshooting.
    EXPECT_EQ (t.amount, 1.0);
    EXPECT_NE (t.saturator.lastOutput, 0.0);

    voiceTransformer (t, 0, 0.0, -0.5);
    int fadeLength = 0;
    // The fade out is stepped one sample at a time to count its length; the 4000 cap keeps a stuck
    // fade from looping forever.
    while (t.amount > 0.0 && fadeLength < 4000)
    {
        processTransformer (t, x.data() + 5000 + fadeLength, 1);
        ++fadeLength;
    }
    EXPECT_GE (fadeLength, 1920) << "20 ms at 96 kHz";
    // A 1921st sample is allowed for rounding in the accumulated step.
    EXPECT_LE (fadeLength, 1921);

    // The history restarted on the sample where the fade ended.
    const double last = x[(size_t) (5000 + fadeLength - 1)];
    EXPECT_EQ (t.lowpassState, last * t.lowpassCoefficient);

    auto untouched = sine (60.0, rate, 512, 0.8);
    const auto copy = untouched;
    processTransformer (t, untouched.data(), 512);
    // With the amount at zero, the buffer must come back bit-identical.
    EXPECT_EQ (untouched, copy) << "an idle transformer does nothing";
}

// The saturator's input gain in dB at drive settings met one after another, as the ramp moves
// through them: 2.4 dB per unit, worked out afresh at each.
TEST (ColourStages, DriveGainIsTwoPointFourDbPerUnit)
{
    DriveRamp drive;
    // The second argument is the starting drive; at 0 the gain is 0 dB.
    drive.prepare (96000.0, 0.0);
    EXPECT_NEAR (toDb (drive.inputGainFactor()), 0.0, 1e-9);

    for (const auto setting : { 1.0, 2.0, 2.5, 5.0, 10.0, 7.5, 3.0, 0.0, 10.0 })
    {
        // Setting current directly bypasses the ramp, so the formula is checked at each value,
        // going down as well as up: for example, 2.5 gives 6 dB.
        drive.current = setting;
        EXPECT_NEAR (toDb (drive.inputGainFactor()), 2.4 * setting, 1e-9) << "drive " << setting;
    }

    drive.prepare (48000.0, 4.0);
    // 4 × 2.4 dB = 9.6 dB.
    EXPECT_NEAR (toDb (drive.inputGainFactor()), 9.6, 1e-9) << "prepared at 4";
}

TEST (ColourStages, ToleranceSetsTheChannelsApart)
{
    PreampChannel left, right, nominal;
    DriveRamp drive;
    drive.current = 5.0;
    const auto factor = drive.inputGainFactor();
    // 5 × 2.4 = 12 dB, a factor of about 3.98.
    EXPECT_NEAR (factor, std::pow (10.0, 12.0 / 20.0), 1e-12) << "2.4 dB per unit of drive";
    voicePreamp (left, 5.0, factor, 1, 1.0, -0.5);
    voicePreamp (right, 5.0, factor, 1, 1.0, 0.5);
    voicePreamp (nominal, 5.0, factor, 1, 0.0, -0.5);
    // With tolerance 1, offsets of -0.5 and +0.5 put the input gains at 0.96 and 1.04 of the
    // nominal channel, which has tolerance 0.
    EXPECT_NEAR (left.inputGain / nominal.inputGain, 0.96, 1e-12);
    EXPECT_NEAR (right.inputGain / nominal.inputGain, 1.04, 1e-12);

    TransformerChannel tl, tr;
    voiceTransformer (tl, 2, 1.0, -0.5);
    voiceTransformer (tr, 2, 1.0, 0.5);
    // The transformer's level at setting 2 is spread by 5 % either way.
    EXPECT_NEAR (tl.level, 1.4 * 0.95, 1e-12);
    EXPECT_NEAR (tr.level, 1.4 * 1.05, 1e-12);
}

// Least-squares share of the full stage that a switched chain plays in a window around `at`.
double shareAround (const std::vector<float>& switched, const std::vector<float>& full, const std::vector<float>& input,
                    int at, int halfWidth)
{
    // The projection of switched's departure from the input onto full's: 0 means no stage, 1 the
    // whole stage. If switched = input + 0.25 × (full − input), the share is 0.25.
    double cross = 0.0, power = 0.0;
    for (int i = at - halfWidth; i < at + halfWidth; ++i)
    {
        const auto d = (double) switched[(size_t) i] - input[(size_t) i];
        const auto r = (double) full[(size_t) i] - input[(size_t) i];
        cross += d * r;
        power += r * r;
    }
    // Without some stage signal in the window, the division below would be meaningless.
    EXPECT_GT (power, 1e-6) << "the window holds some of the stage";
    return cross / power;
}

// Runs the colour chain over x in blocks of 256, calling change before the block that starts at each switch.
void runSwitched (PreparedProcessor& f, std::vector<float>& x, const std::function<void (int)>& change)
{
    std::vector<float> right (x);
    for (int offset = 0; offset < (int) x.size(); offset += 256)
    {
        // Calling change before each block makes parameter switches land on 256-sample boundaries.
        change (offset);
        float* channels[] { x.data() + offset, right.data() + offset };
        f.processor->processColourChain (channels, 2, std::min (256, (int) x.size() - offset));
    }
}

// Switching the transformer while audio plays fades it in and out over 20 ms at the DSP rate,
// whether the chain runs at the host rate or oversampled.
TEST (ColourStages, TransformerSwitchedWhilePlayingFadesOverTwentyMilliseconds)
{
    struct Case { double hostRate; float os; double dspRate; };
    // An os value of 1 doubles 44.1 kHz to an 88.2 kHz DSP rate; the fades are measured at that
    // rate.
    const Case cases[] { { 44100.0, 0.0f, 44100.0 }, { 44100.0, 1.0f, 88200.0 }, { 96000.0, 0.0f, 96000.0 } };

    for (const auto& c : cases)
    {
        PreparedProcessor f;
        setNeutral (f);
        f.set ("os", c.os);
        f.processor->prepareToPlay (c.hostRate, 512);

        // Converts milliseconds to samples at the DSP rate: 100 ms at 44.1 kHz gives 4410.
        const auto ms = [&c] (double t) { return (int) std::lround (t * 0.001 * c.dspRate); };
        // Rounded down to a block start so runSwitched can hit them: 4410 / 256 = 17, so on =
        // 4352.
        const auto on = 256 * (ms (100.0) / 256), off = 256 * (ms (200.0) / 256);
        const auto input = sine (60.0, c.dspRate, ms (300.0), 0.8);
        auto switched = input;
        runSwitched (f, switched, [&] (int offset)
        {
            if (offset == on) f.set ("transfo", 2.0f);
            if (offset == off) f.set ("transfo", 0.0f);
        });

        // The stage fully on from the switch, with the same fresh history.
        TransformerChannel reference;
        reference.prepare (c.dspRate);
        voiceTransformer (reference, 2, 0.0, -0.5);
        reference.amount = 1.0;
        auto full = input;
        processTransformer (reference, full.data() + on, (int) full.size() - on);

        const auto rate = "at " + std::to_string ((int) c.dspRate);
        // At 44.1 kHz, half is 11 samples, which gives a 22-sample window.
        const auto half = ms (0.25);
        EXPECT_EQ (std::vector<float> (switched.begin(), switched.begin() + on), std::vector<float> (input.begin(), input.begin() + on));
        for (const auto t : { 5.0, 10.0, 15.0 })
        {
            // A linear fade reaches t/20 of the stage t ms in: for example, 0.5 at 10 ms.
            EXPECT_NEAR (shareAround (switched, full, input, on + ms (t), half), t / 20.0, 0.03) << "fading in, " << t << " ms " << rate;
            EXPECT_NEAR (shareAround (switched, full, input, off + ms (t), half), 1.0 - t / 20.0, 0.03) << "fading out, " << t << " ms " << rate;
        }
        EXPECT_NEAR (shareAround (switched, full, input, on + ms (40.0), half), 1.0, 1e-3) << rate;
        // From 20.5 ms after the off switch to the end, the output must equal the input exactly.
        EXPECT_EQ (std::vector<float> (switched.begin() + off + ms (20.5), switched.end()),
                   std::vector<float> (input.begin() + off + ms (20.5), input.end())) << "off again after 20 ms " << rate;
    }
}

// Drive moves at most its full range in 30 ms: a jump from 0 to 10 while audio plays passes
// through the harmonics of every drive on the way.
TEST (ColourStages, DriveSwitchedWhilePlayingGlidesOverThirtyMilliseconds)
{
    const double rate = 48000.0;
    // This is the absolute third-harmonic level, not a ratio, over 48 samples.
    const auto harmonicsAround = [rate] (const std::vector<float>& y, int at)
    {
        // One millisecond holds whole periods of 1 kHz and its harmonics.
        return toDb (amplitudeAt (y.data(), at - 24, at + 24, 3000.0, rate));
    };

    // Each call builds a fresh processor held at one drive and reads its settled level 100 ms in.
    const auto steadyAt = [&] (float drive)
    {
        PreparedProcessor f;
        setNeutral (f);
        f.set ("preamp", 2.0f);
        f.set ("drive", drive);
        f.processor->prepareToPlay (rate, 512);
        auto y = sine (1000.0, rate, 9600, 0.5);
        runSwitched (f, y, [] (int) {});
        return harmonicsAround (y, 4800);
    };

    PreparedProcessor f;
    setNeutral (f);
    f.set ("preamp", 2.0f);
    f.processor->prepareToPlay (rate, 512);
    // 4608 = 18 × 256, a block start.
    const int start = 4608;
    auto switched = sine (1000.0, rate, 9600, 0.5);
    runSwitched (f, switched, [&] (int offset) { if (offset == start) f.set ("drive", 10.0f); });

    // Unless the drives sound more than 10 dB apart, the glide checks below couldn't tell them
    // apart.
    ASSERT_GT (steadyAt (10.0f) - steadyAt (3.0f), 10.0) << "the harmonics tell the drives apart";
    // The ramp's 32-sample steps blur a millisecond's harmonics a little at low drives.
    for (const auto drive : { 3.0f, 5.0f, 7.5f })
    {
        // A full-range glide over 30 ms reaches drive d after d/10 × 30 ms: drive 5 is reached
        // after 720 samples, at 5328.
        const auto at = start + (int) std::lround (drive / 10.0f * 0.03 * rate);
        EXPECT_NEAR (harmonicsAround (switched, at), steadyAt (drive), 1.5) << "drive " << drive << " on the way";
    }
    // 1700 samples is about 35 ms, past the 1440-sample glide.
    EXPECT_NEAR (harmonicsAround (switched, start + 1700), steadyAt (10.0f), 0.2) << "at 10 after 30 ms";
}

} // namespace
