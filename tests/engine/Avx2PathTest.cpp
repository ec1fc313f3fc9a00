/*
 * Checks that the AVX2 code paths give exactly the same output as the narrower ones. Each case
 * renders the same seeded noise twice through a fresh processor, once with the AVX2 flag as the
 * machine allows and once with it forced off by Avx2Switch. The two results are compared one
 * sample at a time as raw bits. Cases vary the settings, the block-size pattern, the level and the
 * channel layout. render changes parameters at fixed block counts, so both runs also glide, fade
 * and switch stages at the same points.
 */
#include <gtest/gtest.h>

#include "engine/Avx2.h"
#include "tests/support/RenderHelpers.h"

#include <cstring>
#include <functional>

// Where the processor has AVX2 the saturators, the EQ cascade and the oversampled preamp run wider
// code than elsewhere; both must give the same output, bit for bit.
namespace
{

using namespace caldris::test;

#if CALDRIS_AVX2
// Scoped override of the global AVX2 flag: it can only turn the flag off (was && isOn), never on
// where the processor lacks it, and the destructor puts back the saved value.
struct Avx2Switch
{
    explicit Avx2Switch (bool isOn) : was (caldris::isAvx2Available) { caldris::isAvx2Available = was && isOn; }
    ~Avx2Switch() { caldris::isAvx2Available = was; }
    const bool was;
};

struct Case
{
    const char* name;
    // Applied before prepareToPlay, so the case's settings are in place from the first sample.
    std::function<void (CaldrisProcessor&)> set;
    // The sizes cycle: { 1, 7, 33, 500, 2 } gives blocks of 1, 7, 33, 500, 2, 1, 7, … until the
    // 48000 samples run out.
    std::vector<int> blockSizes; // repeated until the signal ends
    float amplitude = 0.5f;
    bool isMono = false;
};

juce::AudioBuffer<float> render (const Case& test, bool isAvx2On)
{
    // Held for the whole render, construction included, so every part of the processor sees the
    // same setting.
    const Avx2Switch avx2 (isAvx2On);
    auto processor = std::make_unique<CaldrisProcessor>();

    if (test.isMono)
    {
        EXPECT_TRUE (caldris::test::setMonoLayout (*processor)) << test.name;
    }

    test.set (*processor);
    processor->prepareToPlay (48000.0, 1024);

    // A fixed seed makes both renders of a case start from identical input.
    auto buffer = noise (test.isMono ? 1 : 2, 48000, test.amplitude, 9);
    juce::MidiBuffer midi;
    int block = 0;

    for (int offset = 0; offset < buffer.getNumSamples(); ++block)
    {
        // The last block is clipped to what remains: with { 512 } that is 93 blocks of 512 and one
        // of 384.
        const auto n = juce::jmin (test.blockSizes[(size_t) block % test.blockSizes.size()], buffer.getNumSamples() - offset);
        // Refers to the buffer's own channel data at offset, so processing writes the result
        // straight into buffer.
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        processor->processBlock (part, midi);

        // Settings that move while audio runs: the drive glides, the transformer fades, the EQ
        // glides and the oversampled preamp comes and goes.
        if (block == 20)
            setParameter (*processor, "drive", 0.0f);
        // With 512-sample blocks, block 20 starts at sample 10240 and block 40 at 20480.
        if (block == 40)
            setParameter (*processor, "transfo", 1.0f);
        if (block == 60)
            setParameter (*processor, "hmfGain", -9.0f);
        if (block == 80)
            setParameter (*processor, "drive", 8.0f);

        offset += n;
    }

    return buffer;
}

TEST (Avx2Path, EqualsTheSse2PathBitForBit)
{
    if (! caldris::isAvx2Available)
        GTEST_SKIP() << "this processor has no AVX2";

    // Sets choice values 2 and 1 for two bands' channel, so those bands run on something other
    // than their default channel.
    const auto sides = [] (CaldrisProcessor& p)
    {
        setEveryStageActive (p, true);
        setParameter (p, "lfChan", 2.0f);
        setParameter (p, "hmfChan", 1.0f);
    };

    const Case cases[] {
        { "defaults", [] (CaldrisProcessor&) {}, { 512 } },
        { "defaults, odd blocks", [] (CaldrisProcessor&) {}, { 1, 7, 33, 500, 2 } },
        { "every stage, 1x", [] (CaldrisProcessor& p) { setEveryStageActive (p, false); }, { 512, 31, 1, 64 } },
        { "every stage, 2x", [] (CaldrisProcessor& p) { setEveryStageActive (p, true); }, { 512, 31, 1, 64 } },
        { "every stage, 2x, loud", [] (CaldrisProcessor& p) { setEveryStageActive (p, true); }, { 256 }, 4.0f },
        { "mid and side bands", sides, { 100, 3 } },
        { "mono, every stage", [] (CaldrisProcessor& p) { setEveryStageActive (p, true); }, { 512, 5 }, 0.5f, true },
    };

    for (const auto& test : cases)
    {
        const auto wide = render (test, true);
        const auto narrow = render (test, false);
        int differing = 0;

        // memcmp compares bits, so -0 against +0, or two NaNs with different payloads, also count
        // as differing.
        for (int c = 0; c < wide.getNumChannels(); ++c)
            for (int i = 0; i < wide.getNumSamples(); ++i)
                differing += std::memcmp (wide.getReadPointer (c) + i, narrow.getReadPointer (c) + i, sizeof (float)) != 0;

        EXPECT_EQ (differing, 0) << test.name;
    }
}
#endif

} // namespace
