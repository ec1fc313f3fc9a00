/*
 * Loads the built CLAP module, renders one impulse response per case of settings at each listed
 * host rate and again at 192 kHz, and compares their magnitudes in dB. The fixture's responseDb
 * sends every setting as an event in the first block and waits half a second for them to settle.
 * It then plays an impulse and measures the left output at each chosen frequency with a single-bin
 * Fourier sum. The second test sweeps the LPF at 44.1 kHz and checks its pass band, its fall and
 * that each knob step is heard.
 */
#include <gtest/gtest.h>

#include "tests/support/ClapTestHost.h"
#include "tests/module/ExpectedParameters.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The built CLAP module, as a host runs it at each rate it may offer, against the same settings
// rendered at 192 kHz: what the knobs say is what is heard, whatever the rate.
namespace
{

using caldris::test::ClapEventLists;
using caldris::test::ClapInstance;
using caldris::test::ClapModuleFile;
using caldris::test::expectedParameters;
using caldris::test::numExpectedParameters;

constexpr uint32_t blockSize = 512;
// The measured magnitude is divided by this level, so an output that repeats the impulse unchanged
// reads 0 dB.
constexpr double impulseLevel = 0.01; // well below where the colour stages would add anything
constexpr double twoPi = 6.283185307179586476925;

using Settings = std::vector<std::pair<const char*, const char*>>;

struct Case
{
    const char* name;
    // Pairs of parameter id and display text, turned into values by the module's own
    // text_to_value.
    Settings values;
};

const Case cases[] {
    { "LPF 12 kHz", { { "lpf", "12 kHz" } } },
    { "LPF 16 kHz", { { "lpf", "16 kHz" } } },
    { "LPF 18 kHz", { { "lpf", "18 kHz" } } },
    { "LPF 20 kHz", { { "lpf", "20 kHz" } } },
    { "LPF 21.9 kHz", { { "lpf", "21.9 kHz" } } },
    { "HF +15 dB at 18 kHz", { { "hfFreq", "18 kHz" }, { "hfGain", "15 dB" } } },
    { "HF -15 dB at 18 kHz", { { "hfFreq", "18 kHz" }, { "hfGain", "-15 dB" } } },
    { "HF +10 dB at 10 kHz", { { "hfFreq", "10 kHz" }, { "hfGain", "10 dB" } } },
    { "HMF +15 dB at 12 kHz", { { "hmfFreq", "12 kHz" }, { "hmfGain", "15 dB" } } },
    { "HMF -12 dB at 8 kHz", { { "hmfFreq", "8 kHz" }, { "hmfGain", "-12 dB" } } },
    { "four bands and the LPF", { { "lfFreq", "100 Hz" }, { "lfGain", "4 dB" }, { "lmfFreq", "1 kHz" }, { "lmfGain", "-3 dB" },
                                  { "hmfFreq", "5 kHz" }, { "hmfGain", "5 dB" }, { "hfFreq", "15 kHz" }, { "hfGain", "6 dB" },
                                  { "lpf", "19 kHz" } } },
};

class ClapRate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<ClapModuleFile> (CALDRIS_CLAP_MODULE);
        ASSERT_NE (module->entry, nullptr) << module->error;
    }

    // Linear search of the expected-parameter table; an unknown id records a failure and falls
    // back to index 0, so the test goes on instead of crashing.
    static uint32_t indexOf (const char* id)
    {
        for (int i = 0; i < numExpectedParameters; ++i)
            if (std::strcmp (expectedParameters[i].id, id) == 0)
                return (uint32_t) i;

        ADD_FAILURE() << "no parameter " << id;
        return 0;
    }

    // The left output's magnitude in dB at each frequency, from the module's response to an impulse
    // played once the settings have settled. The colour stages are set clean, so that the equaliser
    // is all there is to hear.
    std::vector<double> responseDb (const Settings& settings, double rate, bool isOversampling,
                                    const std::vector<double>& frequencies)
    {
        ClapInstance instance (*module->entry);
        EXPECT_TRUE (instance.isInitialised);
        EXPECT_TRUE (instance.activate (rate, blockSize));
        const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

        auto all = settings;
        // Appended after the case's settings, so all of them go out as events at time 0 of the
        // first block.
        all.insert (all.end(), { { "drive", "0" }, { "preamp", "Clean" }, { "os", isOversampling ? "2x" : "1x" } });

        ClapEventLists events;
        for (const auto& [id, text] : all)
        {
            const auto paramId = instance.parameterId (indexOf (id));
            double value = 0.0;
            EXPECT_TRUE (params->text_to_value (instance.plugin, paramId, text, &value)) << id << " " << text;
            events.addParameter (0, paramId, value);
        }

        // Half a second for every glide to land, then the impulse and a quarter of a second of it.
        const auto settleBlocks = (int) std::ceil (0.5 * rate / blockSize);
        const auto length = (size_t) (0.25 * rate);
        std::vector<float> response;
        std::vector<float> left (blockSize), right (blockSize);

        for (int block = 0; response.size() < length; ++block)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            // The impulse is the first sample of the first collected block, so response[0] is time
            // zero.
            if (block == settleBlocks)
                left[0] = right[0] = (float) impulseLevel;

            std::vector<float*> io { left.data(), right.data() };
            // Parameter events go only into block 0; every later block passes no event list.
            instance.process (io, io, blockSize, block == 0 ? &events : nullptr);

            if (block >= settleBlocks)
                response.insert (response.end(), left.begin(), left.end());
        }

        instance.deactivate();

        std::vector<double> result;
        for (const auto f : frequencies)
        {
            // Each step turns the rotator by -2πf/rate, so the sum is the Fourier transform of the
            // response at f. The 1e-30 keeps log10 finite when the output is silent.
            const auto step = std::polar (1.0, -twoPi * f / rate);
            std::complex<double> rotator (1.0, 0.0), sum;
            for (size_t i = 0; i < length; ++i)
            {
                sum += (double) response[i] * rotator;
                rotator *= step;
            }
            result.push_back (20.0 * std::log10 (std::abs (sum) / impulseLevel + 1e-30));
        }
        return result;
    }

    std::unique_ptr<ClapModuleFile> module;
};

TEST_F (ClapRate, EverySettingSoundsAsAt192kHz)
{
    // Oversampled rates are held to a tighter tolerance than the plain ones.
    struct Rate { double rate; bool isOversampling; double toleranceDb; };
    const Rate rates[] {
        { 44100, false, 1.0 }, { 48000, false, 1.0 }, { 88200, false, 1.0 }, { 96000, false, 1.0 },
        { 22050, false, 2.0 }, { 32000, false, 2.0 },
        { 44100, true, 0.3 }, { 48000, true, 0.3 },
        { 8000, false, 2.0 }, { 16000, false, 2.0 },
    };

    std::map<std::string, double> worstPerRate;

    for (const auto& c : cases)
    {
        std::vector<double> frequencies;
        // Semitone steps from 100 Hz give 92 frequencies, the last near 19.9 kHz. The reference is
        // rendered once per case and reused for every rate.
        for (double f = 100.0; f <= 20000.0; f *= std::pow (2.0, 1.0 / 12.0))
            frequencies.push_back (f);
        const auto reference = responseDb (c.values, 192000.0, false, frequencies);

        for (const auto& r : rates)
        {
            // Only frequencies the rate can carry are compared: 8820 Hz at 22050, 19200 Hz at
            // 48000, and a cap of 20 kHz from 50 kHz upward. The list ascends, so the loop stops
            // at the first frequency above this.
            const auto top = std::min (0.4 * r.rate, 20000.0);
            const auto heard = responseDb (c.values, r.rate, r.isOversampling, frequencies);
            const auto where = std::string (c.name) + " at " + std::to_string ((int) r.rate) + (r.isOversampling ? " Hz, 2x" : " Hz, 1x");
            // Keyed by rate and 2x flag; operator[] starts each entry at 0.0 before the first
            // comparison.
            auto& worstHere = worstPerRate[std::to_string ((int) r.rate) + (r.isOversampling ? " Hz, 2x" : " Hz, 1x")];

            for (size_t i = 0; i < frequencies.size() && frequencies[i] <= top; ++i)
            {
                EXPECT_NEAR (heard[i], reference[i], r.toleranceDb) << where << ": at " << frequencies[i] << " Hz";
                worstHere = std::max (worstHere, std::abs (heard[i] - reference[i]));
            }
        }
    }

    for (const auto& [rate, worst] : worstPerRate)
        std::printf ("  %-16s largest difference from 192 kHz %.2f dB\n", rate.c_str(), worst);
}

// At 44.1 kHz every position of the LPF between 12 and 21.9 kHz is heard at 15 kHz, the filter never
// rises above its pass band, and it falls from its corner to the top of the rate.
TEST_F (ClapRate, LowPassKnobIsHeardOverItsWholeTravel)
{
    std::vector<double> frequencies;
    for (double f = 20.0; f < 22050.0; f *= std::pow (2.0, 1.0 / 12.0))
        frequencies.push_back (f);
    // 15 kHz is appended out of order, so heard.back() is always the 15 kHz level.
    frequencies.push_back (15000.0);

    // Low enough that the first LPF position passes the step check.
    auto previousAt15k = -1000.0;

    // 100 positions, from 12 kHz to 21.9 kHz in 100 Hz steps.
    for (int lpf = 12000; lpf <= 21900; lpf += 100)
    {
        const auto text = std::to_string (lpf) + " Hz";
        const auto heard = responseDb ({ { "lpf", text.c_str() } }, 44100.0, false, frequencies);
        const auto where = "LPF at " + text;

        EXPECT_LE (*std::max_element (heard.begin(), heard.end()), 0.1) << where;
        // i + 1 stops before the appended 15 kHz point. Only points whose neighbour below is at or
        // above the corner must not rise, with 0.001 dB of slack.
        for (size_t i = 1; i + 1 < frequencies.size(); ++i)
        {
            if (frequencies[i - 1] >= lpf)
            {
                EXPECT_LE (heard[i], heard[i - 1] + 1e-3) << where << ": rises at " << frequencies[i] << " Hz";
            }
        }

        // Each 100 Hz step of the knob must sound at least 0.005 dB louder at 15 kHz than the step
        // before it.
        EXPECT_GT (heard.back(), previousAt15k + 0.005) << where << ": sounds like the step below it at 15 kHz";
        previousAt15k = heard.back();
    }
}

} // namespace
