#include "engine/CaldrisProcessor.h"

CaldrisProcessor::ColourVoicing CaldrisProcessor::voiceColourChain (int numChannels) noexcept
{
    const ColourVoicing voicing { (double) load (values.drive), (double) load (values.tolerance) / 100.0,
                                  juce::jlimit (0, 2, juce::roundToInt (load (values.preamp))) };
    const auto transformerIndex = juce::jlimit (0, 2, juce::roundToInt (load (values.transfo)));

    for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        caldris::voiceTransformer (transformer[c], transformerIndex, voicing.tolerance, c == 0 ? -0.5 : 0.5);

    return voicing;
}

// The drive glides chunk by chunk: each chunk start moves it one chunk's worth and sets the preamps.
void CaldrisProcessor::voicePreamps (const ColourVoicing& voicing, int numChannels) noexcept
{
    if (driveRamp.current != voicing.drive)
    {
        const auto maxMove = caldris::EqEngine::chunkSize * driveRamp.largestStep;
        driveRamp.current = driveRamp.current < voicing.drive ? juce::jmin (voicing.drive, driveRamp.current + maxMove)
                                                              : juce::jmax (voicing.drive, driveRamp.current - maxMove);
    }

    const auto driveGainFactor = driveRamp.inputGainFactor();
    for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        caldris::voicePreamp (preamp[c], driveRamp.current, driveGainFactor, voicing.preampIndex, voicing.tolerance,
                              c == 0 ? -0.5 : 0.5);

    voicedPreamps = { driveRamp.current, voicing.tolerance, voicing.preampIndex };
    voicedChannels = juce::jmin (numChannels, 2);
}

bool CaldrisProcessor::isPreampSteady (const ColourVoicing& voicing, int numChannels) const noexcept
{
    return driveRamp.current == voicing.drive && voicedPreamps.drive == voicing.drive
           && voicedPreamps.tolerance == voicing.tolerance && voicedPreamps.preampIndex == voicing.preampIndex
           && voicedChannels >= juce::jmin (numChannels, 2);
}

void CaldrisProcessor::processColourChain (float* const* channels, int numChannels, int numSamples) noexcept
{
    constexpr auto chunkSize = caldris::EqEngine::chunkSize;
    const auto count = juce::jmin (numChannels, 2);
    const auto voicing = voiceColourChain (count);

    // The preamp's chunks, like the EQ's, run on across calls. Once the drive rests at the voicing
    // the preamps already have, every chunk start would set the same again, and the rest of the
    // block runs in one piece.
    for (int offset = 0; offset < numSamples;)
    {
        if (driveRamp.chunkPosition == 0 && ! isPreampSteady (voicing, count))
            voicePreamps (voicing, count);

        const auto length = isPreampSteady (voicing, count) ? numSamples - offset
                                                            : juce::jmin (chunkSize - driveRamp.chunkPosition, numSamples - offset);

        if (count == 2)
            caldris::processPreampPair (preamp[0], preamp[1], channels[0] + offset, channels[1] + offset, length);
        else
            caldris::processPreamp (preamp[0], channels[0] + offset, length);

        offset += length;
        driveRamp.chunkPosition = (driveRamp.chunkPosition + length) % chunkSize;
    }

    // A flat equaliser with nothing left to glide to would leave the audio as it is.
    if (! eqEngine.passWhileFlat (count == 2, numSamples))
        eqEngine.process (channels, count, numSamples);

    if (count == 2)
        caldris::processTransformerPair (transformer[0], transformer[1], channels[0], channels[1], numSamples);
    else
        caldris::processTransformer (transformer[0], channels[0], numSamples);
}

// At the doubled rate with a flat equaliser and the transformers silent, the preamp is all the
// colour chain does: it runs in the oversampler's own loop, numSamples host samples of two
// channels in place. False, with nothing done, where that does not hold.
bool CaldrisProcessor::processPreampInOnePass (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto isSilent = [] (const caldris::TransformerChannel& t) { return t.amount <= 0.0 && t.targetAmount <= 0.0; };

    if (numChannels != 2 || ! caldris::HalfBandOversampler::canRunPreampPass())
        return false;

    const auto voicing = voiceColourChain (numChannels);

    if (! isSilent (transformer[0]) || ! isSilent (transformer[1]) || ! eqEngine.passWhileFlat (true, 2 * numSamples))
        return false;

    // Chunks at the DSP rate as processColourChain's, two of its samples to one of ours. Once the
    // drive rests at the voicing the preamps already have, every chunk start would set the same
    // again, and the rest of the block runs in one piece.
    constexpr auto chunkSize = caldris::EqEngine::chunkSize;
    oversampler.beginPreampPass();

    for (int offset = 0; offset < numSamples;)
    {
        if (driveRamp.chunkPosition == 0 && ! isPreampSteady (voicing, numChannels))
            voicePreamps (voicing, numChannels);

        const auto length = isPreampSteady (voicing, numChannels) ? numSamples - offset
                                                     : juce::jmin ((chunkSize - driveRamp.chunkPosition) / 2, numSamples - offset);
        oversampler.runPreampPass (channels[0] + offset, channels[1] + offset, length, preamp[0], preamp[1]);

        offset += length;
        driveRamp.chunkPosition = (driveRamp.chunkPosition + 2 * length) % chunkSize;
    }

    oversampler.endPreampPass();
    return true;
}
