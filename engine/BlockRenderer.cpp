#include "engine/CaldrisProcessor.h"

void CaldrisProcessor::fillOutputChannels (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto in = getMainBusNumInputChannels();
    const auto out = getMainBusNumOutputChannels();

    if (in == 1 && out == 2)
    {
        if (buffer.getNumSamples() > 0 && ! buffer.hasBeenCleared() && buffer.getNumChannels() > 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
        return;
    }

    if (buffer.hasBeenCleared())
        return;

    for (int channel = in; channel < juce::jmin (out, buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void CaldrisProcessor::resetDsp (double) noexcept
{
}

void CaldrisProcessor::renderBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    fillOutputChannels (buffer);

    const auto channels = juce::jmin (buffer.getNumChannels(), juce::jmin (2, getMainBusNumOutputChannels()));
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int k = 0; k < numSamples; ++k)
            if (! std::isfinite (samples[k]))
                samples[k] = 0.0f;
    }

    const auto wanted = isOversamplingWanted (hostSampleRate);

    if (wanted != oversamplingActive)
    {
        oversamplingActive = wanted;
        wetOversampler.reset();
        dryOversampler.reset();
        resetDsp (oversamplingActive ? 2.0 * hostSampleRate : hostSampleRate);
    }
}
