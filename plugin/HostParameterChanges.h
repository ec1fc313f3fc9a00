#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace caldris
{

// Parameter changes a host sends with its process call. The framework tells a parameter's
// listeners of a change under locks (the parameter's own, the parameter tree's), so on the audio
// thread a change only sets the value, which the processor reads directly, and marks it; the
// listeners (parameter tree, editor, undo) hear of it on the message thread, from a timer that
// runs while the plug-in is active, or when a thread about to save the state flushes.
//
// setFromHost: audio thread only, never locks or allocates. Everything else: any thread but the
// audio thread.
class HostParameterChanges : private juce::Timer
{
public:
    // Runs the notifications as changes the host made itself, so that the wrapper sends none of
    // them back.
    using HostScope = std::function<void (const std::function<void()>&)>;

    HostParameterChanges (std::vector<juce::AudioProcessorParameter*> parametersInHostOrder, HostScope asHostChange);
    ~HostParameterChanges() override;

    // Sets the parameter at `index` (host order) at once; its listeners hear of it later.
    void setFromHost (int index, float normalisedValue) noexcept;

    // Tells the listeners of every change still waiting.
    void flush();

    // The timer runs between these, slowing down while the host changes nothing.
    void start();
    void stop();

    bool hasPendingChanges() const noexcept { return anyPending.load(); }

private:
    void timerCallback() override;

    static constexpr int fastIntervalMs = 20;
    static constexpr int slowestIntervalMs = 500;

    std::vector<juce::AudioProcessorParameter*> parameters;
    std::unique_ptr<std::atomic<bool>[]> pending;
    std::atomic<bool> anyPending { false };
    HostScope asHostChange;
    juce::CriticalSection flushLock;

    JUCE_DECLARE_NON_COPYABLE (HostParameterChanges)
};

} // namespace caldris
