#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "module/ExpectedParameters.h"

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
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool supported; };
    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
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

} // namespace
