/*
 * Compares the CLAP module with the VST3 bundle, instance against instance. The fixture opens the
 * module in SetUp and drops it in TearDown, so each test starts with a fresh load. makeInstance
 * and makeVst3 create one instance of each module, and indexOf, info and clapValue turn a
 * parameter's string id and normalised value into its CLAP index, info and plain value. Each test
 * drives instances through the extension tables the plug-in returns and checks the results against
 * the VST3 instance, the expected-parameter table or fixed numbers: descriptor, parameters, audio,
 * state, automation, ports, render, the X11 editor's embedding, scale and resize, message loop and
 * unloading.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/ClapTestHost.h"
#include "tests/module/ExpectedParameters.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

// Loads the built .clap file through dlopen and clap_entry, as a CLAP host does, and holds it
// against the VST3 module loaded in the same process through JUCE's VST3 hosting.
namespace
{

using caldris::test::ClapEventLists;
using caldris::test::ClapHostOptions;
using caldris::test::ClapInstance;
using caldris::test::ClapModuleFile;
using caldris::test::expectedParameters;
using caldris::test::numExpectedParameters;

// Both modules are prepared at this rate and block size, and the process calls use blockSize as
// their frame count.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class ClapModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The module is opened anew for each test; when it fails to open, entry is null and error
        // says why, and the assertion prints it.
        module = std::make_unique<ClapModuleFile> (CALDRIS_CLAP_MODULE);
        ASSERT_NE (module->entry, nullptr) << module->error;
    }

    void TearDown() override
    {
        // The instances a test makes live in its body and are gone by now, so this drops the last
        // use of the module, which the unload tests rely on.
        module.reset();
    }

    std::unique_ptr<ClapInstance> makeInstance (ClapHostOptions options = {})
    {
        // Records a failure without stopping the test when the plug-in does not initialise; the
        // caller still gets the instance.
        auto instance = std::make_unique<ClapInstance> (*module->entry, options);
        EXPECT_TRUE (instance->isInitialised);
        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> makeVst3()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        // Exactly one description must come from the bundle; otherwise null is returned and the
        // callers' ASSERT_NE stops the test.
        vst3Format.findAllTypesForFile (found, CALDRIS_VST3_BUNDLE);

        if (found.size() != 1)
            return {};

        juce::String error;
        return vst3Format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    }

    // Returns the position of an id in the expected table, which ParametersMatchTheVst3Module
    // holds to the CLAP and VST3 order. An unknown id records a failure and falls back to index 0,
    // so the caller goes on.
    static uint32_t indexOf (const char* id)
    {
        for (int i = 0; i < numExpectedParameters; ++i)
            if (std::strcmp (expectedParameters[i].id, id) == 0)
                return (uint32_t) i;

        ADD_FAILURE() << "no parameter " << id;
        return 0;
    }

    static bool isStepped (const clap_param_info_t& info) { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }

    // The CLAP value of a parameter for a normalised value.
    static double clapValue (const clap_param_info_t& info, float normalised)
    {
        // Stepped parameters take whole values from 0 to max_value, so the normalised value is
        // scaled and rounded: 0.5 with max_value 3 gives round (1.5) = 2. Continuous ones keep the
        // normalised value, since their CLAP range is 0 to 1.
        return isStepped (info) ? std::round (normalised * info.max_value) : (double) normalised;
    }

    clap_param_info_t info (const ClapInstance& instance, uint32_t index) const
    {
        // Stays zeroed if get_info fills nothing in.
        clap_param_info_t result {};
        instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_info (instance.plugin, index, &result);
        return result;
    }

    // The processor's own state inside the VST3 host state, and back.
    static juce::MemoryBlock vst3ComponentState (juce::AudioPluginInstance& vst3)
    {
        // JUCE's VST3 host stores its state as XML in binary form, with the processor's own bytes
        // as base64 text in the IComponent child. The block stays empty when either part is
        // absent.
        juce::MemoryBlock state;
        vst3.getStateInformation (state);
        juce::MemoryBlock component;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        return component;
    }

    static void setVst3ComponentState (juce::AudioPluginInstance& vst3, const std::vector<uint8_t>& component)
    {
        // Builds the same wrapper around raw bytes, so CLAP state can be handed to the VST3
        // instance as its component state.
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")
            ->addTextElement (juce::MemoryBlock (component.data(), component.size()).toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        vst3.setStateInformation (state.getData(), (int) state.getSize());
    }

    static void fillInput (juce::AudioBuffer<float>& buffer, int block)
    {
        // Seeded per block, so the CLAP and VST3 buffers get the same noise for the same block and
        // every run repeats.
        juce::Random random (1234 + block);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // t counts samples from the start of the stream, so the sine runs on across
                // blocks. Channel c gets the frequency factor c + 1, so the two channels differ,
                // and peaks stay within 0.4 + 0.05.
                const auto t = (float) (block * buffer.getNumSamples() + i);
                buffer.setSample (c, i, 0.4f * std::sin (0.031f * t * (float) (c + 1)) + 0.1f * (random.nextFloat() - 0.5f));
            }
    }

    // The loaded module, from which every instance a test makes is created.
    std::unique_ptr<ClapModuleFile> module;
    // Finds and creates the VST3 instances for the whole fixture.
    juce::VST3PluginFormat vst3Format;
};

TEST_F (ClapModule, DescriptorAndFactory)
{
    // Only the plug-in factory is offered; an unknown factory id must give null.
    const auto* factory = static_cast<const clap_plugin_factory_t*> (module->entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (module->entry->get_factory ("clap.no-such-factory"), nullptr);
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);

    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, "com.orvikdsp.caldris-eq");
    EXPECT_STREQ (d->name, "CALDRIS EQ");
    EXPECT_STREQ (d->vendor, "Orvik DSP");
    EXPECT_STREQ (d->version, "1.1.1");
    EXPECT_STREQ (d->description, "4-Band Console EQ");
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");

    std::vector<std::string> features;
    // features is a null-terminated array, and the comparison checks its order too.
    for (auto** f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "equalizer", "stereo" }));

    caldris::test::ClapTestHost host;
    // An index past the single plug-in and an unknown plug-in id both give null.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, host.get(), "com.orvikdsp.other"), nullptr);
}

TEST_F (ClapModule, ParametersMatchTheVst3Module)
{
    auto clap = makeInstance();
    auto vst3 = makeVst3();
    ASSERT_NE (vst3, nullptr);

    const auto* params = clap->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);
    ASSERT_EQ (params->count (clap->plugin), (uint32_t) numExpectedParameters);
    const auto& vst3Parameters = vst3->getParameters();

    // Collects each id to check that no two parameters share one.
    std::set<clap_id> ids;

    for (uint32_t i = 0; i < (uint32_t) numExpectedParameters; ++i)
    {
        const auto& expected = expectedParameters[i];
        const auto p = info (*clap, i);
        auto* vst3Parameter = vst3Parameters[(int) i];
        SCOPED_TRACE (expected.id);

        EXPECT_STREQ (p.name, expected.name);
        // The id is JUCE's hash of the string id with its sign bit cleared, so it depends only on
        // that string and not on the parameter's position.
        EXPECT_EQ (p.id, (clap_id) (juce::String (expected.id).hashCode() & 0x7fffffff)) << "ids must never move";
        EXPECT_TRUE (ids.insert (p.id).second);
        EXPECT_NE (p.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_BYPASS) != 0, std::strcmp (expected.id, "bypass") == 0);
        EXPECT_EQ (isStepped (p), vst3Parameter->isDiscrete());
        EXPECT_EQ (p.min_value, 0.0);
        // A stepped parameter's range runs from 0 to the VST3 step count minus one: with 4 steps,
        // 0 to 3.
        EXPECT_EQ (p.max_value, isStepped (p) ? vst3Parameter->getNumSteps() - 1 : 1.0);
        EXPECT_EQ (clap->valueText (p.id, p.default_value), expected.defaultText);

        double current = -1.0;
        ASSERT_TRUE (params->get_value (clap->plugin, p.id, &current));
        // A fresh instance reports its default as its current value.
        EXPECT_EQ (current, p.default_value);

        // Every text the host shows is the parameter's own, as in the VST3 module, and reads back.
        for (auto normalised : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
        {
            const auto value = clapValue (p, normalised);
            const auto text = clap->valueText (p.id, value);
            // The VST3 side takes a normalised value, so a stepped CLAP value is divided back by
            // max_value: 2 with max_value 3 gives about 0.667.
            EXPECT_EQ (text, vst3Parameter->getText ((float) (isStepped (p) ? value / p.max_value : value), 100).toStdString())
                << "at " << normalised;

            double parsed = -1.0;
            ASSERT_TRUE (params->text_to_value (clap->plugin, p.id, text.c_str(), &parsed));
            // Parsing need not give back the exact value, but the parsed value must print as the
            // same text.
            EXPECT_EQ (clap->valueText (p.id, parsed), text) << "at " << normalised;
        }
    }

    // get_value must refuse this id even with a null out pointer, and value_to_text must refuse it
    // too.
    EXPECT_FALSE (params->get_value (clap->plugin, 12345, nullptr));
    char text[16];
    EXPECT_FALSE (params->value_to_text (clap->plugin, 12345, 0.0, text, sizeof (text)));
}

// A parameter, named by its string id, and the normalised value to give it.
struct Setting
{
    const char* id;
    float normalised;
};

TEST_F (ClapModule, ProcessesLikeTheVst3ModuleSampleForSample)
{
    // changesTheSound marks the cases whose last block must differ from the default case's.
    struct Case
    {
        std::vector<Setting> settings;
        bool changesTheSound;
    };

    // Case 0 holds the defaults and must come first, since its output is the reference for the
    // later cases. The bypass case is marked as not changing the sound, so it is not compared.
    const std::vector<Case> cases {
        { {}, false },
        { { { "lfGain", 0.8f }, { "lmfFreq", 0.3f }, { "hmfGain", 0.2f }, { "hfOn", 0.0f }, { "hpf", 0.6f },
            { "drive", 0.7f }, { "preamp", 1.0f }, { "transfo", 1.0f }, { "output", 0.3f }, { "mix", 0.6f } }, true },
        { { { "os", 0.0f }, { "lmfChan", 0.5f }, { "lmfGain", 0.1f }, { "tolerance", 0.4f }, { "step", 0.0f },
            { "hmfDyn", 0.5f }, { "autoGain", 1.0f }, { "interact", 0.9f } }, true },
        { { { "bypass", 1.0f }, { "output", 0.9f } }, false },
    };

    std::vector<float> defaultOutput;

    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE ("case " + std::to_string (c));
        std::vector<float> lastOutput;
        // Fresh instances for each case, so no setting carries over into the next case.
        auto clap = makeInstance();
        auto vst3 = makeVst3();
        ASSERT_NE (vst3, nullptr);

        ASSERT_TRUE (clap->activate (sampleRate, blockSize));
        vst3->prepareToPlay (sampleRate, blockSize);

        // The CLAP host sends the settings with the first block, so the VST3 side gets them at the
        // same moment: after prepare, where the signal path glides to new values.
        ClapEventLists events;
        for (const auto& setting : cases[c].settings)
        {
            const auto index = indexOf (setting.id);
            const auto p = info (*clap, index);
            // All events sit at sample 0 of the first block.
            events.addParameter (0, p.id, clapValue (p, setting.normalised));
            vst3->getParameters()[(int) index]->setValue (setting.normalised);
        }

        juce::AudioBuffer<float> clapIn (2, blockSize), clapOut (2, blockSize), vst3Buffer (2, blockSize);
        juce::MidiBuffer midi;

        // 12 blocks of 512 samples: the last block, kept for the comparison, ends 6144 samples, or
        // 0.128 s, into the stream.
        for (int block = 0; block < 12; ++block)
        {
            fillInput (clapIn, block);
            fillInput (vst3Buffer, block);
            clapOut.clear();

            // Alternate separate and in-place buffers: the result must not depend on it.
            const bool inPlace = block % 2 == 1;
            std::vector<float*> in { clapIn.getWritePointer (0), clapIn.getWritePointer (1) };
            // In place, out holds the input pointers, so the CLAP module writes over clapIn.
            std::vector<float*> out = inPlace ? in : std::vector<float*> { clapOut.getWritePointer (0), clapOut.getWritePointer (1) };

            EXPECT_EQ (clap->process (in, out, blockSize, block == 0 ? &events : nullptr), CLAP_PROCESS_CONTINUE);
            vst3->processBlock (vst3Buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (out[(size_t) ch][i], vst3Buffer.getSample (ch, i))
                        << "block " << block << " channel " << ch << " sample " << i;

            // Only the left channel of the last block is kept.
            lastOutput.assign (out[0], out[0] + blockSize);
        }

        // The settings were heard, not merely ignored by both modules alike.
        if (c == 0)
        {
            defaultOutput = lastOutput;
        }
        else if (cases[c].changesTheSound)
        {
            EXPECT_NE (lastOutput, defaultOutput);
        }

        vst3->releaseResources();
    }
}

TEST_F (ClapModule, StateRestoresAcrossModules)
{
    auto clap = makeInstance();
    auto vst3 = makeVst3();
    ASSERT_NE (vst3, nullptr);

    // CLAP to VST3.
    ClapEventLists events;
    const std::vector<Setting> settings { { "lfGain", 0.75f }, { "preamp", 1.0f }, { "hfOn", 0.0f }, { "mix", 0.25f } };
    for (const auto& s : settings)
    {
        const auto p = info (*clap, indexOf (s.id));
        events.addParameter (0, p.id, clapValue (p, s.normalised));
    }
    // flush applies the events outside of process, and the output list receives whatever the
    // plug-in sends back.
    clap->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->flush (clap->plugin, events.input(), events.output());
    EXPECT_TRUE (events.outputs.empty()) << "host changes are not echoed";

    const auto clapState = clap->saveState();
    ASSERT_FALSE (clapState.empty());
    // The CLAP state bytes go unchanged to the VST3 instance as its component state, so both
    // modules must read one format.
    setVst3ComponentState (*vst3, clapState);

    for (const auto& s : settings)
        EXPECT_NEAR (vst3->getParameters()[(int) indexOf (s.id)]->getValue(), s.normalised, 1e-6f) << s.id;

    // VST3 to CLAP.
    const std::vector<Setting> others { { "hpf", 0.5f }, { "transfo", 0.5f }, { "delta", 1.0f }, { "lfGain", 0.25f } };
    for (const auto& s : others)
        vst3->getParameters()[(int) indexOf (s.id)]->setValueNotifyingHost (s.normalised);

    const auto component = vst3ComponentState (*vst3);
    ASSERT_GT (component.getSize(), 0u);
    // A second, fresh CLAP instance, so every value checked below comes from the loaded state.
    auto second = makeInstance();
    const auto* bytes = static_cast<const uint8_t*> (component.getData());
    ASSERT_TRUE (second->loadState (std::vector<uint8_t> (bytes, bytes + component.getSize())));

    for (const auto& s : others)
    {
        const auto p = info (*second, indexOf (s.id));
        // The values are compared in CLAP units, through clapValue, within 1e-6.
        EXPECT_NEAR (second->parameterValue (p.id), clapValue (p, s.normalised), 1e-6) << s.id;
    }
}

TEST_F (ClapModule, StateStreamsInPiecesAndFailuresChangeNothing)
{
    auto clap = makeInstance();
    const auto gain = info (*clap, indexOf ("lmfGain"));
    const auto preamp = info (*clap, indexOf ("preamp"));

    ClapEventLists events;
    // These values are given directly in CLAP units, not through clapValue.
    events.addParameter (0, gain.id, 0.9);
    events.addParameter (0, preamp.id, 2.0);
    clap->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->flush (clap->plugin, events.input(), events.output());
    const auto saved = clap->saveState();
    ASSERT_FALSE (saved.empty());

    auto other = makeInstance();
    // valueRescans counts the rescan calls the test host receives; a load must raise it.
    const auto rescansBefore = other->host.valueRescans;

    // One byte per read.
    ASSERT_TRUE (other->loadState (saved, 1));
    EXPECT_NEAR (other->parameterValue (gain.id), 0.9, 1e-6);
    EXPECT_EQ (other->parameterValue (preamp.id), 2.0);
    // The rescan reaches the host only as its loop runs, so the count is read after pump.
    other->host.pump();
    EXPECT_GT (other->host.valueRescans, rescansBefore);

    // A stream that fails part way, nothing at all, or bytes that are no state of ours.
    auto fresh = makeInstance();
    // The state saved before any failed load, against which the end of the test compares.
    const auto before = fresh->saveState();
    juce::Random random (7);
    std::vector<uint8_t> noise (saved.size());
    for (auto& b : noise)
        b = (uint8_t) random.nextInt (256);
    // The first half of a good state.
    std::vector<uint8_t> truncated (saved.begin(), saved.begin() + (long) saved.size() / 2);
    std::vector<uint8_t> flipped = saved;
    // XOR with 0x5a on every fifth byte from byte 8 on, leaving bytes 0 to 7 as saved; a 100-byte
    // state changes at bytes 8, 13, and so on up to 98.
    for (size_t i = 8; i < flipped.size(); i += 5)
        flipped[i] ^= 0x5a;

    // Reads of 3 bytes from a stream that fails once half of the state has been read.
    EXPECT_FALSE (fresh->loadState (saved, 3, (int64_t) saved.size() / 2));
    EXPECT_FALSE (fresh->loadState ({}));

    for (const auto* corrupt : { &noise, &truncated, &flipped })
        EXPECT_FALSE (fresh->loadState (*corrupt, 64)) << "read whole, yet refused";

    // The state must be equal byte for byte to the one saved before the failed loads.
    EXPECT_EQ (fresh->saveState(), before) << "a refused state changes nothing";
}

TEST_F (ClapModule, AutomationIsAppliedInBlockOrder)
{
    auto automated = makeInstance();
    auto reference = makeInstance();
    const auto gain = info (*automated, indexOf ("lfGain"));
    const auto bypass = info (*automated, indexOf ("bypass"));

    // Several events for one parameter in a block: each in turn, so that the last one holds.
    ClapEventLists events;
    // Events at samples 0, 10, 100 and 200 of the first block: gain goes to 0, then to 1, and
    // bypass goes on, then off, so both parameters end where the reference instance starts.
    events.addParameter (0, gain.id, 0.0);
    events.addParameter (10, bypass.id, 1.0);
    events.addParameter (100, gain.id, 1.0);
    events.addParameter (200, bypass.id, 0.0);

    ClapEventLists finalValues;
    finalValues.addParameter (0, gain.id, 1.0);

    // Activates an instance and feeds it 16 blocks of an 80 Hz sine at 0.3, in place, with events
    // only on the first block. It returns the left channel of all the blocks joined together.
    auto run = [] (ClapInstance& instance, ClapEventLists* first)
    {
        EXPECT_TRUE (instance.activate (sampleRate, blockSize));
        std::vector<float> result;

        for (int block = 0; block < 16; ++block)
        {
            std::vector<float> left (blockSize), right (blockSize);
            for (int i = 0; i < blockSize; ++i)
                left[(size_t) i] = right[(size_t) i] = 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 80.0f
                                                                       * (float) (block * blockSize + i) / (float) sampleRate);

            std::vector<float*> io { left.data(), right.data() };
            instance.process (io, io, blockSize, block == 0 ? first : nullptr);
            result.insert (result.end(), left.begin(), left.end());
        }

        return result;
    };

    // A temporary instance with no events gives the defaults' output; it is destroyed once run
    // returns.
    const auto untouched = run (*makeInstance(), nullptr);
    const auto automatedOut = run (*automated, &events);
    const auto referenceOut = run (*reference, &finalValues);

    // Each parameter ends at the value of its last event.
    EXPECT_EQ (automated->parameterValue (gain.id), 1.0);
    EXPECT_EQ (automated->parameterValue (bypass.id), 0.0);
    EXPECT_TRUE (events.outputs.empty()) << "host changes are not echoed";
    // Each event lands at its own sample (ModuleTimingTest.cpp holds the render to the blocks cut
    // there): the bypass from sample 10 to 200 is heard, unlike the final values set at the start.
    EXPECT_NE (automatedOut, referenceOut);

    // The largest magnitude among the last 2000 samples, well after the first block's events.
    auto peak = [] (const std::vector<float>& v)
    {
        return std::abs (*std::max_element (v.end() - 2000, v.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    };
    // gain 1.0 is the top of lfGain's 0 to 1 range, so the 80 Hz sine's peak must rise past 1.5
    // times its level with defaults.
    EXPECT_GT (peak (automatedOut), 1.5f * peak (untouched)) << "the LF boost is heard";
}

TEST_F (ClapModule, PortsLatencyTailAndRender)
{
    auto clap = makeInstance();
    const auto* configs = clap->extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    const auto* ports = clap->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    const auto* notes = clap->extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    ASSERT_TRUE (configs != nullptr && ports != nullptr && notes != nullptr);

    struct Layout { uint32_t in, out; };
    // The expected order of the three configurations: stereo, mono, and mono in to stereo out.
    const Layout layouts[] { { 2, 2 }, { 1, 1 }, { 1, 2 } };
    ASSERT_EQ (configs->count (clap->plugin), 3u);

    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("config " + std::to_string (i));
        clap_audio_ports_config_t config {};
        ASSERT_TRUE (configs->get (clap->plugin, i, &config));
        EXPECT_EQ (config.main_input_channel_count, layouts[i].in);
        EXPECT_EQ (config.main_output_channel_count, layouts[i].out);
        // Selecting is done while the instance is deactivated, which the call after activation
        // below shows is required.
        ASSERT_TRUE (configs->select (clap->plugin, config.id));

        ASSERT_EQ (ports->count (clap->plugin, true), 1u);
        ASSERT_EQ (ports->count (clap->plugin, false), 1u);
        clap_audio_port_info_t in {}, out {};
        ASSERT_TRUE (ports->get (clap->plugin, 0, true, &in));
        ASSERT_TRUE (ports->get (clap->plugin, 0, false, &out));
        EXPECT_EQ (in.channel_count, layouts[i].in);
        EXPECT_EQ (out.channel_count, layouts[i].out);
        EXPECT_NE (in.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // In-place pairing of the input with the output must be offered exactly when the channel
        // counts match.
        EXPECT_EQ (in.in_place_pair == out.id, layouts[i].in == layouts[i].out);

        ASSERT_TRUE (clap->activate (sampleRate, blockSize));
        EXPECT_FALSE (configs->select (clap->plugin, 0)) << "only while deactivated";

        std::vector<std::vector<float>> inputs (layouts[i].in, std::vector<float> (blockSize, 0.25f));
        // Outputs are filled with 9.0 first, so any sample the plug-in leaves unwritten stays far
        // from 0.25.
        std::vector<std::vector<float>> outputs (layouts[i].out, std::vector<float> (blockSize, 9.0f));
        std::vector<float*> inPtrs, outPtrs;
        for (auto& v : inputs) inPtrs.push_back (v.data());
        for (auto& v : outputs) outPtrs.push_back (v.data());

        for (int block = 0; block < 4; ++block)
            EXPECT_EQ (clap->process (inPtrs, outPtrs, blockSize, nullptr), CLAP_PROCESS_CONTINUE);

        // Four blocks of a constant 0.25 at default settings: the last sample of each output must
        // be near the input, so in mono to stereo both outputs carry the single input.
        for (auto& channel : outputs)
            EXPECT_NEAR (channel.back(), 0.25f, 0.05f) << "every output channel carries the input";

        // Deactivated again, so the next configuration can be selected.
        clap->deactivate();
    }

    clap_note_port_info_t note {};
    EXPECT_EQ (notes->count (clap->plugin, true), 1u);
    EXPECT_EQ (notes->count (clap->plugin, false), 0u);
    // One MIDI-capable note input and no note output.
    ASSERT_TRUE (notes->get (clap->plugin, 0, true, &note));
    EXPECT_NE (note.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);

    // Latency is read before activation and the tail after it; both must be 0.
    EXPECT_EQ (clap->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY)->get (clap->plugin), 0u);
    ASSERT_TRUE (clap->activate (sampleRate, blockSize));
    EXPECT_EQ (clap->extension<clap_plugin_tail_t> (CLAP_EXT_TAIL)->get (clap->plugin), 0u);

    const auto* render = clap->extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    ASSERT_NE (render, nullptr);
    EXPECT_FALSE (render->has_hard_realtime_requirement (clap->plugin));
    EXPECT_TRUE (render->set (clap->plugin, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE (render->set (clap->plugin, CLAP_RENDER_REALTIME));
    // A value other than CLAP's two render modes is refused.
    EXPECT_FALSE (render->set (clap->plugin, 7));
}

TEST_F (ClapModule, EditorEmbedsInAHostWindow)
{
    // Runs once with the default options and once with fd and timer support both off, where the
    // module keeps its own message thread.
    for (const auto options : { ClapHostOptions {}, ClapHostOptions { false, false } })
    {
        SCOPED_TRACE (options.offersFdSupport ? "host main loop" : "own message thread");
        auto clap = makeInstance (options);
        const auto* gui = clap->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);

        EXPECT_TRUE (gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_WAYLAND, false));

        // Larger than the editor's 1000 by 520 plus the 120 by 80 added below.
        caldris::test::HostWindow parent (1200, 900);

        ASSERT_TRUE (gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (clap->plugin, &width, &height));
        EXPECT_GT (width, 100u);
        EXPECT_GT (height, 100u);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = (clap_xwnd) parent.getWindowHandle();
        ASSERT_TRUE (gui->set_parent (clap->plugin, &window));
        EXPECT_TRUE (gui->show (clap->plugin));
        // Runs the host's loop so the editor is shown before any resize.
        clap->host.pumpFor (100);

        // A host resize stays within what the editor allows.
        if (gui->can_resize (clap->plugin))
        {
            uint32_t w = width + 120, h = height + 80;
            // adjust_size may change the asked size; the adjusted pair must then be taken as it is
            // and read back unchanged.
            ASSERT_TRUE (gui->adjust_size (clap->plugin, &w, &h));
            EXPECT_TRUE (gui->set_size (clap->plugin, w, h));
            uint32_t newWidth = 0, newHeight = 0;
            ASSERT_TRUE (gui->get_size (clap->plugin, &newWidth, &newHeight));
            EXPECT_EQ (newWidth, w);
            EXPECT_EQ (newHeight, h);
        }
        else
        {
            // A fixed-size editor accepts only its current size.
            EXPECT_FALSE (gui->set_size (clap->plugin, width + 50, height));
            EXPECT_TRUE (gui->set_size (clap->plugin, width, height));
        }

        EXPECT_TRUE (gui->hide (clap->plugin));
        gui->destroy (clap->plugin);
        // The loop runs after destroy so that queued messages are handled before the instance
        // goes.
        clap->host.pumpFor (20);
    }
}

// The editor's size as the host reads it.
bool editorSizeIs (const clap_plugin_gui_t& gui, ClapInstance& clap, uint32_t expectedWidth, uint32_t expectedHeight)
{
    uint32_t width = 0, height = 0;
    // Also false when get_size fails, so a failed query never counts as a match.
    return gui.get_size (clap.plugin, &width, &height) && width == expectedWidth && height == expectedHeight;
}

// What the X server itself holds of the window embedded in the host's: its size and whether it is
// viewable. The plug-in's X requests reach the server on its own connection, in its own time.
struct ServerView
{
    int width = 0, height = 0;
    bool isViewable = false;

    // Only a viewable window at exactly w by h counts.
    bool isAt (int w, int h) const { return isViewable && width == w && height == h; }
};

ServerView embeddedWindowOnTheServer (caldris::test::HostWindow& parent)
{
    // Laid out field for field like Xlib's XWindowAttributes, so XGetWindowAttributes can fill it
    // through the pointer taken with dlsym.
    struct Attributes
    {
        int x, y, width, height, borderWidth, depth;
        void* visual;
        unsigned long root;
        int windowClass, bitGravity, winGravity, backingStore;
        unsigned long backingPlanes, backingPixel;
        int saveUnder;
        unsigned long colormap;
        int mapInstalled, mapState;
        long allEventMasks, yourEventMask, doNotPropagateMask;
        int overrideRedirect;
        void* screen;
    };

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using QueryTree = int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
    using GetAttributes = int (*) (void*, unsigned long, Attributes*);
    using Free = int (*) (void*);

    // Opened once per process and never closed; RTLD_LOCAL keeps its symbols out of the global
    // scope, so they are reached only through dlsym.
    static auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
    auto queryTree = reinterpret_cast<QueryTree> (::dlsym (x11, "XQueryTree"));
    auto getAttributes = reinterpret_cast<GetAttributes> (::dlsym (x11, "XGetWindowAttributes"));
    auto freeData = reinterpret_cast<Free> (::dlsym (x11, "XFree"));
    ServerView view;
    // A connection of the test's own, apart from JUCE's and the plug-in's, so it sees only what
    // the server already holds.
    auto* display = openDisplay (nullptr);

    if (display == nullptr)
        return view;

    unsigned long root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int numChildren = 0;

    // The parent's first child is read as the embedded editor; with no children the view stays
    // empty.
    if (queryTree (display, (unsigned long) parent.getWindowHandle(), &root, &parentOfParent, &children, &numChildren) != 0)
    {
        Attributes attributes {};

        if (numChildren > 0 && getAttributes (display, children[0], &attributes) != 0)
            view = { attributes.width, attributes.height, attributes.mapState == 2 };

        if (children != nullptr)
            freeData (children);
    }

    closeDisplay (display);
    return view;
}

// Embeds a created editor in the host's X11 window.
bool embedEditor (const clap_plugin_gui_t& gui, ClapInstance& clap, caldris::test::HostWindow& parent)
{
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = (clap_xwnd) parent.getWindowHandle();
    return gui.set_parent (clap.plugin, &window);
}

// The host's content scale and its resizes, as a host with a HiDPI screen drives them, and the
// scale the editor then remembers in the project.
TEST_F (ClapModule, EditorFollowsTheHostsScaleAndSize)
{
    auto clap = makeInstance();
    const auto* gui = clap->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    caldris::test::HostWindow parent (1600, 900);

    const auto sizeIs = [&] (uint32_t width, uint32_t height) { return editorSizeIs (*gui, *clap, width, height); };

    ASSERT_TRUE (gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
    // The editor's default size at host scale 1.
    EXPECT_TRUE (sizeIs (1000, 520));

    // Sizes are physical pixels: the host's scale multiplies them.
    EXPECT_TRUE (gui->set_scale (clap->plugin, 2.0));
    EXPECT_TRUE (sizeIs (2000, 1040));
    uint32_t w = 3000, h = 3000;
    ASSERT_TRUE (gui->adjust_size (clap->plugin, &w, &h));
    // The result can exceed the asked 3000 in width: it is the largest size, 2000 by 1040, times
    // the host scale of 2.
    EXPECT_EQ (std::make_pair (w, h), std::make_pair (4000u, 2080u)) << "the editor's largest size, doubled";
    // 0 and NaN are refused and leave the size as it was.
    EXPECT_FALSE (gui->set_scale (clap->plugin, 0.0));
    EXPECT_FALSE (gui->set_scale (clap->plugin, std::nan ("")));
    EXPECT_TRUE (sizeIs (2000, 1040));
    EXPECT_TRUE (gui->set_scale (clap->plugin, 1.0));
    EXPECT_TRUE (sizeIs (1000, 520));

    ASSERT_TRUE (embedEditor (*gui, *clap, parent));
    EXPECT_TRUE (gui->show (clap->plugin));
    clap->host.pumpFor (100);
    EXPECT_TRUE (sizeIs (1000, 520));

    // The user drags the host's window to 1500 wide: the editor stores 1.5 and asks nothing back.
    clap->host.resizeRequests.clear();
    // 1500 by 780 is 1.5 times 1000 by 520, so the editor takes scale 1.5.
    EXPECT_TRUE (gui->set_size (clap->plugin, 1500, 780));
    clap->host.pumpFor (50);
    EXPECT_TRUE (sizeIs (1500, 780));
    EXPECT_TRUE (clap->host.resizeRequests.empty());
    auto state = clap->saveState();
    EXPECT_NEAR (caldris::test::savedUiSize (state.data(), state.size()), 1.5, 1e-4);

    // A scale change while embedded resizes the host's window through the host.
    EXPECT_TRUE (gui->set_scale (clap->plugin, 2.0));
    ASSERT_FALSE (clap->host.resizeRequests.empty());
    // The stored scale times the host's: 1000 × 1.5 × 2 = 3000 and 520 × 1.5 × 2 = 1560.
    EXPECT_EQ (clap->host.resizeRequests.back(), std::make_pair (3000u, 1560u));
    state = clap->saveState();
    EXPECT_NEAR (caldris::test::savedUiSize (state.data(), state.size()), 1.5, 1e-4) << "the host's scale is not the user's";

    EXPECT_TRUE (gui->hide (clap->plugin));
    gui->destroy (clap->plugin);
    clap->host.pumpFor (20);

    // The next opening starts at the stored scale.
    ASSERT_TRUE (gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
    // The host scale is still 2 and the stored scale 1.5, so the new editor opens at 3000 by 1560.
    EXPECT_TRUE (sizeIs (3000, 1560));
    gui->destroy (clap->plugin);
    clap->host.pumpFor (20);
}

// The user drags the editor's own resize corner with the pointer: the host is asked to follow and
// the new scale is stored.
TEST_F (ClapModule, ResizeCornerDragIsAskedOfTheHostAndStored)
{
    auto clap = makeInstance();
    const auto* gui = clap->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    caldris::test::HostWindow parent (1600, 900);

    const auto sizeIs = [&] (uint32_t width, uint32_t height) { return editorSizeIs (*gui, *clap, width, height); };

    ASSERT_TRUE (gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (embedEditor (*gui, *clap, parent));
    EXPECT_TRUE (gui->show (clap->plugin));
    clap->host.pumpFor (100);
    // The editor starts from scale 1.5, at 1500 by 780.
    EXPECT_TRUE (gui->set_size (clap->plugin, 1500, 780));
    clap->host.pumpFor (50);
    ASSERT_TRUE (sizeIs (1500, 780));
    clap->host.resizeRequests.clear();

    // The drag reaches the editor only once the X server holds the host's window and the editor's
    // mapped at that size; the plug-in's requests go out when its JUCE next flushes its connection.
    for (int turn = 0; turn < 1000 && ! embeddedWindowOnTheServer (parent).isAt (1500, 780); ++turn)
        clap->host.pumpFor (5);

    ASSERT_TRUE (embeddedWindowOnTheServer (parent).isAt (1500, 780));

    // 5 pixels in from the editor's bottom right corner at 1500 by 780, where the drag begins.
    const auto corner = parent.getScreenPosition() + juce::Point<int> (1500 - 5, 780 - 5);
    // The drag of 300 by 156 keeps the 1000 to 520 ratio: 1500 − 300 = 1200 and 780 − 156 = 624, a
    // scale of 1.2.
    ASSERT_TRUE (caldris::test::dragPointer (corner, corner - juce::Point<int> (300, 156)));

    // The plug-in reads the drag's events as the host's loop turns; a busy machine takes longer.
    const auto requested = std::make_pair (1200u, 624u);
    // Waits in steps of 20, up to 5000, until the last resize request is the expected size.
    for (int waited = 0; waited < 5000 && (clap->host.resizeRequests.empty() || clap->host.resizeRequests.back() != requested); waited += 20)
        clap->host.pumpFor (20);

    ASSERT_FALSE (clap->host.resizeRequests.empty());
    EXPECT_EQ (clap->host.resizeRequests.back(), std::make_pair (1200u, 624u));
    EXPECT_TRUE (sizeIs (1200, 624));
    const auto state = clap->saveState();
    // 1200 / 1000 = 1.2, the scale the drag leaves in the saved state.
    EXPECT_NEAR (caldris::test::savedUiSize (state.data(), state.size()), 1.2, 1e-3);

    EXPECT_TRUE (gui->hide (clap->plugin));
    gui->destroy (clap->plugin);
    clap->host.pumpFor (20);
}

TEST_F (ClapModule, EditorOpensAndClosesRepeatedlyThenTheModuleUnloads)
{
    {
        auto clap = makeInstance();
        const auto* gui = clap->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        caldris::test::HostWindow parent (1200, 700);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = (clap_xwnd) parent.getWindowHandle();
        // The instance stays active while its editor opens and closes.
        ASSERT_TRUE (clap->activate (sampleRate, blockSize));

        for (int round = 0; round < 20; ++round)
        {
            ASSERT_TRUE (gui->create (clap->plugin, CLAP_WINDOW_API_X11, false)) << "round " << round;
            ASSERT_TRUE (gui->set_parent (clap->plugin, &window)) << "round " << round;
            EXPECT_TRUE (gui->show (clap->plugin));
            // Every fifth round runs the loop longer, so closes follow shows both quickly and
            // after a while.
            clap->host.pumpFor (round % 5 == 0 ? 40 : 5);
            gui->destroy (clap->plugin);
            clap->host.pumpFor (2);
        }
    }

    // With the instance gone, resetting the module closes it. dlopen with RTLD_NOLOAD returns null
    // only when the library is no longer loaded.
    module.reset();
    EXPECT_EQ (::dlopen (CALDRIS_CLAP_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the host can unload the module";
}

TEST_F (ClapModule, MessageLoopUsesWhatTheHostOffers)
{
    {
        auto clap = makeInstance();
        // The host offers fd support by default, so the plug-in registers a descriptor and no
        // timer.
        EXPECT_FALSE (clap->host.fds.empty()) << "JUCE's message queue is watched by the host";
        EXPECT_TRUE (clap->host.timers.empty());
    }
    {
        // No fd support, but timer support on.
        auto clap = makeInstance ({ false, true });
        EXPECT_EQ (clap->host.timers.size(), 1u) << "without fd support a host timer drives the loop";
    }
    {
        // Without either the module runs its own message thread and still answers every call.
        auto clap = makeInstance ({ false, false });
        EXPECT_TRUE (clap->host.timers.empty());
        EXPECT_TRUE (clap->host.fds.empty());
        // The first parameter at 0.5 reads as 0.0 dB.
        EXPECT_EQ (clap->valueText (clap->parameterId (0), 0.5), "0.0 dB");
        const auto state = clap->saveState();
        // The instance must accept the state it just saved.
        EXPECT_TRUE (clap->loadState (state));
        ASSERT_TRUE (clap->activate (sampleRate, blockSize));
        std::vector<float> left (blockSize, 0.1f), right (blockSize, 0.1f);
        std::vector<float*> io { left.data(), right.data() };
        EXPECT_EQ (clap->process (io, io, blockSize), CLAP_PROCESS_CONTINUE);
    }
}

TEST_F (ClapModule, UnloadsCleanlyAndLoadsAgain)
{
    {
        auto clap = makeInstance();
        // The instance is destroyed at the end of this block after activation, with no deactivate
        // call made here.
        ASSERT_TRUE (clap->activate (sampleRate, blockSize));
    }

    module.reset();
    EXPECT_EQ (::dlopen (CALDRIS_CLAP_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the host can unload the module";

    // Reloading from the same path must give a working entry again.
    module = std::make_unique<ClapModuleFile> (CALDRIS_CLAP_MODULE);
    ASSERT_NE (module->entry, nullptr) << module->error;
    auto again = makeInstance();
    EXPECT_TRUE (again->isInitialised);
}

} // namespace
