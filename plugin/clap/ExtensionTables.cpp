/*
 * Builds one static, instance-independent function table per CLAP extension from lambdas, and
 * lists them with their ids for findExtension. Each lambda recovers the instance with
 * ClapPlugin::from. Parameter, port-config selection, latency and editor calls run through
 * onMessage, which executes on the message thread, waits and returns the result. Port
 * descriptions, tail, render and flush go straight to the instance, and state calls reach members
 * that make their own hop. Out-pointers are checked for null before any hop.
 */
#include "plugin/clap/ExtensionTables.h"

#include "plugin/clap/ClapPlugin.h"

#include <cstring>

namespace quarvel::clap
{

namespace
{
    ClapPlugin& self (const clap_plugin_t* plugin) noexcept { return ClapPlugin::from (plugin); }

    // Runs a main-thread call on JUCE's message thread and returns its result.
    template <typename Result, typename Fn>
    Result onMessage (const clap_plugin_t* plugin, Fn&& fn)
    {
        // Result must be default-constructible and assignable; it is filled in before
        // onMessageThread returns, because that call waits.
        Result result {};
        // Capturing by reference is valid only because onMessageThread blocks until fn has run.
        self (plugin).onMessageThread ([&] { result = fn (self (plugin)); });
        return result;
    }

    //==============================================================================
    const clap_plugin_params_t params {
        [] (const clap_plugin_t* p) -> uint32_t
        {
            return onMessage<uint32_t> (p, [] (ClapPlugin& s) { return s.getParameters().count(); });
        },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) -> bool
        {
            return info != nullptr && onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getParameters().getInfo (index, *info); });
        },
        [] (const clap_plugin_t* p, clap_id id, double* value) -> bool
        {
            return value != nullptr && onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getParameters().getValue (id, *value); });
        },
        [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) -> bool
        {
            // The display buffer and its size are handed to valueToText unchecked.
            return onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getParameters().valueToText (id, value, display, size); });
        },
        [] (const clap_plugin_t* p, clap_id id, const char* display, double* value) -> bool
        {
            return value != nullptr && onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getParameters().textToValue (id, display, *value); });
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        {
            // Not routed through onMessage: flushParameters chooses the thread itself, depending
            // on whether the instance is active.
            self (p).flushParameters (in, out);
        },
    };

    //==============================================================================
    const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool isInput) -> uint32_t { return PortLayout::portCount (isInput); },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info) -> bool
        {
            // Runs on the calling thread, reading the PortLayout directly.
            return info != nullptr && self (p).getPorts().getPort (index, isInput, *info);
        },
    };

    const clap_plugin_audio_ports_config_t audioPortsConfig {
        [] (const clap_plugin_t*) -> uint32_t { return PortLayout::configCount(); },
        [] (const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config) -> bool
        {
            return config != nullptr && PortLayout::getConfig (index, *config);
        },
        [] (const clap_plugin_t* p, clap_id configId) -> bool
        {
            // Selecting a configuration is refused while active, before any message-thread hop.
            if (self (p).isActive())
                return false;

            // Only a successful select is reported to the host as true.
            return onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getPorts().select (configId); });
        },
    };

    const clap_plugin_note_ports_t notePorts {
        [] (const clap_plugin_t*, bool isInput) -> uint32_t { return PortLayout::notePortCount (isInput); },
        [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) -> bool
        {
            return info != nullptr && PortLayout::getNotePort (index, isInput, *info);
        },
    };

    //==============================================================================
    const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) -> bool { return self (p).saveState (stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) -> bool { return self (p).loadState (stream); },
    };

    const clap_plugin_latency_t latency {
        [] (const clap_plugin_t* p) -> uint32_t
        {
            // Latency is read on the message thread, where the processor is set up.
            return onMessage<uint32_t> (p, [] (ClapPlugin& s) { return s.latencySamples(); });
        },
    };

    // Reads the atomic tail directly, with no hop.
    const clap_plugin_tail_t tail {
        [] (const clap_plugin_t* p) -> uint32_t { return self (p).tailSamples(); },
    };

    // Reports no hard realtime requirement; set forwards to setRenderMode.
    const clap_plugin_render_t render {
        [] (const clap_plugin_t*) -> bool { return false; },
        [] (const clap_plugin_t* p, clap_plugin_render_mode mode) -> bool { return self (p).setRenderMode (mode); },
    };

    //==============================================================================
    const clap_plugin_gui_t gui {
        [] (const clap_plugin_t*, const char* api, bool isFloating) -> bool
        {
            return EditorHost::isApiSupported (api, isFloating);
        },
        [] (const clap_plugin_t*, const char** api, bool* isFloating) -> bool
        {
            // The preferred API is always embedded X11, given non-null out-pointers.
            if (api == nullptr || isFloating == nullptr)
                return false;

            *api = CLAP_WINDOW_API_X11;
            *isFloating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool isFloating) -> bool
        {
            // An unsupported API fails before the message-thread hop.
            return EditorHost::isApiSupported (api, isFloating)
                   && onMessage<bool> (p, [] (ClapPlugin& s) { return s.getEditorHost().create(); });
        },
        [] (const clap_plugin_t* p)
        {
            // destroy returns nothing, so it calls onMessageThread directly rather than onMessage.
            self (p).onMessageThread ([p] { self (p).getEditorHost().destroy(); });
        },
        [] (const clap_plugin_t* p, double scale) -> bool
        {
            return onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getEditorHost().setScale (scale); });
        },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) -> bool
        {
            return width != nullptr && height != nullptr
                   && onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getEditorHost().getSize (*width, *height); });
        },
        [] (const clap_plugin_t* p) -> bool
        {
            return onMessage<bool> (p, [] (ClapPlugin& s) { return s.getEditorHost().canResize(); });
        },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) -> bool
        {
            return hints != nullptr && onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getEditorHost().getResizeHints (*hints); });
        },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) -> bool
        {
            return width != nullptr && height != nullptr
                   && onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getEditorHost().adjustSize (*width, *height); });
        },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height) -> bool
        {
            return onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getEditorHost().setSize (width, height); });
        },
        [] (const clap_plugin_t* p, const clap_window_t* window) -> bool
        {
            // Parenting needs a prior create. The transient-window call after this entry always
            // fails and the title suggestion is ignored.
            return onMessage<bool> (p, [&] (ClapPlugin& s) { return s.getEditorHost().setParent (window); });
        },
        [] (const clap_plugin_t*, const clap_window_t*) -> bool { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) -> bool
        {
            return onMessage<bool> (p, [] (ClapPlugin& s) { return s.getEditorHost().show(); });
        },
        [] (const clap_plugin_t* p) -> bool
        {
            return onMessage<bool> (p, [] (ClapPlugin& s) { return s.getEditorHost().hide(); });
        },
    };

    //==============================================================================
    const clap_plugin_timer_support_t timerSupport {
        [] (const clap_plugin_t* p, clap_id timerId) { self (p).getLoop().onTimer (timerId); },
    };

    // Only the descriptor reaches the loop; the read, write and error flags are dropped.
    const clap_plugin_posix_fd_support_t fdSupport {
        [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) { self (p).getLoop().onFd (fd); },
    };

    struct Extension
    {
        const char* id;
        const void* table;
    };

    // Ids must be unique; the first match in this order wins.
    const Extension extensions[] {
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig },
        { CLAP_EXT_NOTE_PORTS, &notePorts },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_RENDER, &render },
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
        { CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport },
    };
}

const void* findExtension (const char* id) noexcept
{
    // A null id finds nothing.
    if (id == nullptr)
        return nullptr;

    // Exact string match in a linear scan. For example, "clap.tail" returns &tail, and an unknown
    // id returns nullptr.
    for (const auto& extension : extensions)
        if (std::strcmp (extension.id, id) == 0)
            return extension.table;

    return nullptr;
}

} // namespace quarvel::clap
