/*
 * Implements a CLAP host for tests, an event-list adapter, a plug-in instance wrapper and a module
 * loader. `ClapModuleFile` opens a .clap file and initialises its entry, and `ClapInstance`
 * creates the factory's single plug-in against its own `ClapTestHost`. The host answers extension
 * queries with static tables whose callbacks cast `host_data` back to the host, recording counts,
 * fd registrations, timers and resize requests. `pump`, `pumpFor`, `runFor` and `runAllFor` act as
 * the main loop: they poll the registered fds, then dispatch fd reads, due timers and a pending
 * main-thread callback.
 */
#include "tests/support/ClapTestHost.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace caldris::test
{

namespace
{
    const clap_host_params_t hostParams {
        [] (const clap_host_t* h, clap_param_rescan_flags flags)
        {
            // A rescan that carries only other flags, such as `CLAP_PARAM_RESCAN_INFO`, is not
            // counted.
            if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                ++static_cast<ClapTestHost*> (h->host_data)->valueRescans;
        },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++static_cast<ClapTestHost*> (h->host_data)->flushRequests; },
    };

    const clap_host_state_t hostState {
        [] (const clap_host_t* h) { ++static_cast<ClapTestHost*> (h->host_data)->dirtyMarks; },
    };

    // Latency changes are accepted and ignored.
    const clap_host_latency_t hostLatency { [] (const clap_host_t*) {} };

    // Resize requests are recorded and always granted, while requests to show or hide the GUI are
    // refused.
    const clap_host_gui_t hostGui {
        [] (const clap_host_t*) {},
        [] (const clap_host_t* h, uint32_t width, uint32_t height)
        {
            static_cast<ClapTestHost*> (h->host_data)->resizeRequests.emplace_back (width, height);
            return true;
        },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {},
    };

    bool registerFd (const clap_host_t* h, int fd, clap_posix_fd_flags_t)
    {
        // `insert(...).second` is false for an fd that is already registered, so a duplicate
        // registration fails.
        return static_cast<ClapTestHost*> (h->host_data)->fds.insert (fd).second;
    }

    // Modifying an fd succeeds only for a registered fd, and the new flags are ignored.
    bool modifyFd (const clap_host_t* h, int fd, clap_posix_fd_flags_t)
    {
        return static_cast<ClapTestHost*> (h->host_data)->fds.count (fd) == 1;
    }

    bool unregisterFd (const clap_host_t* h, int fd)
    {
        return static_cast<ClapTestHost*> (h->host_data)->fds.erase (fd) == 1;
    }

    const clap_host_posix_fd_support_t hostFdSupport { registerFd, modifyFd, unregisterFd };
}

ClapTestHost::ClapTestHost (ClapHostOptions o) : options (o)
{
    // `host_data` points at this object, so the static callbacks reach it through `self`. The host
    // must therefore stay at one address while the plug-in holds the `clap_host_t`.
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "CALDRIS test host";
    host.vendor = "Orvik DSP";
    host.url = "";
    host.version = "1.0";
    host.get_extension = getExtension;
    host.request_restart = [] (const clap_host_t*) {};
    host.request_process = [] (const clap_host_t*) {};
    // This callback may arrive on any thread. It sets the atomic flag and writes to the eventfd so
    // that a loop blocked in `poll` wakes up.
    host.request_callback = [] (const clap_host_t* h)
    {
        ++self (h).callbackRequests;
        self (h).isCallbackPending = true;
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (self (h).wakeFd, &one, sizeof (one));
    };

    // The eventfd is non-blocking, so the run loops' drain `read` returns at once when nothing was
    // written.
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ClapTestHost::~ClapTestHost()
{
    ::close (wakeFd);
}

const void* ClapTestHost::getExtension (const clap_host_t* h, const char* id)
{
    auto& host = self (h);

    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &hostParams;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &hostState;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &hostLatency;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &hostGui;
    // Fd support and timer support are offered only when the options allow them, so a test can see
    // how the plug-in behaves without them.
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && host.options.offersFdSupport)
        return &hostFdSupport;

    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && host.options.offersTimerSupport)
    {
        // Timer ids come from this host's own counter, which starts at 1. `lastFired` is set at
        // registration, so the first firing comes one period later.
        static const clap_host_timer_support_t timerSupport {
            [] (const clap_host_t* hh, uint32_t periodMs, clap_id* timerId)
            {
                auto& me = self (hh);
                *timerId = me.nextTimer++;
                me.timers[*timerId] = periodMs;
                me.lastFired[*timerId] = std::chrono::steady_clock::now();
                return true;
            },
            [] (const clap_host_t* hh, clap_id timerId) { return self (hh).timers.erase (timerId) == 1; },
        };
        return &timerSupport;
    }

    return nullptr;
}

void ClapTestHost::pump (int timeoutMs)
{
    // Without an attached plug-in there is nothing to dispatch to.
    if (plugin == nullptr)
        return;

    std::vector<pollfd> polled;
    for (auto fd : fds)
        polled.push_back ({ fd, POLLIN, 0 });

    // Only the plug-in's fds are polled, not `wakeFd`. With no fds registered, `pump` does not
    // wait at all and `timeoutMs` has no effect.
    if (! polled.empty())
        ::poll (polled.data(), (nfds_t) polled.size(), timeoutMs);

    dispatch (polled);
}

// Work is dispatched in a fixed order: fd readiness first, then due timers, then a pending
// callback.
void ClapTestHost::dispatch (const std::vector<pollfd>& polled)
{
    // An error or hangup is reported to the plug-in as a read. The `fds.count` check skips an fd
    // that `on_fd` unregistered earlier in the same pass, and it also skips `wakeFd`, which is
    // never in `fds`.
    if (auto* fdExtension = static_cast<const clap_plugin_posix_fd_support_t*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT)))
        for (const auto& p : polled)
            if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0 && fds.count (p.fd) == 1)
                fdExtension->on_fd (plugin, p.fd, CLAP_POSIX_FD_READ);

    const auto now = std::chrono::steady_clock::now();

    if (auto* timerExtension = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT)))
    {
        // The loop iterates over a copy of `timers`, because `on_timer` may register or unregister
        // timers, which would change the live map mid-loop.
        for (const auto& [id, periodMs] : std::map<clap_id, uint32_t> (timers))
        {
            // A timer fires at most once per dispatch. For example, with a 30 ms period last fired
            // at t=0, a dispatch at 25 ms skips it, while one at 31 ms fires it and moves the next
            // due time to 61 ms.
            if (now - lastFired[id] >= std::chrono::milliseconds (periodMs))
            {
                lastFired[id] = now;
                timerExtension->on_timer (plugin, id);
            }
        }
    }

    // `exchange` clears the flag before the call, so a request made inside `on_main_thread` is
    // kept for the next turn.
    if (isCallbackPending.exchange (false))
        plugin->on_main_thread (plugin);
}

void ClapTestHost::pumpFor (int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

    // When fds are registered, each turn polls for up to 2 ms; otherwise the loop turns without
    // waiting.
    while (std::chrono::steady_clock::now() < end)
        pump (fds.empty() ? 0 : 2);
}

void ClapTestHost::runAllFor (const std::vector<ClapTestHost*>& hosts, int ms)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds (ms);

    for (;;)
    {
        const auto now = steady_clock::now();

        if (now >= end)
            break;

        auto wakeAt = end;
        bool isCallbackPending = false;
        std::vector<pollfd> polled;

        for (auto* host : hosts)
        {
            // `wakeAt` becomes the earliest due time of any timer across all hosts, capped at
            // `end`.
            for (const auto& [id, periodMs] : host->timers)
                wakeAt = std::min (wakeAt, host->lastFired[id] + milliseconds (periodMs));

            // The poll list holds each host's `wakeFd` followed by that host's fds. The slicing
            // below relies on this layout.
            polled.push_back ({ host->wakeFd, POLLIN, 0 });
            for (auto fd : host->fds)
                polled.push_back ({ fd, POLLIN, 0 });

            isCallbackPending = isCallbackPending || host->isCallbackPending;
        }

        // The timeout is rounded up so the loop does not spin before a timer is due. For example,
        // a timer due in 12.4 ms gives a 13 ms timeout.
        const auto timeoutMs = wakeAt <= now ? 0 : (int) ceil<milliseconds> (wakeAt - now).count();

        // When any callback is pending, the poll is skipped so the callback is served without
        // waiting.
        if (! isCallbackPending)
            ::poll (polled.data(), (nfds_t) polled.size(), timeoutMs);

        // Each host dispatches what its plug-in registered (an fd shared by several is served once each).
        size_t at = 0;
        for (auto* host : hosts)
        {
            uint64_t count = 0;
            // Reading drains the eventfd counter so it stops reporting readable. When nothing was
            // written, the non-blocking read simply fails.
            [[maybe_unused]] const auto wasRead = ::read (host->wakeFd, &count, sizeof (count));
            // Each host's slice excludes its `wakeFd`. For example, hosts with 2 fds and 1 fd give
            // the list [w0,a,b,w1,c]: host 0 gets [a,b] and `at` moves to 3, then host 1 gets [c].
            const std::vector<pollfd> own (polled.begin() + (long) at + 1, polled.begin() + (long) (at + 1 + host->fds.size()));
            at += 1 + host->fds.size();

            // A host without a plug-in still has its eventfd drained but dispatches nothing.
            if (host->plugin != nullptr)
                host->dispatch (own);
        }
    }
}

void ClapTestHost::runFor (int ms)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds (ms);

    while (plugin != nullptr)
    {
        const auto now = steady_clock::now();

        if (now >= end)
            break;

        auto wakeAt = end;
        for (const auto& [id, periodMs] : timers)
            wakeAt = std::min (wakeAt, lastFired[id] + milliseconds (periodMs));

        // `wakeFd` is passed on to `dispatch` too, where it is skipped because it is not in `fds`.
        std::vector<pollfd> polled { { wakeFd, POLLIN, 0 } };
        for (auto fd : fds)
            polled.push_back ({ fd, POLLIN, 0 });

        const auto timeoutMs = wakeAt <= now ? 0 : (int) ceil<milliseconds> (wakeAt - now).count();

        if (! isCallbackPending)
            ::poll (polled.data(), (nfds_t) polled.size(), timeoutMs);

        uint64_t count = 0;
        [[maybe_unused]] const auto wasRead = ::read (wakeFd, &count, sizeof (count));
        dispatch (polled);
    }
}

//==============================================================================
ClapEventLists::ClapEventLists()
{
    // The lists hand out `this` as `ctx`, so the object must not be moved or copied after
    // construction.
    in.ctx = this;
    in.size = [] (const clap_input_events_t* list) -> uint32_t
    {
        return (uint32_t) static_cast<ClapEventLists*> (list->ctx)->inputs.size();
    };
    in.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
    {
        auto& events = static_cast<ClapEventLists*> (list->ctx)->inputs;
        return index < events.size() ? reinterpret_cast<const clap_event_header_t*> (events[index].data()) : nullptr;
    };

    out.ctx = this;
    out.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* event) -> bool
    {
        auto& me = *static_cast<ClapEventLists*> (list->ctx);

        // `outputCapacity` lets a test make pushes fail. For example, with a capacity of 2 the
        // third push is refused and nothing is recorded.
        if (me.outputs.size() >= me.outputCapacity)
            return false;

        // Events other than parameter values and gestures are recorded by type only, with an
        // invalid id and a value of 0.
        OutputEvent recorded { event->type, CLAP_INVALID_ID, 0.0 };

        if (event->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* value = reinterpret_cast<const clap_event_param_value_t*> (event);
            recorded.paramId = value->param_id;
            recorded.value = value->value;
        }
        else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
        {
            recorded.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id;
        }

        me.outputs.push_back (recorded);
        return true;
    };
}

void ClapEventLists::addParameter (uint32_t time, clap_id id, double value)
{
    clap_event_param_value_t event {};
    event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    // The -1 values are CLAP wildcards, so the value applies to every note, port, channel and key.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    const auto* bytes = reinterpret_cast<const uint8_t*> (&event);
    // Events are kept as raw byte copies, so events of different types share one list and `get`
    // can return a pointer to the header at the start of each copy.
    inputs.emplace_back (bytes, bytes + sizeof (event));
}

void ClapEventLists::addMidi (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    clap_event_midi_t event {};
    event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    event.port_index = 0;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    const auto* bytes = reinterpret_cast<const uint8_t*> (&event);
    inputs.emplace_back (bytes, bytes + sizeof (event));
}

void ClapEventLists::clear()
{
    inputs.clear();
    outputs.clear();
}

//==============================================================================
ClapInstance::ClapInstance (const clap_plugin_entry_t& entry, ClapHostOptions options) : host (options)
{
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry.get_factory (CLAP_PLUGIN_FACTORY_ID));

    // The wrapper needs exactly one plug-in in the factory; otherwise `plugin` stays null and
    // `isInitialised` stays false.
    if (factory == nullptr || factory->get_plugin_count (factory) != 1)
        return;

    plugin = factory->create_plugin (factory, host.get(), factory->get_plugin_descriptor (factory, 0)->id);

    if (plugin == nullptr)
        return;

    host.attach (plugin);
    // `plugin` is kept even when `init` fails, so the destructor still destroys it.
    isInitialised = plugin->init (plugin);
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;

    // Processing is stopped and the plug-in deactivated before `destroy`, as CLAP requires.
    deactivate();
    plugin->destroy (plugin);
}

bool ClapInstance::activate (double sampleRate, uint32_t maxFrames)
{
    // The minimum frame count is 1 and the maximum is `maxFrames`.
    isActive = plugin->activate (plugin, sampleRate, 1, maxFrames);
    return isActive;
}

void ClapInstance::deactivate()
{
    if (isProcessing)
        plugin->stop_processing (plugin);
    if (isActive)
        plugin->deactivate (plugin);

    // Clearing both flags makes a second call do nothing.
    isProcessing = isActive = false;
}

clap_process_status ClapInstance::process (const std::vector<float*>& in, const std::vector<float*>& out, uint32_t frames,
                                           ClapEventLists* events)
{
    // Processing starts on the first `process` call. If `start_processing` fails, it is tried
    // again on the next call.
    if (! isProcessing)
        isProcessing = plugin->start_processing (plugin);

    // With no event lists given, an empty local pair is used, so the plug-in always receives valid
    // lists.
    ClapEventLists none;
    auto& lists = events != nullptr ? *events : none;

    clap_audio_buffer_t input {};
    input.data32 = const_cast<float**> (in.data());
    input.channel_count = (uint32_t) in.size();

    clap_audio_buffer_t output {};
    output.data32 = const_cast<float**> (out.data());
    output.channel_count = (uint32_t) out.size();

    clap_process_t process {};
    // In CLAP, a `steady_time` of -1 means the time is unknown.
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = &input;
    // The plug-in sees one input port and one output port, each carrying every channel given.
    process.audio_inputs_count = 1;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.in_events = lists.input();
    process.out_events = lists.output();
    return plugin->process (plugin, &process);
}

clap_id ClapInstance::parameterId (uint32_t index) const
{
    clap_param_info_t info {};
    return extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_info (plugin, index, &info) ? info.id : CLAP_INVALID_ID;
}

std::string ClapInstance::parameterName (uint32_t index) const
{
    clap_param_info_t info {};
    return extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_info (plugin, index, &info) ? info.name : "";
}

double ClapInstance::parameterValue (clap_id id) const
{
    // If `get_value` fails, the value stays at -1.
    double value = -1.0;
    extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_value (plugin, id, &value);
    return value;
}

std::string ClapInstance::valueText (clap_id id, double value) const
{
    char text[CLAP_NAME_SIZE] {};
    return extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->value_to_text (plugin, id, value, text, sizeof (text)) ? text : "<none>";
}

std::vector<uint8_t> ClapInstance::saveState() const
{
    std::vector<uint8_t> bytes;
    clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
    {
        // Takes at most 7 bytes per call, so the plug-in must loop.
        const auto n = std::min<uint64_t> (size, 7);
        auto& into = *static_cast<std::vector<uint8_t>*> (s->ctx);
        into.insert (into.end(), static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + n);
        return (int64_t) n;
    } };

    // A failed save returns an empty vector.
    if (! extension<clap_plugin_state_t> (CLAP_EXT_STATE)->save (plugin, &stream))
        bytes.clear();

    return bytes;
}

bool ClapInstance::loadState (const std::vector<uint8_t>& state, size_t chunk, int64_t failAfter) const
{
    struct Reader
    {
        const std::vector<uint8_t>& data;
        size_t chunk;
        int64_t failAfter;
        size_t position = 0;
    } reader { state, chunk, failAfter };

    clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& r = *static_cast<Reader*> (s->ctx);

        // Once `position` reaches `failAfter`, every read returns -1. For example, with
        // `failAfter` 10 and `chunk` 4, reads deliver 4, 4 and 4 bytes, reaching 12, and the
        // fourth read fails. A negative `failAfter` never fails.
        if (r.failAfter >= 0 && (int64_t) r.position >= r.failAfter)
            return -1;

        // The count is the smallest of the request, the chunk and the bytes remaining, so a read
        // at the end returns 0.
        const auto n = std::min<uint64_t> ({ size, (uint64_t) r.chunk, (uint64_t) (r.data.size() - r.position) });
        std::memcpy (buffer, r.data.data() + r.position, n);
        r.position += n;
        return (int64_t) n;
    } };

    return extension<clap_plugin_state_t> (CLAP_EXT_STATE)->load (plugin, &stream);
}

//==============================================================================
ClapModuleFile::ClapModuleFile (const std::string& path)
{
    // `RTLD_NOW` resolves every symbol at load time, so unresolved symbols are reported here
    // through `dlerror`.
    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = ::dlerror();
        return;
    }

    entry = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));

    // `entry` is cleared when `init` fails, so the destructor does not call `deinit` on it; the
    // library stays loaded until destruction.
    if (entry == nullptr || ! entry->init (path.c_str()))
    {
        error = "no usable clap_entry";
        entry = nullptr;
    }
}

ClapModuleFile::~ClapModuleFile()
{
    // `deinit` runs before `dlclose` because the entry's code lives in the library being unloaded.
    if (entry != nullptr)
        entry->deinit();

    if (handle != nullptr)
        ::dlclose (handle);
}

} // namespace caldris::test
