#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/MidiLearn.h"
#include "state/MessageThreadWake.h"
#include "state/PresetFiles.h"
#include "state/SwitchFade.h"

#include <atomic>
#include <deque>
#include <functional>
#include <optional>

class CaldrisProcessor;

namespace quarvel
{

// Number of entries in the host's program list and their names.
int numPrograms();
juce::String factoryProgramName (int index);

enum class PresetBank
{
    factory = 0,
    user = 1,
    file = 2
};

// The state model of one plug-in instance: preset identity, A/B slots, the queue of actions that
// replace many values at once (each waits behind a click-free fade while audio runs), the
// MIDI-learn map and the editor scale.
//
// Threads: the message thread runs everything except beginAudioBlock and applySwitchFade, which
// the audio thread calls and which touch only atomics. A host may call writeState, readState and
// setCurrentProgram from another thread before its run loop is attached; the operation lock
// serialises those with the timer, the actions and undo. `lock` guards only short copies of the
// identity, slots, queue and last restored state.
class Platform : private juce::AudioProcessorListener,
                 private juce::Timer,
                 private juce::AsyncUpdater
{
public:
    struct Identity
    {
        juce::String presetName { "Init" };
        PresetBank bank = PresetBank::factory;
        int slot = 0;
    };

    // One A/B slot: complete settings with the identity they came from.
    struct Slot
    {
        bool filled = false;
        juce::NamedValueSet values;
        juce::String presetName;
        PresetBank bank = PresetBank::factory;
    };

    // What a preset load applies.
    struct Target
    {
        juce::NamedValueSet values;
        juce::String name;
        PresetBank bank = PresetBank::factory;
    };

    Platform (CaldrisProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
              juce::UndoManager& undoManager);
    ~Platform() override;

    //==============================================================================
    // Audio thread, from processBlock and processBlockBypassed: atomics only, no lock, no allocation.
    void beginAudioBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed) noexcept;
    void applySwitchFade (juce::AudioBuffer<float>& buffer, double holdMs) noexcept;

    //==============================================================================
    // Host, forwarded by the processor from whatever thread the host uses: a program change may come
    // from the audio thread, state calls from a thread without the run loop.
    void setCurrentProgram (int index);
    int currentProgram() const noexcept { return currentProgramIndex.load(); }
    void writeState (juce::MemoryBlock& destination);
    // False when the data is no state of ours; nothing is applied then.
    bool readState (const void* data, int sizeInBytes);

    //==============================================================================
    // Editor, top bar and browser adapter: message thread, which the operations below assert. A VST3
    // host on Linux builds and deletes the editor on its own thread holding the message manager's lock
    // before its run loop is attached, so the assertion accepts that lock too. The identity is copied
    // under `lock` and the scale is atomic (the host state restores it): these getters are safe from
    // any thread. The editor also uses `midiLearn` and `changeBroadcaster`.
    Identity identity() const;
    juce::String presetName() const;
    PresetBank presetBank() const;
    int activeSlot() const;
    void setUiScale (float scale) noexcept;
    float uiScale() const noexcept { return savedUiScale.load(); }

    // Presets. Loads and steps wait behind the fade while audio runs.
    void step (int delta);
    bool loadFile (const juce::File& file);
    bool loadUserPreset (const juce::String& name);
    bool loadFactoryPreset (int index, bool addToRecents);
    bool loadFactoryPresetNamed (const juce::String& name);
    bool loadDefault();

    // Preset files; every writer drains the queue first so it never overtakes a queued change.
    presets::Preset presetForSaving() const;
    int saveUserPreset (const juce::String& name, const presets::PresetMeta& meta, bool overwrite);
    int saveCurrentUserPreset();
    bool saveToFile (const juce::File& file);
    bool updatePresetMetadata (const juce::String& name, const presets::PresetMeta& meta);
    bool renameUserPreset (const juce::String& oldName, const juce::String& newName);
    bool deleteUserPreset (const juce::String& name);

    // Undo, redo and the A/B slots.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void selectSlot (int slot);
    void copySlotToOther();
    juce::String copyDirectionLabel() const;

    // Tells the editor and the top bar that the identity changed.
    juce::ChangeBroadcaster changeBroadcaster;

private:
    // Tests drive the clock and the timer by hand and look into the queue and the fade.
    friend struct PlatformTestAccess;

    // The clock is read on the audio thread too, so it is a plain function pointer swapped atomically.
    using ClockFunction = double (*)();
    static double defaultClock();
    double now() const noexcept { return clock.load()(); }
    void setClock (ClockFunction nowMs) noexcept { clock.store (nowMs != nullptr ? nowMs : &defaultClock); }

    // The action queue. An action that wants a fade while audio runs waits for the output to
    // reach silence; once the queue holds anything, every new action joins it.
    void runAction (std::function<void()> action, bool fadeIfAudible);
    void drainActions();
    bool isAudioActive() const;
    bool areBlocksArriving() const noexcept;
    void setTimerPace (bool didWork);
    void wakeIfResting() noexcept;
    int numQueuedActions() const;
    void setIdentity (const Identity& identity, bool notifyHost);

    // What loads, steps, undo and the A/B slots run, mostly as queued actions.
    std::optional<Target> stepTarget (int delta) const;
    void load (const Target& target);
    void apply (const Target& target);
    Slot captureSlot() const;
    Slot slot (int index) const;
    void commitTransaction (const juce::NamedValueSet& values, const Identity& identity, const juce::String& name);
    void syncStateFromParameters();

    // A change may start a run of undo actions that the timer cuts into steps.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { wakeIfResting(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void startFadeRequest();
    void finishFadeRequest();
    void beginUndoTransaction();
    void beginGestureTransaction();
    void takePendingProgram();
    void undoOrRedo (bool isUndo);
    bool setParameterTo (juce::RangedAudioParameter& parameter, float normalisedTarget);

    class IdentityAction;

    CaldrisProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    juce::String stateType;

public:
    // Learn and mappings for the editor; the audio hook feeds it (declared here for its place in
    // the construction order).
    MidiLearn midiLearn;

private:
    SwitchFade switchFade;
    mutable juce::CriticalSection lock;
    mutable juce::CriticalSection operationLock;
    Identity currentIdentity;
    Slot slots[2];
    juce::ValueTree lastRestoredState;
    std::deque<std::function<void()>> actionQueue;
    std::atomic<int> currentProgramIndex { 0 };
    std::atomic<int> pendingProgram { -1 };
    std::atomic<float> savedUiScale { 0.0f };
    bool applyingGuard = false;
    std::atomic<int> openGestures { 0 };
    bool fadePending = false;
    SwitchFade::Generation fadeRequestId = 0;
    double fadeStartMs = 0.0;
    std::atomic<double> lastBlockMs { -1.0e12 };
    std::atomic<double> blockLengthMs { 0.0 };
    std::atomic<bool> audioBypassed { false };
    std::atomic<bool> fadeBypassed { false };
    std::atomic<ClockFunction> clock { &defaultClock };
    // While the timer rests (stopped), the next controller or change wakes it (the timer sets this,
    // the waking thread clears it).
    std::atomic<bool> isTimerResting { false };
    int actionsAtLastTick = 0;
    orvik::MessageThreadWake wake { [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Platform)
};

} // namespace quarvel
