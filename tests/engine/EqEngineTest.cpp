#include <gtest/gtest.h>

#include "engine/EqEngine.h"
#include "engine/MathConstants.h"
#include "tests/support/EngineMeasure.h"
#include "tests/support/RenderHelpers.h"
#include "tests/support/SignalHelpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace caldris;
using namespace caldris::test;

double measuredGainDb (const EqSnapshot& snapshot, double frequency, double fs)
{
    return measuredEngineGainDb (snapshot, frequency, fs, 0.4, 0.5);
}

TEST (EqEngine, FiltersReadMinus3dBAtTheirCutoff)
{
    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
    {
        EqSnapshot highpass;
        highpass.highpass = 100.0;
        EXPECT_NEAR (measuredGainDb (highpass, 100.0, fs), -3.01, 0.02) << "HPF at " << fs;

        EqSnapshot lowpass;
        lowpass.lowpass = 6000.0;
        EXPECT_NEAR (measuredGainDb (lowpass, 6000.0, fs), -3.01, 0.02) << "LPF at " << fs;
    }
}

TEST (EqEngine, SingleBandMatchesItsDesign)
{
    // The engine must play exactly what the digital sections describe, at every rate and band.
    struct Case { int band; double gain, frequency; };
    const Case cases[] { { lf, 12, 80 }, { lmf, -9, 1000 }, { hmf, 15, 9000 }, { hf, -12, 15000 }, { hf, 8, 8000 } };

    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            EqSnapshot s;
            s.gain[c.band] = c.gain;
            s.frequency[c.band] = c.frequency;
            const auto sections = buildBandSections (s);

            for (double f = 25.0; f < 0.45 * fs; f *= 1.9)
            {
                double designed = 0.0;
                for (const auto& section : sections)
                    if (section.kind != AnalogSection::unity)
                        designed += digitalMagnitudeDb (makeDigitalSection (section, fs), f, fs);

                EXPECT_NEAR (measuredGainDb (s, f, fs), designed, 0.02)
                    << "band " << c.band << " " << c.gain << " dB at " << c.frequency << ": " << f << " Hz, fs " << fs;
            }
        }
}

TEST (EqEngine, SingleBandMatchesTheDrawnResponse)
{
    // The curve is the analog response; the matched sections follow it closely wherever the band's
    // sections sit well below Nyquist.
    struct Case { const char* band; float gain, frequency; double fs; };
    const Case cases[] {
        { "lf", 12.0f, 80.0f, 44100 }, { "lf", -15.0f, 220.0f, 48000 }, { "lmf", -9.0f, 500.0f, 44100 },
        { "lmf", 15.0f, 2000.0f, 96000 }, { "hmf", 12.0f, 3000.0f, 48000 }, { "hmf", -15.0f, 5000.0f, 96000 },
        { "hf", 10.0f, 8000.0f, 44100 }, { "hf", -12.0f, 10000.0f, 96000 },
    };

    for (const auto& c : cases)
    {
        PreparedProcessor fixture (c.fs);
        fixture.set (juce::String (c.band) + "Gain", c.gain);
        fixture.set (juce::String (c.band) + "Freq", c.frequency);
        const auto snapshot = fixture.processor->makeEqSnapshot();

        for (double f = 30.0; f < 16000.0; f *= 1.6)
            EXPECT_NEAR (measuredGainDb (snapshot, f, c.fs), fixture.processor->getResponseDb (f), 0.1)
                << c.band << " " << c.gain << " dB at " << c.frequency << ": measured at " << f << " Hz, fs " << c.fs;
    }
}

TEST (EqEngine, FirstChunkAfterPrepareJumpsToTheTarget)
{
    EqEngine engine;
    engine.prepare (48000.0);
    EqSnapshot s;
    s.gain[lmf] = 12.0;
    s.frequency[lmf] = 1000.0;
    engine.setTarget (s);

    std::vector<float> left (32), right (32);
    runEngine (engine, left, right);
    EXPECT_EQ (engine.getCurrent().gain[lmf], 12.0);
    EXPECT_EQ (engine.getCurrent().frequency[lmf], 1000.0);
}

TEST (EqEngine, GainStepGlidesAndLandsExactly)
{
    for (const auto fs : { 44100.0, 96000.0 })
    {
        EqEngine engine;
        engine.prepare (fs);
        EqSnapshot s;
        engine.setTarget (s);

        std::vector<float> left (32), right (32);
        runEngine (engine, left, right);

        s.gain[lmf] = 12.0;
        engine.setTarget (s);

        // Exponential glide with a 25 ms time constant per 32-sample chunk, snapped at 1e-4 dB.
        const auto k = std::exp (-32.0 / (0.025 * fs));
        int expectedChunks = 1;
        for (double rest = 12.0 * k; rest >= 1e-4; rest *= k)
            ++expectedChunks;

        const auto largestChange = 12.0 * (1.0 - k);
        double previous = 0.0;
        int chunks = 0;
        while (engine.getCurrent().gain[lmf] != 12.0 && chunks < 100000)
        {
            runEngine (engine, left, right);
            ++chunks;
            const auto now = engine.getCurrent().gain[lmf];
            ASSERT_GE (now, previous) << "chunk " << chunks;
            ASSERT_LE (now - previous, largestChange + 1e-12) << "chunk " << chunks;
            previous = now;
        }

        EXPECT_EQ (chunks, expectedChunks) << fs;
        EXPECT_NEAR (chunks * 32.0 / fs, 0.29, 0.01) << fs;
    }
}

TEST (EqEngine, GlidingGainMakesNoStepInTheAudio)
{
    const double fs = 48000.0;
    EqEngine engine;
    engine.prepare (fs);
    EqSnapshot s;
    s.frequency[lmf] = 1000.0;
    engine.setTarget (s);

    auto left = sine (1000.0, fs, 48000, 0.25);
    auto right = left;
    std::vector<float> head (left.begin(), left.begin() + 4800), headRight = head;
    runEngine (engine, head, headRight);

    s.gain[lmf] = 12.0;
    engine.setTarget (s);
    std::vector<float> tail (left.begin() + 4800, left.end()), tailRight = tail;
    runEngine (engine, tail, tailRight);

    // The gain only grows, so no step may exceed the steepest one of the settled, boosted sine.
    const auto settled = largestStep (tail.data(), (int) tail.size() - 4800, (int) tail.size());
    EXPECT_LE (largestStep (tail.data(), 0, (int) tail.size()), settled * 1.001f);
}

// The LMF band boosting 12 dB at 1 kHz in one channel mode (1 mid, 2 side).
EqSnapshot lmfBoostIn (int mode)
{
    EqSnapshot s;
    s.gain[lmf] = 12.0;
    s.frequency[lmf] = 1000.0;
    s.channelMode[lmf] = mode;
    return s;
}

TEST (EqEngine, MidAndSideBandsLeaveTheOtherComponentAlone)
{
    const double fs = 48000.0;
    const int n = 24000;
    const auto mid = sine (1000.0, fs, n, 0.3);
    const auto side = sine (1000.0, fs, n, 0.2, 1.0);

    for (const int mode : { 1, 2 })
    {
        EqEngine engine;
        engine.prepare (fs);
        engine.setTarget (lmfBoostIn (mode));

        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            left[i] = mid[i] + side[i];
            right[i] = mid[i] - side[i];
        }
        runEngine (engine, left, right);

        float untouched = 0.0f;
        double processedPower = 0.0, inputPower = 0.0;
        for (size_t i = (size_t) n / 2; i < (size_t) n; ++i)
        {
            const auto m = (left[i] + right[i]) / 2.0f, sd = (left[i] - right[i]) / 2.0f;
            const auto& other = mode == 1 ? side : mid;
            untouched = std::max (untouched, std::abs ((mode == 1 ? sd : m) - other[i]));
            processedPower += std::pow (mode == 1 ? m : sd, 2.0);
            inputPower += std::pow (mode == 1 ? mid[i] : side[i], 2.0);
        }

        EXPECT_LT (untouched, 1e-6f) << "mode " << mode;
        EXPECT_GT (10.0 * std::log10 (processedPower / inputPower), 10.0) << "mode " << mode;
    }
}

TEST (EqEngine, MonoAppliesMidBandsAndIgnoresSideBands)
{
    const double fs = 48000.0;
    for (const int mode : { 1, 2 })
    {
        EqEngine engine;
        engine.prepare (fs);
        engine.setTarget (lmfBoostIn (mode));

        auto x = sine (1000.0, fs, 24000, 0.25);
        const auto input = x;
        float* channels[] { x.data() };
        engine.process (channels, 1, (int) x.size());

        const auto gainDb = toDb (amplitudeAt (x.data(), 12000, 24000, 1000.0, fs) / 0.25);
        if (mode == 1)
            EXPECT_GT (gainDb, 10.0);
        else
            EXPECT_EQ (x, input);
    }
}

TEST (EqEngine, ModeChangeMidStreamHandsTheStateOver)
{
    // A signal with no side (or no mid) passes a stereo band and the same band in mid (or side)
    // identically, so with the state handed over the switch is seamless.
    const double fs = 48000.0;
    struct Case { int mode; float rightSign; };
    for (const auto& c : { Case { 1, 1.0f }, Case { 2, -1.0f } })
    {
        EqEngine engine;
        engine.prepare (fs);
        EqSnapshot s;
        s.gain[lmf] = 12.0;
        s.frequency[lmf] = 1000.0;
        engine.setTarget (s);

        auto left = sine (1000.0, fs, 48000, 0.25);
        std::vector<float> right (left.size());
        for (size_t i = 0; i < left.size(); ++i)
            right[i] = c.rightSign * left[i];

        const int switches[] { 12003, 24101, 36007 };
        int offset = 0, index = 0;
        for (const int at : switches)
        {
            float* channels[] { left.data() + offset, right.data() + offset };
            engine.process (channels, 2, at - offset);
            offset = at;
            s.channelMode[lmf] = (index++ % 2 == 0) ? c.mode : 0;
            engine.setTarget (s);
        }
        float* channels[] { left.data() + offset, right.data() + offset };
        engine.process (channels, 2, (int) left.size() - offset);

        // Compare with the steepest step of the settled stereo band before the first switch.
        const auto settled = largestStep (left.data(), 7200, 12000);
        EXPECT_LT (largestStep (left.data(), 12000, (int) left.size()), settled * 1.001f) << "mode " << c.mode;
        EXPECT_LT (largestStep (right.data(), 12000, (int) right.size()), settled * 1.001f) << "mode " << c.mode;
    }
}

TEST (EqEngine, ToleranceSpreadsTheChannels)
{
    EqSnapshot s;
    for (int b = 0; b < 4; ++b)
        s.gain[b] = 10.0;
    s.highpass = 100.0;
    s.lowpass = 10000.0;

    for (const int channel : { 0, 1 })
        EXPECT_EQ (applyTolerance (s, channel).gain[lf], 10.0) << "no tolerance";

    s.tolerance = 1.0;
    struct Case { int channel; double w; };
    for (const auto& c : { Case { 0, -0.03 }, Case { 1, 0.03 } })
    {
        const auto t = applyTolerance (s, c.channel);
        EXPECT_NEAR (t.gain[lf], 10.0 * (1.0 - 0.5 * c.w), 1e-12);
        EXPECT_NEAR (t.gain[lmf], 10.0 * (1.0 + 0.9 * c.w), 1e-12);
        EXPECT_NEAR (t.gain[hmf], 10.0 * (1.0 - 0.8 * c.w), 1e-12);
        EXPECT_NEAR (t.gain[hf], 10.0 * (1.0 + 0.6 * c.w), 1e-12);
        EXPECT_NEAR (t.frequency[lf], 80.0 * std::pow (2.0, 0.8 * c.w), 1e-9);
        EXPECT_NEAR (t.frequency[lmf], 500.0 * std::pow (2.0, -0.6 * c.w), 1e-9);
        EXPECT_NEAR (t.frequency[hmf], 3000.0 * std::pow (2.0, c.w), 1e-9);
        EXPECT_NEAR (t.frequency[hf], 10000.0 * std::pow (2.0, -0.7 * c.w), 1e-9);
        EXPECT_NEAR (t.highpass, 100.0 * std::pow (2.0, 0.7 * c.w), 1e-9);
        EXPECT_NEAR (t.lowpass, 10000.0 * std::pow (2.0, -0.9 * c.w), 1e-9);
        EXPECT_EQ (t.interact, s.interact);
    }

    EqEngine engine;
    engine.prepare (48000.0);
    engine.setTarget (s);
    std::vector<float> left (32), right (32);
    runEngine (engine, left, right);
    EXPECT_NE (engine.getCoefficients (0, 1).b1, engine.getCoefficients (1, 1).b1);

    s.tolerance = 0.0;
    engine.prepare (48000.0);
    engine.setTarget (s);
    runEngine (engine, left, right);
    for (int slot = 0; slot < 10; ++slot)
    {
        const auto& a = engine.getCoefficients (0, slot);
        const auto& b = engine.getCoefficients (1, slot);
        EXPECT_TRUE (a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2) << "slot " << slot;
    }
}

// While the knobs glide, the engine designs only the sections that move; once every glide has
// landed, what it runs must be what an engine prepared afresh with the same settings runs, whatever
// came before: a filter switched off and on again (it comes back at once, without a glide), a
// band cut to nothing and back, tolerance on, off and on, bands moved to mid or side and back.
TEST (EqEngine, SettledSectionsAreThoseOfAFreshEngine)
{
    constexpr double fs = 48000.0;
    EqSnapshot s;
    s.gain[lf] = 6.0;
    s.gain[hmf] = -9.0;
    s.frequency[hmf] = 9000.0;
    s.gain[hf] = 12.0;
    s.frequency[hf] = 16000.0;

    struct Step { const char* name; void (*change) (EqSnapshot&); };
    const Step steps[] {
        { "the bands set", [] (EqSnapshot&) {} },
        { "LPF on", [] (EqSnapshot& e) { e.lowpass = 12000.0; } },
        { "LPF off", [] (EqSnapshot& e) { e.lowpass = 0.0; } },
        { "LPF on again", [] (EqSnapshot& e) { e.lowpass = 12000.0; } },
        { "HPF on", [] (EqSnapshot& e) { e.highpass = 80.0; } },
        { "HPF off", [] (EqSnapshot& e) { e.highpass = 0.0; } },
        { "HPF on again", [] (EqSnapshot& e) { e.highpass = 80.0; } },
        { "tolerance on", [] (EqSnapshot& e) { e.tolerance = 1.0; } },
        { "LPF off with tolerance", [] (EqSnapshot& e) { e.lowpass = 0.0; } },
        { "LPF on again with tolerance", [] (EqSnapshot& e) { e.lowpass = 12000.0; } },
        { "tolerance off", [] (EqSnapshot& e) { e.tolerance = 0.0; } },
        { "HF moved", [] (EqSnapshot& e) { e.frequency[hf] = 12000.0; } },
        { "tolerance on again", [] (EqSnapshot& e) { e.tolerance = 1.0; } },
        { "HMF cut to nothing", [] (EqSnapshot& e) { e.gain[hmf] = 0.0; } },
        { "HMF back", [] (EqSnapshot& e) { e.gain[hmf] = -9.0; } },
        { "HMF to side, LF to mid", [] (EqSnapshot& e) { e.channelMode[hmf] = 2; e.channelMode[lf] = 1; } },
        { "HF moved back", [] (EqSnapshot& e) { e.frequency[hf] = 16000.0; } },
        { "every band stereo", [] (EqSnapshot& e) { e.channelMode[hmf] = 0; e.channelMode[lf] = 0; } },
    };

    EqEngine engine;
    engine.prepare (fs);
    std::vector<float> left ((size_t) (0.6 * fs)), right (left.size());

    for (const auto& step : steps)
    {
        step.change (s);
        engine.setTarget (s);
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        runEngine (engine, left, right); // long enough for every glide to land

        EqEngine fresh;
        fresh.prepare (fs);
        fresh.setTarget (s);
        std::vector<float> one (1), other (1);
        runEngine (fresh, one, other);

        for (int slot = 0; slot < dynamicSlot; ++slot)
        {
            ASSERT_EQ (engine.isSlotActive (slot), fresh.isSlotActive (slot)) << step.name << ", slot " << slot;
            if (! fresh.isSlotActive (slot))
                continue;

            for (int channel = 0; channel < 2; ++channel)
            {
                const auto& a = engine.getCoefficients (channel, slot);
                const auto& b = fresh.getCoefficients (channel, slot);
                EXPECT_TRUE (a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2)
                    << step.name << ": channel " << channel << ", slot " << slot << " runs " << a.b0 << ' ' << a.b1 << ' ' << a.b2
                    << ' ' << a.a1 << ' ' << a.a2 << " where a fresh engine runs " << b.b0 << ' ' << b.b1 << ' ' << b.b2 << ' ' << b.a1
                    << ' ' << b.a2;
            }
        }
    }
}

// With one outer band on, interaction changes nothing but its auxiliary dip: what the engine plays
// at the dip's frequency drops by 0.14 (LF) or 0.1 (HF) of the band's gain.
TEST (EqEngine, OuterBandsBringTheirDipsWithInteraction)
{
    struct Case { int band; double marked, dipHz, dipDb; };
    for (const auto& c : { Case { lf, 80.0, 247.0, -1.4 }, Case { hf, 10000.0, 1650.0, -1.0 } })
    {
        EqSnapshot s;
        s.gain[c.band] = 10.0;
        s.frequency[c.band] = c.marked;
        s.interact = 0.0;
        const auto without = measuredGainDb (s, c.dipHz, 48000.0);
        s.interact = 1.0;
        EXPECT_NEAR (measuredGainDb (s, c.dipHz, 48000.0) - without, c.dipDb, 0.02) << "band " << c.band;
    }
}

// The dynamic bell cuts with a 3 ms attack and recovers with a 120 ms release: once the gain
// computer holds still, the remaining distance shrinks by e every time constant.
TEST (EqEngine, DynamicBellAttacksIn3msAndReleasesIn120ms)
{
    const double fs = 48000.0;
    EqEngine engine;
    engine.prepare (fs);
    EqSnapshot s;
    s.frequency[hmf] = 9000.0;
    s.hmfDynamic = -40.0;
    engine.setTarget (s);

    const auto tone = sine (9000.0, fs, (int) fs, 0.3);
    std::vector<double> course;
    const auto play = [&] (bool isLoud, int chunks)
    {
        for (int i = 0; i < chunks; ++i)
        {
            std::vector<float> left (EqEngine::chunkSize), right (EqEngine::chunkSize);
            for (int k = 0; k < EqEngine::chunkSize; ++k)
                left[(size_t) k] = right[(size_t) k] = isLoud ? tone[(size_t) ((course.size() * 32 + (size_t) k) % tone.size())] : 0.0f;
            float* channels[] { left.data(), right.data() };
            engine.process (channels, 2, EqEngine::chunkSize);
            course.push_back (engine.getPublishedDynamicGainDb());
        }
    };

    const auto timeConstantMs = [&] (size_t from, size_t to, double settled)
    {
        const auto ratio = (course[to] - settled) / (course[from] - settled);
        return -1000.0 * (double) (to - from) * EqEngine::chunkSize / fs / std::log (ratio);
    };

    play (true, 450);
    ASSERT_NEAR (course.back(), -12.0, 1e-3) << "a loud tone settles at the floor";
    // From 1 ms to 5 ms after the tone starts the computer already asks for the floor.
    EXPECT_NEAR (timeConstantMs (2, 7, -12.0), 3.0, 0.15) << "attack";

    const auto stop = course.size();
    play (false, 600);
    // 60 ms after the tone stops the detector has fallen silent; from then on only the release runs.
    EXPECT_NEAR (timeConstantMs (stop + 90, stop + 240, 0.0), 120.0, 3.0) << "release";
}

// With the HMF band in side mode the side chain hears only the side; otherwise only the mid.
TEST (EqEngine, DynamicSideChainHearsTheBandsChannel)
{
    const double fs = 48000.0;
    struct Case { int mode; float rightSign; bool isDetected; };
    const Case cases[] { { 0, 1.0f, true }, { 0, -1.0f, false }, { 1, 1.0f, true }, { 1, -1.0f, false },
                         { 2, 1.0f, false }, { 2, -1.0f, true } };

    for (const auto& c : cases)
    {
        EqEngine engine;
        engine.prepare (fs);
        EqSnapshot s;
        s.frequency[hmf] = 9000.0;
        s.hmfDynamic = -40.0;
        s.channelMode[hmf] = c.mode;
        engine.setTarget (s);

        auto left = sine (9000.0, fs, 24000, 0.3);
        std::vector<float> right (left.size());
        for (size_t i = 0; i < left.size(); ++i)
            right[i] = c.rightSign * left[i];
        runEngine (engine, left, right);

        const auto what = "mode " + std::to_string (c.mode) + (c.rightSign > 0 ? ", mid signal" : ", side signal");
        if (c.isDetected)
            EXPECT_NEAR (engine.getPublishedDynamicGainDb(), -12.0f, 0.05f) << what;
        else
            EXPECT_EQ (engine.getPublishedDynamicGainDb(), 0.0f) << what;
    }
}

// A band switched straight between mid and side starts the other component from a clean state:
// from the switch on, the engine plays what a fresh engine in the new mode plays from there.
TEST (EqEngine, MidToSideSwitchStartsFromACleanState)
{
    const double fs = 48000.0;
    const int switchAt = 12000, n = 24000;
    EqSnapshot s;
    s.gain[lmf] = 12.0;
    s.frequency[lmf] = 1000.0;

    for (const int from : { 1, 2 })
    {
        const auto to = 3 - from;
        auto left = sine (1000.0, fs, n, 0.25);
        auto right = sine (1300.0, fs, n, 0.2);
        std::vector<float> freshLeft (left.begin() + switchAt, left.end()), freshRight (right.begin() + switchAt, right.end());

        EqEngine switched, fresh;
        switched.prepare (fs);
        fresh.prepare (fs);
        s.channelMode[lmf] = from;
        switched.setTarget (s);
        float* head[] { left.data(), right.data() };
        switched.process (head, 2, switchAt);

        s.channelMode[lmf] = to;
        switched.setTarget (s);
        fresh.setTarget (s);
        float* tail[] { left.data() + switchAt, right.data() + switchAt };
        switched.process (tail, 2, n - switchAt);
        runEngine (fresh, freshLeft, freshRight);

        for (int i = 0; i < n - switchAt; ++i)
        {
            ASSERT_NEAR (left[(size_t) (switchAt + i)], freshLeft[(size_t) i], 1e-6f) << "from mode " << from << ", sample " << i;
            ASSERT_NEAR (right[(size_t) (switchAt + i)], freshRight[(size_t) i], 1e-6f) << "from mode " << from << ", sample " << i;
        }
    }
}

TEST (EqEngine, DynamicGainComputer)
{
    struct Case { double over, gain; };
    const Case cases[] { { -10, 0 }, { -3, 0 }, { 0, -0.5 }, { 3, -2 }, { 6, -4 }, { 18, -12 }, { 30, -12 } };

    for (const auto& c : cases)
        EXPECT_NEAR (dynamicGainComputer (-40.0 + c.over, -40.0), c.gain, 1e-12) << "over " << c.over;
}

// Between the threshold and the floor the cut follows the 3:1 soft-knee curve of the level the
// detector hears: a sine at the band's centre reads its own peak level in dBFS.
TEST (EqEngine, DynamicCutBetweenThresholdAndFloorFollowsTheLevel)
{
    const double threshold = -30.0;
    struct Case { double over, cutDb; };
    // over 0: (2/3) 3^2 / 12 = 0.5; over 1.5: (2/3) 4.5^2 / 12 = 1.125; then (2/3) over.
    const Case cases[] { { -4.0, 0.0 }, { 0.0, -0.5 }, { 1.5, -1.125 }, { 3.0, -2.0 }, { 6.0, -4.0 }, { 12.0, -8.0 } };

    for (const auto fs : { 44100.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            EqEngine engine;
            engine.prepare (fs);
            EqSnapshot s;
            s.frequency[hmf] = 9000.0;
            s.hmfDynamic = threshold;
            engine.setTarget (s);

            const auto amplitude = std::pow (10.0, (threshold + c.over) / 20.0);
            const auto n = (int) fs;
            auto left = sine (9000.0, fs, n, amplitude);
            auto right = left;
            runEngine (engine, left, right);

            const auto what = "over " + std::to_string (c.over) + " dB at " + std::to_string ((int) fs);
            EXPECT_NEAR (engine.getPublishedDynamicGainDb(), c.cutDb, 0.02) << what;
            EXPECT_NEAR (toDb (amplitudeAt (left.data(), n / 2, n, 9000.0, fs) / amplitude), c.cutDb, 0.05) << what;
        }
    }
}

TEST (EqEngine, LoudSineAtTheDynamicBandSettlesAtTheFloor)
{
    for (const auto fs : { 48000.0, 96000.0 })
    {
        PreparedProcessor fixture (fs);
        fixture.set ("os", 0.0f);
        fixture.set ("drive", 0.0f);
        fixture.set ("hmfFreq", 9000.0f);
        fixture.set ("hmfDyn", -40.0f);
        fixture.processor->prepareToPlay (fs, 512);

        const auto amplitude = std::pow (10.0, -10.0 / 20.0);
        auto x = sine (9000.0, fs, (int) fs, amplitude);
        juce::AudioBuffer<float> buffer (2, (int) x.size());
        buffer.copyFrom (0, 0, x.data(), (int) x.size());
        buffer.copyFrom (1, 0, x.data(), (int) x.size());
        processInBlocks (*fixture.processor, buffer, 512);

        const auto& engine = fixture.processor->getEqEngine();
        EXPECT_NEAR (engine.getDynamicGainDb(), -12.0, 0.05) << fs;
        EXPECT_NEAR (engine.getPublishedDynamicGainDb(), -12.0f, 0.05f) << fs;

        const auto outputDb = toDb (amplitudeAt (buffer.getReadPointer (0), (int) fs / 2, (int) fs, 9000.0, fs) / amplitude);
        EXPECT_NEAR (outputDb, -12.0, 0.1) << fs;
        EXPECT_NEAR (fixture.processor->getResponseDb (9000.0), -12.0f, 0.1f) << "the drawn curve shows the live bell";
    }
}

} // namespace

// The dynamic bell as the engine plays it, its gain swept by a sine at its frequency rising past the
// floor and falling away, chunk by chunk: within 0.05 dB of the section designed at that very gain,
// as at 192 kHz within a band's bounds at every rate, and moving no further between two chunks than
// its gain moves (or than that design moves, where it changes its kind of fit).
TEST (EqEngine, DynamicBellFollowsItsDesignAtEveryGain)
{
    struct Rate { double fs, toleranceDb; };
    const Rate rates[] { { 44100, 0.75 }, { 48000, 0.75 }, { 96000, 0.75 }, { 22050, 1.0 }, { 32000, 1.0 } };
    constexpr int numFrequencies = 7;
    const auto& range = bandTable[hmf];

    for (const auto& r : rates)
    {
        std::vector<double> frequencies;
        for (auto f = 100.0; f <= 0.4 * r.fs; f *= 1.12)
            frequencies.push_back (f);

        for (int k = 0; k < numFrequencies; ++k)
        {
            const auto marked = range.minHz * std::pow (range.maxHz / range.minHz, k / (numFrequencies - 1.0));
            const auto f = calibratedFrequency (hmf, marked);
            const auto where = std::to_string (marked) + " Hz at " + std::to_string ((int) r.fs);

            EqEngine engine;
            engine.prepare (r.fs);
            EqSnapshot s;
            s.frequency[hmf] = marked;
            s.hmfDynamic = -40.0;
            engine.setTarget (s);

            // 0.4 s rising from -50 to -10 dBFS, then 0.6 s of silence for the release.
            const auto n = (int) r.fs;
            std::vector<float> left ((size_t) n), right;
            for (int i = 0; i < n; ++i)
            {
                const auto level = i < 0.4 * r.fs ? -50.0 + 40.0 * i / (0.4 * r.fs) : -200.0;
                left[(size_t) i] = (float) (std::pow (10.0, level / 20.0) * std::sin (2.0 * pi * f * i / r.fs));
            }
            right = left;

            double deepest = 0.0, worstToDesign = 0.0, worstTo192 = 0.0, worstStep = 0.0;
            std::vector<double> previous, previousDesigned;
            double previousGain = 0.0;

            for (int start = 0; start + EqEngine::chunkSize <= n; start += EqEngine::chunkSize)
            {
                float* one[] { left.data() + start, right.data() + start };
                engine.process (one, 2, 1); // the chunk's designs are made as it starts
                const auto gain = engine.getDynamicGainDb();
                const auto played = engine.getCoefficients (0, dynamicSlot);
                float* rest[] { left.data() + start + 1, right.data() + start + 1 };
                engine.process (rest, 2, EqEngine::chunkSize - 1);

                std::vector<double> heard, designedDb;
                const auto section = makeSection (analogPeak, f, gain, 1.4);
                const auto designed = makeDigitalSection (section, r.fs);
                const auto reference = makeDigitalSection (section, 192000.0);
                for (const auto x : frequencies)
                {
                    heard.push_back (gain < -0.001 ? digitalMagnitudeDb (played, x, r.fs) : 0.0);
                    designedDb.push_back (gain < -0.001 ? digitalMagnitudeDb (designed, x, r.fs) : 0.0);
                }

                if (gain < -0.001)
                {
                    for (size_t i = 0; i < frequencies.size(); ++i)
                    {
                        worstToDesign = std::max (worstToDesign, std::abs (heard[i] - designedDb[i]));
                        worstTo192 = std::max (worstTo192, std::abs (heard[i] - digitalMagnitudeDb (reference, frequencies[i], 192000.0)));
                    }
                }

                if (! previous.empty())
                    for (size_t i = 0; i < frequencies.size(); ++i)
                        worstStep = std::max (worstStep, std::abs (heard[i] - previous[i])
                                                             - std::max (std::abs (gain - previousGain), std::abs (designedDb[i] - previousDesigned[i])));

                deepest = std::min (deepest, gain);
                previous = heard;
                previousDesigned = designedDb;
                previousGain = gain;
            }

            EXPECT_LT (deepest, -11.9) << where << ": the bell must reach its floor";
            EXPECT_LT (previousGain, -0.001) << where << ": and be releasing still";
            EXPECT_LE (worstToDesign, 0.05) << where;
            EXPECT_LE (worstTo192, r.toleranceDb) << where;
            EXPECT_LE (worstStep, 0.01) << where << ": the bell jumps further than its gain moves";
        }
    }
}

// The dynamic bell keeps to its design when the world around it changes: the band's frequency moved
// and held again, the engine prepared again at another rate (or the same one), with tolerance and in
// side mode. Each scene drives the bell to its floor, holds it there and lets it go; every chunk's
// section, on both channels, is compared with the section designed at that frequency, rate and gain.
TEST (EqEngine, DynamicBellKeepsToItsDesignAsFrequencyAndRateChange)
{
    struct Scene { double fs, marked; bool prepares; double tolerance; int mode; };
    const Scene scenes[] {
        { 44100, 3000, true, 0.0, 0 },
        { 44100, 9000, false, 0.0, 0 },  // the frequency moves and holds again
        { 96000, 9000, true, 0.0, 0 },   // another rate, the same frequency
        { 96000, 9000, true, 0.0, 0 },   // prepared again at the same rate
        { 48000, 5000, true, 0.6, 0 },   // tolerance gives the channels different bands
        { 48000, 5000, false, 0.6, 2 },  // the band on the side only
        { 32000, 5000, true, 0.0, 1 },
    };
    const auto& range = bandTable[hmf];

    EqEngine engine;
    for (const auto& sc : scenes)
    {
        const auto where = std::to_string ((int) sc.marked) + " Hz at " + std::to_string ((int) sc.fs)
                         + " tolerance " + std::to_string (sc.tolerance) + " mode " + std::to_string (sc.mode);
        if (sc.prepares)
            engine.prepare (sc.fs);

        EqSnapshot s;
        s.frequency[hmf] = std::clamp (sc.marked, (double) range.minHz, (double) range.maxHz);
        s.hmfDynamic = -40.0;
        s.tolerance = sc.tolerance;
        s.channelMode[hmf] = sc.mode;
        engine.setTarget (s);
        const auto f = calibratedFrequency (hmf, s.frequency[hmf]);

        // 0.3 s of silence while the frequency settles, 0.4 s rising from -50 to -10 dBFS, held there
        // for 0.3 s, then 0.5 s of release.
        const auto n = (int) (1.5 * sc.fs);
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const auto t = i / sc.fs;
            const auto level = t < 0.3 || t >= 1.0 ? -300.0 : t < 0.7 ? -50.0 + 40.0 * (t - 0.3) / 0.4 : -10.0;
            left[(size_t) i] = (float) (std::pow (10.0, level / 20.0) * std::sin (2.0 * pi * f * t));
            right[(size_t) i] = sc.mode == 2 ? -left[(size_t) i] : left[(size_t) i];
        }

        std::vector<double> frequencies;
        for (auto x = 100.0; x <= 0.4 * sc.fs; x *= 1.12)
            frequencies.push_back (x);

        double deepest = 0.0, worst = 0.0;
        for (int start = 0; start + EqEngine::chunkSize <= n; start += EqEngine::chunkSize)
        {
            float* one[] { left.data() + start, right.data() + start };
            engine.process (one, 2, 1);
            const auto gain = engine.getDynamicGainDb();
            const auto designed = makeDigitalSection (makeSection (analogPeak, f, gain, 1.4), sc.fs);
            for (int channel = 0; channel < 2 && start >= 0.3 * sc.fs && gain < -0.001; ++channel)
                for (const auto x : frequencies)
                    worst = std::max (worst, std::abs (digitalMagnitudeDb (engine.getCoefficients (channel, dynamicSlot), x, sc.fs)
                                                       - digitalMagnitudeDb (designed, x, sc.fs)));
            float* rest[] { left.data() + start + 1, right.data() + start + 1 };
            engine.process (rest, 2, EqEngine::chunkSize - 1);
            deepest = std::min (deepest, gain);
        }

        EXPECT_LT (deepest, -11.9) << where << ": the bell must reach its floor";
        EXPECT_LE (worst, 0.05) << where;
    }
}
