#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <utility>
#include <vector>

namespace quarvel
{

// Binds MIDI controllers 0-119 to host parameters. The audio thread captures controller values
// into lock-free slots (processMidiForLearn); the message thread applies them inside a change
// gesture, edits the map and broadcasts its changes. Parameter indices are positions in the
// processor's parameter list.
class MidiLearn : public juce::ChangeBroadcaster
{
public:
    static constexpr int numControllers = 128;
    static constexpr int firstModeController = 120;

    explicit MidiLearn (juce::AudioProcessor& processor);

    // Audio thread: no lock, no allocation. True when it left work for applyPendingMidiValues (a
    // learned controller's value, or a controller learned).
    bool processMidiForLearn (const juce::MidiBuffer& midi) noexcept;

    // Message thread.
    int applyPendingMidiValues();
    bool hasPendingMidiValues() const noexcept;
    void startMidiLearn (const juce::String& parameterId);
    void cancelMidiLearn();
    juce::String learningParameterId() const;
    int ccForParameter (const juce::String& parameterId) const;
    void forgetMidiMapping (const juce::String& parameterId);
    void clearMidiMappings();
    std::vector<std::pair<int, juce::String>> midiMappings() const;
    int parameterIndexOf (const juce::String& parameterId) const;
    juce::String parameterIdAt (int index) const;
    juce::ValueTree saveMidiMappings() const;
    void restoreMidiMappings (const juce::ValueTree& tree);

private:
    void unbindParameter (int parameterIndex) noexcept;
    void unbindAll() noexcept;

    juce::AudioProcessor& processor;
    std::atomic<int> parameterForController[numControllers];
    std::atomic<float> pendingValue[numControllers];
    std::atomic<bool> pendingFlag[numControllers];
    std::atomic<int> learnTarget { -1 };
    std::atomic<bool> mapChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearn)
};

} // namespace quarvel
