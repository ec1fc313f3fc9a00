/*
 * Tests that HalfBandOversampler reproduces JUCE's 2x oversampler when both are built from the
 * same half-band figures. The checks cover the allpass split of the design and the up-sampled and
 * down-sampled samples, compared bit for bit across uneven blocks, resets, denormal modes and
 * mono. They also cover the optional round-trip output, which runs the dry input up and down
 * alongside the wet path. Each case drives a wet JUCE reference (up, colour, down) and a dry one
 * (up, down) in step with one oversampler, so every block is checked against both. The round trip
 * must leave the wet path untouched and must catch up after blocks where it was not asked for.
 */
#include <gtest/gtest.h>

#include "engine/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <random>

namespace
{

using caldris::HalfBandOversampler;

// Shared by every oversampler in these tests; the allpass counts checked below hold for these
// exact figures.
constexpr float upWidth = 0.05f, upStopbandDb = -90.0f, downWidth = 0.06f, downStopbandDb = -75.0f;

// The oversampler the processor used before: JUCE's, one polyphase IIR stage with the same figures.
std::unique_ptr<juce::dsp::Oversampling<float>> makeReference (int maxBlock)
{
    // Two channels with one stage added by hand, so the factor is 2 and the only filter is the
    // half-band built from the figures above.
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (2);
    os->addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                              upWidth, upStopbandDb, downWidth, downStopbandDb);
    // Buffers are sized for maxBlock, so no block in a case may be longer.
    os->initProcessing ((size_t) maxBlock);
    os->reset();
    return os;
}

// One scenario for the bit-for-bit test: channel count, the sequence of block sizes, the input
// level and the denormal mode.
struct Case
{
    const char* name;
    int numChannels;
    std::vector<int> blockSizes;
    float amplitude;
    // False runs the whole case with denormal numbers allowed rather than flushed.
    bool flushDenormals;
    int resetAtBlock; // -1: never
};

// A processing step on the doubled-rate signal, so that down-sampling sees something else than
// the up-sampler's own output.
void colour (float* const* channels, int numChannels, int numSamples)
{
    // Soft saturation with a different DC offset per channel, so the down-sampler gets nonlinear
    // input and swapped channels would show.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = std::tanh (1.7f * channels[c][i]) + (c == 0 ? 0.01f : -0.02f);
}

TEST (HalfBandOversampler, UsesTheSplitJucesDesignGives)
{
    // The counts are the allpass sections on the direct and delayed branches of the polyphase
    // split.
    const auto upDesign = caldris::designHalfBandAllpasses (upWidth, upStopbandDb);
    const auto downDesign = caldris::designHalfBandAllpasses (downWidth, downStopbandDb);
    EXPECT_EQ (upDesign.numDirect, 4);
    EXPECT_EQ (upDesign.numDelayed, 3);
    EXPECT_EQ (downDesign.numDirect, 3);
    EXPECT_EQ (downDesign.numDelayed, 3);
}

TEST (HalfBandOversampler, EqualsJucesOversamplerBitForBit)
{
    const Case cases[] {
        { "stereo, 512-sample blocks", 2, { 512, 512, 512, 512 }, 0.5f, true, -1 },
        { "stereo, uneven blocks", 2, { 1, 2, 31, 32, 33, 500, 7, 512, 3, 64 }, 0.9f, true, -1 },
        { "stereo, reset in the middle", 2, { 300, 200, 512, 100 }, 0.5f, true, 2 },
        { "stereo, denormals kept", 2, { 256, 256, 256 }, 0.5f, false, -1 },
        // JUCE's oversampler flushes tiny states at the end of each block, ours on its own grid:
        // where the flush shows, the blocks end on that grid.
        { "stereo, signal dying into the snap-to-zero range", 2, std::vector<int> (3, HalfBandOversampler::snapInterval), 1e-7f, true, -1 },
        { "mono", 1, { 100, 512, 17, 400 }, 0.5f, true, 1 },
    };

    for (const auto& test : cases)
    {
        // ScopedNoDenormals turns flushing on for this scope; cases that keep denormals switch it
        // back off inside the same scope.
        const juce::ScopedNoDenormals noDenormals;
        if (! test.flushDenormals)
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

        // At least 512, and never shorter than the longest block, so every block fits the prepared
        // buffers.
        const auto maxBlock = std::max (512, *std::max_element (test.blockSizes.begin(), test.blockSizes.end()));
        auto reference = makeReference (maxBlock);
        auto referenceDry = makeReference (maxBlock);
        HalfBandOversampler oversampler (upWidth, upStopbandDb, downWidth, downStopbandDb);
        oversampler.prepare (maxBlock);

        // A fixed seed gives every run, and every implementation, the same input.
        std::mt19937 random (3);
        std::uniform_real_distribution<float> uniform (-test.amplitude, test.amplitude);
        int block = 0;

        for (const auto n : test.blockSizes)
        {
            // The post-increment means a resetAtBlock of 2 resets before the third block; -1 never
            // matches.
            if (block++ == test.resetAtBlock)
            {
                reference->reset();
                referenceDry->reset();
                oversampler.reset();
            }

            juce::AudioBuffer<float> input (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    input.setSample (c, i, test.amplitude < 1e-3f ? test.amplitude * std::pow (0.97f, (float) i) : uniform (random));

            // Separate copies for the reference's wet and dry paths and for ours, all starting
            // from the same input.
            auto expected = input, expectedDry = input, actual = input, actualDry = input;
            juce::dsp::AudioBlock<float> expectedBlock (expected), expectedDryBlock (expectedDry);
            // JUCE only sees the case's channels; in mono the second channel of each copy stays as
            // the input.
            expectedBlock = expectedBlock.getSubsetChannelBlock (0, (size_t) test.numChannels);
            expectedDryBlock = expectedDryBlock.getSubsetChannelBlock (0, (size_t) test.numChannels);

            auto up = reference->processSamplesUp (expectedBlock);
            // In mono the second pointer is null and is never read, since every loop stops at
            // numChannels.
            float* upChannels[2] { up.getChannelPointer (0), test.numChannels > 1 ? up.getChannelPointer (1) : nullptr };
            // The returned pointers hold 2n samples per channel; actualDry receives the
            // up-then-down round trip of the same input.
            auto* ours = oversampler.processUp (actual.getArrayOfReadPointers(), test.numChannels, n,
                                                actualDry.getArrayOfWritePointers());
            for (int c = 0; c < test.numChannels; ++c)
                for (int i = 0; i < 2 * n; ++i)
                    ASSERT_EQ (ours[c][i], upChannels[c][i]) << test.name << ": up-sampled channel " << c << ", sample " << i;

            // The same colouring is applied to both doubled-rate buffers in place before each
            // down-sampler reads them.
            colour (upChannels, test.numChannels, (int) up.getNumSamples());
            reference->processSamplesDown (expectedBlock);
            // The dry reference skips the colouring, so its output is the round trip that
            // actualDry must match.
            referenceDry->processSamplesUp (expectedDryBlock);
            referenceDry->processSamplesDown (expectedDryBlock);

            colour (ours, test.numChannels, 2 * n);
            oversampler.processDown (actual.getArrayOfWritePointers(), test.numChannels, n);

            // Both channels are compared even in mono, which also checks that the unused channel
            // is left as it was.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << test.name << ": channel " << c << ", sample " << i;
                    ASSERT_EQ (actualDry.getSample (c, i), expectedDry.getSample (c, i)) << test.name << ": round trip, channel " << c << ", sample " << i;
                }
        }
    }
}

TEST (HalfBandOversampler, RoundTripLeftOutKeepsTheWetPathUnchanged)
{
    constexpr int n = 256;
    // Two identical oversamplers fed the same blocks; only the first is asked for the round trip.
    HalfBandOversampler withTrip (upWidth, upStopbandDb, downWidth, downStopbandDb), without (upWidth, upStopbandDb, downWidth, downStopbandDb);
    withTrip.prepare (n);
    without.prepare (n);

    juce::AudioBuffer<float> input (2, n), trip (2, n);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (int block = 0; block < 4; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                input.setSample (c, i, uniform (random));

        auto a = input, b = input;
        withTrip.processUp (a.getArrayOfReadPointers(), 2, n, trip.getArrayOfWritePointers());
        withTrip.processDown (a.getArrayOfWritePointers(), 2, n);
        // Called with three arguments, so the round trip is left out.
        without.processUp (b.getArrayOfReadPointers(), 2, n);
        without.processDown (b.getArrayOfWritePointers(), 2, n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "block " << block << ", channel " << c << ", sample " << i;
    }
}

TEST (HalfBandOversampler, RoundTripAfterARestEqualsOneThatNeverRested)
{
    struct Rest
    {
        const char* name;
        int numChannels;
        std::vector<int> restingBlocks; // block sizes while the round trip rests
    };

    // Up to historyLength samples it catches up on everything; beyond, on the last historyLength.
    const Rest rests[] {
        { "one sample", 2, { 1 } },
        { "a few blocks", 2, { 100, 37, 200 } },
        { "exactly the history", 2, { 256, 256 } },
        { "one sample more than the history", 2, { 256, 257 } },
        { "a long rest", 2, { 512, 512, 512, 512, 512, 512, 512, 512, 512, 512 } },
        { "mono, a long rest", 1, { 512, 512, 300 } },
    };

    for (const auto& rest : rests)
    {
        constexpr int maxBlock = 512;
        auto reference = makeReference (maxBlock);
        HalfBandOversampler oversampler (upWidth, upStopbandDb, downWidth, downStopbandDb);
        oversampler.prepare (maxBlock);

        std::mt19937 random (17);
        std::uniform_real_distribution<float> uniform (-0.8f, 0.8f);
        double largest = 0.0;

        // Each entry is a block size and whether the round trip is asked for: two heard blocks,
        // the resting ones, then three heard blocks with a short one between.
        std::vector<std::pair<int, bool>> blocks { { 512, true }, { 300, true } };
        for (const auto n : rest.restingBlocks)
            blocks.push_back ({ n, false });
        for (const auto n : { 512, 64, 512 })
            blocks.push_back ({ n, true });

        for (const auto& [n, isHeard] : blocks)
        {
            juce::AudioBuffer<float> input (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    input.setSample (c, i, uniform (random));

            auto expected = input, trip = input;
            juce::dsp::AudioBlock<float> expectedBlock (expected);
            expectedBlock = expectedBlock.getSubsetChannelBlock (0, (size_t) rest.numChannels);
            // The reference runs up and down on every block, resting ones included, so it stands
            // for a round trip that never rested.
            reference->processSamplesUp (expectedBlock);
            reference->processSamplesDown (expectedBlock);

            // While resting, null is passed, so no round trip is written for that block.
            oversampler.processUp (input.getArrayOfReadPointers(), rest.numChannels, n,
                                   isHeard ? trip.getArrayOfWritePointers() : nullptr);

            if (isHeard)
                for (int c = 0; c < rest.numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                        largest = std::max (largest, (double) std::abs (trip.getSample (c, i) - expected.getSample (c, i)));
        }

        // The largest difference over every heard block, the two before the rest included, must
        // stay within 1e-6.
        EXPECT_LE (largest, 1e-6) << rest.name;
    }
}

} // namespace
