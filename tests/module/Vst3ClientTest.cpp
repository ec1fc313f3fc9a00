#include <gtest/gtest.h>

#include "engine/CaldrisProcessor.h"
#include "tests/module/Vst3ProcessInputs.h"
#include "tests/support/PlatformTestAccess.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// The patched VST3 client compiled into this program (Vst3ClientAccess.cpp, written by CMake), so
// that a test can reach the processor behind a component made through the client's factory, as a
// host makes it: the client's own message thread runs JUCE's messages, as in a host that has not
// attached its run loop.
// (GetPluginFactory, the client's entry, is declared by the SDK's headers.)
juce::AudioProcessor* caldrisProcessorOfComponent (Steinberg::FUnknown* component);

namespace
{

namespace Vst = Steinberg::Vst;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// A growable memory stream for the component's state.
class MemoryStream : public Steinberg::IBStream
{
public:
    std::vector<char> bytes;
    Steinberg::int64 position = 0;

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto n = (Steinberg::int32) std::max<Steinberg::int64> (0, std::min<Steinberg::int64> (numBytes, (Steinberg::int64) bytes.size() - position));
        std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if ((size_t) position + (size_t) numBytes > bytes.size())
            bytes.resize ((size_t) position + (size_t) numBytes);
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        position = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? position + pos : (Steinberg::int64) bytes.size() + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// Counts what a parameter's listeners are told (on whichever thread tells them), listening while
// it lives.
struct ToldCount : juce::AudioProcessorParameter::Listener
{
    explicit ToldCount (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ToldCount() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::atomic<int> count { 0 };
};

// One component made by the client's factory, set up and ready to be activated.
struct Vst3Client
{
    Vst3Client()
    {
        auto* factory = GetPluginFactory();

        for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        }

        if (component == nullptr)
            return;

        component->initialize (nullptr);
        processor = Steinberg::FUnknownPtr<Vst::IAudioProcessor> (component);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        processor->setupProcessing (setup);
        caldris = dynamic_cast<CaldrisProcessor*> (caldrisProcessorOfComponent (component));
    }

    ~Vst3Client()
    {
        if (component == nullptr)
            return;

        component->setActive (false);
        component->terminate();
        processor = nullptr;
        component->release();
    }

    static Vst::ParamID idOf (const char* parameterId)
    {
        return (Vst::ParamID) (juce::String (parameterId).hashCode() & 0x7fffffff);
    }

    // Activates the component, as a host does before processing; says why when it can't.
    ::testing::AssertionResult activate()
    {
        if (caldris == nullptr)
            return ::testing::AssertionFailure() << "no processor behind the factory's component";

        if (component->setActive (true) != Steinberg::kResultOk)
            return ::testing::AssertionFailure() << "the component refused activation";

        return ::testing::AssertionSuccess();
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *caldris->getParameters().getParameter (id); }
    float treeValue (const char* id) { return caldris->getParameters().getRawParameterValue (id)->load(); }

    void process (const char* id, double normalised)
    {
        changes.clear();
        changes.add (idOf (id), 17, normalised);
        caldris::test::StereoProcessCall call (left.data(), right.data(), blockSize, &changes);
        EXPECT_EQ (processor->process (call.data), Steinberg::kResultOk);
    }

    // Waits (up to seconds, never as the test's verdict on speed) until the tree holds `expected`.
    bool treeHears (const char* id, float expected)
    {
        for (int turn = 0; turn < 1000; ++turn)
        {
            if (treeValue (id) == expected)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    Vst::IComponent* component = nullptr;
    Steinberg::FUnknownPtr<Vst::IAudioProcessor> processor;
    CaldrisProcessor* caldris = nullptr;
    caldris::test::ParameterChanges changes;
    std::vector<float> left = std::vector<float> (blockSize, 0.1f), right = std::vector<float> (blockSize, 0.1f);
};

// The client's message thread stops for good when its last component goes (the framework's message
// manager takes no more messages after that), as when a host unloads the module: one component
// lives through the whole run, so that every test's components find the thread running.
struct ClientMessageThread : ::testing::Environment
{
    void SetUp() override { keeper = std::make_unique<Vst3Client>(); }
    void TearDown() override { keeper.reset(); }
    std::unique_ptr<Vst3Client> keeper;
};

[[maybe_unused]] const auto* const clientMessageThread = ::testing::AddGlobalTestEnvironment (new ClientMessageThread);

// A host's change is set on the audio thread when the processor reaches it; the parameter tree and
// the parameter's listeners hear of it on the message thread, from the timer that activation starts.
TEST (Vst3Client, HostChangesReachTheParameterTreeAndTheListeners)
{
    Vst3Client client;
    ASSERT_TRUE (client.activate());

    auto& gain = client.parameter ("lmfGain");
    ToldCount told (gain);
    client.process ("lmfGain", 0.9);
    EXPECT_NEAR (gain.getValue(), 0.9f, 1e-6f) << "the processor reads it in this very call";

    const auto heard = gain.convertFrom0to1 (gain.getValue());
    EXPECT_TRUE (client.treeHears ("lmfGain", heard)) << "the tree never heard of the host's change";
    EXPECT_EQ (told.count.load(), 1);
}

// A host's change in a process call while the instance rests (no timer of its own running, no
// editor) becomes an undo step on the message thread; undo gives back the value before it, and the
// instance comes to rest again.
TEST (Vst3Client, AHostChangeWhileTheInstanceRestsBecomesAnUndoStep)
{
    Vst3Client client;
    ASSERT_TRUE (client.activate());
    auto& platform = client.caldris->getPlatform();

    const auto onMessageThread = [] (auto&& fn)
    {
        const juce::MessageManagerLock lock;
        return fn();
    };

    // Waits (up to seconds, never as the test's verdict on speed) until `condition` holds.
    const auto eventually = [&] (auto&& condition)
    {
        for (int turn = 0; turn < 600; ++turn)
        {
            if (onMessageThread (condition))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    };

    const auto rests = [&] { return quarvel::PlatformTestAccess::timerIntervalMs (platform) == 0; };
    const auto canUndo = [&] { return platform.canUndo(); };

    ASSERT_TRUE (eventually (rests));
    ASSERT_FALSE (onMessageThread (canUndo));

    auto& gain = client.parameter ("hmfGain");
    const auto before = gain.getValue();
    client.process ("hmfGain", 0.2);
    ASSERT_NEAR (gain.getValue(), 0.2f, 1e-6f);

    EXPECT_TRUE (eventually (canUndo)) << "the change never reached the undo history";
    EXPECT_TRUE (eventually (rests)) << "a timer was left running";

    onMessageThread ([&] { platform.undo(); return true; });
    EXPECT_NEAR (gain.getValue(), before, 1e-6f);
}

// Deactivation tells the listeners of the last change before it, once.
TEST (Vst3Client, TheLastChangeBeforeDeactivationIsToldOnce)
{
    Vst3Client client;
    ASSERT_TRUE (client.activate());

    auto& gain = client.parameter ("lmfGain");
    ToldCount told (gain);
    client.process ("lmfGain", 0.25);
    ASSERT_EQ (client.component->setActive (false), Steinberg::kResultOk);
    EXPECT_EQ (client.treeValue ("lmfGain"), gain.convertFrom0to1 (0.25f)) << "deactivation told the tree";
    EXPECT_EQ (told.count.load(), 1);

    // Nothing left to tell later: the timer has stopped and nothing wakes it.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (told.count.load(), 1) << "told twice";
}

// A state taken right after a host's change holds it, whether or not the timer has run.
TEST (Vst3Client, TheStateTakenAfterAChangeHoldsIt)
{
    MemoryStream state;

    {
        Vst3Client client;
        ASSERT_TRUE (client.activate());
        client.process ("lmfGain", 0.8);
        ASSERT_EQ (client.component->getState (&state), Steinberg::kResultOk);
    }

    Vst3Client second;
    ASSERT_NE (second.caldris, nullptr);
    state.position = 0;
    ASSERT_EQ (second.component->setState (&state), Steinberg::kResultOk);
    EXPECT_NEAR (second.parameter ("lmfGain").getValue(), 0.8f, 1e-4f);
}

// Hosts flush their changes with calls that carry no audio (no samples, or no buses at all): the
// value is set in that call, not at the next call that has audio.
TEST (Vst3Client, AChangeInACallWithoutAudioIsSetInThatCall)
{
    Vst3Client client;
    ASSERT_TRUE (client.activate());
    auto& gain = client.parameter ("lmfGain");

    for (const bool hasBuses : { true, false })
    {
        const auto value = hasBuses ? 0.3 : 0.7;
        client.changes.clear();
        client.changes.add (Vst3Client::idOf ("lmfGain"), 0, value);

        caldris::test::StereoProcessCall call (client.left.data(), client.right.data(), 0, &client.changes);
        if (! hasBuses)
        {
            call.data.numInputs = call.data.numOutputs = 0;
            call.data.inputs = call.data.outputs = nullptr;
        }

        EXPECT_EQ (client.processor->process (call.data), Steinberg::kResultOk);
        EXPECT_NEAR (gain.getValue(), (float) value, 1e-6f) << (hasBuses ? "no samples" : "no buses");
    }
}

} // namespace
