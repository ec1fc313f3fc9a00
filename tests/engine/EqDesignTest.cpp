#include <gtest/gtest.h>

#include "engine/EqDesign.h"
#include "tests/support/ProcessorFixture.h"

#include <cmath>
#include <iterator>

namespace
{

using namespace caldris;

// Gain in dB of one section at the frequency it was designed around.
double sectionGainDb (const AnalogSection& s, double frequencyHz)
{
    return 10.0 * std::log10 (analogMagnitudeSquared (s, 2.0 * M_PI * frequencyHz));
}

TEST (EqDesign, CalibratedFrequencies)
{
    struct Case { int band; double marked, design; };
    const Case cases[] {
        { lf, 80, 95 }, { lf, 40, 33.6 }, { lf, 50, 42 }, { lf, 220, 220 },
        { lmf, 500, 460 }, { lmf, 700, 664.06 }, { lmf, 200, 213.6 }, { lmf, 2500, 2187.5 },
        { hmf, 4321, 4321 }, { hmf, 12000, 12000 },
        { hf, 18000, 11880 }, { hf, 10000, 3300 }, { hf, 6000, 1575 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (calibratedFrequency (c.band, c.marked), c.design, 0.01) << "band " << c.band << " at " << c.marked;
}

TEST (EqDesign, SnapsToConsolePositionsOnlyInOrig)
{
    struct Case { int band; float in; int step; float out; };
    const Case cases[] {
        { lmf, 700, 0, 500 }, { lmf, 720, 0, 1000 }, { lmf, 700, 1, 700 },
        { lf, 10, 0, 50 }, { lf, 130, 0, 150 }, { hmf, 5900, 0, 5000 }, { hf, 18000, 0, 15000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (snapFrequencyToStep (c.band, c.in, c.step), c.out) << "band " << c.band << " at " << c.in;
}

TEST (EqDesign, ProportionalQNarrowsWithGain)
{
    EXPECT_NEAR (proportionalQ (lmf, 0.0), 0.55 * 0.95, 1e-12);
    EXPECT_NEAR (proportionalQ (lmf, 15.0), 0.95, 1e-12);
    EXPECT_NEAR (proportionalQ (lmf, -30.0), 0.95, 1e-12);
    EXPECT_NEAR (proportionalQ (hf, 7.5), 0.775 * 0.5, 1e-12);
}

TEST (EqDesign, MidBandsInteract)
{
    EqSnapshot s;
    s.gain[lmf] = 10.0;
    s.gain[hmf] = 10.0;
    const auto sections = buildBandSections (s);

    const auto l = std::exp (-std::pow (std::log2 (3000.0 / 460.0) / 2.5, 2.0));
    const auto grown = 10.0 + 0.12 * l * 10.0;
    const auto r = 10.0 / 15.0;

    const auto& lmfSection = sections[1];
    const auto& hmfSection = sections[2];
    EXPECT_NEAR (sectionGainDb (lmfSection, lmfSection.matchFrequency), grown, 1e-9);
    EXPECT_NEAR (sectionGainDb (hmfSection, hmfSection.matchFrequency), grown, 1e-9);

    // Same sign: the two design frequencies move apart by the same number of octaves.
    const auto t = 0.25 * l * r;
    EXPECT_NEAR (lmfSection.matchFrequency, 460.0 * std::pow (2.0, -t), 1e-9);
    EXPECT_NEAR (hmfSection.matchFrequency, 3000.0 * std::pow (2.0, t), 1e-9);

    // And both narrow: peak denominator a1 = w / (A Q).
    const auto q = proportionalQ (lmf, 10.0) * (1.0 - 0.3 * l * r);
    const auto w = 2.0 * M_PI * lmfSection.matchFrequency;
    EXPECT_NEAR (w / (std::pow (10.0, grown / 40.0) * lmfSection.a1), q, 1e-9);

    EXPECT_EQ (sections[4].kind, AnalogSection::matched);
    EXPECT_NEAR (sectionGainDb (sections[4], 0.0), 0.22 * grown, 1e-9) << "low shelf below LMF";
    EXPECT_EQ (sections[6].kind, AnalogSection::unity) << "LF is off";
    EXPECT_EQ (sections[7].kind, AnalogSection::unity) << "HF is off";

    // Opposite signs pull the bands together.
    s.gain[hmf] = -10.0;
    const auto opposite = buildBandSections (s);
    EXPECT_GT (opposite[1].matchFrequency, 460.0);
    EXPECT_LT (opposite[2].matchFrequency, 3000.0);
    EXPECT_TRUE (opposite[2].invert);
}

// Figures worked out by hand from the design rules rather than from the code's own formulas.
TEST (EqDesign, OuterAuxiliaryDipsAndACrossedMidPair)
{
    // LF +10 dB at 80 Hz (design 95 Hz) and HF +10 dB at 10 kHz (design 3300 Hz), interact 1: each
    // grows by 0.06 x 10 to 10.6 dB and brings a dip at 2.6 x 95 Hz and at 0.5 x 3300 Hz.
    EqSnapshot s;
    s.gain[lf] = 10.0;
    s.gain[hf] = 10.0;
    const auto sections = buildBandSections (s);
    EXPECT_NEAR (sectionGainDb (sections[0], 0.0), 10.6, 1e-9);

    struct Aux { int slot; double frequency, gainDb; };
    for (const auto& a : { Aux { 6, 247.0, -1.484 }, Aux { 7, 1650.0, -1.06 } })
    {
        const auto& section = sections[(size_t) a.slot];
        ASSERT_EQ (section.kind, AnalogSection::matched) << "slot " << a.slot;
        EXPECT_NEAR (section.matchFrequency, a.frequency, 1e-9) << "slot " << a.slot;
        EXPECT_NEAR (sectionGainDb (section, a.frequency), a.gainDb, 1e-9) << "slot " << a.slot;
        EXPECT_TRUE (section.invert) << "slot " << a.slot << " is a dip";
    }

    // LMF at 2500 Hz (design 2187.5 Hz) set above HMF at 2000 Hz, both +10 dB: the pair still
    // moves apart, LMF up and HMF down, by 0.25 L R octaves (L = 0.997329, R = 2/3).
    EqSnapshot crossed;
    crossed.frequency[lmf] = 2500.0;
    crossed.frequency[hmf] = 2000.0;
    crossed.gain[lmf] = 10.0;
    crossed.gain[hmf] = 10.0;
    const auto pair = buildBandSections (crossed);
    EXPECT_NEAR (pair[1].matchFrequency, 2454.628, 1e-3);
    EXPECT_NEAR (pair[2].matchFrequency, 1782.347, 1e-3);
    EXPECT_NEAR (sectionGainDb (pair[1], pair[1].matchFrequency), 11.19680, 1e-5);
}

// The curve a user sees at the band centres (and on the shelves' plateaus) when bands lean on
// each other: asymmetric gains, so that a band fed from its own gain instead of its partner's
// shows, for both coupled pairs and both signs. Figures worked from the design rules by hand.
TEST (EqDesign, CoupledPairsGiveTheirWorkedResponse)
{
    struct Case { double lf, lmf, hmf, hf, interact; double at20, at80, at500, at3k, at10k, at20k; };
    const Case cases[] {
        { 12, 0, 0, -6, 1.0,      11.4124, 6.9268, -0.5435, -2.1975, -4.3525, -4.9819 },
        { -9, 0, 0, 4, 1.5,       -8.3604, -4.9179, 0.5083, 1.2570, 2.5379, 2.9686 },
        { 0, 8, -4, 0, 1.0,       1.7395, 1.9468, 7.8173, -3.4785, -1.0833, -0.8624 },
        { 0, -6, -12, 0, 0.5,     -0.7071, -1.0480, -6.6449, -12.6618, -2.3823, -1.5644 },
        { 6, -3, 9, -12, 1.5,     3.8822, 1.8454, -2.3975, 4.9525, -7.2154, -8.2601 },
        { 0, 10, 0, 0, 1.0,       2.2158, 2.4809, 10.1102, 0.4496, 0.0410, 0.0103 },
        { 5, 0, 0, 0, 1.0,        4.6633, 2.7248, 0.0334, 0.0025, 0.0002, 0.0001 },
    };

    for (const auto& c : cases)
    {
        EqSnapshot s;
        s.gain[lf] = c.lf;
        s.gain[lmf] = c.lmf;
        s.gain[hmf] = c.hmf;
        s.gain[hf] = c.hf;
        s.interact = c.interact;
        const auto sections = buildBandSections (s);

        const double frequencies[] { 20, 80, 500, 3000, 10000, 20000 };
        const double expected[] { c.at20, c.at80, c.at500, c.at3k, c.at10k, c.at20k };

        for (size_t i = 0; i < std::size (frequencies); ++i)
            EXPECT_NEAR (analogMagnitudeDb (sections, frequencies[i]), expected[i], 2e-3)
                << "gains " << c.lf << ", " << c.lmf << ", " << c.hmf << ", " << c.hf << " at interact " << c.interact
                << ", " << frequencies[i] << " Hz";
    }
}

TEST (EqDesign, InteractZeroLeavesGainsAndUnityAuxiliaries)
{
    EqSnapshot s;
    s.interact = 0.0;
    const double gains[] { -7.5, 12.0, 4.0, -15.0 };
    for (int b = 0; b < 4; ++b)
        s.gain[b] = gains[b];

    const auto sections = buildBandSections (s);

    EXPECT_NEAR (sectionGainDb (sections[0], 0.0), gains[0], 1e-9) << "low shelf at DC";
    EXPECT_NEAR (sectionGainDb (sections[1], 460.0), gains[1], 1e-9);
    EXPECT_NEAR (sectionGainDb (sections[2], 3000.0), gains[2], 1e-9);
    EXPECT_NEAR (sectionGainDb (sections[3], 1e9), gains[3], 1e-6) << "high shelf far above";

    for (int slot = 4; slot < numSlots; ++slot)
        EXPECT_EQ (sections[(size_t) slot].kind, AnalogSection::unity) << "slot " << slot;
}

TEST (EqDesign, SnapshotFromParameters)
{
    test::PreparedProcessor fixture;
    fixture.set ("step", 0.0f);
    fixture.set ("lmfFreq", 700.0f);
    fixture.set ("lmfGain", 6.0f);
    fixture.set ("scale", 50.0f);
    fixture.set ("hfOn", 0.0f);
    fixture.set ("hfGain", 9.0f);
    fixture.set ("hpf", 15.4f);
    fixture.set ("lpf", 21995.0f);
    fixture.set ("hmfChan", 2.0f);

    auto s = fixture.processor->makeEqSnapshot();
    EXPECT_EQ (s.frequency[lmf], 500.0);
    EXPECT_NEAR (s.gain[lmf], 3.0, 1e-6);
    EXPECT_EQ (s.gain[hf], 0.0);
    EXPECT_EQ (s.highpass, 0.0);
    EXPECT_EQ (s.lowpass, 0.0);
    EXPECT_EQ (s.channelMode[hmf], 2);

    auto sections = buildBandSections (s);
    EXPECT_EQ (sections[8].kind, AnalogSection::unity);
    EXPECT_EQ (sections[9].kind, AnalogSection::unity);

    fixture.set ("hpf", 120.0f);
    fixture.set ("lpf", 8000.0f);
    s = fixture.processor->makeEqSnapshot();
    sections = buildBandSections (s);
    EXPECT_EQ (sections[8].kind, AnalogSection::bilinearHighpass);
    EXPECT_NEAR (sections[8].highpassFrequency, 120.0, 1e-3);
    EXPECT_EQ (sections[9].kind, AnalogSection::matched);
    EXPECT_NEAR (sections[9].matchFrequency, 8000.0, 1e-2);
}

TEST (EqDesign, EqInOffDrawsAFlatCurve)
{
    test::PreparedProcessor fixture;
    fixture.set ("lfGain", 9.0f);
    fixture.set ("hmfGain", -6.0f);
    fixture.set ("hpf", 100.0f);
    fixture.set ("lpf", 9000.0f);
    fixture.set ("hmfDyn", -30.0f);

    EXPECT_LT (fixture.processor->getResponseDb (30.0), -10.0f);
    EXPECT_LT (fixture.processor->getResponseDb (3000.0), -3.0f);

    fixture.set ("eqIn", 0.0f);
    for (const double f : { 20.0, 100.0, 1000.0, 3000.0, 9000.0, 20000.0 })
        EXPECT_EQ (fixture.processor->getResponseDb (f), 0.0f) << f << " Hz";
}

TEST (EqDesign, ResponseSumsTheSections)
{
    test::PreparedProcessor fixture;
    fixture.set ("lmfGain", 8.0f);
    fixture.set ("hfGain", -4.0f);
    fixture.set ("tolerance", 100.0f);

    auto s = fixture.processor->makeEqSnapshot();
    s.tolerance = 0.0;
    const auto sections = buildBandSections (s);

    for (const double f : { 50.0, 460.0, 2000.0, 12000.0 })
        EXPECT_NEAR (fixture.processor->getResponseDb (f), analogMagnitudeDb (sections, f), 1e-4) << f << " Hz";
}

// The curve is the analog design at the knobs' values, whatever the rate the filters run at: the
// filters follow it there now (this test used to expect sections moved down below 0.3 of the rate,
// which moved what was heard and drawn; the filters now play the design at the knobs' values).
TEST (EqDesign, CurveIsTheDesignAtTheKnobsAtEveryRate)
{
    struct Case { double hostRate; bool isOversampling; };
    const Case cases[] { { 22050, false }, { 22050, true }, { 44100, false }, { 96000, true }, { 8000, false },
                         { 1234.5678, false } };

    for (const auto& c : cases)
    {
        test::PreparedProcessor fixture (c.hostRate);
        fixture.set ("os", c.isOversampling ? 1.0f : 0.0f);
        fixture.set ("hfFreq", 18000.0f);
        fixture.set ("hfGain", -15.0f);
        fixture.set ("hmfFreq", 12000.0f);
        fixture.set ("hmfGain", 9.0f);
        fixture.set ("lpf", 20000.0f);

        // The analog sections, written out here from the prototypes: the HF shelf acts at 18000 x
        // 9900 / 15000 Hz, the HMF bell at its knob, the low-pass at its knob.
        const auto snapshot = fixture.processor->makeEqSnapshot();
        ASSERT_EQ (snapshot.frequency[hf], 18000.0);
        const auto sections = buildBandSections (snapshot);
        EXPECT_NEAR (sections[3].matchFrequency, 11880.0, 1e-6);
        EXPECT_NEAR (sections[(size_t) lowpassSlot].matchFrequency, 20000.0, 1e-6);

        for (const double f : { 50.0, 1000.0, 3000.0, 6000.0, 10000.0, 12000.0, 20000.0 })
        {
            EXPECT_NEAR (fixture.processor->getResponseDb (f), analogMagnitudeDb (sections, f), 1e-4)
                << f << " Hz at " << c.hostRate << (c.isOversampling ? " Hz, 2x" : " Hz, 1x");
        }
    }

    // A 20 kHz low-pass is drawn 3 dB down at 20 kHz at every rate, 44.1 kHz included.
    test::PreparedProcessor fixture (44100.0);
    fixture.set ("os", 0.0f);
    fixture.set ("lpf", 20000.0f);
    EXPECT_NEAR (fixture.processor->getResponseDb (20000.0), -3.0103, 1e-3);
}

} // namespace
