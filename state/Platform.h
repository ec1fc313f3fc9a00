#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CaldrisProcessor;

namespace quarvel
{

// Number of entries in the host's program list and their names.
int numPrograms();
juce::String factoryProgramName (int index);

// The state model of one plug-in instance. Lives on the message thread; the audio thread only
// calls beginAudioBlock and applySwitchFade, which touch atomics alone.
class Platform
{
public:
    Platform (CaldrisProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
              juce::UndoManager& undoManager);
    ~Platform();

    void beginAudioBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed) noexcept;
    void applySwitchFade (juce::AudioBuffer<float>& buffer, int numChannels, double sampleRate, double holdMs) noexcept;

    void setCurrentProgram (int index);
    int currentProgram() const;

    void writeState (juce::MemoryBlock& destination);
    void readState (const void* data, int sizeInBytes);

private:
    CaldrisProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Platform)
};

} // namespace quarvel
