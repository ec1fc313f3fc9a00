#include <gtest/gtest.h>

#include "tests/support/RenderHelpers.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

// The sound depends on the input and on where in it the settings change, never on how the host
// cuts its blocks.
//
// A host delivers a change with the block that starts at the change's sample: it splits its block
// there, or sends it with a call of no samples first. So "the same automation" is the same changes
// at the same samples, and every way of cutting below is also cut at the changes. The glides, the
// drive and the dynamic band step once per 32-sample chunk at the DSP rate, counted from prepare,
// and the auto-gain measures 32-sample windows at the host rate counted from its reset; a chunk
// that has begun keeps the settings it began with, and a change inside it is taken up by the next
// chunk: what the change's sample alone decides, as one call reading the settings at each chunk
// start would do. The ramps of mix, delta, output and bypass and the transformer take a change at
// its own sample.
namespace
{

using namespace caldris::test;

constexpr double sampleRate = 48000.0;
constexpr int length = 48000;

struct Change
{
    int at;
    const char* id;
    float value;
};

struct Case
{
    const char* name;
    std::function<void (CaldrisProcessor&)> setUp;
    std::vector<Change> changes; // in the order of their samples
    bool isMono = false;
};

// How a host cuts the signal: blocks of one size, or of sizes drawn at random with calls of no
// samples among them (and every change then sent in a call of no samples first).
struct Cutting
{
    const char* name;
    int blockSize; // 0: random
    int preparedSize = 512;
};

const std::vector<Change> everythingMoves {
    { 2400, "lmfGain", 15.0f },   { 4001, "hmfFreq", 6000.0f }, { 6007, "drive", 3.0f },    { 8111, "transfo", 1.0f },
    { 9000, "hmfChan", 2.0f },    { 11003, "mix", 100.0f },    { 13000, "output", -6.0f }, { 14222, "tolerance", 40.0f },
    { 16000, "transfo", 0.0f },   { 18005, "bypass", 1.0f },   { 19100, "bypass", 0.0f },  { 20017, "delta", 1.0f },
    { 21500, "delta", 0.0f },     { 23000, "autoGain", 0.0f }, { 24999, "autoGain", 1.0f }, { 26000, "preamp", 1.0f },
    { 27001, "hmfDyn", -45.0f },  { 29000, "lfChan", 1.0f },   { 31005, "hmfDyn", 0.0f },  { 33000, "hmfDyn", -30.0f },
    { 35003, "mix", 60.0f },      { 36000, "lmfGain", -8.0f }, { 38007, "drive", 9.0f },   { 40000, "hmfFreq", 2500.0f },
};

// The EQ flat and the transformer off at 2x: the preamp runs in the oversampler's own loop while
// nothing hears the dry reference, and its round trip rests and catches up.
const std::vector<Change> preampAlone {
    { 3001, "drive", 2.0f },  { 6007, "preamp", 1.0f },  { 9000, "mix", 60.0f },    { 9100, "mix", 100.0f },
    { 15011, "drive", 8.0f }, { 25000, "mix", 50.0f },   { 25700, "mix", 100.0f },  { 30000, "lmfGain", 6.0f },
    { 33003, "lmfGain", 0.0f }, { 41000, "drive", 0.0f },
};

std::vector<Case> cases()
{
    const auto everyStage = [] (bool oversample) { return [oversample] (CaldrisProcessor& p) { setEveryStageActive (p, oversample); }; };

    auto switchesOversampling = everythingMoves;
    switchesOversampling.push_back ({ 42003, "os", 0.0f });
    switchesOversampling.push_back ({ 45000, "os", 1.0f });

    return {
        { "every stage, 1x", everyStage (false), everythingMoves },
        { "every stage, 2x", everyStage (true), switchesOversampling },
        { "every stage, 2x, mono", everyStage (true), everythingMoves, true },
        { "preamp alone, 2x",
          [] (CaldrisProcessor& p)
          {
              setParameter (p, "preamp", 2.0f);
              setParameter (p, "drive", 10.0f);
              setParameter (p, "os", 1.0f);
          },
          preampAlone },
    };
}

struct Render
{
    juce::AudioBuffer<float> output;
    float deepestDynamicDb = 0.0f;
};

Render render (const Case& test, const Cutting& cutting, const juce::AudioBuffer<float>& input)
{
    auto processor = std::make_unique<CaldrisProcessor>();

    if (test.isMono)
    {
        EXPECT_TRUE (caldris::test::setMonoLayout (*processor)) << test.name;
    }

    test.setUp (*processor);
    processor->prepareToPlay (sampleRate, cutting.preparedSize);

    Render result { input };
    auto& buffer = result.output;
    const auto channels = buffer.getNumChannels();
    std::mt19937 random (17);
    std::uniform_int_distribution<int> draw (0, 11);
    const int sizes[] { 0, 0, 1, 2, 3, 7, 31, 32, 33, 100, 511, 1000 };
    juce::MidiBuffer midi;
    size_t next = 0;

    const auto call = [&] (int offset, int n)
    {
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), channels, offset, n);
        processor->processBlock (part, midi);
        result.deepestDynamicDb = juce::jmin (result.deepestDynamicDb, processor->getEqEngine().getPublishedDynamicGainDb());
    };

    for (int offset = 0; offset < length;)
    {
        bool isChanged = false;
        for (; next < test.changes.size() && test.changes[next].at == offset; ++next)
        {
            setParameter (*processor, test.changes[next].id, test.changes[next].value);
            isChanged = true;
        }

        if (isChanged && cutting.blockSize == 0)
            call (offset, 0);

        auto n = cutting.blockSize > 0 ? cutting.blockSize : sizes[draw (random)];
        if (next < test.changes.size())
            n = juce::jmin (n, test.changes[next].at - offset);
        n = juce::jmin (n, length - offset);

        call (offset, n);
        offset += n;
    }

    return result;
}

double largestDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs ((double) a.getSample (c, i) - (double) b.getSample (c, i)));
    return largest > 0.0 ? toDb (largest) : -400.0;
}

TEST (HostBlocks, TheSoundDoesNotDependOnHowTheHostCutsItsBlocks)
{
    const Cutting reference { "512", 512 };
    const Cutting cuttings[] { { "64", 64 }, { "32", 32 }, { "17", 17 }, { "3", 3 }, { "1", 1 },
                               { "random, with calls of no samples", 0 }, { "4096, prepared for 4096", 4096, 4096 } };

    for (const auto& test : cases())
    {
        const auto input = noise (test.isMono ? 1 : 2, length, 0.5f, 23);
        const auto expected = render (test, reference, input);

        if (juce::String (test.name).startsWith ("every stage"))
        {
            EXPECT_LT (expected.deepestDynamicDb, -1.0f) << test.name << ": the dynamic band must take part";
        }

        for (const auto& cutting : cuttings)
        {
            const auto actual = render (test, cutting, input);
            const auto differenceDb = largestDifferenceDb (actual.output, expected.output);
            EXPECT_LE (differenceDb, -120.0) << test.name << ", blocks of " << cutting.name;
            std::printf ("  %-24s blocks of %-34s largest difference %7.1f dBFS\n", test.name, cutting.name, differenceDb);
        }
    }
}

TEST (HostBlocks, AnImpulseAtTwiceTheRateIsTheSameBitForBitAtEveryBlockSize)
{
    // Its tail falls to where the oversamplers' tiny states are flushed, which must happen at the
    // same samples whatever the blocks.
    const auto mixHeard = [] (CaldrisProcessor& p)
    {
        setParameter (p, "os", 1.0f);
        setParameter (p, "mix", 60.0f);
    };

    const Case impulses[] {
        { "defaults", [] (CaldrisProcessor& p) { setParameter (p, "os", 1.0f); }, {} },
        { "LF boost", [] (CaldrisProcessor& p) { setParameter (p, "os", 1.0f); setParameter (p, "lfGain", 9.0f); }, {} },
        { "mix 60 %", mixHeard, {} },
        { "mix coming and going", mixHeard, { { 9000, "mix", 100.0f }, { 30011, "mix", 50.0f } } },
        { "LF boost, mono", [] (CaldrisProcessor& p) { setParameter (p, "os", 1.0f); setParameter (p, "lfGain", 9.0f); }, {}, true },
    };

    const Cutting reference { "64", 64 };
    const Cutting cuttings[] { { "37", 37 }, { "1024, prepared for 1024", 1024, 1024 }, { "4096, prepared for 4096", 4096, 4096 } };

    for (const auto& test : impulses)
    {
        juce::AudioBuffer<float> input (test.isMono ? 1 : 2, length);
        input.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            input.setSample (c, 0, 1.0f);
            input.setSample (c, 20000, -0.5f);
        }

        const auto expected = render (test, reference, input);

        for (const auto& cutting : cuttings)
        {
            const auto actual = render (test, cutting, input);
            EXPECT_EQ (largestDifferenceDb (actual.output, expected.output), -400.0) << test.name << ", blocks of " << cutting.name;
        }
    }
}

} // namespace
