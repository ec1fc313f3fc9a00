#include "engine/CaldrisProcessor.h"

void CaldrisProcessor::processColourChain (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto drive = (double) load (values.drive);
    const auto preampIndex = juce::jlimit (0, 2, juce::roundToInt (load (values.preamp)));
    const auto transformerIndex = juce::jlimit (0, 2, juce::roundToInt (load (values.transfo)));
    const auto tolerance = (double) load (values.tolerance) / 100.0;
    const auto count = juce::jmin (numChannels, 2);

    for (int c = 0; c < count; ++c)
        caldris::voiceTransformer (transformer[c], transformerIndex, tolerance, c == 0 ? -0.5 : 0.5);

    for (int offset = 0; offset < numSamples; offset += caldris::EqEngine::chunkSize)
    {
        const auto length = juce::jmin (caldris::EqEngine::chunkSize, numSamples - offset);

        if (driveRamp.current != drive)
        {
            const auto maxMove = length * driveRamp.largestStep;
            driveRamp.current = driveRamp.current < drive ? juce::jmin (drive, driveRamp.current + maxMove)
                                                          : juce::jmax (drive, driveRamp.current - maxMove);
        }

        const auto driveGainFactor = driveRamp.inputGainFactor();
        for (int c = 0; c < count; ++c)
            caldris::voicePreamp (preamp[c], driveRamp.current, driveGainFactor, preampIndex, tolerance, c == 0 ? -0.5 : 0.5);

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
