#pragma once

#include "plugin/HostParameterChanges.h"
#include "plugin/clap/ClapExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace quarvel::clap
{

// The processor's parameters as CLAP sees them, in host order, with stable ids. Continuous
// parameters travel as their normalised value (0 to 1); bools and choices as their step index
// (0 to steps - 1), the form CLAP wants for stepped parameters.
//
// Host events come in through applyInputEvents (audio thread, or the main thread in a flush while
// inactive): a value is set at once and the parameter's listeners hear of it on the message thread
// (caldris::HostParameterChanges), since the framework notifies them under locks. Changes made inside the plug-in (editor, MIDI learn, presets, undo) arrive through
// the processor's listener on any thread, wait in a queue, and leave through writeOutputEvents as
// gesture begin / value / gesture end events; a value changed outside a gesture (an undo, say)
// gets a gesture of its own. The consumer side never locks or allocates.
class ParameterBridge : private juce::AudioProcessorListener
{
public:
    ParameterBridge (juce::AudioProcessor& processor, const clap_host_t& host);
    ~ParameterBridge() override;

    static clap_id idFor (const juce::String& parameterId) noexcept;

    // clap.params queries, main thread.
    uint32_t count() const noexcept { return (uint32_t) entries.size(); }
    bool getInfo (uint32_t index, clap_param_info_t& info) const;
    bool getValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id id, const char* display, double& value) const;

    // Takes the host's parameter events in list order and adds its MIDI events to `midi` (when
    // given) at their sample positions. Never allocates: `midi` has been sized by prepareMidi.
    // In a process call (numFrames > 0) a parameter event waits for the processor to reach its
    // time (timedChanges); in a flush it is set at once.
    void applyInputEvents (const clap_input_events_t* in, juce::MidiBuffer* midi, int numFrames) noexcept;

    // The changes of the process call under way; the wrapper takes what is left when it ends.
    caldris::HostParameterChanges& timedChanges() noexcept { return hostChanges; }

    // Hands queued changes to the host; those the host can't take stay queued.
    void writeOutputEvents (const clap_output_events_t* out) noexcept;

    void prepareMidi (juce::MidiBuffer& midi);

    // Host changes are told to the parameters' listeners on a timer while active (main thread),
    // and at once by flushHostChanges (before a state is saved, or after a flush on the main thread).
    void startHostChanges() { hostChanges.start(); }
    void stopHostChanges() { hostChanges.stop(); }
    void flushHostChanges() { hostChanges.flush(); }

    // While processing, the queue is drained by process(); otherwise the host is asked to flush.
    void setProcessing (bool isProcessing) noexcept { processing.store (isProcessing); }

    // Changes the host itself causes on this thread (a state load) aren't echoed back to it.
    class ScopedHostChange
    {
    public:
        explicit ScopedHostChange (ParameterBridge& b);
        ~ScopedHostChange();

    private:
        ParameterBridge& bridge;
        juce::Thread::ThreadID previous;
    };

    // True inside applyInputEvents or a ScopedHostChange on the calling thread.
    bool isHostChangeOnThisThread() const noexcept;

    int numQueuedEvents() const noexcept { return fifo.getNumReady(); }

private:
    struct Entry
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        clap_id id = CLAP_INVALID_ID;
        int index = 0; // in host order
        int steps = 0; // 0 for a continuous parameter
        bool isBypass = false;
    };

    struct QueuedEvent
    {
        uint16_t type = 0;
        uint16_t index = 0;
        float normalised = 0.0f;
    };

    const Entry* find (clap_id id) const noexcept;
    static double toClap (const Entry& entry, float normalised) noexcept;
    static float toNormalised (const Entry& entry, double value) noexcept;

    void enqueue (uint16_t type, int index, float normalised);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    static constexpr int queueSize = 8192;
    static constexpr int midiBytes = 32768;
    static constexpr int maxMidiEvents = midiBytes / 16;

    juce::AudioProcessor& processor;
    const clap_host_t& host;
    const clap_host_params_t* hostParams = nullptr;

    std::vector<Entry> entries;
    std::vector<Entry> entriesById;

    juce::AbstractFifo fifo { queueSize };
    std::vector<QueuedEvent> queue;
    std::vector<int> openGestures;
    std::mutex producerLock;

    std::atomic<bool> processing { false };
    std::atomic<juce::Thread::ThreadID> hostChangeThread { nullptr };
    std::atomic<juce::Thread::ThreadID> eventThread { nullptr };

    caldris::HostParameterChanges hostChanges;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterBridge)
};

} // namespace quarvel::clap
