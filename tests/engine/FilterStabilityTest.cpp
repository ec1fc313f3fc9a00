#include <gtest/gtest.h>

#include "engine/EqEngine.h"
#include "engine/LoudnessMatch.h"
#include "tests/support/EngineMeasure.h"
#include "tests/support/RenderHelpers.h"

#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

namespace
{

using namespace caldris;
using namespace caldris::test;

// Every rate a host may offer, from the VST3 validator's lowest up.
const double hostRates[] { 1234.5678, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000, 384000 };

// Stand-ins for the two ends of a parameter's range.
constexpr float top = std::numeric_limits<float>::infinity();
constexpr float bottom = -top;

// The highest and lowest filter settings that are still on (the ranges' own ends switch them off).
constexpr float highestLpfOn = 21994.0f, lowestHpfOn = 15.5f;

struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const Setting settings[] {
    { "HF at the top, full cut", { { "hfFreq", top }, { "hfGain", -15.0f } } },
    { "every band at the top, full cut", { { "lfFreq", top }, { "lmfFreq", top }, { "hmfFreq", top }, { "hfFreq", top },
        { "lfGain", -15.0f }, { "lmfGain", -15.0f }, { "hmfGain", -15.0f }, { "hfGain", -15.0f },
        { "interact", top }, { "tolerance", top } } },
    { "every band at the top, full boost", { { "lfFreq", top }, { "lmfFreq", top }, { "hmfFreq", top }, { "hfFreq", top },
        { "lfGain", 15.0f }, { "lmfGain", 15.0f }, { "hmfGain", 15.0f }, { "hfGain", 15.0f },
        { "interact", top }, { "tolerance", top } } },
    { "every band at the top, signs alternating", { { "lfFreq", top }, { "lmfFreq", top }, { "hmfFreq", top },
        { "hfFreq", top }, { "lfGain", 15.0f }, { "lmfGain", -15.0f }, { "hmfGain", 15.0f }, { "hfGain", -15.0f },
        { "interact", top } } },
    { "every band at the top, signs the other way", { { "lfFreq", top }, { "lmfFreq", top }, { "hmfFreq", top },
        { "hfFreq", top }, { "lfGain", -15.0f }, { "lmfGain", 15.0f }, { "hmfGain", -15.0f }, { "hfGain", 15.0f },
        { "interact", top } } },
    { "every band at the bottom, full cut", { { "lfFreq", bottom }, { "lmfFreq", bottom }, { "hmfFreq", bottom },
        { "hfFreq", bottom }, { "lfGain", -15.0f }, { "lmfGain", -15.0f }, { "hmfGain", -15.0f }, { "hfGain", -15.0f },
        { "interact", top }, { "tolerance", top } } },
    { "every band at the bottom, full boost", { { "lfFreq", bottom }, { "lmfFreq", bottom }, { "hmfFreq", bottom },
        { "hfFreq", bottom }, { "lfGain", 15.0f }, { "lmfGain", 15.0f }, { "hmfGain", 15.0f }, { "hfGain", 15.0f },
        { "interact", top }, { "tolerance", top } } },
    { "filters at the top", { { "hpf", top }, { "lpf", highestLpfOn }, { "tolerance", top } } },
    { "filters at the bottom", { { "hpf", lowestHpfOn }, { "lpf", bottom }, { "tolerance", top } } },
    { "dynamic HMF at the top", { { "hmfFreq", top }, { "hmfGain", 15.0f }, { "hmfDyn", bottom } } },
    { "dynamic HMF at the bottom, cut", { { "hmfFreq", bottom }, { "hmfGain", -15.0f }, { "hmfDyn", bottom } } },
    { "every colour stage, bands at the top cutting", { { "preamp", top }, { "drive", top }, { "transfo", top },
        { "autoGain", 1.0f }, { "lfFreq", top }, { "lmfFreq", top }, { "hmfFreq", top }, { "hfFreq", top },
        { "lfGain", -15.0f }, { "lmfGain", -15.0f }, { "hmfGain", -15.0f }, { "hfGain", -15.0f }, { "hmfDyn", bottom } } },
};

void apply (PreparedProcessor& fixture, const Setting& setting)
{
    for (const auto& [id, value] : setting.values)
    {
        const auto& range = fixture.processor->getParameters().getParameter (id)->getNormalisableRange();
        fixture.set (id, value == top ? range.end : value == bottom ? range.start : value);
    }
}

double largestPoleRadius (const BiquadCoefficients& c)
{
    const auto root = std::sqrt (std::complex<double> (c.a1 * c.a1 - 4.0 * c.a2));
    return std::max (std::abs (-c.a1 + root), std::abs (-c.a1 - root)) / 2.0;
}

// Strictly inside, not on the circle within rounding: such a filter rings for good.
bool isStable (const BiquadCoefficients& c)
{
    return std::isfinite (c.b0) && std::isfinite (c.b1) && std::isfinite (c.b2) && largestPoleRadius (c) < 1.0 - 1e-6;
}

TEST (FilterStability, EveryFilterDecaysAtEveryRate)
{
    for (const auto hostRate : hostRates)
    {
        for (const auto& stage : kWeightingStages (hostRate))
            EXPECT_TRUE (isStable (stage)) << "loudness weighting at " << hostRate << " Hz";

        for (const auto isOversampling : { false, true })
            for (const auto& setting : settings)
            {
                const auto where = juce::String (setting.name) + " at " + juce::String (hostRate) + " Hz"
                                   + (isOversampling ? ", 2x" : ", 1x");

                PreparedProcessor fixture (hostRate, 512);
                fixture.set ("os", isOversampling ? 1.0f : 0.0f);
                apply (fixture, setting);

                // An impulse, then noise at -12 dBFS RMS that wakes the dynamic band, then silence.
                const auto burst = (int) (0.05 * hostRate) + 1;
                const auto total = (int) (0.6 * hostRate);
                auto buffer = noise (2, total, 0.43f);
                for (int c = 0; c < 2; ++c)
                {
                    buffer.setSample (c, 0, 1.0f);
                    buffer.clear (c, burst, total - burst);
                }

                juce::AudioBuffer<float> head (buffer.getArrayOfWritePointers(), 2, 0, burst);
                processInBlocks (*fixture.processor, head, 512);

                // The designs as they run, the dynamic bell cutting.
                const auto& engine = fixture.processor->getEqEngine();
                for (int channel = 0; channel < 2; ++channel)
                    for (int slot = 0; slot < numSlots; ++slot)
                        EXPECT_TRUE (isStable (engine.getCoefficients (channel, slot)))
                            << where << ": channel " << channel << ", slot " << slot << ", largest pole radius "
                            << largestPoleRadius (engine.getCoefficients (channel, slot));

                juce::AudioBuffer<float> rest (buffer.getArrayOfWritePointers(), 2, burst, total - burst);
                processInBlocks (*fixture.processor, rest, 512);

                float peak = 0.0f;
                bool isFinite = true;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < total; ++i)
                    {
                        isFinite = isFinite && std::isfinite (buffer.getSample (c, i));
                        peak = std::max (peak, std::abs (buffer.getSample (c, i)));
                    }

                const auto tailStart = total - (int) (0.05 * hostRate);
                const auto tail = std::max (buffer.getMagnitude (0, tailStart, total - tailStart),
                                            buffer.getMagnitude (1, tailStart, total - tailStart));

                // Bounded by what the curve promises, with room for the crest of an impulse and the drive.
                auto loudestDrawnDb = -100.0;
                for (double f = 20.0; f < 0.5 * hostRate; f *= 1.05)
                    loudestDrawnDb = std::max (loudestDrawnDb, (double) fixture.processor->getResponseDb (f));

                EXPECT_TRUE (isFinite) << where;
                EXPECT_LT (toDb (peak), loudestDrawnDb + 20.0) << where;
                EXPECT_LT (toDb (tail + 1e-30), -120.0) << where << ": the tail half a second after the burst";
            }
    }
}

double measuredGainDb (const EqSnapshot& snapshot, double frequency, double fs)
{
    return measuredEngineGainDb (snapshot, frequency, fs, 0.3, 0.2);
}

TEST (FilterStability, DrawnCurveIsWhatIsHeardAtLowRates)
{
    // Bands whose design reaches past the rate are drawn, and heard, at the knobs' values.
    const Setting cases[] { settings[0], settings[3], settings[4],
        { "HMF at the top, full boost", { { "hmfFreq", top }, { "hmfGain", 15.0f } } },
        { "LMF at the top, full cut", { { "lmfFreq", top }, { "lmfGain", -15.0f } } } };

    for (const auto hostRate : { 8000.0, 22050.0 })
        for (const auto& setting : cases)
        {
            PreparedProcessor fixture (hostRate, 512);
            fixture.set ("os", 0.0f);
            apply (fixture, setting);
            const auto snapshot = fixture.processor->makeEqSnapshot();

            // The digital design's own error near the top of the rate, summed over the stacked
            // sections. The curve used to show the sections moved below 0.3 of the rate, and 1.5 dB
            // held against that; it now shows the design at the knobs' values, which the filters
            // follow within 2 dB at these rates (four bands at the top with Interact at its top
            // leave an HF shelf whose corners sit near Nyquist: 1.6 dB at 22.05 kHz).
            for (double f = 30.0; f < 0.45 * hostRate; f *= 1.25)
                EXPECT_NEAR (measuredGainDb (snapshot, f, hostRate), fixture.processor->getResponseDb (f), 2.0)
                    << setting.name << " at " << hostRate << " Hz: measured at " << f << " Hz";
        }
}

// The dynamic bell at the top of the HMF's range is drawn where it acts: noise on the left keeps the
// band at its deepest cut while a quiet sine on the right is measured through it.
TEST (FilterStability, DrawnDynamicBandIsWhatIsHeardAtLowRates)
{
    const Setting cases[] {
        { "dynamic HMF at the top, no boost", { { "hmfFreq", top }, { "hmfGain", 0.0f }, { "hmfDyn", bottom } } },
        { "dynamic HMF at the top, full boost", { { "hmfFreq", top }, { "hmfGain", 15.0f }, { "hmfDyn", bottom } } },
        { "dynamic HMF at the top, full cut", { { "hmfFreq", top }, { "hmfGain", -15.0f }, { "hmfDyn", bottom } } } };

    for (const auto hostRate : { 8000.0, 16000.0, 22050.0 })
        for (const auto& setting : cases)
        {
            const auto settle = (int) (0.3 * hostRate);
            const auto measure = (int) (0.3 * hostRate);

            // The matched design's own error near its ceiling (as above), for the band and the bell each.
            for (double f = 30.0; f < 0.45 * hostRate; f *= 1.25)
            {
                const auto where = juce::String (setting.name) + " at " + juce::String (hostRate) + " Hz: measured at "
                                   + juce::String (f, 1) + " Hz";

                PreparedProcessor fixture (hostRate, 512);
                fixture.set ("os", 0.0f);
                fixture.set ("drive", 0.0f);
                apply (fixture, setting);

                // A whole number of periods, so that the correlation does not leak.
                const auto periods = std::max (1.0, std::floor (measure * f / hostRate));
                const auto length = (int) std::lround (periods / f * hostRate);
                auto buffer = noise (2, settle + length, 0.9f, 5);
                const auto tone = sine (f, hostRate, settle + length, 0.003);
                for (int i = 0; i < settle + length; ++i)
                    buffer.setSample (1, i, tone[(size_t) i]);

                processInBlocks (*fixture.processor, buffer, 512);

                const auto dynamicDb = fixture.processor->getEqEngine().getPublishedDynamicGainDb();
                ASSERT_LT (dynamicDb, -11.0f) << where << ": the band must be cutting";

                const auto heardDb = toDb (amplitudeAt (buffer.getReadPointer (1), settle, settle + length, f, hostRate) / 0.003);
                EXPECT_NEAR (heardDb, fixture.processor->getResponseDb (f), 2.0) << where;
            }
        }
}

TEST (FilterStability, LowPassNeverBoostsAndSoundsAsDrawn)
{
    // Near the top of its range the low-pass reaches the rate's limit at 1x.
    for (const auto hostRate : { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 })
        for (const auto isOversampling : { false, true })
            for (const auto lpf : { 12000.0f, 18000.0f, 20000.0f, 21990.0f })
            {
                PreparedProcessor fixture (hostRate, 512);
                fixture.set ("os", isOversampling ? 1.0f : 0.0f);
                fixture.set ("lpf", lpf);
                const auto snapshot = fixture.processor->makeEqSnapshot();
                const auto filterRate = isOversampling && hostRate < 88000.0 ? 2.0 * hostRate : hostRate;
                ASSERT_EQ (snapshot.lowpass, (double) lpf);

                auto loudestDb = -100.0;
                for (double f = 40.0; f < 0.45 * hostRate; f *= 1.2)
                {
                    const auto heardDb = measuredEngineGainDb (snapshot, f, filterRate, 0.1, 0.05);
                    loudestDb = std::max (loudestDb, heardDb);
                    EXPECT_NEAR (heardDb, fixture.processor->getResponseDb (f), 1.5)
                        << "LPF " << lpf << " Hz at " << hostRate << (isOversampling ? " Hz, 2x" : " Hz, 1x") << ": at " << f << " Hz";
                }

                EXPECT_LE (loudestDb, 0.1) << "LPF " << lpf << " Hz at " << hostRate << (isOversampling ? " Hz, 2x" : " Hz, 1x");
            }
}

} // namespace
