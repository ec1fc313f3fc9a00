#include "state/Platform.h"

#include "engine/CaldrisProcessor.h"
#include "state/FactoryPresets.h"

namespace quarvel
{

namespace
{
    bool isMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    constexpr int idleTimerMs = 33;
    constexpr int fadeTimerMs = 2;

    // The parameter tree copies parameter values into its ValueTree from a timer of its own that
    // never stops (every 500 ms with nothing to copy). The state model copies them when a change
    // wakes it, and whoever reads the tree takes copyState, so that timer is stopped. The tree
    // derives from Timer privately: an explicit cast may name an inaccessible base.
    void stopTreeTimer (juce::AudioProcessorValueTreeState& tree)
    {
        ((juce::Timer&) tree).stopTimer();
    }
}

double Platform::defaultClock()
{
    return juce::Time::getMillisecondCounterHiRes();
}

Platform::Platform (CaldrisProcessor& p, juce::AudioProcessorValueTreeState& tree, juce::UndoManager& undo)
    : processor (p), parameters (tree), undoManager (undo), stateType (tree.state.getType().toString()),
      midiLearn (p)
{
    stopTreeTimer (parameters);
    processor.addListener (this);
    undoManager.clearUndoHistory();
    startTimer (idleTimerMs);
}

Platform::~Platform()
{
    stopTimer();
    cancelPendingUpdate();
    processor.removeListener (this);
    undoManager.clearUndoHistory();

    const juce::ScopedLock sl (lock);
    actionQueue.clear();
}

//==============================================================================
void Platform::beginAudioBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed) noexcept
{
    const auto leftWork = midiLearn.processMidiForLearn (midi);

    fadeBypassed.store (bypassed);
    audioBypassed.store (bypassed);

    const auto sampleRate = processor.getHostSampleRate();
    blockLengthMs.store (sampleRate > 0.0 ? buffer.getNumSamples() * 1000.0 / sampleRate : 0.0);
    lastBlockMs.store (now());

    if (leftWork)
        wakeIfResting();

    if (bypassed)
        switchFade.settleBypassed();
    else
        switchFade.latch();
}

void Platform::applySwitchFade (juce::AudioBuffer<float>& buffer, double holdMs) noexcept
{
    if (fadeBypassed.load())
        return;

    const auto* output = processor.getBus (false, 0);
    const auto outputChannels = output != nullptr ? output->getNumberOfChannels() : 0;
    const auto numChannels = juce::jmin (buffer.getNumChannels(), outputChannels);

    if (numChannels < 1)
        return;

    switchFade.process (buffer.getArrayOfWritePointers(), numChannels, buffer.getNumSamples(),
                        processor.getHostSampleRate(), holdMs);
}

//==============================================================================
bool Platform::isAudioActive() const
{
    if (processor.isNonRealtime() || audioBypassed.load())
        return false;

    if (auto* bypass = parameters.getRawParameterValue ("bypass"); bypass != nullptr && bypass->load() >= 0.5f)
        return false;

    return areBlocksArriving();
}

bool Platform::areBlocksArriving() const noexcept
{
    return now() - lastBlockMs.load() < juce::jmax (4.0 * blockLengthMs.load(), 100.0);
}

void Platform::wakeIfResting() noexcept
{
    // Paired with setTimerPace's store of isTimerResting and its look for work after it.
    if (isTimerResting.load() && isTimerResting.exchange (false))
        wake.wake();
}

void Platform::setTimerPace (bool didWork)
{
    // While controllers or changes keep coming the timer keeps its pace; a tick with nothing to do
    // stops it, and the next controller (from the audio thread) or parameter change wakes it.
    if (didWork)
    {
        isTimerResting.store (false);

        if (getTimerInterval() != idleTimerMs)
            startTimer (idleTimerMs);

        return;
    }

    stopTimer();
    isTimerResting.store (true);

    // Work that came before the rest was marked would not have woken it.
    const auto hasLateChanges = [this]
    {
        const auto numActions = undoManager.getNumActionsInCurrentTransaction();
        parameters.copyState();
        return undoManager.getNumActionsInCurrentTransaction() != numActions;
    };

    if ((midiLearn.hasPendingMidiValues() || hasLateChanges()) && isTimerResting.exchange (false))
        startTimer (idleTimerMs);
}

int Platform::numQueuedActions() const
{
    const juce::ScopedLock sl (lock);
    return (int) actionQueue.size();
}

void Platform::runAction (std::function<void()> action, bool fadeIfAudible)
{
    const juce::ScopedLock ol (operationLock);
    bool queued = false;

    {
        const juce::ScopedLock sl (lock);

        if (! actionQueue.empty() || (fadeIfAudible && isAudioActive()))
        {
            actionQueue.push_back (std::move (action));
            queued = true;
        }
    }

    if (! queued)
    {
        action();
        return;
    }

    if (fadePending)
        return;

    if (isAudioActive())
        startFadeRequest();
    else
        drainActions();
}

void Platform::drainActions()
{
    const juce::ScopedLock ol (operationLock);

    for (;;)
    {
        std::function<void()> action;

        {
            const juce::ScopedLock sl (lock);

            if (actionQueue.empty())
                break;

            action = std::move (actionQueue.front());
            actionQueue.pop_front();
        }

        if (action)
            action();
    }

    if (fadePending)
        finishFadeRequest();
}

void Platform::startFadeRequest()
{
    fadeRequestId = switchFade.request();
    fadePending = true;
    fadeStartMs = now();
    isTimerResting.store (false);
    startTimer (fadeTimerMs);
}

void Platform::finishFadeRequest()
{
    switchFade.markApplied (fadeRequestId);
    fadePending = false;
    startTimer (idleTimerMs);
}

//==============================================================================
void Platform::timerCallback()
{
    const juce::ScopedLock ol (operationLock);

    int applied = 0;

    {
        const juce::ScopedValueSetter<bool> guard (applyingGuard, true);
        applied = midiLearn.applyPendingMidiValues();
    }

    // Parameter changes, the controllers' just now included, reach the tree (and become undo
    // actions) here.
    stopTreeTimer (parameters);
    parameters.copyState();

    // Long runs of controller or automation changes become undo steps of 256 actions or more.
    const auto numActions = undoManager.getNumActionsInCurrentTransaction();

    if (openGestures.load() == 0 && ! fadePending && numActions >= 256)
        undoManager.beginNewTransaction();

    if (! fadePending)
    {
        const auto didWork = applied > 0 || numActions != actionsAtLastTick;
        actionsAtLastTick = undoManager.getNumActionsInCurrentTransaction();
        setTimerPace (didWork);
        return;
    }

    const auto waitedMs = now() - fadeStartMs;
    const auto limitMs = juce::jmax (3.0 * blockLengthMs.load() + 5.0, 200.0);
    const auto keepWaiting = ! switchFade.isAcknowledged (fadeRequestId) && isAudioActive() && waitedMs <= limitMs;

    if (! keepWaiting)
        drainActions();
}

void Platform::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int)
{
    openGestures.fetch_add (1);

    if (! applyingGuard)
        beginGestureTransaction();
}

void Platform::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    auto open = openGestures.load();

    while (open > 0 && ! openGestures.compare_exchange_weak (open, open - 1))
    {
    }

    if (! applyingGuard)
        beginGestureTransaction();

    // A run of undo actions held open by the gesture may be cut now.
    wakeIfResting();
}

void Platform::beginGestureTransaction()
{
    // Gesture callbacks run under the parameter's listener lock, while a state restore holds the
    // operation lock and then the tree lock before it notifies parameter listeners. Waiting for the
    // operation lock here could deadlock against a restore on a host thread; a restore clears the
    // undo history anyway, so this boundary is simply skipped while one runs.
    if (! isMessageThread())
        return;

    const juce::ScopedTryLock ol (operationLock);

    if (ol.isLocked())
        beginUndoTransaction();
}

void Platform::beginUndoTransaction()
{
    if (! isMessageThread())
        return;

    const juce::ScopedLock ol (operationLock);
    parameters.copyState();
    undoManager.beginNewTransaction();
}

//==============================================================================
Platform::Identity Platform::identity() const
{
    const juce::ScopedLock sl (lock);
    return currentIdentity;
}

juce::String Platform::presetName() const
{
    return identity().presetName;
}

PresetBank Platform::presetBank() const
{
    return identity().bank;
}

int Platform::activeSlot() const
{
    return identity().slot;
}

void Platform::setUiScale (float scale) noexcept
{
    savedUiScale.store (scale <= 0.0f ? 0.0f : juce::jlimit (0.75f, 2.0f, scale));
}

void Platform::setIdentity (const Identity& newIdentity, bool notifyHost)
{
    {
        const juce::ScopedLock sl (lock);
        currentIdentity = newIdentity;
    }

    const auto index = newIdentity.bank == PresetBank::factory
                           ? juce::jmax (0, presets::factoryPresetIndex (newIdentity.presetName))
                           : 0;
    const auto previous = currentProgramIndex.exchange (index);
    changeBroadcaster.sendChangeMessage();

    if (notifyHost && index != previous)
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

//==============================================================================
void Platform::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms()))
        return;

    pendingProgram.store (index);

    if (isMessageThread())
        takePendingProgram();
    else
        triggerAsyncUpdate();
}

void Platform::handleAsyncUpdate()
{
    takePendingProgram();
}

void Platform::takePendingProgram()
{
    const juce::ScopedLock ol (operationLock);
    const auto index = pendingProgram.exchange (-1);

    if (index >= 0 && index != currentProgramIndex.load())
        loadFactoryPreset (index, false);
}

} // namespace quarvel
