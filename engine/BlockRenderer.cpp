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

void CaldrisProcessor::resetDsp (double dspRate) noexcept
{
    eqEngine.prepare (dspRate);
    eqEngine.setTarget (makeEqSnapshot());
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

    eqEngine.setTarget (makeEqSnapshot());

    if (channels <= 0)
        return;

    const auto subBlockSize = scratchA.getNumSamples();
    juce::dsp::AudioBlock<float> whole (buffer);
    whole = whole.getSubsetChannelBlock (0, (size_t) channels);

    for (int offset = 0; offset < numSamples; offset += subBlockSize)
    {
        const auto length = juce::jmin (subBlockSize, numSamples - offset);
        auto wet = whole.getSubBlock ((size_t) offset, (size_t) length);

        if (oversamplingActive)
        {
            auto up = wetOversampler.processSamplesUp (wet);
            float* upChannels[2] { up.getChannelPointer (0), channels > 1 ? up.getChannelPointer (1) : nullptr };
            processColourChain (upChannels, channels, (int) up.getNumSamples());
            wetOversampler.processSamplesDown (wet);
        }
        else
        {
            float* wetChannels[2] { wet.getChannelPointer (0), channels > 1 ? wet.getChannelPointer (1) : nullptr };
            processColourChain (wetChannels, channels, length);
        }
    }
}
