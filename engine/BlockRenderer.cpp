#include "engine/CaldrisProcessor.h"

#include "engine/Avx2.h"
#include "engine/MathConstants.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    // NaN and infinity are the floats whose exponent bits are all set. Every sample is looked at,
    // with no early way out, so that the loops run on vectors.
    constexpr uint32_t exponentBits = 0x7f800000u;

    inline bool isNonFinite (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return (bits & exponentBits) == exponentBits;
    }

    __attribute__ ((always_inline)) inline bool isChannelFinite (const float* x, size_t numSamples) noexcept
    {
        uint32_t anyNonFinite = 0;

        for (size_t i = 0; i < numSamples; ++i)
            anyNonFinite |= isNonFinite (x[i]) ? 1u : 0u;

        return anyNonFinite == 0;
    }

    __attribute__ ((always_inline)) inline void zeroNonFiniteIn (float* samples, int numSamples) noexcept
    {
        for (int k = 0; k < numSamples; ++k)
            samples[k] = isNonFinite (samples[k]) ? 0.0f : samples[k];
    }

#if CALDRIS_AVX2
    // The same loops on vectors twice as wide.
    CALDRIS_TARGET_AVX2 bool isChannelFiniteAvx2 (const float* x, size_t numSamples) noexcept
    {
        return isChannelFinite (x, numSamples);
    }

    CALDRIS_TARGET_AVX2 void zeroNonFiniteAvx2 (float* samples, int numSamples) noexcept
    {
        zeroNonFiniteIn (samples, numSamples);
    }
#endif

    bool allFinite (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        bool isFinite = true;

        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
#if CALDRIS_AVX2
            if (caldris::isAvx2Available)
            {
                isFinite = isChannelFiniteAvx2 (block.getChannelPointer (c), block.getNumSamples()) && isFinite;
                continue;
            }
#endif
            isFinite = isChannelFinite (block.getChannelPointer (c), block.getNumSamples()) && isFinite;
        }

        return isFinite;
    }

    void zeroNonFinite (float* samples, int numSamples) noexcept
    {
#if CALDRIS_AVX2
        if (caldris::isAvx2Available)
        {
            zeroNonFiniteAvx2 (samples, numSamples);
            return;
        }
#endif
        zeroNonFiniteIn (samples, numSamples);
    }
}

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

    for (auto& p : preamp)
        p.prepare (dspRate);

    for (auto& t : transformer)
        t.prepare (dspRate);

    driveRamp.prepare (dspRate, (double) load (values.drive));

    // Prepared preamps are voiced afresh at the next chunk.
    voicedPreamps = { -1.0, -1.0, -1 };
    voicedChannels = 0;
}

void CaldrisProcessor::renderBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    fillOutputChannels (buffer);

    const auto channels = juce::jmin (buffer.getNumChannels(), juce::jmin (2, getMainBusNumOutputChannels()));
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < channels; ++channel)
        zeroNonFinite (buffer.getWritePointer (channel), numSamples);

    const auto wanted = isOversamplingWanted (hostSampleRate);

    if (wanted != oversamplingActive)
    {
        oversamplingActive = wanted;
        oversampler.reset();
        resetDsp (oversamplingActive ? 2.0 * hostSampleRate : hostSampleRate);
    }

    eqEngine.setTarget (makeEqSnapshot());

    outputRamp.setTargetValue (outputGainTarget());
    bypassRamp.setTargetValue (load (values.bypass) > 0.5f ? 1.0f : 0.0f);
    mixRamp.setTargetValue (load (values.mix) / 100.0f);
    deltaRamp.setTargetValue (load (values.delta) > 0.5f ? 1.0f : 0.0f);

    const bool isAutoGainOn = load (values.autoGain) > 0.5f;

    if (isAutoGainOn != autoGainWasOn)
    {
        autoGainWasOn = isAutoGainOn;
        if (isAutoGainOn)
            loudness.reset();
    }

    // Without a prepared size there is nowhere to keep the dry copies; leave the audio as it is.
    const auto subBlockSize = scratchA.getNumSamples();

    if (channels <= 0 || subBlockSize <= 0)
        return;

    juce::dsp::AudioBlock<float> whole (buffer);
    whole = whole.getSubsetChannelBlock (0, (size_t) channels);

    for (int offset = 0; offset < numSamples; offset += subBlockSize)
        renderSubBlock (whole.getSubBlock ((size_t) offset, (size_t) juce::jmin (subBlockSize, numSamples - offset)),
                        isAutoGainOn);
}

void CaldrisProcessor::renderWithChanges (juce::AudioBuffer<float>& buffer, caldris::TimedParameterChanges& changes) noexcept
{
    // The call is rendered in pieces cut where the changes land, as if the host had cut its blocks
    // there: the render does not depend on the host's blocks, so each change is heard from its own
    // sample (the parts that run in chunks take it at their next chunk, as they do at a block's start).
    const auto numSamples = buffer.getNumSamples();
    auto lastChange = -samplesSinceChange;
    int start = 0;

    const auto renderPiece = [&] (int end)
    {
        if (start == 0 && end == numSamples)
        {
            renderBlock (buffer);
        }
        else if (end > start)
        {
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, end - start);
            renderBlock (piece);
        }

        start = end;
    };

    for (auto offset = changes.nextChangeOffset(); offset != caldris::TimedParameterChanges::none;
         offset = changes.nextChangeOffset())
    {
        const auto at = juce::jmax (offset, start, lastChange + minChangeSpacing);

        if (at >= numSamples)
            break;

        renderPiece (at);
        changes.takeChangesUpTo (at);
        lastChange = at;
    }

    renderPiece (numSamples);

    // What lies past the call's end lands where the next call starts.
    if (changes.nextChangeOffset() != caldris::TimedParameterChanges::none)
    {
        changes.takeAllChanges();
        lastChange = numSamples;
    }

    samplesSinceChange = juce::jmin (minChangeSpacing, numSamples - lastChange);
}

void CaldrisProcessor::renderSubBlock (juce::dsp::AudioBlock<float> wet, bool isAutoGainOn) noexcept
{
    const auto channels = (int) wet.getNumChannels();
    const auto length = (int) wet.getNumSamples();

    // The stages below read the raw input only while the bypass fade is heard, and the dry reference
    // only while mix, auto-gain or delta can be heard; the ramps hold still until they run.
    const bool isBypassHeard = bypassRamp.isSmoothing() || bypassRamp.getCurrentValue() > 0.0f;
    const bool isMixHeard = mixRamp.isSmoothing() || mixRamp.getTargetValue() < 1.0f;
    const bool isDeltaHeard = deltaRamp.isSmoothing() || deltaRamp.getTargetValue() > 0.0f;
    const bool isDryHeard = isMixHeard || isAutoGainOn || isDeltaHeard;

    juce::dsp::AudioBlock<float> rawDry (scratchA), dry (scratchB);
    rawDry = rawDry.getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) length);
    dry = dry.getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) length);

    if (isBypassHeard)
        rawDry.copyFrom (wet);
    if (isDryHeard && ! oversamplingActive)
        dry.copyFrom (wet);

    float* w[2] { wet.getChannelPointer (0), channels > 1 ? wet.getChannelPointer (1) : nullptr };
    float* b[2] { dry.getChannelPointer (0), channels > 1 ? dry.getChannelPointer (1) : nullptr };
    const float* a[2] { rawDry.getChannelPointer (0), channels > 1 ? rawDry.getChannelPointer (1) : nullptr };

    if (oversamplingActive)
    {
        // The dry reference takes the same round trip so that it carries the same delay; while
        // nobody hears it, the round trip rests and catches up when it is heard again.
        if (isDryHeard || ! processPreampInOnePass (w, channels, length))
        {
            auto* up = oversampler.processUp (w, channels, length, isDryHeard ? b : nullptr);
            processColourChain (up, channels, 2 * length);
            oversampler.processDown (w, channels, length);
        }
    }
    else
    {
        processColourChain (w, channels, length);
    }

    if (mixRamp.isSmoothing())
    {
        // Where the ramp has come to rest at 100 % the wet signal stays as it is, as it does in the
        // blocks after: the blend would round it.
        for (int i = 0; i < length; ++i)
        {
            const auto h = mixRamp.getNextValue();
            if (h != 1.0f)
                for (int c = 0; c < channels; ++c)
                    w[c][i] = b[c][i] + (w[c][i] - b[c][i]) * h;
        }
    }
    else if (isMixHeard)
    {
        // A steady mix, one channel at a time, so that the loop runs on vectors.
        const auto h = mixRamp.getTargetValue();
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                w[c][i] = b[c][i] + (w[c][i] - b[c][i]) * h;
    }

    loudness.process (b, w, channels, length, isAutoGainOn);
    const auto gain = loudness.getGain();
    autoGainDb.store (gain > 0.0 ? (float) juce::jmax (-100.0, 20.0 * std::log10 (gain)) : -100.0f,
                      std::memory_order_relaxed);

    if (isDeltaHeard)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto f = deltaRamp.getNextValue();
            for (int c = 0; c < channels; ++c)
                w[c][i] -= f * b[c][i];
        }
    }

    if (outputRamp.isSmoothing())
    {
        for (int i = 0; i < length; ++i)
        {
            const auto g = outputRamp.getNextValue();
            for (int c = 0; c < channels; ++c)
                w[c][i] *= g;
        }
    }
    else if (outputRamp.getTargetValue() != 1.0f)
    {
        wet.multiplyBy (outputRamp.getTargetValue());
    }

    // A filter that blew up must not reach the host: start clean and silence this sub-block.
    if (! allFinite (wet))
    {
        oversampler.reset();
        resetDsp (oversamplingActive ? 2.0 * hostSampleRate : hostSampleRate);
        loudness.reset();
        wet.clear();
    }

    if (isBypassHeard)
    {
        for (int i = 0; i < length; ++i)
        {
            const auto d = bypassRamp.getNextValue();
            const auto g = 0.5f - 0.5f * std::cos ((float) caldris::pi * d);
            for (int c = 0; c < channels; ++c)
                w[c][i] = g >= 1.0f ? a[c][i] : w[c][i] + (a[c][i] - w[c][i]) * g;
        }
    }
}
