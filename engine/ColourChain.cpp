#include "engine/CaldrisProcessor.h"

void CaldrisProcessor::processColourChain (float* const* channels, int numChannels, int numSamples) noexcept
{
    eqEngine.process (channels, numChannels, numSamples);
}
