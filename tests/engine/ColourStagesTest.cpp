#include <gtest/gtest.h>

#include "engine/ColourStages.h"
#include "tests/support/RenderHelpers.h"
#include "tests/support/SignalHelpers.h"

#include <cmath>

namespace
{

using namespace caldris;
using namespace caldris::test;

// Runs a mono sine through the processor's colour chain only (no EQ bands set) at 48 kHz, 1x.
std::vector<float> throughColour (PreparedProcessor& f, double frequency, double amplitude, int numSamples)
{
    auto x = sine (frequency, 48000.0, numSamples, amplitude);
    std::vector<float> right (x);
    for (int offset = 0; offset < numSamples; offset += 512)
    {
        float* channels[] { x.data() + offset, right.data() + offset };
        f.processor->processColourChain (channels, 2, std::min (512, numSamples - offset));
    }
    return x;
}

double harmonicDb (const std::vector<float>& y, double fundamental, int harmonic)
{
    const int begin = 24000, end = 48000;
    return toDb (amplitudeAt (y.data(), begin, end, fundamental * harmonic, 48000.0)
                 / amplitudeAt (y.data(), begin, end, fundamental, 48000.0));
}

TEST (ColourStages, PadeTanhTracksTanh)
{
    for (double x = -8.0; x <= 8.0; x += 0.01)
        ASSERT_NEAR (padeTanh (x), std::tanh (x), 2e-6) << x;
    EXPECT_EQ (padeTanh (0.0), 0.0);
}

TEST (ColourStages, DriveZeroLeavesThePreampBitExact)
{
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
    EXPECT_LT (std::abs (mean / 24000.0), 1e-3) << "the 10 Hz blocker removes the bias' DC";

    PreparedProcessor clean;
    setNeutral (clean);
    clean.set ("preamp", 2.0f);
    clean.set ("drive", 1.0f);
    clean.processor->prepareToPlay (48000.0, 512);
    EXPECT_LT (harmonicDb (throughColour (clean, 1000.0, 0.01, 48000), 1000.0, 3), -60.0) << "low levels stay clean";
}

TEST (ColourStages, IronSaturatesTheLowsOnly)
{
    PreparedProcessor f;
    setNeutral (f);
    f.set ("transfo", 2.0f);
    f.processor->prepareToPlay (48000.0, 512);

    const auto low = throughColour (f, 50.0, 0.8, 48000);
    f.processor->prepareToPlay (48000.0, 512);
    const auto high = throughColour (f, 5000.0, 0.8, 48000);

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
    t.amountStep = 1.0 / (0.02 * rate);
    voiceTransformer (t, 1, 0.0, -0.5);

    auto x = sine (60.0, rate, 9600, 0.8);
    processTransformer (t, x.data(), 1000);
    EXPECT_NEAR (t.amount, 1000.0 / 1920.0, 1e-9) << "fading in";
    processTransformer (t, x.data() + 1000, 4000);
    EXPECT_EQ (t.amount, 1.0);
    EXPECT_NE (t.saturator.lastOutput, 0.0);

    voiceTransformer (t, 0, 0.0, -0.5);
    int fadeLength = 0;
    while (t.amount > 0.0 && fadeLength < 4000)
    {
        processTransformer (t, x.data() + 5000 + fadeLength, 1);
        ++fadeLength;
    }
    EXPECT_GE (fadeLength, 1920) << "20 ms at 96 kHz";
    EXPECT_LE (fadeLength, 1921);

    // The history restarted on the sample where the fade ended.
    const double last = x[(size_t) (5000 + fadeLength - 1)];
    EXPECT_EQ (t.lowpassState, last * t.lowpassCoefficient);

    auto untouched = sine (60.0, rate, 512, 0.8);
    const auto copy = untouched;
    processTransformer (t, untouched.data(), 512);
    EXPECT_EQ (untouched, copy) << "an idle transformer does nothing";
}

TEST (ColourStages, ToleranceSetsTheChannelsApart)
{
    PreampChannel left, right, nominal;
    DriveRamp drive;
    drive.current = 5.0;
    const auto factor = drive.inputGainFactor();
    EXPECT_NEAR (factor, std::pow (10.0, 12.0 / 20.0), 1e-12) << "2.4 dB per unit of drive";
    voicePreamp (left, 5.0, factor, 1, 1.0, -0.5);
    voicePreamp (right, 5.0, factor, 1, 1.0, 0.5);
    voicePreamp (nominal, 5.0, factor, 1, 0.0, -0.5);
    EXPECT_NEAR (left.inputGain / nominal.inputGain, 0.96, 1e-12);
    EXPECT_NEAR (right.inputGain / nominal.inputGain, 1.04, 1e-12);

    TransformerChannel tl, tr;
    voiceTransformer (tl, 2, 1.0, -0.5);
    voiceTransformer (tr, 2, 1.0, 0.5);
    EXPECT_NEAR (tl.level, 1.4 * 0.95, 1e-12);
    EXPECT_NEAR (tr.level, 1.4 * 1.05, 1e-12);
}

} // namespace
