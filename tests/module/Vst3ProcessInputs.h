#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <array>
#include <utility>

// What a VST3 host hands a process call, held in storage made before processing starts, as a host
// holds it: parameter changes with their points, MIDI, and the call on a stereo bus.
namespace caldris::test
{

namespace Vst = Steinberg::Vst;

// A parameter's automation points in one call, held in place as a host holds them.
class ParameterQueue : public Vst::IParamValueQueue
{
public:
    Vst::ParamID id = 0;
    int numPoints = 0;
    std::array<std::pair<Steinberg::int32, double>, 32> points {};

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }

    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= numPoints)
            return Steinberg::kResultFalse;

        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Vst::ParamValue value, Steinberg::int32& index) override
    {
        if (numPoints == (int) points.size())
            return Steinberg::kResultFalse;

        index = numPoints;
        points[(size_t) numPoints++] = { offset, value };
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// The changes of one call, in storage made before processing starts.
class ParameterChanges : public Vst::IParameterChanges
{
public:
    void clear() noexcept { used = 0; }

    void add (Vst::ParamID id, Steinberg::int32 offset, double value)
    {
        Steinberg::int32 index = 0, point = 0;

        if (auto* queue = addParameterData (id, index))
            queue->addPoint (offset, value, point);
    }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, Steinberg::int32& index) override
    {
        for (index = 0; index < used; ++index)
            if (queues[(size_t) index].id == id)
                return &queues[(size_t) index];

        if (used == (int) queues.size())
            return nullptr;

        index = used;
        auto& queue = queues[(size_t) used++];
        queue.id = id;
        queue.numPoints = 0;
        return &queue;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::array<ParameterQueue, 64> queues {};
    int used = 0;
};

// MIDI in for one call.
class EventList : public Vst::IEventList
{
public:
    std::array<Vst::Event, 64> events {};
    int used = 0;

    void addController (Steinberg::int32 offset, int controller, int value)
    {
        Vst::Event e {};
        e.type = Vst::Event::kLegacyMIDICCOutEvent;
        e.sampleOffset = offset;
        e.midiCCOut.controlNumber = (Steinberg::uint8) controller;
        e.midiCCOut.value = (Steinberg::int8) value;
        addEvent (e);
    }

    Steinberg::int32 PLUGIN_API getEventCount() override { return used; }

    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= used)
            return Steinberg::kResultFalse;

        e = events[(size_t) index];
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        if (used == (int) events.size())
            return Steinberg::kResultFalse;

        events[(size_t) used++] = e;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// One realtime call of 32-bit samples on a stereo bus processed in place, as a host makes it; the
// call's own fields (events, context) are the caller's to add. Made on the stack before the call:
// it holds pointers into itself, so it is never copied.
struct StereoProcessCall
{
    StereoProcessCall (float* left, float* right, int numSamples, Vst::IParameterChanges* in, Vst::IParameterChanges* out = nullptr)
        : channels { left, right }
    {
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = outBus.channelBuffers32 = channels;

        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = in;
        data.outputParameterChanges = out;
    }

    StereoProcessCall (const StereoProcessCall&) = delete;
    StereoProcessCall& operator= (const StereoProcessCall&) = delete;

    float* channels[2];
    Vst::AudioBusBuffers inBus, outBus;
    Vst::ProcessData data;
};

// The VST3 component behind a plug-in JUCE's hosting loaded, or nullptr.
inline Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    } visitor;

    plugin.getExtensions (visitor);
    return visitor.component;
}

} // namespace caldris::test
