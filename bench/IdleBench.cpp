// What each built module costs while a host holds it with no audio: wakeups per second (context
// switches of all the host process's threads) and CPU time in % of one core, with no editor and
// with the editor open at 100 % and 200 %. Each case runs in a child process (this program with
// --host) that loads the module as a host would, so only the host and the module are counted; the
// child's host loop sleeps until the module gives it work. The editor cases need an X display.
//   caldris_idle_bench                 5 s per case after 8 s settling (start-up work and the
//                                      host's first calls done); targets judged
//   caldris_idle_bench --short         1 s per case, to prove the program runs (targets not judged)
//   caldris_idle_bench --vst3 BUNDLE --clap FILE   other builds of the modules
// Targets without the editor: at most 50 wakeups per second and 1 % of a core. Then eight CLAP
// instances in one host with the transport stopped (process calls of silence, no editor) against
// eight of a light peer (Debian's ZamEQ2, --peer FILE for another): at most 1.5 times its wakeups.

#include "tests/support/ClapTestHost.h"
#include "tests/support/HostWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Limits for the no-editor cases only: main compares each such case's wakeups and CPU against
// them, and a case over either one fails the run unless --short is given.
constexpr double targetWakeupsPerSecond = 50.0;
constexpr double targetCpuPercent = 1.0;
// Passed to measure in place of the editor scale, so it reaches the child as text: std::to_string
// (8.0f) gives "8.000000", which main's atoi in holdClapPlaying's call reads back as 8.
constexpr int instancesInSession = 8;
// Our session's wakeups divided by the peer's, with the peer's figure floored at 1 per second
// before dividing.
constexpr double targetSessionRatio = 1.5;

// The child's stdout is the pipe set up in measure, and waitForReady looks for this word. The
// flush is needed because stdout into a pipe is fully buffered; without it the parent would wait
// out its 60 s timeout and report that the host could not hold the module.
void tellParentReady()
{
    std::printf ("ready\n");
    std::fflush (stdout);
}

//==============================================================================
// The child: a host holding one instance. The VST3 host speaks to the module through the SDK's
// interfaces as a DAW does (JUCE's hosting would add timers of its own to the count) and runs its
// main loop on the fds and timers the module registers through the plug frame's run loop.
namespace vst3
{
using namespace Steinberg;

// Answers queryInterface for FUnknown and the one wrapped interface. Its reference counts are
// fixed at 1, so nothing is freed through them and the objects must outlive the module, as the
// statics in hold do.
template <typename Interface>
struct Unknown : public Interface
{
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Interface::iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Gives an empty name and refuses every createInstance request with a null object, so the module
// gets no host-made objects.
struct HostApplication : public Unknown<Vst::IHostApplication>
{
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        name[0] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

// The host's main loop: asleep in poll until a registered fd is readable or a timer is due.
struct Frame : public IPlugFrame, public Linux::IRunLoop
{
    // Each interface gets its own static_cast because, with two bases, the IRunLoop and IPlugFrame
    // subobjects sit at different addresses; FUnknown maps to the IPlugFrame base.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else if (FUnknownPrivate::iidEqual (wanted, IPlugFrame::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else
            return (*obj = nullptr, kNoInterface);

        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Any size the view asks for is handed straight back to its onSize; the host window itself is
    // not resized here.
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* rect) override { return view->onSize (rect); }

    // Entries are appended without checking for duplicates; every handler registered on an fd is
    // called when that fd is readable.
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (fd, handler);
        return kResultOk;
    }

    // Removes every entry of this handler, whatever fd it was registered on.
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.second == handler; }),
                        handlers.end());
        return kResultOk;
    }

    // The first call falls one period from now. With a 0 ms period the timer is always due, so
    // every pass of run computes a poll timeout of 0.
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back ({ handler, std::chrono::milliseconds (ms), std::chrono::steady_clock::now() + std::chrono::milliseconds (ms) });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultOk;
    }

    // Never returns; the parent ends the child with SIGKILL. Each pass sleeps in poll, dispatches
    // readable fds, then fires due timers.
    void run()
    {
        for (;;)
        {
            const auto now = std::chrono::steady_clock::now();
            // -1 makes poll wait with no limit when no timer is registered.
            int timeoutMs = -1;

            // The nearest deadline, rounded up to whole milliseconds and clamped at 0 for overdue
            // timers. Example: timers due in 16.2 ms and 3.5 ms give 17 and 4, so 4; a timer 2 ms
            // late gives -2, so 0.
            for (const auto& t : timers)
                timeoutMs = std::max (0, timeoutMs < 0 ? (int) std::chrono::ceil<std::chrono::milliseconds> (t.due - now).count()
                                                       : std::min (timeoutMs, (int) std::chrono::ceil<std::chrono::milliseconds> (t.due - now).count()));

            // Rebuilt on every pass because callbacks may register or unregister handlers.
            std::vector<pollfd> polled;
            for (const auto& [fd, handler] : handlers)
                polled.push_back ({ fd, POLLIN, 0 });

            ::poll (polled.data(), (nfds_t) polled.size(), timeoutMs);

            // Any nonzero revents counts, hangup and error included. The handler list is copied so
            // that a callback which unregisters a handler does not invalidate the loop.
            for (const auto& p : polled)
                if (p.revents != 0)
                    for (const auto& [fd, handler] : std::vector<std::pair<int, Linux::IEventHandler*>> (handlers))
                        if (fd == p.fd)
                            handler->onFDIsSet (fd);

            // Iterates a copy for the same reason. The next due time is set from the present
            // moment rather than from the old due time, so a late timer fires once instead of
            // firing repeatedly to catch up. It is reset before onTimer runs.
            for (auto& t : std::vector<Timer> (timers))
            {
                if (t.due <= std::chrono::steady_clock::now())
                {
                    for (auto& registered : timers)
                        if (registered.handler == t.handler)
                            registered.due = std::chrono::steady_clock::now() + registered.period;

                    t.handler->onTimer();
                }
            }
        }
    }

    // The period is kept so the timer can be rescheduled; due is the next deadline on the steady
    // clock.
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    std::vector<std::pair<int, Linux::IEventHandler*>> handlers;
    std::vector<Timer> timers;
};

// Every failure returns 2 before "ready" is printed. The parent then reads end of file, and the
// case is reported as not held.
int hold (const char* bundle, float scale)
{
    // The module's shared object inside the bundle. Example: "/p/Foo.vst3" becomes
    // "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
    const auto library = std::string (bundle) + "/Contents/x86_64-linux/" + juce::File (bundle).getFileNameWithoutExtension().toStdString() + ".so";
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here and not during the
    // measurement.
    auto* handle = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto moduleEntry = handle != nullptr ? reinterpret_cast<bool (*) (void*)> (::dlsym (handle, "ModuleEntry")) : nullptr;
    auto getFactory = handle != nullptr ? reinterpret_cast<IPluginFactory* (*)()> (::dlsym (handle, "GetPluginFactory")) : nullptr;

    // ModuleEntry must succeed, called with the library handle, before the factory is used.
    if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
        return 2;

    auto* factory = getFactory();
    // Static so they stay alive for the rest of the process; their fixed reference counts mean the
    // module's release calls never free them.
    static HostApplication hostApplication;
    static Frame frame;
    Vst::IComponent* component = nullptr;

    // Takes the first audio-effect class that can be created. A class whose createInstance fails
    // leaves component null, and the search goes on.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};

        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
    }

    if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
        return 2;

    TUID controllerId {};
    Vst::IEditController* controller = nullptr;

    // Only a separate controller class is supported; a component that reports no controller id
    // fails with 2.
    if (component->getControllerClassId (controllerId) != kResultOk
        || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
        || controller->initialize (&hostApplication) != kResultOk)
        return 2;

    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
    controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);

    // Connected both ways so component and controller can message each other; if either lacks a
    // connection point, this step is skipped.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    // Prepared and active as on a track, then never played.
    Vst::IAudioProcessor* processor = nullptr;
    component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
    // Realtime processing of 32-bit floats in blocks of at most 512 samples at 48 kHz, the same
    // figures the CLAP cases activate with.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };

    // setupProcessing comes before setActive (true), the order the VST3 interfaces call for.
    if (processor == nullptr || processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
        return 2;

    std::unique_ptr<caldris::test::HostWindow> window;

    // A scale of 0 means no editor; main passes 0, 1 and 2.
    if (scale > 0.0f)
    {
        auto* view = controller->createView (Vst::ViewType::kEditor);

        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return 2;

        // The frame is set before attached, so the view can find the IRunLoop through it and
        // register its fds and timers on this host loop.
        view->setFrame (&frame);

        IPlugViewContentScaleSupport* scaling = nullptr;
        // The scale is applied before getSize, so the reported size is the size at that scale.
        if (view->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &scaling) == kResultOk && scaling != nullptr)
            scaling->setContentScaleFactor (scale);

        ViewRect size {};
        view->getSize (&size);
        window = std::make_unique<caldris::test::HostWindow> (size.getWidth(), size.getHeight());

        if (view->attached ((void*) window->getWindowHandle(), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return 2;
    }

    // Readiness is reported only after the instance is active and the editor attached; the
    // parent's settling time starts from here.
    tellParentReady();
    frame.run();
    return 0;
}
} // namespace vst3

// The CLAP counterpart of vst3::hold through the test host; it returns 2 on failure, otherwise it
// loops forever.
int holdClap (const char* file, float scale)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    caldris::test::ClapModuleFile module (file);

    if (module.entry == nullptr)
        return 2;

    caldris::test::ClapInstance clap (*module.entry);

    if (! clap.isInitialised || ! clap.activate (48000.0, 512))
        return 2;

    std::unique_ptr<caldris::test::HostWindow> window;

    if (scale > 0.0f)
    {
        // Order kept: create, set_scale, get_size, then set_parent and show, so the window is
        // sized at the requested scale before the editor is placed in it.
        const auto* gui = clap.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        uint32_t width = 0, height = 0;

        if (gui == nullptr || ! gui->create (clap.plugin, CLAP_WINDOW_API_X11, false) || ! gui->set_scale (clap.plugin, scale)
            || ! gui->get_size (clap.plugin, &width, &height))
            return 2;

        window = std::make_unique<caldris::test::HostWindow> ((int) width, (int) height);
        clap_window_t parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = (clap_xwnd) window->getWindowHandle();

        if (! gui->set_parent (clap.plugin, &parent) || ! gui->show (clap.plugin))
            return 2;
    }

    tellParentReady();

    // The host loop runs in 60 s spans, repeated without end until the parent kills the child.
    for (;;)
        clap.host.runFor (60000);
}

// Eight instances (or `count`) on the tracks of a stopped session: no editor, and the host's audio
// thread still hands each a period of silence (512 frames at 48 kHz), as Qtractor and Ardour do
// with the transport stopped. All instances' main-thread work runs on one host loop.
int holdClapPlaying (const char* file, int count)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    caldris::test::ClapModuleFile module (file);

    // A count that atoi could not read comes in as 0 and is refused here.
    if (module.entry == nullptr || count < 1)
        return 2;

    // Each instance is held by unique_ptr so its address stays fixed while the vector grows; hosts
    // keeps pointers to their host members.
    std::vector<std::unique_ptr<caldris::test::ClapInstance>> instances;
    std::vector<caldris::test::ClapTestHost*> hosts;

    for (int i = 0; i < count; ++i)
    {
        auto& clap = *instances.emplace_back (std::make_unique<caldris::test::ClapInstance> (*module.entry));

        if (! clap.isInitialised || ! clap.activate (48000.0, 512))
            return 2;

        hosts.push_back (&clap.host);
    }

    // As many channels as the module's main input has, at most two: a mono peer gets one.
    uint32_t channels = 2;
    // Read from the first instance only. If the module reports no input port, or the query fails,
    // two channels are used; the clamp turns 6 into 2 and 0 into 1.
    const auto* ports = instances.front()->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    clap_audio_port_info_t port {};
    if (ports != nullptr && ports->count (instances.front()->plugin, true) > 0 && ports->get (instances.front()->plugin, 0, true, &port))
        channels = std::clamp (port.channel_count, 1u, 2u);

    // Captures by reference; the function never returns, so instances and channels outlive the
    // thread.
    std::thread audio ([&]
    {
        std::vector<float> buffers[2] { std::vector<float> (512), std::vector<float> (512) };
        // The same pointers serve as input and output, so processing is in place. That is why the
        // buffers are zeroed before each instance: otherwise one instance's output would feed the
        // next.
        const std::vector<float*> io (channels == 2 ? std::vector<float*> { buffers[0].data(), buffers[1].data() }
                                                    : std::vector<float*> { buffers[0].data() });
        // Integer division: 512 * 1000000 / 48000 = 10666 µs per period.
        const auto period = std::chrono::microseconds (512 * 1000000LL / 48000);
        auto next = std::chrono::steady_clock::now();

        for (;;)
        {
            // Deadlines advance by a fixed step, so processing time does not add drift. A late
            // wakeup leaves the next deadline in the past, and the loop runs again at once.
            next += period;
            std::this_thread::sleep_until (next);

            for (auto& clap : instances)
            {
                for (auto& b : buffers)
                    std::fill (b.begin(), b.end(), 0.0f);
                clap->process (io, io, 512);
            }
        }
    });
    // Detached because it runs until the process is killed.
    audio.detach();

    tellParentReady();

    // One loop serves every instance's main-thread work.
    for (;;)
        caldris::test::ClapTestHost::runAllFor (hosts, 60000);
}

//==============================================================================
// The parent: counts what the child's threads do.
struct ThreadCounts
{
    std::string name;
    // The sum of voluntary and involuntary context switches.
    long long switches = 0;
    // Time spent on a CPU in nanoseconds, the first field of the thread's schedstat.
    long long runNs = 0;
};

// Returns the number after the first line that starts with label; atoll skips the whitespace after
// it. Example: "voluntary_ctxt_switches:\t123" gives 123. A missing file or label gives 0.
long long readNumberAfter (const std::string& path, const char* label)
{
    std::ifstream in (path);
    std::string line;

    while (std::getline (in, line))
        if (line.rfind (label, 0) == 0)
            return std::atoll (line.c_str() + std::strlen (label));

    return 0;
}

// One entry per thread directory. "." and ".." parse as 0 and are skipped; a thread that exits
// while being read yields zeros.
std::map<int, ThreadCounts> sampleThreads (pid_t pid)
{
    std::map<int, ThreadCounts> result;
    const auto taskDir = "/proc/" + std::to_string (pid) + "/task";

    if (auto* dir = ::opendir (taskDir.c_str()))
    {
        while (auto* entry = ::readdir (dir))
        {
            const auto tid = std::atoi (entry->d_name);

            if (tid <= 0)
                continue;

            const auto base = taskDir + "/" + entry->d_name;
            ThreadCounts counts;
            std::getline (std::ifstream (base + "/comm"), counts.name);
            counts.switches = readNumberAfter (base + "/status", "voluntary_ctxt_switches:")
                            + readNumberAfter (base + "/status", "nonvoluntary_ctxt_switches:");
            std::ifstream (base + "/schedstat") >> counts.runNs;
            result[tid] = counts;
        }

        ::closedir (dir);
    }

    return result;
}

struct Figures
{
    double wakeupsPerSecond = 0;
    double cpuPercent = 0;
    // At most three threads, highest wakeup rate first, as thread name and rate.
    std::vector<std::pair<double, std::string>> busiest;
    // Stays false when the child never reported ready.
    bool ran = false;
};

// Text is accumulated because "ready" may arrive split across reads. Polling in 100 ms slices lets
// the deadline be checked; end of file or a read error, such as the child exiting with 2, returns
// false at once.
bool waitForReady (int fd, int timeoutMs)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (std::chrono::steady_clock::now() < end && text.find ("ready") == std::string::npos)
    {
        pollfd p { fd, POLLIN, 0 };

        if (::poll (&p, 1, 100) > 0)
        {
            char buffer[256];
            const auto n = ::read (fd, buffer, sizeof (buffer));

            if (n <= 0)
                return false;

            text.append (buffer, (size_t) n);
        }
    }

    return text.find ("ready") != std::string::npos;
}

// Runs this program again as a child with --host, format, module and scale, and samples the
// child's threads before and after the measuring window.
Figures measure (const char* self, const char* format, const char* module, float scale, int settleMs, int measureMs)
{
    int pipeFds[2];

    if (::pipe (pipeFds) != 0)
        return {};

    // Formatted before the fork: 1.0f becomes "1.000000" for main's atof.
    const auto scaleText = std::to_string (scale);
    const auto child = ::fork();

    // _exit (127) is reached only if execl fails; the parent then sees end of file and the case
    // has ran false.
    if (child == 0)
    {
        ::dup2 (pipeFds[1], STDOUT_FILENO);
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
        ::execl (self, self, "--host", format, module, scaleText.c_str(), (char*) nullptr);
        ::_exit (127);
    }

    ::close (pipeFds[1]);
    Figures figures;

    // A failed fork returns -1, which skips both the measuring and the kill below.
    if (child > 0 && waitForReady (pipeFds[0], 60000))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
        const auto before = sampleThreads (child);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::milliseconds (measureMs));
        const auto after = sampleThreads (child);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        long long switches = 0, runNs = 0;

        // A thread that started during the window is counted from zero; one that ended before the
        // second sample is dropped.
        for (const auto& [tid, counts] : after)
        {
            const auto it = before.find (tid);
            const auto startSwitches = it != before.end() ? it->second.switches : 0;
            const auto startNs = it != before.end() ? it->second.runNs : 0;
            switches += counts.switches - startSwitches;
            runNs += counts.runNs - startNs;

            if (counts.switches > startSwitches)
                figures.busiest.emplace_back ((double) (counts.switches - startSwitches) / seconds, counts.name);
        }

        // Sorting through reverse iterators puts the pairs in descending order: highest rate
        // first, ties by name.
        std::sort (figures.busiest.rbegin(), figures.busiest.rend());
        figures.busiest.resize (std::min<size_t> (figures.busiest.size(), 3));
        figures.wakeupsPerSecond = (double) switches / seconds;
        // Summed over all threads, so several busy threads can exceed 100. Example: 50 ms of run
        // time over 5 s is 1 %.
        figures.cpuPercent = 100.0 * (double) runNs * 1e-9 / seconds;
        figures.ran = true;
    }

    // SIGKILL because the child's loops never end; waitpid then reaps it.
    if (child > 0)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }

    ::close (pipeFds[0]);
    return figures;
}

} // namespace

int main (int argc, char** argv)
{
    // Child mode needs exactly four arguments after the program name.
    if (argc == 5 && std::strcmp (argv[1], "--host") == 0)
    {
        if (std::strcmp (argv[2], "clap-playing") == 0)
            return holdClapPlaying (argv[3], std::atoi (argv[4]));

        const auto scale = (float) std::atof (argv[4]);
        // Any format other than "vst3" is held as CLAP.
        return std::strcmp (argv[2], "vst3") == 0 ? vst3::hold (argv[3], scale) : holdClap (argv[3], scale);
    }

    bool isShort = false;
    std::string vst3Bundle = CALDRIS_VST3_BUNDLE, clapFile = CALDRIS_CLAP_MODULE, peerFile = "/usr/lib/clap/ZamEQ2.clap";

    // Unknown arguments are ignored, and so is a flag given without its value.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--short") == 0)
            isShort = true;
        else if (std::strcmp (argv[i], "--vst3") == 0 && i + 1 < argc)
            vst3Bundle = argv[++i];
        else if (std::strcmp (argv[i], "--clap") == 0 && i + 1 < argc)
            clapFile = argv[++i];
        else if (std::strcmp (argv[i], "--peer") == 0 && i + 1 < argc)
            peerFile = argv[++i];
    }

    const auto settleMs = isShort ? 500 : 8000;
    const auto measureMs = isShort ? 1000 : 5000;
    const bool hasDisplay = std::getenv ("DISPLAY") != nullptr;
    char self[4096] {};

    // readlink does not terminate its result; the zeroed array and the size - 1 leave a final zero
    // byte.
    if (::readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return 1;

    std::printf ("idle cost with no audio, %.0f s per case after %.1f s settling (wakeups: context switches of all the host "
                 "process's threads; CPU in %% of one core)%s\n",
                 measureMs / 1000.0, settleMs / 1000.0, hasDisplay ? "" : "; no display, editor cases skipped");
    int result = 0;

    for (const auto& [format, module] : { std::pair<const char*, std::string> { "vst3", vst3Bundle }, { "clap", clapFile } })
    {
        for (const auto scale : { 0.0f, 1.0f, 2.0f })
        {
            if (scale > 0.0f && ! hasDisplay)
                continue;

            const auto figures = measure (self, format, module.c_str(), scale, settleMs, measureMs);
            // Example: "clap, editor at 200 %".
            const auto label = std::string (format) + (scale > 0.0f ? ", editor at " + std::to_string ((int) (scale * 100)) + " %" : ", no editor");

            if (! figures.ran)
            {
                std::printf ("  %-24s the host could not hold the module\n", label.c_str());
                result = 1;
                continue;
            }

            const auto isJudged = scale == 0.0f;
            const auto isWithin = figures.wakeupsPerSecond <= targetWakeupsPerSecond && figures.cpuPercent <= targetCpuPercent;
            std::printf ("  %-24s %8.1f wakeups/s %7.2f %% CPU%s%s\n", label.c_str(), figures.wakeupsPerSecond, figures.cpuPercent,
                         isJudged ? "  (target <= 50, <= 1 %)" : "", isJudged && ! isWithin ? "  OVER" : "");

            std::string busiest;
            for (const auto& [perSecond, name] : figures.busiest)
                busiest += "  " + name + " " + std::to_string ((int) std::lround (perSecond)) + "/s";
            std::printf ("      busiest threads:%s\n", busiest.c_str());

            // With --short an excess is still printed as OVER but does not fail the run.
            if (isJudged && ! isWithin && ! isShort)
                result = 1;
        }
    }

    // Eight instances with the transport stopped against eight of a light peer in the same host.
    const auto session = [&] (const std::string& file)
    {
        return measure (self, "clap-playing", file.c_str(), (float) instancesInSession, settleMs, measureMs);
    };

    // Without a readable peer the comparison is skipped, and the result of the earlier cases is
    // returned.
    if (::access (peerFile.c_str(), R_OK) != 0)
    {
        std::printf ("  %d instances, transport stopped: no peer at %s (Debian's zam-plugins), not compared\n",
                     instancesInSession, peerFile.c_str());
        return result;
    }

    // Each session runs in its own child, one after the other.
    const auto ours = session (clapFile), peer = session (peerFile);

    if (! ours.ran || ! peer.ran)
    {
        std::printf ("  %d instances, transport stopped: the host could not hold %s\n", instancesInSession, ours.ran ? "the peer" : "the module");
        return 1;
    }

    // The floor of 1 keeps a nearly silent peer from dividing by zero: 0.4 wakeups/s counts as 1.
    const auto ratio = ours.wakeupsPerSecond / std::max (1.0, peer.wakeupsPerSecond);
    const auto isWithin = ratio <= targetSessionRatio;
    std::printf ("  clap x%d, transport stopped %8.1f wakeups/s %7.2f %% CPU\n", instancesInSession, ours.wakeupsPerSecond, ours.cpuPercent);
    std::printf ("  peer x%d, transport stopped %8.1f wakeups/s %7.2f %% CPU  (%s)\n", instancesInSession, peer.wakeupsPerSecond,
                 peer.cpuPercent, juce::File (peerFile).getFileName().toRawUTF8());
    std::printf ("      wakeups over the peer's: %.2f  (target <= %.1f)%s\n", ratio, targetSessionRatio, isWithin ? "" : "  OVER");

    std::string busiest;
    for (const auto& [perSecond, name] : ours.busiest)
        busiest += "  " + name + " " + std::to_string ((int) std::lround (perSecond)) + "/s";
    std::printf ("      busiest threads:%s\n", busiest.c_str());

    if (! isWithin && ! isShort)
        result = 1;

    return result;
}
