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

// The drive glides chunk by chunk; dspLength is the chunk's length at the DSP rate.
void CaldrisProcessor::voicePreamps (const ColourVoicing& voicing, int numChannels, int dspLength) noexcept
{
    if (driveRamp.current != voicing.drive)
    {
        const auto maxMove = dspLength * driveRamp.largestStep;
        driveRamp.current = driveRamp.current < voicing.drive ? juce::jmin (voicing.drive, driveRamp.current + maxMove)
                                                              : juce::jmax (voicing.drive, driveRamp.current - maxMove);
    }

    const auto driveGainFactor = driveRamp.inputGainFactor();
    for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
        caldris::voicePreamp (preamp[c], driveRamp.current, driveGainFactor, voicing.preampIndex, voicing.tolerance,
                              c == 0 ? -0.5 : 0.5);
}

void CaldrisProcessor::processColourChain (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto count = juce::jmin (numChannels, 2);
    const auto voicing = voiceColourChain (count);

    for (int offset = 0; offset < numSamples; offset += caldris::EqEngine::chunkSize)
    {
        const auto length = juce::jmin (caldris::EqEngine::chunkSize, numSamples - offset);
        voicePreamps (voicing, count, length);

        if (count == 2)
            caldris::processPreampPair (preamp[0], preamp[1], channels[0] + offset, channels[1] + offset, length);
        else
            caldris::processPreamp (preamp[0], channels[0] + offset, length);
    }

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

    if (! isSilent (transformer[0]) || ! isSilent (transformer[1]) || ! eqEngine.passWhileFlat (true))
        return false;

    // Chunks of the same length at the DSP rate as processColourChain's; with the drive at rest
    // every chunk has the same voicing, and the block runs in one piece.
    const auto hostChunk = driveRamp.current == voicing.drive ? numSamples : caldris::EqEngine::chunkSize / 2;

    oversampler.beginPreampPass();

    for (int offset = 0; offset < numSamples; offset += hostChunk)
    {
        const auto length = juce::jmin (hostChunk, numSamples - offset);
        voicePreamps (voicing, numChannels, 2 * length);
        oversampler.runPreampPass (channels[0] + offset, channels[1] + offset, length, preamp[0], preamp[1]);
    }

    oversampler.endPreampPass();
    return true;
}
