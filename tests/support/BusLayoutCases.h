#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace caldris::test
{

// Checks the layouts a host may offer against what the plug-in must accept: mono or stereo with
// equal sides, or mono in with stereo out; nothing else. A disabled input is asked of the processor
// only: through VST3 a host switches a bus off with its own call, not by offering an empty layout.
inline void expectBusLayoutRules (juce::AudioProcessor& processor, bool askDisabledInput)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool supported; };
    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::createLCR(), false },
    };

    for (const auto& c : cases)
    {
        if (c.in.isDisabled() && ! askDisabledInput)
            continue;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

} // namespace caldris::test
