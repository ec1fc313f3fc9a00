#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"
#include "tests/support/RenderHelpers.h"

namespace
{

using namespace caldris::test;

TEST (Realtime, CountingAllocatorSeesAllocations)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    EXPECT_GT (allocationsWhile ([] { juce::AudioBuffer<float> b (2, 64); std::vector<int> v (3); }), 0);
}

TEST (Realtime, ProcessBlockNeverAllocates)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    struct Mode
    {
        const char* name;
        std::function<void (PreparedProcessor&)> set;
    };

    const Mode modes[] {
        { "defaults", [] (PreparedProcessor&) {} },
        { "every stage, 1x", [] (PreparedProcessor& f) { setEveryStageActive (f, false); } },
        { "every stage, 2x", [] (PreparedProcessor& f) { setEveryStageActive (f, true); } },
        { "bypassed", [] (PreparedProcessor& f) { f.set ("bypass", 1.0f); } },
        { "delta, Iron, Orig steps", [] (PreparedProcessor& f) { f.set ("delta", 1.0f); f.set ("transfo", 2.0f); f.set ("step", 0.0f); } },
        { "EQ out, side bands", [] (PreparedProcessor& f) { f.set ("eqIn", 0.0f); f.set ("lfChan", 2.0f); f.set ("hfChan", 2.0f); } },
    };

    const int blockSizes[] { 1, 2, 31, 32, 33, 64, 500, 512, 1024, 3000, 4096, 8192 };

    for (const auto preparedSize : { 512, 8192 })
        for (const auto& mode : modes)
        {
            PreparedProcessor f (48000.0, preparedSize);
            mode.set (f);
            f.processor->prepareToPlay (48000.0, preparedSize);

            auto buffer = noise (2, 8192, 0.5f);
            juce::MidiBuffer midi;
            int step = 0;

            for (const auto size : blockSizes)
            {
                // Move parameters between blocks so that ramps, glides, redesigns and switches run too.
                f.set ("lmfGain", (float) (step % 7) * 2.0f - 6.0f);
                f.set ("hmfChan", (float) (step % 3));
                f.set ("output", step % 2 == 0 ? 3.0f : -3.0f);
                f.set ("mix", step % 2 == 0 ? 80.0f : 100.0f);
                f.set ("autoGain", step % 3 == 0 ? 1.0f : 0.0f);
                f.set ("transfo", (float) (step % 3));
                if (step == 5)
                    f.set ("os", 1.0f - f.get ("os"));
                ++step;

                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, size);
                midi.clear();
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
                const auto count = allocationsWhile ([&] { f.processor->processBlock (block, midi); });
                EXPECT_EQ (count, 0) << mode.name << ", block " << size << ", prepared " << preparedSize;

                const auto bypassedCount = allocationsWhile ([&] { f.processor->processBlockBypassed (block, midi); });
                EXPECT_EQ (bypassedCount, 0) << mode.name << " through the host bypass, block " << size;
            }

            // Nothing hears the dry reference, so its round trip rests; then delta brings it back.
            for (const auto delta : { 0.0f, 1.0f })
            {
                f.set ("mix", 100.0f);
                f.set ("autoGain", 0.0f);
                f.set ("delta", delta);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, 4096);
                EXPECT_EQ (allocationsWhile ([&] { f.processor->processBlock (block, midi); }), 0)
                    << mode.name << ", dry reference " << (delta > 0.5f ? "heard again" : "resting");
            }
        }
}

TEST (Realtime, MonoProcessingNeverAllocates)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc in this build";

    CaldrisProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (44100.0, 256);

    auto buffer = noise (1, 4096);
    juce::MidiBuffer midi;
    for (const auto size : { 1, 100, 256, 4096 })
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 1, 0, size);
        EXPECT_EQ (allocationsWhile ([&] { processor.processBlock (block, midi); }), 0) << "block " << size;
    }
}

} // namespace
