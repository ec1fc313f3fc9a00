#pragma once

#include "plugin/clap/ClapExtensions.h"
#include "tests/support/HostWindow.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <poll.h>
#include <set>
#include <string>
#include <vector>

// A small CLAP host for the tests: it offers the main-thread services a Linux host offers
// (posix-fd-support and timer-support, each optional), records what the plug-in asks of it, and
// runs its "main loop" on the test thread when pumped.
namespace caldris::test
{

struct ClapHostOptions
{
    bool offersFdSupport = true;
    bool offersTimerSupport = true;
};

class ClapTestHost
{
public:
    explicit ClapTestHost (ClapHostOptions options = {});
    ~ClapTestHost();

    const clap_host_t* get() const noexcept { return &host; }
    void attach (const clap_plugin_t* p) noexcept { plugin = p; }

    // One turn of the host's main loop, waiting up to timeoutMs for a registered fd.
    void pump (int timeoutMs = 0);
    // Turns the loop for about `ms` milliseconds.
    void pumpFor (int ms);
    // Runs the loop for `ms` milliseconds as a host's main thread does: asleep until a registered fd
    // is readable, a timer is due or the plug-in asks for a callback.
    void runFor (int ms);
    // The same for several plug-ins' hosts on one main thread, as a host with many instances runs.
    static void runAllFor (const std::vector<ClapTestHost*>& hosts, int ms);

    ClapHostOptions options;
    std::set<int> fds;
    std::map<clap_id, uint32_t> timers;
    std::atomic<int> flushRequests { 0 };
    std::atomic<int> callbackRequests { 0 };
    std::atomic<bool> isCallbackPending { false };
    int valueRescans = 0;
    int dirtyMarks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

private:
    static ClapTestHost& self (const clap_host_t* h) { return *static_cast<ClapTestHost*> (h->host_data); }
    static const void* getExtension (const clap_host_t* h, const char* id);
    void dispatch (const std::vector<pollfd>& polled);

    clap_host_t host {};
    const clap_plugin_t* plugin = nullptr;
    clap_id nextTimer = 1;
    std::map<clap_id, std::chrono::steady_clock::time_point> lastFired;
    // Written by request_callback, which a plug-in may call from any thread.
    int wakeFd = -1;
};

// A list of input events for one process call and the output events the plug-in pushed.
class ClapEventLists
{
public:
    struct OutputEvent
    {
        uint16_t type;
        clap_id paramId;
        double value;

        bool operator== (const OutputEvent& other) const
        {
            return type == other.type && paramId == other.paramId && std::abs (value - other.value) < 1e-6;
        }

        friend std::ostream& operator<< (std::ostream& s, const OutputEvent& e)
        {
            return s << "{type " << e.type << ", id " << e.paramId << ", value " << e.value << "}";
        }
    };

    ClapEventLists();

    void addParameter (uint32_t time, clap_id id, double value);
    void addMidi (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
    void clear();

    const clap_input_events_t* input() const noexcept { return &in; }
    const clap_output_events_t* output() const noexcept { return &out; }

    std::vector<OutputEvent> outputs;
    size_t outputCapacity = SIZE_MAX;

private:
    std::vector<std::vector<uint8_t>> inputs;
    clap_input_events_t in {};
    clap_output_events_t out {};
};

// One plug-in instance created through a module's entry, as a host creates it.
class ClapInstance
{
public:
    ClapInstance (const clap_plugin_entry_t& entry, ClapHostOptions options = {});
    ~ClapInstance();

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return plugin != nullptr ? static_cast<const Extension*> (plugin->get_extension (plugin, id)) : nullptr;
    }

    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();

    // Processes one block; `in` may equal `out` for in-place processing.
    clap_process_status process (const std::vector<float*>& in, const std::vector<float*>& out, uint32_t frames,
                                 ClapEventLists* events = nullptr);

    clap_id parameterId (uint32_t index) const;
    std::string parameterName (uint32_t index) const;
    double parameterValue (clap_id id) const;
    std::string valueText (clap_id id, double value) const;

    std::vector<uint8_t> saveState() const;
    // Delivers the state `chunk` bytes per read; a negative failAfter makes reads fail past that
    // many bytes.
    bool loadState (const std::vector<uint8_t>& state, size_t chunk = SIZE_MAX, int64_t failAfter = -1) const;

    ClapTestHost host;
    const clap_plugin_t* plugin = nullptr;
    bool isInitialised = false;

private:
    bool isActive = false;
    bool isProcessing = false;
};

// Loads a .clap file with dlopen and initialises its entry; unloads it again on destruction.
class ClapModuleFile
{
public:
    explicit ClapModuleFile (const std::string& path);
    ~ClapModuleFile();

    const clap_plugin_entry_t* entry = nullptr;
    std::string error;

private:
    void* handle = nullptr;
};

} // namespace caldris::test
