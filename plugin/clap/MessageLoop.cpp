#include "plugin/clap/MessageLoop.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace juce
{
// JUCE's own loop step (juce_linux_Messaging.cpp); its plug-in wrappers drive the loop with it too.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace quarvel::clap
{

namespace
{
    constexpr uint32_t pumpPeriodMs = 10;

    // JUCE's message thread when no host is left to wake us on its main thread. It sleeps in poll
    // on the fds registered with JUCE's event loop (the message queue, which every posted message
    // and timer tick goes through, and the X display) until one is readable; an eventfd of its own
    // wakes it to stop or to poll a changed set of fds.
    class DispatchThread : public juce::Thread,
                           private juce::LinuxEventLoopInternal::Listener
    {
    public:
        DispatchThread() : juce::Thread ("CALDRIS message loop") {}

        ~DispatchThread() override
        {
            signalThreadShouldExit();
            wake();
            stopThread (-1);
            ::close (wakeFd);
        }

        void startAndWait()
        {
            startThread (juce::Thread::Priority::high);
            ready.wait (10000);
        }

        void run() override
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
            ready.signal();

            while (! threadShouldExit())
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    waitForWork();

            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        }

    private:
        void waitForWork()
        {
            polled.clear();
            polled.push_back ({ wakeFd, POLLIN, 0 });

            for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                polled.push_back ({ fd, POLLIN, 0 });

            if (threadShouldExit())
                return;

            // Without an eventfd (none left to the process) nothing could wake it to stop: poll briefly.
            if (::poll (polled.data(), (nfds_t) polled.size(), wakeFd >= 0 ? -1 : 100) > 0 && polled.front().revents != 0)
            {
                uint64_t count = 0;
                [[maybe_unused]] const auto wasRead = ::read (wakeFd, &count, sizeof (count));
            }
        }

        void wake()
        {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
        }

        void fdCallbacksChanged() override { wake(); }

        const int wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::vector<pollfd> polled;
        juce::WaitableEvent ready;
    };
}

// What all instances of the module share: JUCE itself, the loop mode and, without host support,
// the dispatch thread. The list of loops is guarded by `lock`; JUCE comes up and goes down on the
// host's main thread.
struct LoopRegistry : public juce::LinuxEventLoopInternal::Listener
{
    ~LoopRegistry() override
    {
        // A process that exits with instances still alive: leave JUCE be rather than tear it
        // down under them.
        if (! loops.empty())
        {
            juceLifetime.release();
            dispatchThread.release();
        }
    }

    void fdCallbacksChanged() override
    {
        if (! hostDriven)
            return;

        for (auto* loop : copyLoops())
        {
            loop->fdsChanged = true;

            if (juce::MessageManager::existsAndIsCurrentThread())
                loop->onMainThread();
            else
                loop->host.request_callback (&loop->host);
        }
    }

    std::vector<MessageLoop*> copyLoops()
    {
        const std::lock_guard<std::recursive_mutex> guard (lock);
        return loops;
    }

    // The hosts that woke JUCE's loop on their main threads may all be gone (or have refused our
    // fds and timer) while an instance whose host offers neither service remains: its timers,
    // repaints and async calls would never run again, so our own thread takes the loop over.
    // Host's main thread.
    void keepLoopDriven()
    {
        {
            const std::lock_guard<std::recursive_mutex> guard (lock);

            if (! hostDriven || loops.empty()
                || std::any_of (loops.begin(), loops.end(), [] (const MessageLoop* l) { return l->drivesLoop(); }))
                return;

            // None of them has fds or a timer registered with its host.
            hostDriven = false;

            for (auto* loop : loops)
                loop->hostDriven = false;
        }

        dispatchThread = std::make_unique<DispatchThread>();
        dispatchThread->startAndWait();
    }

    std::recursive_mutex lock;
    std::vector<MessageLoop*> loops;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceLifetime;
    std::unique_ptr<DispatchThread> dispatchThread;
    bool hostDriven = false;
};

static LoopRegistry& registry()
{
    static LoopRegistry instance;
    return instance;
}

MessageLoop::MessageLoop (const clap_host_t& h) : host (h)
{
    fdSupport = static_cast<const clap_host_posix_fd_support_t*> (host.get_extension (&host, CLAP_EXT_POSIX_FD_SUPPORT));
    if (fdSupport != nullptr && (fdSupport->register_fd == nullptr || fdSupport->unregister_fd == nullptr))
        fdSupport = nullptr;

    timerSupport = static_cast<const clap_host_timer_support_t*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT));
    if (timerSupport != nullptr && (timerSupport->register_timer == nullptr || timerSupport->unregister_timer == nullptr))
        timerSupport = nullptr;

    auto& shared = registry();
    bool isFirst = false;

    {
        const std::lock_guard<std::recursive_mutex> guard (shared.lock);
        isFirst = shared.loops.empty();

        if (isFirst)
        {
            shared.juceLifetime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            shared.hostDriven = fdSupport != nullptr || timerSupport != nullptr;
        }

        hostDriven = shared.hostDriven;
        shared.loops.push_back (this);
    }

    if (isFirst)
    {
        if (hostDriven)
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        }
        else
        {
            shared.dispatchThread = std::make_unique<DispatchThread>();
            shared.dispatchThread->startAndWait();
        }

        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (shared);
    }

    if (! hostDriven)
        return;

    // The loop mode is the first instance's, but each instance has its own host object, and a host
    // may offer a later instance neither service (Qtractor does on a second bus): that instance
    // wakes nothing and JUCE's loop keeps running through the instances that can.
    if (fdSupport != nullptr)
        syncFds();
    else if (timerSupport != nullptr && ! timerSupport->register_timer (&host, pumpPeriodMs, &pumpTimer))
        pumpTimer = CLAP_INVALID_ID;

    if (isFirst)
        shared.keepLoopDriven();
}

MessageLoop::~MessageLoop()
{
    unregisterAllFds();
    unregisterTimer();

    auto& shared = registry();
    bool isLast = false;

    {
        const std::lock_guard<std::recursive_mutex> guard (shared.lock);
        shared.loops.erase (std::remove (shared.loops.begin(), shared.loops.end(), this), shared.loops.end());
        isLast = shared.loops.empty();
    }

    if (! isLast)
    {
        shared.keepLoopDriven();
        return;
    }

    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (shared);

    if (shared.dispatchThread != nullptr)
    {
        shared.dispatchThread.reset();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    shared.juceLifetime.reset();
}

void MessageLoop::call (const std::function<void()>& fn)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        fn();
        return;
    }

    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* userData) -> void*
        {
            (*static_cast<const std::function<void()>*> (userData))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&fn));
}

void MessageLoop::onFd (int fd)
{
    if (hostDriven)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void MessageLoop::onTimer (clap_id timerId)
{
    if (hostDriven && timerId == pumpTimer)
        pump();
}

void MessageLoop::pump()
{
    // Bounded, so that a flood of messages can't hold the host's main thread.
    for (int i = 0; i < 256; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

void MessageLoop::onMainThread()
{
    if (fdsChanged.exchange (false) && hostDriven && fdSupport != nullptr)
        syncFds();
}

void MessageLoop::syncFds()
{
    const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();

    for (auto it = registeredFds.begin(); it != registeredFds.end();)
    {
        if (std::find (wanted.begin(), wanted.end(), *it) == wanted.end())
        {
            fdSupport->unregister_fd (&host, *it);
            it = registeredFds.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (auto fd : wanted)
        if (registeredFds.count (fd) == 0 && fdSupport->register_fd (&host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            registeredFds.insert (fd);
}

bool MessageLoop::drivesLoop() const noexcept
{
    return ! registeredFds.empty() || pumpTimer != CLAP_INVALID_ID;
}

void MessageLoop::unregisterTimer()
{
    if (pumpTimer != CLAP_INVALID_ID)
        timerSupport->unregister_timer (&host, pumpTimer);

    pumpTimer = CLAP_INVALID_ID;
}

void MessageLoop::unregisterAllFds()
{
    if (fdSupport != nullptr)
        for (auto fd : registeredFds)
            fdSupport->unregister_fd (&host, fd);

    registeredFds.clear();
}

} // namespace quarvel::clap
