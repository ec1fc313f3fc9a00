// Renders stereo noise through CaldrisProcessor in several configurations and prints the speed
// (multiple of real time, ns per stereo frame) and the heap one instance holds.
//   caldris_bench           60 s of audio per configuration, the fastest of three runs
//   caldris_bench --short   1 s per configuration, to prove the program runs
//   caldris_bench [--short] <text>   only the configurations whose name contains the text
// After the table it prints, per block size, what each oversampled row costs against its 1x row.

#include "bench/BenchClock.h"
#include "engine/CaldrisProcessor.h"
#include "tests/support/RenderHelpers.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <malloc.h>
#include <memory>
#include <vector>

namespace
{

constexpr double sampleRate = 48000.0;

struct Config
{
    const char* name;
    std::function<void (CaldrisProcessor&)> apply;
    const char* oneTimesName = nullptr; // the same settings without oversampling
};

using caldris::bench::threadSeconds;
using caldris::test::setEveryStageActive;
using caldris::test::setParameter;

// Bytes in use from the heap, large mapped blocks included.
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Result
{
    double realTimeFactor, nsPerFrame;
};

Result render (CaldrisProcessor& processor, const juce::AudioBuffer<float>& noise, int blockSize)
{
    auto buffer = noise;
    const auto total = buffer.getNumSamples();

    const auto start = threadSeconds();
    caldris::test::processInBlocks (processor, buffer, blockSize);
    const auto elapsed = threadSeconds() - start;

    const auto audioSeconds = total / sampleRate;
    return { audioSeconds / elapsed, elapsed * 1e9 / total };
}

} // namespace

int main (int argc, char** argv)
{
    const bool isShort = argc > 1 && std::strcmp (argv[1], "--short") == 0;
    const juce::String only = argc > (isShort ? 2 : 1) ? argv[isShort ? 2 : 1] : "";
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto seconds = isShort ? 1 : 60;
    const auto noise = caldris::test::noise (2, (int) sampleRate * seconds, 0.5f, 42);

    const Config configs[] {
        { "defaults", [] (CaldrisProcessor&) {}, "defaults, 1x" },
        { "defaults, 1x", [] (CaldrisProcessor& p) { setParameter (p, "os", 0.0f); } },
        { "every stage, 1x", [] (CaldrisProcessor& p) { setEveryStageActive (p, false); } },
        { "every stage, 2x", [] (CaldrisProcessor& p) { setEveryStageActive (p, true); }, "every stage, 1x" },
        { "bypassed", [] (CaldrisProcessor& p) { setParameter (p, "bypass", 1.0f); } },
    };

    constexpr int blockSizes[] { 512, 64 };

    struct Row
    {
        const Config& config;
        int blockSize;
        size_t heap = 0;
        Result best { 0.0, 0.0 };
    };

    std::vector<Row> rows;
    for (const auto& config : configs)
        for (const auto blockSize : blockSizes)
            if (juce::String (config.name).contains (only))
                rows.push_back ({ config, blockSize });

    // The machine is shared: every row runs several times, the rows taking turns so that a busy
    // moment does not fall on one row alone, and the fastest run of each row counts.
    const auto runs = isShort ? 1 : 3;

    for (int run = 0; run < runs; ++run)
        for (auto& row : rows)
        {
            const auto before = heapInUse();
            auto processor = std::make_unique<CaldrisProcessor>();
            row.config.apply (*processor);
            processor->prepareToPlay (sampleRate, row.blockSize);
            if (run == 0)
                row.heap = heapInUse() - before;

            const auto result = render (*processor, noise, row.blockSize);
            if (result.realTimeFactor > row.best.realTimeFactor)
                row.best = result;
        }

    std::map<std::pair<juce::String, int>, double> nsPerFrame;

    std::printf ("%d s of stereo noise at 48 kHz per run, timed in CPU time of one thread; the fastest of %d runs\n",
                 seconds, runs);
    std::printf ("%-18s %6s %14s %14s %14s\n", "configuration", "block", "x real time", "ns/frame", "heap bytes");

    for (const auto& row : rows)
    {
        std::printf ("%-18s %6d %14.1f %14.1f %14zu\n", row.config.name, row.blockSize, row.best.realTimeFactor,
                     row.best.nsPerFrame, row.heap);
        nsPerFrame[{ row.config.name, row.blockSize }] = row.best.nsPerFrame;
    }

    // What oversampling costs: each 2x row against the same settings at 1x.
    std::printf ("\n%-18s %6s %14s\n", "2x against 1x", "block", "cost ratio");

    for (const auto& config : configs)
        for (const auto blockSize : blockSizes)
        {
            if (config.oneTimesName == nullptr)
                continue;

            const auto twice = nsPerFrame.find ({ config.name, blockSize });
            const auto once = nsPerFrame.find ({ config.oneTimesName, blockSize });
            if (twice != nsPerFrame.end() && once != nsPerFrame.end())
                std::printf ("%-18s %6d %14.2f\n", config.name, blockSize, twice->second / once->second);
        }

    return 0;
}
