#include <gtest/gtest.h>

#include "tests/support/BusLayoutCases.h"
#include "tests/support/SignalHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <set>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "tests/module/ExpectedParameters.h"
#include "tests/support/HostWindow.h"

namespace
{

// Loads the built .vst3 bundle through JUCE's VST3 hosting, as a DAW would.
class Vst3Module : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, CALDRIS_VST3_BUNDLE);
        ASSERT_EQ (found.size(), 1) << "no plug-in found in " << CALDRIS_VST3_BUNDLE;
        description = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (Vst3Module, Identity)
{
    EXPECT_EQ (description.name, "CALDRIS EQ");
    EXPECT_EQ (description.manufacturerName, "Orvik DSP");
    EXPECT_EQ (description.version, "1.1.1");
    EXPECT_EQ (description.category, "Fx|EQ");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST_F (Vst3Module, ParametersInHostOrderWithTexts)
{
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), caldris::test::numExpectedParameters);

    for (int i = 0; i < caldris::test::numExpectedParameters; ++i)
    {
        const auto& expected = caldris::test::expectedParameters[i];
        auto* parameter = parameters[i];
        EXPECT_EQ (parameter->getName (100), juce::String (expected.name)) << "position " << i;

        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), juce::String (expected.defaultText))
            << expected.id;
    }
}

TEST_F (Vst3Module, BusLayouts)
{
    caldris::test::expectBusLayoutRules (*instance, false);
}

TEST_F (Vst3Module, ProcessesABlock)
{
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, 0.3f * std::sin (0.05f * (float) i));

    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
        instance->processBlock (buffer, midi);

    float energy = 0.0f;
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        energy += std::abs (buffer.getSample (1, i));
    }
    EXPECT_GT (energy, 1.0f);
    instance->releaseResources();
}

// Hosts hand the module's process call their own buffers. Ardour gives a mono track's plug-in one
// input channel in its layout and two-channel buffers on every call; with strict I/O the layout is
// mono on both sides and the buffers still hold two channels. The layout's channels are processed,
// host outputs beyond the layout are cleared; buffers narrower than the layout stay silent.
TEST_F (Vst3Module, ProcessesHostBuffersWiderThanTheLayout)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* what; Set in, out; int hostIns, hostOuts; bool heard[2]; };
    const Case cases[] {
        { "Ardour's mono track", Set::mono(), Set::stereo(), 2, 2, { true, true } },
        { "Ardour's mono track, strict I/O", Set::mono(), Set::mono(), 2, 2, { true, false } },
        { "stereo", Set::stereo(), Set::stereo(), 2, 2, { true, true } },
        { "mono, buffers as laid out", Set::mono(), Set::mono(), 1, 1, { true, false } },
        { "stereo handed one channel", Set::stereo(), Set::stereo(), 1, 1, { false, false } },
    };

    constexpr int blockSize = 512, blocks = 40, measuredFrom = 20;
    const auto input = caldris::test::noise (2, blockSize * blocks, 0.25f, 11);
    // The host's second input channel holds something else: a mono layout never reads it.
    const auto stray = caldris::test::sine (3000.0, 48000.0, blockSize * blocks, 0.9);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        auto plugin = format.createInstanceFromDescription (description, 48000.0, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        plugin->prepareToPlay (48000.0, blockSize);

        struct ComponentOf : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;

        plugin->getExtensions (visitor);
        Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (visitor.component);
        ASSERT_TRUE (processor != nullptr);

        std::vector<float> ins[2], outs[2];
        float* inPointers[2] {};
        float* outPointers[2] {};
        double inSquares[2] {}, outSquares[2] {};

        for (int ch = 0; ch < 2; ++ch)
        {
            ins[ch].resize (blockSize);
            outs[ch].resize (blockSize);
            inPointers[ch] = ins[ch].data();
            outPointers[ch] = outs[ch].data();
        }

        for (int block = 0; block < blocks; ++block)
        {
            const auto offset = block * blockSize;

            for (int i = 0; i < blockSize; ++i)
            {
                ins[0][(size_t) i] = input.getSample (0, offset + i);
                ins[1][(size_t) i] = c.in == Set::mono() ? stray[(size_t) (offset + i)] : input.getSample (1, offset + i);
                // What the host left in its output buffers must never reach the track.
                outs[0][(size_t) i] = outs[1][(size_t) i] = 0.5f;
            }

            Steinberg::Vst::AudioBusBuffers inBus, outBus;
            inBus.numChannels = c.hostIns;
            inBus.channelBuffers32 = inPointers;
            outBus.numChannels = c.hostOuts;
            outBus.channelBuffers32 = outPointers;

            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            ASSERT_EQ (processor->process (data), Steinberg::kResultOk);

            if (block < measuredFrom)
                continue;

            for (int ch = 0; ch < c.hostOuts; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    ASSERT_TRUE (std::isfinite (outs[ch][(size_t) i]));
                    outSquares[ch] += (double) outs[ch][(size_t) i] * outs[ch][(size_t) i];
                    // A mono input reaches both sides of a stereo output.
                    const auto source = input.getSample (c.in == Set::mono() ? 0 : ch, offset + i);
                    inSquares[ch] += (double) source * source;
                }
            }
        }

        for (int ch = 0; ch < c.hostOuts; ++ch)
        {
            const auto gainDb = caldris::test::toDb (std::sqrt (outSquares[ch] / inSquares[ch]));

            if (c.heard[ch])
                EXPECT_NEAR (gainDb, 0.0, 0.05) << "channel " << ch << ": output RMS against input RMS at defaults";
            else
                EXPECT_EQ (outSquares[ch], 0.0) << "channel " << ch << " must be silent";
        }

        plugin->releaseResources();
    }
}

// A host asks which parameter stands for a MIDI controller with its own bus, channel and
// controller numbers: only bus 0, channels 0 to 15 and controllers 0 to 129 (127 plus aftertouch
// and pitch bend) have one; anything else is answered with no assignment, never read from outside
// the table.
TEST_F (Vst3Module, MidiControllerAssignmentsOnlyInsideTheTable)
{
    using namespace Steinberg;

    // The module is loaded already: its factory makes a component and a controller, joined as a
    // host joins them.
    const auto library = juce::File (CALDRIS_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/CALDRIS EQ.so");
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (handle, nullptr);
    const auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
        const juce::String category (info.category);
        if (category == kVstAudioEffectClass)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        else if (category == kVstComponentControllerClass)
            factory->createInstance (info.cid, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
    }
    ASSERT_NE (component, nullptr);
    ASSERT_NE (controller, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    FUnknownPtr<Vst::IMidiMapping> mapping (controller);
    ASSERT_TRUE (mapping != nullptr);

    const auto isParameter = [&] (Vst::ParamID id)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk && info.id == id)
                return true;
        }
        return false;
    };

    struct Case { int32 bus; int16 channel; Vst::CtrlNumber controller; bool assigned; };
    const Case cases[] {
        { 0, 0, 0, true }, { 0, 0, 7, true }, { 0, 15, 127, true },
        { 0, 0, Vst::kAfterTouch, true }, { 0, 15, Vst::kPitchBend, true },
        { 0, 0, 130, false }, { 0, 0, Vst::kCtrlProgramChange, false }, { 0, 0, -1, false }, { 0, 0, 32767, false },
        { 0, 16, 0, false }, { 0, 17, 7, false }, { 0, -1, 7, false }, { 0, 32767, 7, false }, { 0, -32768, 7, false },
        { 1, 0, 7, false }, { -1, 0, 7, false },
    };

    std::set<Vst::ParamID> seen;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bus " + std::to_string (c.bus) + ", channel " + std::to_string (c.channel)
                      + ", controller " + std::to_string (c.controller));
        Vst::ParamID id = Vst::kNoParamId;
        const auto result = mapping->getMidiControllerAssignment (c.bus, c.channel, c.controller, id);
        EXPECT_EQ (result, c.assigned ? kResultTrue : kResultFalse);

        if (c.assigned)
        {
            EXPECT_TRUE (isParameter (id)) << "id " << id;
            EXPECT_TRUE (seen.insert (id).second) << "each channel and controller has a parameter of its own";
        }
    }

    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
    factory->release();
    dlclose (handle);
}

TEST_F (Vst3Module, StateRoundTrip)
{
    auto* gain = instance->getParameters()[4];
    gain->setValueNotifyingHost (0.75f);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    juce::String error;
    auto second = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (second->getParameters()[4]->getValue(), 0.75f, 1e-4f);
}

// The host-side state of JUCE's VST3 hosting wraps the component's own state in base64.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    return hostState;
}

// A project state read at the reader's bounds (as many entries as it may hold, most of them for
// parameters of a later version) is saved again within them: the next load still takes it.
TEST_F (Vst3Module, AStateReadAtTheBoundsIsSavedWithinThem)
{
    const auto driveOf = [] (juce::AudioPluginInstance& plugin) -> juce::AudioProcessorParameter&
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == "Drive")
                return *p;

        throw std::runtime_error ("no Drive");
    };

    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CALDRIS presetName=\"Many\" presetBank=\"user\">"
                       "<PARAM id=\"drive\" value=\"5\"/>");

    for (int i = 0; i < 4094; ++i)
        text << "<PARAM id=\"later" << i << "\" value=\"1\"/>";

    text << "</CALDRIS>";
    juce::MemoryBlock component;
    {
        juce::MemoryOutputStream out (component, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }

    instance->setStateInformation (hostStateWithComponent (component).getData(), (int) hostStateWithComponent (component).getSize());
    const auto loaded = driveOf (*instance).getValue();
    ASSERT_GT (loaded, 0.05f) << "the state at the bounds was taken";
    driveOf (*instance).setValueNotifyingHost (0.9f);

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);

    juce::String error;
    auto second = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (driveOf (*second).getValue(), 0.9f, 1e-3f);
}

TEST_F (Vst3Module, CorruptedProjectStateIsRefusedWithoutCrash)
{
    auto* gain = instance->getParameters()[4];
    gain->setValueNotifyingHost (0.75f);
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto component = componentStateOf (saved);
    ASSERT_GT (component.getSize(), 40u);

    // The client's trailer ends with an 8-byte size and the 15-byte identifier "JUCEPrivateData".
    const auto identifierLength = std::strlen ("JUCEPrivateData");
    const auto sizeFieldOffset = component.getSize() - identifierLength - 8;
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + component.getSize() - identifierLength,
                                       (int) identifierLength), "JUCEPrivateData");

    struct Corruption { juce::String what; juce::MemoryBlock data; bool mustBeRefused; };
    std::vector<Corruption> corruptions;

    for (size_t bit = 0; bit < 64; ++bit)
    {
        auto data = component;
        static_cast<juce::uint8*> (data.getData())[sizeFieldOffset + bit / 8] ^= (juce::uint8) (1u << (bit % 8));
        // A size that still fits only shortens what the plug-in is given; one that doesn't must be refused.
        const auto fits = bit < 63 && (1ull << bit) <= component.getSize() - identifierLength - 16;
        corruptions.push_back ({ "trailer size bit " + juce::String ((int) bit), data, ! fits });
    }

    for (const juce::uint64 size : { (juce::uint64) component.getSize(), (juce::uint64) component.getSize() - 23,
                                     (juce::uint64) 0xffffffffffffffffull, (juce::uint64) 0x7fffffffull })
    {
        auto data = component;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
        std::memcpy (static_cast<char*> (data.getData()) + sizeFieldOffset, &littleEndian, 8);
        corruptions.push_back ({ "trailer size " + juce::String ((juce::int64) size), data, true });
    }

    for (const size_t length : { (size_t) 0, (size_t) 1, (size_t) 23, (size_t) 24, component.getSize() / 2 })
        corruptions.push_back ({ "first " + juce::String ((int) length) + " bytes",
                                 juce::MemoryBlock (component.getData(), length), false });

    {
        juce::MemoryBlock onlyTrailer;
        onlyTrailer.append (static_cast<const char*> (component.getData()) + sizeFieldOffset - 8, 8 + 8 + identifierLength);
        corruptions.push_back ({ "trailer alone", onlyTrailer, false });
    }

    for (const auto& corruption : corruptions)
    {
        gain->setValueNotifyingHost (0.25f);
        const auto hostState = hostStateWithComponent (corruption.data);
        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());

        if (corruption.mustBeRefused)
            EXPECT_NEAR (gain->getValue(), 0.25f, 1e-4f) << corruption.what;
        else
            EXPECT_TRUE (std::abs (gain->getValue() - 0.25f) < 1e-4f || std::abs (gain->getValue() - 0.75f) < 1e-4f)
                << corruption.what;
    }

    // The intact state still loads afterwards.
    const auto hostState = hostStateWithComponent (component);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_NEAR (gain->getValue(), 0.75f, 1e-4f);
}

// The editor tests run the host's message loop and read the scale the project stores.
void runLoop (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

double savedUiSizeOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    const auto component = componentStateOf (state);
    return caldris::test::savedUiSize (component.getData(), component.getSize());
}

// The editor in a host window, as JUCE's VST3 hosting embeds it: the host's resizes reach it and
// the scale they give is stored with the project; it opens and closes many times, then unloads.
TEST_F (Vst3Module, EditorInAHostWindow)
{
    caldris::test::installXErrorHandler();

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        runLoop (round % 5 == 0 ? 60 : 10);

        if (round == 0)
        {
            EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1000, 520));

            editor->setSize (1500, 780);
            runLoop (60);
            EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1500, 780));
            EXPECT_NEAR (savedUiSizeOf (*instance), 1.5, 1e-4);
        }
        else if (round == 1)
        {
            EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1500, 780))
                << "the next opening starts at the stored scale";
        }

        // JUCE's X11 embedding queues calls on itself for the plug-in window's moves: let them run
        // before the host's window goes, as a host's event loop would.
        runLoop (30);
        editor.reset();
        runLoop (2);
    }

    instance.reset();
}

// The user drags the editor's own resize corner with the pointer: the editor asks the host, whose
// window follows, and the new scale is stored with the project.
TEST_F (Vst3Module, ResizeCornerDragIsAskedOfTheHostAndStored)
{
    caldris::test::installXErrorHandler();
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    runLoop (60);
    editor->setSize (1500, 780);
    runLoop (60);
    ASSERT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1500, 780));

    const auto corner = editor->getScreenPosition() + juce::Point<int> (1500 - 5, 780 - 5);
    ASSERT_TRUE (caldris::test::dragPointer (corner, corner - juce::Point<int> (300, 156)));

    // The X server plays the drag over a quarter of a second; a busy machine takes longer.
    for (int waited = 0; waited < 5000 && editor->getBounds().withZeroOrigin() != juce::Rectangle<int> (1200, 624); waited += 20)
        runLoop (20);

    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1200, 624));
    EXPECT_NEAR (savedUiSizeOf (*instance), 1.2, 1e-3);

    // JUCE's hosting side embeds the editor in an XEmbedComponent that answers each ConfigureNotify
    // with an asynchronous call holding itself, which would run after it is gone: let the X server's
    // last events of the drag arrive and their calls run while it still stands.
    runLoop (250);
    editor.reset();
    runLoop (2);
    instance.reset();
}

} // namespace
