#include <gtest/gtest.h>

#include "engine/EqEngine.h"
#include "tests/support/EngineMeasure.h"
#include "tests/support/ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <complex>
#include <random>
#include <string>
#include <utility>
#include <vector>

// What the equaliser plays at a rate, held against the same settings played at 192 kHz, where no
// section comes near the top of the rate: the knobs sound the same at every rate a host offers.
namespace
{

using namespace caldris;
using namespace caldris::test;

constexpr double referenceRate = 192000.0;

struct Case
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

const Case cases[] {
    { "LPF 12 kHz", { { "lpf", 12000.0f } } },
    { "LPF 16 kHz", { { "lpf", 16000.0f } } },
    { "LPF 18 kHz", { { "lpf", 18000.0f } } },
    { "LPF 20 kHz", { { "lpf", 20000.0f } } },
    { "LPF 21.9 kHz", { { "lpf", 21900.0f } } },
    { "HF +15 dB at 18 kHz", { { "hfFreq", 18000.0f }, { "hfGain", 15.0f } } },
    { "HF -15 dB at 18 kHz", { { "hfFreq", 18000.0f }, { "hfGain", -15.0f } } },
    { "HF +10 dB at 10 kHz", { { "hfFreq", 10000.0f }, { "hfGain", 10.0f } } },
    { "HMF +15 dB at 12 kHz", { { "hmfFreq", 12000.0f }, { "hmfGain", 15.0f } } },
    { "HMF -12 dB at 8 kHz", { { "hmfFreq", 8000.0f }, { "hmfGain", -12.0f } } },
    { "four bands and the LPF", { { "lfFreq", 100.0f }, { "lfGain", 4.0f }, { "lmfFreq", 1000.0f }, { "lmfGain", -3.0f },
                                  { "hmfFreq", 5000.0f }, { "hmfGain", 5.0f }, { "hfFreq", 15000.0f }, { "hfGain", 6.0f },
                                  { "lpf", 19000.0f } } },
    // A bell high in the band beside a cut above it and the LPF at its top: the bell's width there
    // is what the top octave hears.
    { "HMF +15 dB at 12 kHz, HF -15 dB at 18 kHz, LPF at its top", { { "hmfFreq", 12000.0f }, { "hmfGain", 15.0f }, { "hfFreq", 18000.0f },
                                                                    { "hfGain", -15.0f }, { "lpf", 21990.0f }, { "interact", 0.0f } } },
    { "LMF +15 dB at 2.5 kHz, HMF +15 dB at 12 kHz, LPF at its top", { { "lmfFreq", 2500.0f }, { "lmfGain", 15.0f }, { "hmfFreq", 12000.0f },
                                                                     { "hmfGain", 15.0f }, { "lpf", 21990.0f }, { "interact", 100.0f } } },
    { "every band at an extreme, LPF at its top", { { "lfFreq", 30.0f }, { "lfGain", 15.0f }, { "lmfFreq", 200.0f }, { "lmfGain", -15.0f },
                                                     { "hmfFreq", 12000.0f }, { "hmfGain", 15.0f }, { "hfFreq", 18000.0f }, { "hfGain", -15.0f },
                                                     { "lpf", 21990.0f }, { "interact", 100.0f } } },
    // LF and HF of opposite signs reshape the HF shelf through Interact: a Q just past 0.5 when
    // Interact is low, a lower one at its top.
    { "LF -15 dB, HF +15 dB at 18 kHz, Interact 10 %", { { "lfFreq", 30.0f }, { "lfGain", -15.0f }, { "hfFreq", 18000.0f },
                                                        { "hfGain", 15.0f }, { "interact", 10.0f } } },
    { "LF +15 dB, HF -15 dB at 18 kHz, Interact 10 %", { { "lfFreq", 30.0f }, { "lfGain", 15.0f }, { "hfFreq", 18000.0f },
                                                        { "hfGain", -15.0f }, { "interact", 10.0f } } },
    { "LF -15 dB, HF +15 dB at 18 kHz, Interact at its top", { { "lfFreq", 30.0f }, { "lfGain", -15.0f }, { "hfFreq", 18000.0f },
                                                              { "hfGain", 15.0f }, { "interact", 150.0f } } },
    { "LF +15 dB, HF -15 dB at 18 kHz, Interact at its top", { { "lfFreq", 30.0f }, { "lfGain", 15.0f }, { "hfFreq", 18000.0f },
                                                              { "hfGain", -15.0f }, { "interact", 150.0f } } },
};

// The EQ snapshot the knobs give, read through the processor as the renderer reads it.
EqSnapshot snapshotFor (const std::vector<std::pair<const char*, float>>& values)
{
    PreparedProcessor fixture (48000.0);
    for (const auto& [id, value] : values)
        fixture.set (id, value);
    return fixture.processor->makeEqSnapshot();
}

// Frequencies a twelfth of an octave apart from 100 Hz up to top.
std::vector<double> frequenciesUpTo (double top)
{
    std::vector<double> result;
    for (double f = 100.0; f <= top * 1.0001; f *= std::pow (2.0, 1.0 / 12.0))
        result.push_back (f);
    if (result.back() < top * 0.999)
        result.push_back (top);
    return result;
}

// The engine's response to an impulse on both channels (left), a quarter of a second long.
std::vector<float> impulseResponse (const EqSnapshot& snapshot, double fs)
{
    return engineImpulseResponse (snapshot, fs, 0.25);
}

std::vector<double> magnitudesDb (const std::vector<float>& response, double fs, const std::vector<double>& frequencies)
{
    std::vector<double> result;
    for (const auto f : frequencies)
    {
        const auto step = std::polar (1.0, -twoPi * f / fs);
        std::complex<double> rotator (1.0, 0.0), sum;
        for (const auto x : response)
        {
            sum += (double) x * rotator;
            rotator *= step;
        }
        result.push_back (toDb (std::abs (sum)));
    }
    return result;
}

// The engine's magnitude in dB at each frequency, from its response to an impulse.
std::vector<double> responseDb (const EqSnapshot& snapshot, double fs, const std::vector<double>& frequencies)
{
    return magnitudesDb (impulseResponse (snapshot, fs), fs, frequencies);
}

struct Deviation
{
    double db = 0.0, atHz = 0.0;
};

Deviation largestApart (const std::vector<double>& frequencies, const std::vector<double>& heard,
                        const std::vector<double>& reference)
{
    Deviation worst;

    for (size_t i = 0; i < frequencies.size(); ++i)
        if (std::abs (heard[i] - reference[i]) > std::abs (worst.db))
            worst = { heard[i] - reference[i], frequencies[i] };

    return worst;
}

Deviation largestDeviation (const EqSnapshot& snapshot, double fs, double top)
{
    const auto frequencies = frequenciesUpTo (top);
    const auto heard = responseDb (snapshot, fs, frequencies);
    const auto reference = responseDb (snapshot, referenceRate, frequencies);
    return largestApart (frequencies, heard, reference);
}

TEST (EqAtEveryRate, EverySettingSoundsAsAt192kHz)
{
    // The filters' rate: the host's at 1x, twice it at 2x below 88 kHz.
    struct Rate { double filterRate, hostRate, toleranceDb; };
    const Rate rates[] {
        { 44100, 44100, 1.0 }, { 48000, 48000, 1.0 }, { 88200, 88200, 1.0 }, { 96000, 96000, 1.0 },
        { 22050, 22050, 2.0 }, { 32000, 32000, 2.0 },
        { 88200, 44100, 0.3 }, { 96000, 48000, 0.3 }, // 2x
        { 8000, 8000, 2.0 }, { 11025, 11025, 2.0 }, { 16000, 16000, 2.0 },
    };

    for (const auto& c : cases)
    {
        const auto snapshot = snapshotFor (c.values);

        for (const auto& r : rates)
        {
            const auto top = std::min (0.4 * r.hostRate, 20000.0);
            const auto worst = largestDeviation (snapshot, r.filterRate, top);
            EXPECT_LE (std::abs (worst.db), r.toleranceDb)
                << c.name << " at " << r.hostRate << " Hz" << (r.filterRate != r.hostRate ? ", 2x" : ", 1x") << ": "
                << worst.db << " dB against 192 kHz at " << worst.atHz << " Hz";
        }
    }
}

// Settings drawn at random over every knob the bands have (all four bands, any Interact, the LPF
// half the time), from fixed seeds: each sounds at 1x as it does at 192 kHz, within 1 dB at 44.1
// to 96 kHz and within 2 dB at 22.05 and 32 kHz, from 100 Hz up to 0.4 of the rate (20 kHz at most).
TEST (EqAtEveryRate, RandomSettingsSoundAsAt192kHz)
{
    struct Rate { double fs, toleranceDb; };
    const Rate rates[] { { 44100, 1.0 }, { 48000, 1.0 }, { 88200, 1.0 }, { 96000, 1.0 }, { 22050, 2.0 }, { 32000, 2.0 } };
    // More on request: CALDRIS_RATE_SETTINGS=30000.
    const auto* more = std::getenv ("CALDRIS_RATE_SETTINGS");
    const auto numSettings = std::max (120, more != nullptr ? std::atoi (more) : 0);

    std::mt19937 random (46);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double worstDb[std::size (rates)] {};

    for (int n = 0; n < numSettings; ++n)
    {
        EqSnapshot snapshot;
        for (int b = 0; b < numBands; ++b)
        {
            snapshot.gain[b] = -15.0 + 30.0 * unit (random);
            snapshot.frequency[b] = bandTable[(size_t) b].minHz * std::pow (bandTable[(size_t) b].maxHz / bandTable[(size_t) b].minHz, unit (random));
        }
        snapshot.interact = 1.5 * unit (random);
        const auto lowpass = 3000.0 * std::pow (21990.0 / 3000.0, unit (random));
        snapshot.lowpass = unit (random) < 0.5 ? lowpass : 0.0;

        const auto referenceResponse = impulseResponse (snapshot, referenceRate);

        for (size_t r = 0; r < std::size (rates); ++r)
        {
            const auto frequencies = frequenciesUpTo (std::min (0.4 * rates[r].fs, 20000.0));
            const auto reference = magnitudesDb (referenceResponse, referenceRate, frequencies);
            const auto heard = responseDb (snapshot, rates[r].fs, frequencies);
            Deviation worst;

            for (size_t i = 0; i < frequencies.size(); ++i)
                if (std::abs (heard[i] - reference[i]) > std::abs (worst.db))
                    worst = { heard[i] - reference[i], frequencies[i] };

            worstDb[r] = std::max (worstDb[r], std::abs (worst.db));
            EXPECT_LE (std::abs (worst.db), rates[r].toleranceDb)
                << "setting " << n << " at " << rates[r].fs << " Hz: " << worst.db << " dB against 192 kHz at " << worst.atHz
                << " Hz (gains " << snapshot.gain[0] << ' ' << snapshot.gain[1] << ' ' << snapshot.gain[2] << ' ' << snapshot.gain[3]
                << ", frequencies " << snapshot.frequency[0] << ' ' << snapshot.frequency[1] << ' ' << snapshot.frequency[2] << ' '
                << snapshot.frequency[3] << ", interact " << snapshot.interact << ", LPF " << snapshot.lowpass << ")";
        }
    }

    for (size_t r = 0; r < std::size (rates); ++r)
        RecordProperty ("worstDbAt" + std::to_string ((int) rates[r].fs), std::to_string (worstDb[r]));
}

// The magnitude in dB at each frequency of the sections the engine runs once it has taken the
// settings (it takes them at once after prepare): the designs as they play, without a render.
std::vector<double> runningDesignDb (const EqSnapshot& snapshot, double fs, const std::vector<double>& frequencies)
{
    EqEngine engine;
    engine.prepare (fs);
    engine.setTarget (snapshot);
    std::vector<float> left (EqEngine::chunkSize), right (left.size());
    runEngine (engine, left, right);

    std::vector<double> result;
    for (const auto f : frequencies)
    {
        const auto z1 = std::polar (1.0, -twoPi * f / fs);
        auto db = 0.0;
        for (int slot = 0; slot < numSlots; ++slot)
        {
            const auto& c = engine.getCoefficients (0, slot);
            db += 20.0 * std::log10 (std::abs ((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1)));
        }
        result.push_back (db);
    }
    return result;
}

// How far the designs the engine runs at fs stray from those it runs at 192 kHz, from 100 Hz up to
// 0.4 of the rate.
Deviation largestDesignDeviation (const EqSnapshot& snapshot, double fs)
{
    const auto frequencies = frequenciesUpTo (std::min (0.4 * fs, 20000.0));
    const auto heard = runningDesignDb (snapshot, fs, frequencies);
    const auto reference = runningDesignDb (snapshot, referenceRate, frequencies);
    return largestApart (frequencies, heard, reference);
}

// A band alone (with its linked shelf) is held closer than a mix, where the sections' errors add
// up: within 0.75 dB at 44.1 to 96 kHz and 1 dB from 8 to 32 kHz.
struct BandRate { double fs, toleranceDb; };
const BandRate bandRates[] { { 44100, 0.75 }, { 48000, 0.75 }, { 88200, 0.75 }, { 96000, 0.75 }, { 22050, 1.0 }, { 32000, 1.0 },
                             { 8000, 1.0 }, { 11025, 1.0 }, { 16000, 1.0 } };

// Each band alone over its whole travel, cutting and boosting, with Interact off, at its default
// and at its top, plays at 1x as its designs play at 192 kHz.
TEST (EqAtEveryRate, EachBandOverItsTravelSoundsAsAt192kHz)
{
    constexpr int numSteps = 96;

    for (int b = 0; b < numBands; ++b)
        for (const auto gain : { -15.0, -6.0, 6.0, 15.0 })
            for (const auto interact : { 0.0, 1.0, 1.5 })
                for (int step = 0; step <= numSteps; ++step)
                {
                    const auto& band = bandTable[(size_t) b];
                    EqSnapshot snapshot;
                    snapshot.gain[b] = gain;
                    snapshot.frequency[b] = band.minHz * std::pow (band.maxHz / band.minHz, step / (double) numSteps);
                    snapshot.interact = interact;

                    for (const auto& r : bandRates)
                    {
                        const auto worst = largestDesignDeviation (snapshot, r.fs);
                        EXPECT_LE (std::abs (worst.db), r.toleranceDb)
                            << "band " << b << " at " << snapshot.frequency[b] << " Hz, " << gain << " dB, interact " << interact
                            << ", " << r.fs << " Hz: " << worst.db << " dB against 192 kHz at " << worst.atHz << " Hz";
                    }
                }
}

// LF and HF of opposite signs reshape the HF shelf through Interact (its Q passes 0.5 on the way):
// HF over its top octave at +-15 dB, LF at 30 Hz the other way, over Interact's whole travel.
TEST (EqAtEveryRate, OppositeShelvesOverInteractsTravelSoundAsAt192kHz)
{
    constexpr int numFrequencySteps = 24, numInteractSteps = 30;

    for (const auto gain : { -15.0, 15.0 })
        for (int step = 0; step <= numFrequencySteps; ++step)
            for (int i = 0; i <= numInteractSteps; ++i)
            {
                EqSnapshot snapshot;
                snapshot.gain[lf] = -gain;
                snapshot.frequency[lf] = 30.0;
                snapshot.gain[hf] = gain;
                snapshot.frequency[hf] = bandTable[hf].maxHz * std::pow (0.5, step / (double) numFrequencySteps);
                snapshot.interact = 1.5 * i / numInteractSteps;

                for (const auto& r : bandRates)
                {
                    const auto worst = largestDesignDeviation (snapshot, r.fs);
                    EXPECT_LE (std::abs (worst.db), r.toleranceDb)
                        << "HF at " << snapshot.frequency[hf] << " Hz, " << gain << " dB, LF the other way, interact "
                        << snapshot.interact << ", " << r.fs << " Hz: " << worst.db << " dB against 192 kHz at " << worst.atHz << " Hz";
                }
            }
}

// The low-pass alone over its whole travel plays at 1x as its design plays at 192 kHz: a single
// section, within half a dB at every rate from 8 kHz up.
TEST (EqAtEveryRate, LowPassOverItsTravelSoundsAsAt192kHz)
{
    constexpr int numSteps = 96;

    for (int step = 0; step <= numSteps; ++step)
    {
        EqSnapshot snapshot;
        snapshot.lowpass = 3000.0 * std::pow (21990.0 / 3000.0, step / (double) numSteps);

        for (const auto& r : bandRates)
        {
            const auto worst = largestDesignDeviation (snapshot, r.fs);
            EXPECT_LE (std::abs (worst.db), 0.5) << "LPF at " << snapshot.lowpass << " Hz, " << r.fs << " Hz: " << worst.db
                                                 << " dB against 192 kHz at " << worst.atHz << " Hz";
        }
    }
}

// Every position of the knob between 12 and 21.9 kHz is heard at 15 kHz at 44.1 kHz, the filter
// never rises above its pass band and falls all the way from its corner to the top of the rate.
TEST (EqAtEveryRate, LowPassKnobIsHeardOverItsWholeTravel)
{
    for (const auto fs : { 44100.0, 48000.0, 22050.0, 32000.0 })
    {
        auto previousAt15k = -1000.0;

        for (auto lpf = 12000.0f; lpf <= 21900.0f; lpf += 100.0f)
        {
            const auto snapshot = snapshotFor ({ { "lpf", lpf } });
            ASSERT_NEAR (snapshot.lowpass, (double) lpf, 0.5);

            std::vector<double> frequencies;
            for (double f = 20.0; f < 0.5 * fs; f *= std::pow (2.0, 1.0 / 24.0))
                frequencies.push_back (f);
            frequencies.push_back (0.4999 * fs);
            const auto heard = responseDb (snapshot, fs, frequencies);

            const auto where = "LPF at " + std::to_string ((int) lpf) + " Hz, " + std::to_string ((int) fs) + " Hz";
            EXPECT_LE (*std::max_element (heard.begin(), heard.end()), 0.1) << where;

            for (size_t i = 1; i < frequencies.size(); ++i)
            {
                if (frequencies[i - 1] >= std::min ((double) lpf, 0.5 * fs))
                {
                    EXPECT_LE (heard[i], heard[i - 1] + 1e-4) << where << ": rises at " << frequencies[i] << " Hz";
                }
            }

            if (fs == 44100.0)
            {
                const auto at15k = responseDb (snapshot, fs, { 15000.0 })[0];
                EXPECT_GT (at15k, previousAt15k + 0.005) << where << ": sounds like the step below it at 15 kHz";
                previousAt15k = at15k;
            }
        }
    }
}

} // namespace
