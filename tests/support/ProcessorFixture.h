#pragma once

#include "engine/CaldrisProcessor.h"
#include "tests/support/ParameterAccess.h"

#include <memory>

namespace caldris::test
{

// A prepared processor with helpers to set parameters in real units.
struct PreparedProcessor
{
    explicit PreparedProcessor (double sampleRate = 48000.0, int blockSize = 512)
    {
        processor = std::make_unique<CaldrisProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void set (const juce::String& id, float realValue) { setParameter (*processor, id, realValue); }
    float get (const juce::String& id) const { return parameterValue (*processor, id); }

    std::unique_ptr<CaldrisProcessor> processor;
};

// Puts a processor on a mono track (one channel in, one out); false when it refuses.
inline bool setMonoLayout (juce::AudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    return processor.setBusesLayout (layout);
}

} // namespace caldris::test
