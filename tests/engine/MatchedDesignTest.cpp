#include <gtest/gtest.h>

#include "engine/BandTable.h"
#include "engine/EqEngine.h"
#include "engine/MatchedDesign.h"

#include <cmath>
#include <random>

namespace
{

using namespace caldris;

double analogDb (const AnalogSection& s, double frequencyHz)
{
    return 10.0 * std::log10 (analogMagnitudeSquared (s, 2.0 * M_PI * frequencyHz));
}

bool polesInside (const BiquadCoefficients& c)
{
    return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}

struct PrototypeCase
{
    const char* name;
    Prototype prototype;
    double frequency, gainDb, q;
};

const PrototypeCase prototypeCases[] {
    { "low shelf", analogLowShelf, 95.0, 12.0, 0.4 },
    { "low shelf cut", analogLowShelf, 42.0, -15.0, 0.62 },
    { "high shelf", analogHighShelf, 3300.0, 9.0, 0.5 },
    { "high shelf cut", analogHighShelf, 9900.0, -18.0, 0.275 },
    { "peak", analogPeak, 1000.0, 15.0, 0.95 },
    { "peak cut", analogPeak, 460.0, -6.0, 0.3 },
    { "narrow high peak", analogPeak, 12000.0, 10.0, 1.15 },
    { "dynamic bell", analogPeak, 9000.0, -12.0, 1.4 },
};

const double sampleRates[] { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

// Zeros and poles all real: b1^2 >= 4 b0 b2 and a1^2 >= 4 a0 a2 (a Q of at most 0.5).
bool hasRealRoots (const AnalogSection& s)
{
    return s.b1 * s.b1 >= 4.0 * s.b0 * s.b2 * (1.0 - 1e-9) && s.a1 * s.a1 >= 4.0 * s.a0 * s.a2 * (1.0 - 1e-9);
}

TEST (MatchedDesign, MatchesTheAnalogMagnitudeAtDcAndMatchFrequency)
{
    for (const auto& c : prototypeCases)
        for (const auto fs : sampleRates)
        {
            const auto section = makeSection (c.prototype, c.frequency, c.gainDb, c.q);
            const auto digital = makeDigitalSection (section, fs);
            const auto match = std::min (0.45 * fs, section.matchFrequency);

            EXPECT_NEAR (digitalMagnitudeDb (digital, 0.0, fs), analogDb (section, 0.0), 1e-6) << c.name << " at " << fs;
            EXPECT_TRUE (polesInside (digital)) << c.name << " at " << fs;

            // A bell near the top of the rate is free at Nyquist: held there as well as at DC and
            // its centre, a second-order section narrows it by up to 0.7 dB below Nyquist. It
            // follows the analog bell where it is heard instead.
            if (c.prototype == analogPeak)
            {
                for (double f = 20.0; f < 0.4 * fs; f *= 1.1)
                    EXPECT_NEAR (digitalMagnitudeDb (digital, f, fs), analogDb (section, f), 0.25) << c.name << " at " << f << " Hz, " << fs;
            }
            else
            {
                EXPECT_NEAR (digitalMagnitudeDb (digital, fs / 2.0, fs), analogDb (section, fs / 2.0), 1e-6) << c.name << " at " << fs;
            }

            if (! hasRealRoots (section))
            {
                EXPECT_NEAR (digitalMagnitudeDb (digital, match, fs), analogDb (section, match), 1e-6) << c.name << " at " << fs;
                continue;
            }

            // A shelf with real zeros and poles is designed from two first-order sections, each
            // matched at its own corner; it used to be matched exactly at the section's frequency
            // (and sagged by up to 2.5 dB between there and DC once its corners neared Nyquist).
            // Now it follows the analog one within half a dB everywhere below Nyquist instead.
            for (double f = 20.0; f < fs / 2.0; f *= 1.1)
                EXPECT_NEAR (digitalMagnitudeDb (digital, f, fs), analogDb (section, f), 0.5) << c.name << " at " << f << " Hz, " << fs;
        }

    for (const auto fs : sampleRates)
    {
        AnalogSection lowpass;
        const auto lp = analogLowpass (5000.0, butterworthQ);
        lowpass.kind = AnalogSection::matched;
        lowpass.b0 = lp.b0; lowpass.b1 = lp.b1; lowpass.b2 = lp.b2;
        lowpass.a0 = lp.a0; lowpass.a1 = lp.a1; lowpass.a2 = lp.a2;
        lowpass.matchFrequency = 5000.0;
        const auto digital = makeDigitalSection (lowpass, fs);
        EXPECT_NEAR (digitalMagnitudeDb (digital, 0.0, fs), 0.0, 1e-9) << "low-pass at " << fs;
        EXPECT_NEAR (digitalMagnitudeDb (digital, 5000.0, fs), -3.0103, 1e-4) << "low-pass at " << fs;

        const auto highpass = bilinearHighpass2 (100.0, butterworthQ, fs);
        EXPECT_NEAR (digitalMagnitudeDb (highpass, 100.0, fs), -3.0103, 1e-4) << "high-pass at " << fs;
        EXPECT_NEAR (digitalMagnitudeDb (highpass, fs / 2.0, fs), 0.0, 1e-6) << "high-pass at " << fs;
    }
}

TEST (MatchedDesign, CutExactlyInvertsTheBoost)
{
    for (const auto& c : prototypeCases)
        for (const auto fs : sampleRates)
        {
            const auto boost = makeDigitalSection (makeSection (c.prototype, c.frequency, std::abs (c.gainDb), c.q), fs);
            const auto cut = makeDigitalSection (makeSection (c.prototype, c.frequency, -std::abs (c.gainDb), c.q), fs);

            for (double f = 10.0; f < fs / 2.0; f *= 1.7)
                EXPECT_NEAR (digitalMagnitudeDb (boost, f, fs) + digitalMagnitudeDb (cut, f, fs), 0.0, 1e-7)
                    << c.name << " at " << f << " Hz, " << fs;
        }
}

TEST (MatchedDesign, PolesStayInsideTheUnitCircleForReachableSettings)
{
    std::mt19937 random (1234);
    auto uniform = [&] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };
    auto geometric = [&] (double lo, double hi) { return std::exp (uniform (std::log (lo), std::log (hi))); };

    for (int trial = 0; trial < 3000; ++trial)
    {
        EqSnapshot s;
        const auto scale = uniform (0.0, 1.0);
        for (int b = 0; b < 4; ++b)
        {
            // Every third trial at the ends of the gains' and frequencies' ranges.
            const bool isAtTheEnds = trial % 3 == 1;
            s.gain[b] = isAtTheEnds ? (uniform (0.0, 1.0) < 0.5 ? -15.0 : 15.0) : uniform (-15.0, 15.0) * scale;
            s.frequency[b] = isAtTheEnds ? (uniform (0.0, 1.0) < 0.5 ? bandTable[(size_t) b].minHz : bandTable[(size_t) b].maxHz)
                                         : geometric (bandTable[(size_t) b].minHz, bandTable[(size_t) b].maxHz);
        }
        s.interact = uniform (0.0, 1.5);
        s.tolerance = uniform (0.0, 1.0);
        s.highpass = trial % 3 == 0 ? 0.0 : geometric (15.5, 250.0);
        s.lowpass = trial % 4 == 0 ? 0.0 : geometric (3000.0, 21994.0);
        // Every rate a host may offer, at 1x and 2x: the sections stay where the knobs put them,
        // however far above the rate that is.
        const double rates[] { 1234.5678, 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
        const auto fs = rates[trial % 11] * (trial % 2 == 0 ? 2.0 : 1.0);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto sections = buildBandSections (applyTolerance (s, channel));
            for (int slot = 0; slot < numSlots; ++slot)
            {
                const auto digital = makeDigitalSection (sections[(size_t) slot], fs);
                ASSERT_TRUE (polesInside (digital)) << "trial " << trial << ", slot " << slot << ", " << fs << " Hz";
            }
        }

        const auto bell = makeSection (analogPeak, calibratedFrequency (hmf, geometric (bandTable[hmf].minHz, bandTable[hmf].maxHz)),
                                       uniform (-12.0, -0.001), 1.4);
        ASSERT_TRUE (polesInside (makeDigitalSection (bell, fs))) << "dynamic bell, trial " << trial;
    }
}

} // namespace
