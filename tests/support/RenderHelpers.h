#pragma once

#include "tests/support/ParameterAccess.h"
#include "tests/support/ProcessorFixture.h"
#include "tests/support/SignalHelpers.h"

namespace caldris::test
{

// Runs a whole buffer through the processor in host blocks of the given size.
inline void processInBlocks (CaldrisProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
    {
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - offset);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        processor.processBlock (block, midi);
    }
}

// Every stage on, as the benchmark's "every stage" rows play it.
inline void setEveryStageActive (CaldrisProcessor& processor, bool oversample)
{
    const auto set = [&processor] (const char* id, float realValue) { setParameter (processor, id, realValue); };

    set ("preamp", 2.0f);
    set ("drive", 10.0f);
    set ("transfo", 2.0f);
    set ("interact", 150.0f);
    set ("tolerance", 100.0f);
    set ("hmfDyn", -30.0f);
    set ("lfGain", 6.0f);
    set ("lmfGain", -4.0f);
    set ("lmfChan", 1.0f);
    set ("hmfGain", 5.0f);
    set ("hfGain", 3.0f);
    set ("hfChan", 2.0f);
    set ("hpf", 40.0f);
    set ("lpf", 16000.0f);
    set ("autoGain", 1.0f);
    set ("mix", 70.0f);
    set ("os", oversample ? 1.0f : 0.0f);
}

inline void setEveryStageActive (PreparedProcessor& f, bool oversample)
{
    setEveryStageActive (*f.processor, oversample);
}

// Neutral: nothing colours or filters the signal.
inline void setNeutral (PreparedProcessor& f)
{
    f.set ("drive", 0.0f);
    f.set ("os", 0.0f);
}

} // namespace caldris::test
