/*
 * Declares the instance that owns the clap_plugin_t table given to the host, and the message loop,
 * processor and helpers it creates in init. Each helper is held by unique_ptr and reached through
 * an accessor that dereferences it without a check, so callers must wait until init has succeeded.
 * The flags and counters read from both audio and main threads (active, tail, pending host calls)
 * are atomics.
 */
#pragma once

#include "plugin/clap/ClapExtensions.h"
#include "plugin/clap/EditorHost.h"
#include "plugin/clap/MessageLoop.h"
#include "plugin/clap/ParameterBridge.h"
#include "plugin/clap/PortLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace quarvel::clap
{

// One CLAP plug-in instance around one processor. The host's main-thread calls reach the
// processor, the parameters and the editor on JUCE's message thread (see MessageLoop); process,
// start/stop_processing, reset and an active flush run on the audio thread and never allocate or
// lock.
class ClapPlugin : private juce::AudioProcessorListener
{
public:
    ClapPlugin (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
    ~ClapPlugin() override;

    const clap_plugin_t* getClapPlugin() const noexcept { return &plugin; }
    static ClapPlugin& from (const clap_plugin_t* plugin) noexcept;

    // Runs fn on JUCE's message thread and waits for it.
    template <typename Fn>
    void onMessageThread (Fn&& fn)
    {
        // Needs loop, so it is valid only after init. Wrapping fn in std::function can allocate,
        // which keeps it off the audio thread.
        loop->call (std::function<void()> (std::forward<Fn> (fn)));
    }

    bool init();
    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    clap_process_status process (const clap_process_t* process) noexcept;
    void flushParameters (const clap_input_events_t* in, const clap_output_events_t* out);
    void onMainThread();

    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);

    uint32_t latencySamples() const noexcept;
    uint32_t tailSamples() const noexcept { return tail.load(); }
    bool setRenderMode (clap_plugin_render_mode mode);

    bool isActive() const noexcept { return active.load(); }

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    ParameterBridge& getParameters() noexcept { return *parameters; }
    PortLayout& getPorts() noexcept { return *ports; }
    EditorHost& getEditorHost() noexcept { return *editorHost; }
    MessageLoop& getLoop() noexcept { return *loop; }

private:
    // Bits merged into pendingHostCalls. Each one selects one host call in onMainThread.
    enum HostCall : uint32_t
    {
        rescanValues = 1 << 0,
        rescanTexts = 1 << 1,
        markDirty = 1 << 2,
        latencyChanged = 1 << 3,
    };

    void requestHostCall (uint32_t calls);
    void releaseProcessor();

    // Single parameter changes are not acted on in this listener.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    // Zero-initialised here; the constructor fills every entry point.
    clap_plugin_t plugin {};
    // A reference to the host's structure, which must outlive this instance.
    const clap_host_t& host;

    // The destructor releases the processor and its helpers explicitly on the message thread
    // before this loop is destroyed.
    std::unique_ptr<MessageLoop> loop;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ParameterBridge> parameters;
    std::unique_ptr<PortLayout> ports;
    std::unique_ptr<EditorHost> editorHost;

    // Re-pointed at the host's channels every block, so it owns no samples.
    juce::AudioBuffer<float> blockBuffer;
    juce::MidiBuffer midi;
    std::atomic<bool> active { false };
    // Written in activate on the message thread and read by the tail extension without a hop.
    std::atomic<uint32_t> tail { 0 };
    std::atomic<uint32_t> pendingHostCalls { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapPlugin)
};

} // namespace quarvel::clap
