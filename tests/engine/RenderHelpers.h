/*
 * Helpers shared by the render tests: feeding a buffer through the processor in host-sized blocks,
 * repeatable noise, and two parameter presets applied through the PreparedProcessor fixture.
 */
#pragma once

#include "support/ProcessorFixture.h"

#include <random>

namespace caldris::test
{

// Runs a whole buffer through the processor in host blocks of the given size.
inline void processInBlocks (CaldrisProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
    {
        // The last block takes what is left: 1000 samples in blocks of 256 go as 256, 256, 256 and
        // 232.
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - offset);
        // Each block refers into the buffer, so processing happens in place, and one empty MIDI
        // buffer serves every block.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        processor.processBlock (block, midi);
    }
}

inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude = 0.25f, unsigned seed = 7)
{
    // A fixed seed gives the same samples on every call, so renders can be compared across runs
    // and with each other.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, uniform (random));
    return buffer;
}

// Every stage on: the setting the benchmark calls "all stages".
inline void setEveryStageActive (PreparedProcessor& f, bool oversample)
{
    f.set ("preamp", 2.0f);
    f.set ("drive", 10.0f);
    f.set ("transfo", 2.0f);
    f.set ("interact", 150.0f);
    f.set ("tolerance", 100.0f);
    f.set ("hmfDyn", -30.0f);
    f.set ("lfGain", 6.0f);
    f.set ("lmfGain", -4.0f);
    f.set ("lmfChan", 1.0f);
    f.set ("hmfGain", 5.0f);
    f.set ("hfGain", 3.0f);
    f.set ("hfChan", 2.0f);
    f.set ("hpf", 40.0f);
    f.set ("lpf", 16000.0f);
    f.set ("autoGain", 1.0f);
    f.set ("mix", 70.0f);
    f.set ("os", oversample ? 1.0f : 0.0f);
}

// Neutral: nothing colours or filters the signal.
inline void setNeutral (PreparedProcessor& f)
{
    f.set ("drive", 0.0f);
    f.set ("os", 0.0f);
}

} // namespace caldris::test
