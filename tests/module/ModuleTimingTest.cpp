#include <gtest/gtest.h>

#include "tests/support/ClapTestHost.h"
#include "tests/module/Vst3ProcessInputs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Host automation through both built modules lands at its own sample: a render whose changes fall
// inside the host's blocks equals, bit for bit, the render of the same changes with the blocks cut
// where they fall.
namespace
{

namespace Vst = Steinberg::Vst;

constexpr double sampleRate = 48000.0;
constexpr int length = 4096;

// A change of one parameter (found by its name) to a value between 0 and 1, which is also the
// step index of the two switches here.
struct Change
{
    int sample;
    const char* name;
    double value;
};

// Kinds the processor takes differently: per-sample ramps (output, mix, bypass), the EQ's chunked
// glide (band gain, high-pass) and the drive's ramp; two changes at one sample, two points of one
// parameter inside one block of 512, and changes no closer than the processor keeps them apart.
const std::vector<Change> automation {
    { 300, "LMF Gain", 0.9 },  { 333, "LMF Gain", 0.1 }, { 700, "Output", 0.2 },  { 760, "Output", 0.9 },
    { 1100, "Mix", 0.4 },      { 1500, "Output", 0.5 },  { 1500, "LMF Gain", 0.7 }, { 1800, "Drive", 0.8 },
    { 2000, "Bypass", 1.0 },   { 2222, "HPF", 0.7 },     { 2600, "Bypass", 0.0 },  { 3071, "Mix", 1.0 },
};

std::vector<float> input (int channel)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = 0.3f * (float) std::sin (0.031 * i + channel) + 0.2f * (float) std::sin (0.0047 * i * (channel + 1));
    return x;
}

// The blocks a host cuts: every `blockSize` samples, and also at every change when `cutAtChanges`.
std::vector<int> blockStarts (int blockSize, bool cutAtChanges)
{
    std::set<int> starts;
    for (int s = 0; s < length; s += blockSize)
        starts.insert (s);
    if (cutAtChanges)
        for (const auto& c : automation)
            starts.insert (c.sample);
    starts.insert (length);
    return { starts.begin(), starts.end() };
}

// Renders the input through a module: `process (start, numSamples, changes)` runs one call on
// `left`/`right` from `start`, the changes given at their offsets inside it.
using ProcessCall = std::function<void (float* left, float* right, int numSamples, const std::vector<Change>& changes, int start)>;

std::vector<float> render (const ProcessCall& process, const std::vector<int>& starts, const std::vector<Change>& changes)
{
    auto left = input (0), right = input (1);

    for (size_t b = 0; b + 1 < starts.size(); ++b)
    {
        const auto start = starts[b], end = starts[b + 1];
        std::vector<Change> inside;
        for (const auto& c : changes)
            if (c.sample >= start && c.sample < end)
                inside.push_back (c);

        process (left.data() + start, right.data() + start, end - start, inside, start);
    }

    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// The first sample where two renders differ, or -1.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto at = std::mismatch (a.begin(), a.end(), b.begin(), b.end());
    return at.first == a.end() ? -1 : (int) (at.first - a.begin());
}

//==============================================================================
struct Vst3Module
{
    Vst3Module (int maxBlock)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, CALDRIS_VST3_BUNDLE);

        if (found.size() != 1)
            return;

        juce::String error;
        plugin = format.createInstanceFromDescription (*found[0], sampleRate, maxBlock, error);

        if (plugin == nullptr)
            return;

        plugin->prepareToPlay (sampleRate, maxBlock);
        processor = Steinberg::FUnknownPtr<Vst::IAudioProcessor> (caldris::test::componentOf (*plugin));
    }

    Vst::ParamID idOf (const std::string& name) const
    {
        for (auto* parameter : plugin->getParameters())
            if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameter))
                if (parameter->getName (100) == juce::String (name))
                    return (Vst::ParamID) hosted->getParameterID().getLargeIntValue();

        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    void process (float* left, float* right, int numSamples, const std::vector<Change>& changes, int start)
    {
        in.clear();
        out.clear();
        for (const auto& c : changes)
            in.add (idOf (c.name), c.sample - start, c.value);

        caldris::test::StereoProcessCall call (left, right, numSamples, &in, &out);
        EXPECT_EQ (processor->process (call.data), Steinberg::kResultOk);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Steinberg::FUnknownPtr<Vst::IAudioProcessor> processor;
    caldris::test::ParameterChanges in, out;
};

struct ClapModule
{
    ClapModule (const caldris::test::ClapModuleFile& module, int maxBlock)
        : instance (*module.entry)
    {
        EXPECT_TRUE (instance.isInitialised);
        EXPECT_TRUE (instance.activate (sampleRate, (uint32_t) maxBlock));
    }

    clap_id idOf (const std::string& name) const
    {
        const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        for (uint32_t i = 0; params != nullptr && i < params->count (instance.plugin); ++i)
            if (instance.parameterName (i) == name)
                return instance.parameterId (i);

        ADD_FAILURE() << "no parameter " << name;
        return CLAP_INVALID_ID;
    }

    void process (float* left, float* right, int numSamples, const std::vector<Change>& changes, int start)
    {
        // A CLAP host lists the events of a call in time order.
        auto ordered = changes;
        std::stable_sort (ordered.begin(), ordered.end(), [] (const Change& a, const Change& b) { return a.sample < b.sample; });

        events.clear();
        for (const auto& c : ordered)
            events.addParameter ((uint32_t) (c.sample - start), idOf (c.name), c.value);

        const std::vector<float*> io { left, right };
        EXPECT_NE (instance.process (io, io, (uint32_t) numSamples, &events), CLAP_PROCESS_ERROR);
    }

    caldris::test::ClapInstance instance;
    caldris::test::ClapEventLists events;
};

const int hostBlockSizes[] { 512, 1000, 64 };

// Renders through a fresh instance made for blocks of up to `blockSize`: the blocks start at
// `starts`, the changes given at their samples.
using RenderThrough = std::function<std::vector<float> (int blockSize, const std::vector<int>& starts, const std::vector<Change>& changes)>;

// For each of the host's block sizes, the automation rendered with its changes inside the blocks
// equals the render with the blocks cut at them, and is heard.
void expectChangesInsideBlocksEqualBlocksCutAtThem (const RenderThrough& renderThrough)
{
    for (const auto blockSize : hostBlockSizes)
    {
        const auto renderWith = [&] (bool cutAtChanges, const std::vector<Change>& changes)
        {
            return renderThrough (blockSize, blockStarts (blockSize, cutAtChanges), changes);
        };

        const auto inside = renderWith (false, automation), cut = renderWith (true, automation);
        ASSERT_EQ (inside.size(), cut.size());
        EXPECT_EQ (firstDifference (inside, cut), -1) << "blocks of " << blockSize << " (sample index over both channels)";
        EXPECT_NE (firstDifference (inside, renderWith (false, {})), -1) << "the changes were not heard";
    }
}

// A VST3 queue's points are those of a line: a step after another point of the same call is sent
// as two points, the value before it held up to the sample before.
std::vector<Change> asVst3Steps (std::vector<Change> changes)
{
    std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b) { return a.sample < b.sample; });
    std::vector<Change> points;

    for (const auto& c : changes)
    {
        const auto before = std::find_if (points.rbegin(), points.rend(), [&] (const Change& p) { return std::string (p.name) == c.name; });
        if (before != points.rend() && before->sample < c.sample - 1)
            points.push_back ({ c.sample - 1, c.name, before->value });
        points.push_back (c);
    }

    return points;
}

TEST (ModuleTiming, Vst3ChangesInsideBlocksEqualBlocksCutAtThem)
{
    expectChangesInsideBlocksEqualBlocksCutAtThem ([] (int blockSize, const std::vector<int>& starts, const std::vector<Change>& changes)
    {
        Vst3Module module (blockSize);
        EXPECT_TRUE (module.processor != nullptr);
        if (module.processor == nullptr)
            return std::vector<float> {};

        return render ([&] (float* l, float* r, int n, const std::vector<Change>& c, int s) { module.process (l, r, n, asVst3Steps (c), s); },
                       starts, changes);
    });
}

TEST (ModuleTiming, ClapChangesInsideBlocksEqualBlocksCutAtThem)
{
    caldris::test::ClapModuleFile file (CALDRIS_CLAP_MODULE);
    ASSERT_NE (file.entry, nullptr) << file.error;

    expectChangesInsideBlocksEqualBlocksCutAtThem ([&] (int blockSize, const std::vector<int>& starts, const std::vector<Change>& changes)
    {
        ClapModule module (file, blockSize);
        return render ([&] (float* l, float* r, int n, const std::vector<Change>& c, int s) { module.process (l, r, n, c, s); },
                       starts, changes);
    });
}

//==============================================================================
// A host that sends every automated parameter in every call, as Ardour does: its value at offset 0
// and at offset n (the call's length), unchanged values included, and a discrete lane's step at its
// offset inside the call (a step at a call's start comes as the call before's value at n). A point
// that leaves a parameter as it is must not hold back the steps after it: each is heard at its own
// sample, and the render is the same, bit for bit, whatever the host's buffer.
struct Step
{
    int sample;
    const char* name;
    double value;
};

// Steps at offsets 1 to 63 of the host's cycles (and one at a cycle's start), for a switch, the
// per-sample ramps, the EQ's glide; none closer than the processor keeps changes apart.
// A frequency's skewed range does not give back every value it is set to (0.07 here).
const std::vector<Step> startValues { { 0, "Output", 0.5 }, { 0, "LMF Gain", 0.5 }, { 0, "Mix", 1.0 }, { 0, "Bypass", 0.0 },
                                      { 0, "LMF Freq", 0.07 } };
const std::vector<Step> steps {
    { 1025, "Output", 0.2 },  { 1087, "LMF Gain", 0.9 }, { 1536, "Mix", 0.4 },   { 2081, "Bypass", 1.0 },
    { 2144, "Output", 0.7 },  { 2600, "Bypass", 0.0 },   { 3073, "LMF Gain", 0.1 }, { 3105, "Mix", 1.0 },
    { 3600, "LMF Freq", 0.09 },
};

double valueAt (const char* name, int sample)
{
    double value = 0.0;
    for (const auto* list : { &startValues, &steps })
        for (const auto& s : *list)
            if (std::string (s.name) == name && s.sample <= sample)
                value = s.value;
    return value;
}

// Calls of `buffer` samples; in each, every automated parameter's value at offset 0, its steps
// inside the call, and its value at offset n (where the next call starts).
std::vector<float> renderAsArdour (const ProcessCall& process, int buffer)
{
    auto left = input (0), right = input (1);
    for (int start = 0; start < length; start += buffer)
    {
        const auto end = start + buffer;
        std::vector<Change> points;
        for (const auto& s : startValues)
        {
            points.push_back ({ start, s.name, valueAt (s.name, start) });
            for (const auto& step : steps)
                if (std::string (step.name) == s.name && step.sample > start && step.sample < end)
                    points.push_back ({ step.sample, step.name, step.value });
            points.push_back ({ end, s.name, valueAt (s.name, end) });
        }

        process (left.data() + start, right.data() + start, buffer, points, start);
    }

    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// The reference: the blocks cut at the steps, each step given alone where its block starts.
std::vector<float> renderStepsAlone (const ProcessCall& process, bool withSteps)
{
    std::vector<Change> changes;
    for (const auto& s : startValues)
        changes.push_back ({ s.sample, s.name, s.value });
    if (withSteps)
        for (const auto& s : steps)
            changes.push_back ({ s.sample, s.name, s.value });

    std::set<int> cuts { 0, length };
    for (const auto& s : steps)
        cuts.insert (s.sample);

    return render (process, { cuts.begin(), cuts.end() }, changes);
}

using ModuleCall = std::function<ProcessCall (int buffer)>;

void expectUnchangedPointsHoldNoStepBack (const ModuleCall& makeModule)
{
    const auto reference = renderStepsAlone (makeModule (length), true);
    ASSERT_EQ (reference.size(), (size_t) length * 2);
    ASSERT_NE (firstDifference (reference, renderStepsAlone (makeModule (length), false)), -1) << "the steps were not heard";

    for (const auto buffer : { 64, 256, 1024 })
    {
        const auto asArdour = renderAsArdour (makeModule (buffer), buffer);
        const auto at = firstDifference (asArdour, reference);
        EXPECT_EQ (at, -1) << "buffer " << buffer << ": first difference at sample " << at % length
                           << " (channel " << at / length << ")";
    }
}

TEST (ModuleTiming, Vst3StepsAmongUnchangedPointsAreHeardAtTheirSample)
{
    std::vector<std::unique_ptr<Vst3Module>> modules;
    expectUnchangedPointsHoldNoStepBack ([&] (int buffer) -> ProcessCall
    {
        auto& module = *modules.emplace_back (std::make_unique<Vst3Module> (buffer));
        EXPECT_TRUE (module.processor != nullptr);
        return [&module] (float* l, float* r, int n, const std::vector<Change>& c, int s)
        {
            if (module.processor != nullptr)
                module.process (l, r, n, c, s);
        };
    });
}

TEST (ModuleTiming, ClapStepsAmongUnchangedPointsAreHeardAtTheirSample)
{
    caldris::test::ClapModuleFile file (CALDRIS_CLAP_MODULE);
    ASSERT_NE (file.entry, nullptr) << file.error;

    std::vector<std::unique_ptr<ClapModule>> modules;
    expectUnchangedPointsHoldNoStepBack ([&] (int buffer) -> ProcessCall
    {
        auto& module = *modules.emplace_back (std::make_unique<ClapModule> (file, buffer));
        return [&module] (float* l, float* r, int n, const std::vector<Change>& c, int s) { module.process (l, r, n, c, s); };
    });
}

//==============================================================================
// A VST3 host's ramp, as Ardour sends a linear lane: every call the lane's value at offset 0 and at
// offset n, and a point at each node inside the call (where a move starts, bends or ends). The
// format reads a queue's points as a line: a continuous parameter follows it, taking its value
// every 32 samples, so a ramp renders alike at any host buffer. Moves start and end inside calls
// of every buffer here (a move that starts on a call's first sample comes as a discrete step does,
// and is taken as one for that call). The lanes' nodes: (sample, value).
struct Lane
{
    const char* name;
    std::vector<std::pair<int, double>> nodes;
};

constexpr int rampLength = 16384;

const std::vector<Lane> lanes {
    { "Output", { { 0, 0.5 }, { 1000, 0.5 }, { 6144, 0.1 }, { 13990, 0.9 } } },
    { "LMF Gain", { { 0, 0.2 }, { 3333, 0.2 }, { 9100, 0.95 }, { 11000, 0.4 } } },
    { "LMF Freq", { { 0, 0.1 }, { 517, 0.1 }, { 16000, 0.8 } } },
    { "Drive", { { 0, 0.1 }, { 2050, 0.1 }, { 12290, 0.9 } } },
    { "Mix", { { 0, 1.0 }, { 4100, 1.0 }, { 7000, 0.3 }, { 15001, 0.7 } } },
};

double laneAt (const Lane& lane, int sample)
{
    for (size_t k = 1; k < lane.nodes.size(); ++k)
    {
        const auto [x0, y0] = lane.nodes[k - 1];
        const auto [x1, y1] = lane.nodes[k];
        if (sample <= x1)
            return y0 + (y1 - y0) * (sample - x0) / (double) (x1 - x0);
    }
    return lane.nodes.back().second;
}

std::vector<float> rampInput (int channel)
{
    std::vector<float> x ((size_t) rampLength);
    for (int i = 0; i < rampLength; ++i)
        x[(size_t) i] = channel == 0 ? 0.4f * (float) std::sin (0.013 * i) + 0.2f * (float) std::sin (0.21 * i)
                                     : 0.3f * (float) std::sin (0.017 * i + 1.0);
    return x;
}

// Calls starting at `starts`; in each, every lane's value at offset 0 and, when `asArdour`, its
// nodes inside the call and its value at offset n.
std::vector<float> renderLanes (Vst3Module& module, const std::vector<int>& starts, bool asArdour)
{
    auto left = rampInput (0), right = rampInput (1);

    for (size_t b = 0; b + 1 < starts.size(); ++b)
    {
        const auto start = starts[b], end = starts[b + 1];
        std::vector<Change> points;
        for (const auto& lane : lanes)
        {
            points.push_back ({ start, lane.name, laneAt (lane, start) });

            if (! asArdour)
                continue;

            for (const auto& [sample, value] : lane.nodes)
                if (sample > start && sample < end)
                    points.push_back ({ sample, lane.name, value });
            points.push_back ({ end, lane.name, laneAt (lane, end) });
        }
        module.process (left.data() + start, right.data() + start, end - start, points, start);
    }

    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// The largest difference between two renders, in dB of the first's peak.
double differenceDb (const std::vector<float>& a, const std::vector<float>& b)
{
    float peak = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max (peak, std::abs (a[i]));
        difference = std::max (difference, std::abs (a[i] - b[i]));
    }
    return 20.0 * std::log10 (std::max (difference, 1.0e-20f) / peak);
}

TEST (ModuleTiming, Vst3RampsFollowTheLineWhateverTheHostBuffer)
{
    // The reference: the lanes evaluated here every 32 samples, each value given at the start of a
    // call of 32. (The processor's spacing puts a node between two of those where the next one is.)
    std::vector<int> everyThirtyTwo;
    for (int s = 0; s <= rampLength; s += 32)
        everyThirtyTwo.push_back (s);

    Vst3Module stepped (32);
    ASSERT_NE (stepped.processor, nullptr);
    const auto reference = renderLanes (stepped, everyThirtyTwo, false);

    for (const auto buffer : { 64, 256, 1024 })
    {
        std::vector<int> starts;
        for (int s = 0; s <= rampLength; s += buffer)
            starts.push_back (s);

        Vst3Module asArdour (buffer);
        ASSERT_NE (asArdour.processor, nullptr);
        EXPECT_LT (differenceDb (reference, renderLanes (asArdour, starts, true)), -60.0) << "buffer " << buffer;

        if (buffer == 1024)
        {
            Vst3Module heldPerCall (buffer);
            EXPECT_GT (differenceDb (reference, renderLanes (heldPerCall, starts, false)), -40.0) << "the ramps were not heard";
        }
    }
}

TEST (ModuleTiming, Vst3LinesAreNotCarriedOnAcrossAReactivation)
{
    // After the host deactivates and reactivates the plug-in, its first call follows no line of the
    // call before: a discrete step sent as Ardour sends one at a cycle's start (the old value at 0,
    // the new one at the call's end) lands at the call's end, as after a call that held still.
    const auto renderAfter = [] (const std::vector<Change>& lastCall)
    {
        Vst3Module module (1024);
        if (module.processor == nullptr)
            return std::vector<float> {};

        auto left = rampInput (0), right = rampInput (1);
        module.process (left.data(), right.data(), 1024, lastCall, 0);
        module.plugin->releaseResources();
        module.plugin->prepareToPlay (sampleRate, 1024);
        module.process (left.data() + 1024, right.data() + 1024, 1024, { { 1024, "Output", 0.3 }, { 2048, "Output", 0.8 } }, 1024);

        std::vector<float> call (left.begin() + 1024, left.begin() + 2048);
        call.insert (call.end(), right.begin() + 1024, right.begin() + 2048);
        return call;
    };

    const auto afterAMove = renderAfter ({ { 0, "Output", 0.5 }, { 64, "Output", 0.5 }, { 1024, "Output", 0.3 } });
    const auto afterHolding = renderAfter ({ { 0, "Output", 0.3 }, { 1024, "Output", 0.3 } });
    ASSERT_FALSE (afterAMove.empty());
    EXPECT_EQ (firstDifference (afterAMove, afterHolding), -1) << "sample index over both channels";
}

} // namespace
