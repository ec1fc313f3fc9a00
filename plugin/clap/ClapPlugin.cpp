/*
 * Implements one CLAP plug-in instance. The constructor fills the clap_plugin_t table with C shims
 * that recover the instance from plugin_data and forward to members. init builds the MessageLoop,
 * then on the message thread creates the processor and its ParameterBridge, PortLayout and
 * EditorHost. process feeds host audio through processBlock in place and writes parameter events
 * back. Processor changes arrive through the listener as bits in pendingHostCalls and are turned
 * into host calls in onMainThread, after request_callback asks the host for it.
 */
#include "plugin/clap/ClapPlugin.h"

#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"
#include "plugin/clap/ExtensionTables.h"
#include "plugin/clap/StateStreams.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

namespace quarvel::clap
{

namespace
{
    // Plain C entry points of clap_plugin_t, each forwarding to the instance.
    bool pluginInit (const clap_plugin_t* p) { return ClapPlugin::from (p).init(); }
    // Frees the instance; the host must not use p after this call.
    void pluginDestroy (const clap_plugin_t* p) { delete &ClapPlugin::from (p); }
    bool pluginActivate (const clap_plugin_t* p, double sampleRate, uint32_t, uint32_t maxFrames)
    {
        return ClapPlugin::from (p).activate (sampleRate, maxFrames);
    }
    void pluginDeactivate (const clap_plugin_t* p) { ClapPlugin::from (p).deactivate(); }
    bool pluginStartProcessing (const clap_plugin_t* p) { return ClapPlugin::from (p).startProcessing(); }
    void pluginStopProcessing (const clap_plugin_t* p) { ClapPlugin::from (p).stopProcessing(); }
    void pluginReset (const clap_plugin_t* p) { ClapPlugin::from (p).reset(); }
    clap_process_status pluginProcess (const clap_plugin_t* p, const clap_process_t* process)
    {
        return ClapPlugin::from (p).process (process);
    }
    // The lookup does not depend on the instance; each table recovers the instance from the plugin
    // pointer it is given.
    const void* pluginGetExtension (const clap_plugin_t*, const char* id) { return findExtension (id); }
    void pluginOnMainThread (const clap_plugin_t* p) { ClapPlugin::from (p).onMainThread(); }
}

// Stores this in plugin_data so from() can map the host's pointer back. Keeps host by reference,
// so the host structure must outlive the instance.
ClapPlugin::ClapPlugin (const clap_host_t* h, const clap_plugin_descriptor_t* descriptor) : host (*h)
{
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    plugin.start_processing = pluginStartProcessing;
    plugin.stop_processing = pluginStopProcessing;
    plugin.reset = pluginReset;
    plugin.process = pluginProcess;
    plugin.get_extension = pluginGetExtension;
    plugin.on_main_thread = pluginOnMainThread;
}

ClapPlugin::~ClapPlugin()
{
    // loop is null only when init never ran, and then no processor exists to release.
    if (loop != nullptr)
        onMessageThread ([this] { releaseProcessor(); });

    // The loop goes last because releaseProcessor above needed it to reach the message thread.
    loop.reset();
}

ClapPlugin& ClapPlugin::from (const clap_plugin_t* p) noexcept
{
    return *static_cast<ClapPlugin*> (p->plugin_data);
}

bool ClapPlugin::init()
{
    // A repeated init builds nothing new; it reports whether the first call produced a processor.
    if (loop != nullptr)
        return processor != nullptr;

    loop = std::make_unique<MessageLoop> (host);

    onMessageThread ([this]
    {
        orvik::diag::markClapModule();
        processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Undefined);

        // On failure, parameters, ports and editorHost stay null and init returns false.
        if (processor == nullptr)
            return;

        parameters = std::make_unique<ParameterBridge> (*processor, host);

        // Processors that consume timed parameter changes get the bridge's queue; releaseProcessor
        // clears this pointer before the bridge is destroyed.
        if (auto* user = dynamic_cast<caldris::TimedParameterChangesUser*> (processor.get()))
            user->useTimedParameterChanges (&parameters->timedChanges());
        ports = std::make_unique<PortLayout> (*processor);
        editorHost = std::make_unique<EditorHost> (*processor, host);
        // The listener is added only once every helper exists, because audioProcessorChanged uses
        // parameters.
        processor->addListener (this);
    });

    return processor != nullptr;
}

void ClapPlugin::releaseProcessor()
{
    if (processor == nullptr)
        return;

    // The teardown order matters. The editor goes first, then the listener. The processor then
    // drops its queue pointer before the bridge dies, so it never holds a dangling queue.
    editorHost.reset();
    processor->removeListener (this);

    if (auto* user = dynamic_cast<caldris::TimedParameterChangesUser*> (processor.get()))
        user->useTimedParameterChanges (nullptr);

    parameters.reset();
    ports.reset();
    processor.reset();
}

bool ClapPlugin::activate (double sampleRate, uint32_t maxFrames)
{
    // Refuses a missing processor, a non-positive rate or a zero frame count, and leaves active
    // false.
    if (processor == nullptr || sampleRate <= 0.0 || maxFrames == 0)
        return false;

    onMessageThread ([&]
    {
        // Caps the size so the int cast cannot overflow. For example, maxFrames 4,000,000 becomes
        // 1,048,576.
        const auto blockSize = (int) juce::jmin (maxFrames, (uint32_t) (1 << 20));
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        parameters->prepareMidi (midi);
        parameters->startHostChanges();

        const auto tailSeconds = processor->getTailLengthSeconds();
        // Converts the tail to whole samples, rounding up. For example, 1.5 s at 48 kHz gives
        // 72,000. A NaN, infinite, zero or negative tail gives 0, and a huge one is capped at
        // INT32_MAX.
        tail = std::isfinite (tailSeconds) && tailSeconds > 0.0
                   ? (uint32_t) juce::jmin (std::ceil (tailSeconds * sampleRate), (double) INT32_MAX)
                   : 0u;
    });

    // Set only after preparation finishes, so process never runs on an unprepared processor.
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    // exchange makes a second deactivate, or one without activate, a no-op.
    if (! active.exchange (false))
        return;

    onMessageThread ([this]
    {
        parameters->stopHostChanges();
        processor->releaseResources();
    });
}

bool ClapPlugin::startProcessing() noexcept
{
    parameters->setProcessing (true);
    return true;
}

void ClapPlugin::stopProcessing() noexcept
{
    parameters->setProcessing (false);
}

void ClapPlugin::reset() noexcept
{
    processor->reset();
}

clap_process_status ClapPlugin::process (const clap_process_t* p) noexcept
{
    // Inactive or missing process data returns an error before any event is read.
    if (p == nullptr || ! active.load())
        return CLAP_PROCESS_ERROR;

    const auto frames = (int) p->frames_count;
    // The MIDI buffer is reused every block; applyInputEvents refills it from this block's events.
    midi.clear();
    parameters->applyInputEvents (p->in_events, &midi, frames);

    auto status = CLAP_PROCESS_CONTINUE;

    if (frames > 0)
    {
        const auto* in = p->audio_inputs_count > 0 ? p->audio_inputs : nullptr;
        auto* out = p->audio_outputs_count > 0 ? p->audio_outputs : nullptr;
        const auto wantedOutputs = ports->outputChannels();

        // With too few host output channels the block is not rendered. Parameter changes are still
        // drained and output events written below.
        if (out == nullptr || out->data32 == nullptr || (int) out->channel_count < wantedOutputs)
        {
            status = CLAP_PROCESS_ERROR;
        }
        else
        {
            // The processor works in place on the host's output channels: copy the input there
            // first (unless the host already processes in place) and clear channels it lacks.
            float* channels[2] {};
            // Uses the smaller of the host's input channels and the layout's inputs, or none when
            // the host gives no input data.
            const auto inputChannels = (in != nullptr && in->data32 != nullptr)
                                           ? juce::jmin ((int) in->channel_count, ports->inputChannels())
                                           : 0;

            for (int c = 0; c < wantedOutputs; ++c)
            {
                channels[c] = out->data32[c];
                const auto* source = c < inputChannels ? in->data32[c] : nullptr;

                // A missing input channel is cleared. When the host passes the same buffer for
                // input and output, the copy is skipped.
                if (source == nullptr)
                    juce::FloatVectorOperations::clear (channels[c], frames);
                else if (source != channels[c])
                    juce::FloatVectorOperations::copy (channels[c], source, frames);
            }

            // The buffer refers to host memory, so nothing is allocated per block.
            blockBuffer.setDataToReferTo (channels, wantedOutputs, frames);
            processor->processBlock (blockBuffer, midi);

            // Host channels beyond the layout get silence rather than whatever they held.
            for (auto c = (uint32_t) wantedOutputs; c < out->channel_count; ++c)
                juce::FloatVectorOperations::clear (out->data32[c], frames);

            // Reports that no output channel is constant.
            out->constant_mask = 0;
        }
    }

    // Changes the processor did not reach (no frames, or no call) are set now.
    parameters->timedChanges().takeAllChanges();
    // Runs on every call, including error blocks, so the host always gets the plug-in's parameter
    // events.
    parameters->writeOutputEvents (p->out_events);
    return status;
}

void ClapPlugin::flushParameters (const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (processor == nullptr)
        return;

    // While active, the flush runs on the calling thread, with no message-thread hop and no
    // flushHostChanges.
    if (active.load())
    {
        parameters->applyInputEvents (in, nullptr, 0);
        parameters->writeOutputEvents (out);
        return;
    }

    // While inactive, the flush runs on the message thread, where host changes are also pushed
    // into the processor.
    onMessageThread ([&]
    {
        parameters->applyInputEvents (in, nullptr, 0);
        parameters->flushHostChanges();
        parameters->writeOutputEvents (out);
    });
}

bool ClapPlugin::saveState (const clap_ostream_t* stream)
{
    if (processor == nullptr)
        return false;

    juce::MemoryBlock state;
    onMessageThread ([&]
    {
        // The parameter tree hears of every host change before a state is taken.
        parameters->flushHostChanges();
        processor->getStateInformation (state);
    });
    // Only the completed state block reaches the stream, after the message-thread work has
    // returned.
    return writeWholeStream (stream, state);
}

bool ClapPlugin::loadState (const clap_istream_t* stream)
{
    juce::MemoryBlock state;

    // A stream that fails part way changes nothing.
    if (processor == nullptr || ! readWholeStream (stream, state) || state.isEmpty())
        return false;

    // Starts true because setStateInformation reports no result; only restoreState can make the
    // load fail.
    bool isApplied = true;

    onMessageThread ([&]
    {
        // Marks this thread's changes as coming from the host for the scope. audioProcessorChanged
        // returns early while isHostChangeOnThisThread holds.
        const ParameterBridge::ScopedHostChange fromHost (*parameters);

        if (auto* caldris = dynamic_cast<CaldrisProcessor*> (processor.get()))
            isApplied = caldris->restoreState (state.getData(), (int) state.getSize());
        else
            processor->setStateInformation (state.getData(), (int) state.getSize());
    });

    if (! isApplied)
        return false;

    // The host reads the parameters back itself after a load; refresh the texts it shows.
    requestHostCall (rescanValues);
    return true;
}

uint32_t ClapPlugin::latencySamples() const noexcept
{
    // A negative latency from the processor is reported as 0.
    return processor != nullptr ? (uint32_t) juce::jmax (0, processor->getLatencySamples()) : 0u;
}

bool ClapPlugin::setRenderMode (clap_plugin_render_mode mode)
{
    // Any mode other than realtime or offline is refused without touching the processor.
    if (processor == nullptr || (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE))
        return false;

    processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
    return true;
}

void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Ignores changes before the bridge exists and changes made while the host drives this thread.
    if (parameters == nullptr || parameters->isHostChangeOnThisThread())
        return;

    uint32_t calls = 0;

    // Changed parameter info needs both texts and values rescanned; a program change needs values
    // only.
    if (details.parameterInfoChanged)
        calls |= rescanTexts | rescanValues;
    if (details.programChanged)
        calls |= rescanValues;
    if (details.nonParameterStateChanged)
        calls |= markDirty;
    if (details.latencyChanged)
        calls |= latencyChanged;

    if (calls != 0)
        requestHostCall (calls);
}

void ClapPlugin::requestHostCall (uint32_t calls)
{
    // fetch_or merges bits, so several requests before the next main-thread callback still produce
    // one host call of each kind.
    pendingHostCalls.fetch_or (calls);

    // request_callback is checked for null before the call; without it the bits wait for the next
    // main-thread callback.
    if (host.request_callback != nullptr)
        host.request_callback (&host);
}

void ClapPlugin::onMainThread()
{
    if (loop != nullptr)
        loop->onMainThread();

    // exchange takes and clears the bits in one step; bits set after it are handled on the
    // following callback.
    const auto calls = pendingHostCalls.exchange (0);

    // Both bits combine into one rescan. For example, rescanValues|rescanTexts gives
    // CLAP_PARAM_RESCAN_VALUES|CLAP_PARAM_RESCAN_TEXT.
    if ((calls & (rescanValues | rescanTexts)) != 0)
        if (auto* hostParams = static_cast<const clap_host_params_t*> (host.get_extension (&host, CLAP_EXT_PARAMS)))
            hostParams->rescan (&host, ((calls & rescanValues) != 0 ? (clap_param_rescan_flags) CLAP_PARAM_RESCAN_VALUES : 0u)
                                           | ((calls & rescanTexts) != 0 ? (clap_param_rescan_flags) CLAP_PARAM_RESCAN_TEXT : 0u));

    if ((calls & markDirty) != 0)
        if (auto* hostState = static_cast<const clap_host_state_t*> (host.get_extension (&host, CLAP_EXT_STATE)))
            hostState->mark_dirty (&host);

    if ((calls & latencyChanged) != 0)
    {
        // An active instance asks for a restart; an inactive one tells the latency extension
        // directly.
        if (active.load())
            host.request_restart (&host);
        else if (auto* hostLatency = static_cast<const clap_host_latency_t*> (host.get_extension (&host, CLAP_EXT_LATENCY)))
            hostLatency->changed (&host);
    }
}

} // namespace quarvel::clap
