#pragma once

#include "engine/CaldrisProcessor.h"
#include "state/Settings.h"
#include "tests/support/ParameterAccess.h"
#include "tests/support/PlatformTestAccess.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace caldris::test
{

// A hand-driven clock for the state model, so that the fade handshake runs deterministically.
inline std::atomic<double> fakeNowMs { 0.0 };
inline double fakeClock() { return fakeNowMs.load(); }

// A prepared processor whose state model runs on the fake clock, with helpers that feed it
// audio blocks of a sine and advance the clock by each block's length.
struct ClockedProcessor
{
    explicit ClockedProcessor (double rate = 48000.0, int block = 480)
        : sampleRate (rate), blockSize (block)
    {
        fakeNowMs = 1000.0;
        processor = std::make_unique<CaldrisProcessor>();
        quarvel::PlatformTestAccess::setClock (platform(), &fakeClock);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    ~ClockedProcessor()
    {
        quarvel::PlatformTestAccess::setClock (platform(), nullptr);
    }

    quarvel::Platform& platform() { return processor->getPlatform(); }

    void set (const juce::String& id, float realValue) { setParameter (*processor, id, realValue); }
    float get (const juce::String& id) const { return parameterValue (*processor, id); }

    // Renders one block of a sine (or the given constant) and advances the clock past it.
    juce::AudioBuffer<float>& block (bool bypassed = false, float frequencyHz = 1000.0f, float amplitude = 0.5f)
    {
        buffer.setSize (2, blockSize, false, false, true);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = amplitude * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }

        juce::MidiBuffer midi;

        if (bypassed)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);

        fakeNowMs = fakeNowMs.load() + 1000.0 * blockSize / sampleRate;
        return buffer;
    }

    void advanceMs (double ms) { fakeNowMs = fakeNowMs.load() + ms; }

    double sampleRate;
    int blockSize;
    double phase = 0.0;
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<CaldrisProcessor> processor;
};

// Starts every settings test from an empty settings folder.
inline void resetSettings()
{
    orvik::settings::release();
    orvik::settings::defaultDirectory().deleteRecursively();
}

} // namespace caldris::test
