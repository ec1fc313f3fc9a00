#include <gtest/gtest.h>

#include "tests/support/ClapTestHost.h"
#include "tests/module/Vst3ProcessInputs.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// The built modules' process calls as a host makes them on its audio thread, parameter changes and
// MIDI included, with every allocation and lock that thread makes counted.
namespace
{

using caldris::test::RealtimeCalls;
using caldris::test::EventList;
using caldris::test::ParameterChanges;
namespace Vst = Steinberg::Vst;

constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;
const int blockSizes[] { 512, 64, 1, 17, 0, 512 };

// Each call moves every parameter somewhere new: continuous ones, switches, choices and bypass.
double automatedValue (int parameter, int call)
{
    return std::fmod (0.137 * (parameter + 1) + 0.31 * call, 1.0);
}

TEST (ModuleRealtime, Vst3ProcessNeverAllocatesOrLocks)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc and the locks in this build";

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, CALDRIS_VST3_BUNDLE);
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, maxBlockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (sampleRate, maxBlockSize);

    Steinberg::FUnknownPtr<Vst::IAudioProcessor> processor (caldris::test::componentOf (*plugin));
    ASSERT_TRUE (processor != nullptr);

    // The module's parameters and its programme, then some of the MIDI controller parameters a host
    // sends controllers through (they reach the processor as MIDI).
    std::vector<Vst::ParamID> ids;
    int controllers = 0;
    for (auto* parameter : plugin->getParameters())
        if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameter))
            if (! parameter->getName (100).startsWith ("MIDI CC") || ++controllers <= 16)
                ids.push_back ((Vst::ParamID) hosted->getParameterID().getLargeIntValue());
    ASSERT_GE (ids.size(), 40u);

    std::vector<float> left (maxBlockSize), right (maxBlockSize);
    ParameterChanges in, out;
    EventList midi;
    Vst::ProcessContext context {};
    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;

    const auto processCall = [&] (int call, int numSamples)
    {
        for (int i = 0; i < maxBlockSize; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.1f * std::sin (0.01f * (float) (i + call * maxBlockSize));

        in.clear();
        out.clear();
        // As Ardour sends a ramp: the value at 0, a point inside the call and the value at its end,
        // so that continuous parameters follow lines from 0 and from inside the call.
        for (size_t p = 0; p < ids.size(); ++p)
        {
            const auto from = automatedValue ((int) p, call - 1), to = automatedValue ((int) p, call);
            in.add (ids[p], 0, from);
            in.add (ids[p], numSamples / 2, (from + to) / 2);
            in.add (ids[p], numSamples, to);
        }
        midi.used = 0;
        midi.addController (0, 7, call % 128);

        caldris::test::StereoProcessCall process (left.data(), right.data(), numSamples, &in, &out);
        // A call of no samples, as a host flushes parameters, comes without buses.
        process.data.numInputs = process.data.numOutputs = numSamples > 0 ? 1 : 0;
        process.data.inputEvents = &midi;
        process.data.processContext = &context;

        Steinberg::tresult result = Steinberg::kResultFalse;
        const auto calls = caldris::test::realtimeCallsWhile ([&] { result = processor->process (process.data); });
        EXPECT_EQ (result, Steinberg::kResultOk);
        return calls;
    };

    // The first calls may set things up; after them every call is counted.
    for (int call = 0; call < 4; ++call)
        processCall (call, maxBlockSize);

    int call = 4;
    for (const auto numSamples : blockSizes)
        EXPECT_EQ (processCall (call++, numSamples), RealtimeCalls {}) << "block of " << numSamples << " samples";

    // The host's last values reached the parameters: a state saved now holds them.
    const auto last = call - 1;
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->releaseResources();

    auto second = format.createInstanceFromDescription (*found[0], sampleRate, maxBlockSize, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());
    for (const int p : { 0, 1, 4, 22 })
        EXPECT_NEAR (second->getParameters()[p]->getValue(), automatedValue (p, last), 0.01) << "parameter " << p;
}

TEST (ModuleRealtime, ClapProcessNeverAllocatesOrLocks)
{
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "a sanitizer owns malloc and the locks in this build";

    caldris::test::ClapModuleFile module (CALDRIS_CLAP_MODULE);
    ASSERT_NE (module.entry, nullptr) << module.error;

    caldris::test::ClapInstance instance (*module.entry);
    ASSERT_TRUE (instance.isInitialised);
    ASSERT_TRUE (instance.activate (sampleRate, maxBlockSize));

    const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);

    struct Automated { clap_id id; double max; bool stepped; };
    std::vector<Automated> automated;
    for (uint32_t i = 0; i < params->count (instance.plugin); ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (instance.plugin, i, &info));
        automated.push_back ({ info.id, info.max_value, (info.flags & CLAP_PARAM_IS_STEPPED) != 0 });
    }

    std::vector<float> left (maxBlockSize), right (maxBlockSize);
    std::vector<float*> io { left.data(), right.data() };
    caldris::test::ClapEventLists events;

    const auto processCall = [&] (int call, int numSamples)
    {
        events.clear();
        events.outputs.reserve (256);
        for (size_t p = 0; p < automated.size(); ++p)
        {
            const auto& a = automated[p];
            const auto value = automatedValue ((int) p, call) * a.max;
            events.addParameter (0, a.id, a.stepped ? std::round (value) : value);
        }
        events.addMidi (0, 0xb0, 7, (uint8_t) (call % 128));

        clap_process_status status = CLAP_PROCESS_ERROR;
        const auto calls = caldris::test::realtimeCallsWhile ([&]
        {
            status = instance.process (io, io, (uint32_t) numSamples, &events);
        });
        EXPECT_NE (status, CLAP_PROCESS_ERROR);
        return calls;
    };

    for (int call = 0; call < 4; ++call)
        processCall (call, maxBlockSize);

    int call = 4;
    for (const auto numSamples : blockSizes)
    {
        // A CLAP host never calls with no frames.
        if (numSamples == 0)
            continue;

        EXPECT_EQ (processCall (call++, numSamples), RealtimeCalls {}) << "block of " << numSamples << " samples";
    }

    // The host's last values reached the parameters: a state saved now holds them.
    const auto last = call - 1;
    const auto state = instance.saveState();
    instance.deactivate();

    caldris::test::ClapInstance second (*module.entry);
    ASSERT_TRUE (second.loadState (state));
    for (const size_t p : { 0u, 1u, 2u, 4u, 22u, 23u })
    {
        const auto& a = automated[p];
        const auto sent = automatedValue ((int) p, last) * a.max;
        EXPECT_NEAR (second.parameterValue (a.id), a.stepped ? std::round (sent) : sent, 0.01 * a.max) << "parameter " << p;
    }
}

} // namespace
