// What host automation costs the processor: stereo noise at 48 kHz in host blocks of 512, with a
// change of the output or the LMF gain every N samples inside the blocks (queued as the wrappers
// queue a host's changes), against no automation. "moving": the values move, so the glides and
// ramps run; "still": each change repeats the value the parameter holds, which leaves only the
// cost of cutting the calls where the changes land. Changes closer than 32 samples are taken
// together, so the cutting stops costing more below that spacing.
//   caldris_automation_bench           20 s of audio per row, the fastest of three runs
//   caldris_automation_bench --short   1 s per row, to prove the program runs

#include "bench/BenchClock.h"
#include "engine/CaldrisProcessor.h"
#include "tests/support/RenderHelpers.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// One call's changes, a point every `spacing` samples alternating between two values.
struct EveryNSamples : caldris::TimedParameterChanges
{
    int nextChangeOffset() noexcept override { return spacing > 0 && next < blockSize ? next : none; }

    void takeChangesUpTo (int offset) noexcept override
    {
        for (; spacing > 0 && next < blockSize && next <= offset; next += spacing)
        {
            const auto value = isMoving && ((count / 2) % 2 == 0) ? 0.3f : 0.7f;
            ++count;
            (count % 2 == 0 ? output : gain)->setValue (value);
        }
    }

    void startCall() noexcept { next = 0; }

    int spacing = 0, next = 0, count = 0;
    bool isMoving = true;
    juce::AudioProcessorParameter* output = nullptr;
    juce::AudioProcessorParameter* gain = nullptr;
};

double nsPerFrame (const juce::AudioBuffer<float>& noise, int spacing, bool isMoving)
{
    auto processor = std::make_unique<CaldrisProcessor>();
    processor->getParameters().getParameter ("output")->setValue (0.7f);
    processor->getParameters().getParameter ("lmfGain")->setValue (0.7f);
    processor->prepareToPlay (sampleRate, blockSize);

    EveryNSamples changes;
    changes.spacing = spacing;
    changes.isMoving = isMoving;
    changes.output = processor->getParameters().getParameter ("output");
    changes.gain = processor->getParameters().getParameter ("lmfGain");
    processor->useTimedParameterChanges (&changes);

    auto buffer = noise;
    juce::MidiBuffer midi;
    const auto start = caldris::bench::threadSeconds();

    for (int offset = 0; offset + blockSize <= buffer.getNumSamples(); offset += blockSize)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, offset, blockSize);
        changes.startCall();
        processor->processBlock (block, midi);
        changes.takeAllChanges();
    }

    const auto elapsed = caldris::bench::threadSeconds() - start;
    processor->useTimedParameterChanges (nullptr);
    return elapsed * 1e9 / buffer.getNumSamples();
}

} // namespace

int main (int argc, char** argv)
{
    const bool isShort = argc > 1 && std::strcmp (argv[1], "--short") == 0;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto seconds = isShort ? 1 : 20;
    const auto noise = caldris::test::noise (2, (int) sampleRate * seconds, 0.5f, 42);
    const int spacings[] { 0, 512, 128, 32, 8, 1 };
    const auto runs = isShort ? 1 : 3;

    std::vector<double> moving (std::size (spacings), 1e300), still (std::size (spacings), 1e300);
    for (int run = 0; run < runs; ++run)
        for (size_t i = 0; i < std::size (spacings); ++i)
        {
            moving[i] = std::min (moving[i], nsPerFrame (noise, spacings[i], true));
            still[i] = std::min (still[i], nsPerFrame (noise, spacings[i], false));
        }

    std::printf ("%d s of stereo noise at 48 kHz in blocks of %d, defaults; CPU time of one thread, the fastest of %d runs\n",
                 seconds, blockSize, runs);
    std::printf ("%-22s %16s %16s %16s\n", "changes", "moving ns/frame", "still ns/frame", "still vs none");

    for (size_t i = 0; i < std::size (spacings); ++i)
    {
        const auto name = spacings[i] == 0 ? juce::String ("none") : "every " + juce::String (spacings[i]) + " samples";
        std::printf ("%-22s %16.1f %16.1f %16.2f\n", name.toRawUTF8(), moving[i], still[i], still[i] / still[0]);
    }

    return 0;
}
