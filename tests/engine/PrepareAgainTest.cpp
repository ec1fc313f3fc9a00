#include <gtest/gtest.h>

#include "tests/support/RenderHelpers.h"

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

// A host prepares again whenever it likes: at another rate, on re-activation, and the plug-in
// starts afresh when the oversampling is switched. The EQ and the drive ramp then forget what was
// playing, mid-glide and in the middle of a 32-sample chunk: the next render is a fresh instance's,
// bit for bit. (The transformer's fade is left out: it carries on across a prepare.)
namespace
{

using namespace caldris::test;

using Values = std::vector<std::pair<const char*, float>>;

void apply (CaldrisProcessor& processor, const Values& values)
{
    for (const auto& [id, value] : values)
        setParameter (processor, id, value);
}

struct Sound
{
    const char* name;
    Values before, during, after; // set before the first prepare, in the middle of the first render, before preparing again
};

const Sound sounds[] {
    { "the EQ gliding, dynamic HMF acting",
      { { "drive", 0.0f }, { "lfGain", 6.0f }, { "lmfGain", -4.0f }, { "hmfGain", 5.0f }, { "hmfDyn", -30.0f },
        { "hpf", 40.0f }, { "interact", 150.0f }, { "tolerance", 60.0f }, { "hfChan", 2.0f } },
      { { "lfGain", -9.0f }, { "lmfFreq", 2000.0f }, { "hmfFreq", 6000.0f }, { "lpf", 9000.0f }, { "tolerance", 100.0f } },
      { { "lfGain", 12.0f }, { "lmfGain", 8.0f }, { "hfGain", -6.0f }, { "hmfDyn", -36.0f }, { "lmfChan", 1.0f } } },
    { "the drive ramp moving, nothing else",
      { { "preamp", 2.0f }, { "drive", 1.0f } },
      { { "drive", 10.0f } },
      { { "drive", 4.0f }, { "preamp", 1.0f } } },
    { "the drive ramp and the EQ moving together",
      { { "preamp", 1.0f }, { "drive", 9.0f }, { "lmfGain", 3.0f }, { "tolerance", 30.0f } },
      { { "drive", 0.5f }, { "lmfGain", -12.0f } },
      { { "drive", 7.0f }, { "hfGain", 9.0f } } },
    // Nothing moves across the prepare: what was designed for the old rate must not stay.
    { "the EQ settled, the same settings after",
      { { "drive", 0.0f }, { "lfGain", 6.0f }, { "hmfGain", -5.0f }, { "hmfFreq", 9000.0f }, { "hfGain", 9.0f },
        { "lpf", 15000.0f }, { "tolerance", 50.0f } },
      {},
      {} },
};

struct Again
{
    const char* name;
    double firstRate, nextRate;
    float firstOs, nextOs;
    bool isPrepareCall; // false: the oversampling switch alone starts afresh
};

const Again agains[] {
    { "re-activation at the same rate, 1x", 48000.0, 48000.0, 0.0f, 0.0f, true },
    { "re-activation at the same rate, 2x", 48000.0, 48000.0, 1.0f, 1.0f, true },
    { "a rate change, 1x", 48000.0, 44100.0, 0.0f, 0.0f, true },
    { "a rate change, 2x", 44100.0, 48000.0, 1.0f, 1.0f, true },
    { "a rate change that ends the oversampling", 48000.0, 96000.0, 1.0f, 1.0f, true },
    { "the oversampling switched off", 48000.0, 48000.0, 1.0f, 0.0f, false },
    { "the oversampling switched on", 48000.0, 48000.0, 0.0f, 1.0f, false },
};

// 1000 host samples: the chunks at both rates are cut in the middle.
constexpr int firstLength = 1000, nextLength = 9000, blockSize = 300;
constexpr int silentFrom = 2000;

TEST (PrepareAgain, TheNextRenderIsAFreshInstances)
{
    for (const auto& sound : sounds)
        for (const auto& again : agains)
        {
            const auto where = juce::String (sound.name) + ", " + again.name;

            CaldrisProcessor reused;
            apply (reused, sound.before);
            setParameter (reused, "os", again.firstOs);
            reused.prepareToPlay (again.firstRate, 512);

            auto first = noise (2, firstLength, 0.5f, 3);
            juce::AudioBuffer<float> head (first.getArrayOfWritePointers(), 2, 0, firstLength / 2);
            juce::AudioBuffer<float> tail (first.getArrayOfWritePointers(), 2, firstLength / 2, firstLength / 2);
            processInBlocks (reused, head, blockSize);
            apply (reused, sound.during);
            processInBlocks (reused, tail, blockSize);

            apply (reused, sound.after);
            setParameter (reused, "os", again.nextOs);
            if (again.isPrepareCall)
                reused.prepareToPlay (again.nextRate, 512);

            CaldrisProcessor fresh;
            apply (fresh, sound.before);
            apply (fresh, sound.during);
            apply (fresh, sound.after);
            setParameter (fresh, "os", again.nextOs);
            fresh.prepareToPlay (again.nextRate, 512);

            // Silence after the noise, so that the tails fall to where the oversamplers' tiny
            // states are flushed: a fresh instance flushes them at its own samples.
            auto input = noise (2, nextLength, 0.5f, 11);
            input.clear (silentFrom, nextLength - silentFrom);
            auto expected = input, actual = input;
            processInBlocks (fresh, expected, blockSize);
            processInBlocks (reused, actual, blockSize);

            ASSERT_EQ (reused.isOversamplingActive(), fresh.isOversamplingActive()) << where;

            for (int c = 0; c < 2; ++c)
            {
                int firstDifference = -1;
                for (int i = 0; i < nextLength && firstDifference < 0; ++i)
                    if (std::memcmp (actual.getReadPointer (c) + i, expected.getReadPointer (c) + i, sizeof (float)) != 0)
                        firstDifference = i;

                EXPECT_EQ (firstDifference, -1)
                    << where << ": channel " << c << " differs from sample " << firstDifference << " on ("
                    << actual.getSample (c, juce::jmax (0, firstDifference)) << " against "
                    << expected.getSample (c, juce::jmax (0, firstDifference)) << ")";
            }
        }
}

// Bands near the top of their ranges, where the rate the filters run at decides how they are drawn.
const Values nearTheTop { { "lfFreq", 600.0f }, { "lmfFreq", 7000.0f }, { "hmfFreq", 18000.0f }, { "hfFreq", 20000.0f },
                          { "lfGain", 4.0f }, { "lmfGain", -6.0f }, { "hmfGain", 12.0f }, { "hfGain", -10.0f },
                          { "hpf", 60.0f }, { "lpf", 17000.0f }, { "interact", 120.0f } };

std::vector<float> drawnCurve (CaldrisProcessor& processor, double rate)
{
    std::vector<float> curve;
    for (double f = 20.0; f < 0.5 * rate; f *= 1.06)
        curve.push_back (processor.getResponseDb (f));
    return curve;
}

TEST (PrepareAgain, TheDrawnCurveIsAFreshInstances)
{
    for (const auto& again : agains)
    {
        CaldrisProcessor reused;
        apply (reused, nearTheTop);
        setParameter (reused, "os", again.firstOs);
        reused.prepareToPlay (again.firstRate, 512);
        drawnCurve (reused, again.firstRate); // the curve as drawn before

        setParameter (reused, "os", again.nextOs);
        if (again.isPrepareCall)
            reused.prepareToPlay (again.nextRate, 512);

        CaldrisProcessor fresh;
        apply (fresh, nearTheTop);
        setParameter (fresh, "os", again.nextOs);
        fresh.prepareToPlay (again.nextRate, 512);

        // Drawn before any block comes (an editor's timer may be first), and again after one.
        for (const auto isAfterABlock : { false, true })
        {
            if (isAfterABlock)
            {
                juce::AudioBuffer<float> silence (2, 64);
                silence.clear();
                processInBlocks (reused, silence, 64);
                processInBlocks (fresh, silence, 64);
            }

            const auto expected = drawnCurve (fresh, again.nextRate);
            const auto actual = drawnCurve (reused, again.nextRate);
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ (actual[i], expected[i]) << again.name << (isAfterABlock ? ", after a block" : "")
                                                   << ": point " << i << " of the curve";
        }
    }
}

} // namespace
