#pragma once

#include "plugin/clap/ClapExtensions.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <set>

namespace quarvel::clap
{

// Keeps JUCE's message loop running inside the module for as long as a plug-in instance exists,
// editor or not. When the host offers posix-fd-support (or at least timer-support), the host's main
// thread becomes JUCE's message thread and the host wakes it whenever JUCE has work. Otherwise a
// thread of our own runs the loop, and the host's main-thread calls are handed over to it by
// `call`, so JUCE objects are only ever touched on JUCE's message thread. When the last instance
// whose host drives the loop goes while others remain, that thread takes the loop over.
// One per plug-in instance, created and destroyed on the host's main thread.
class MessageLoop
{
public:
    explicit MessageLoop (const clap_host_t& host);
    ~MessageLoop();

    // Runs fn on JUCE's message thread and waits for it to finish.
    void call (const std::function<void()>& fn);

    bool isHostDriven() const noexcept { return hostDriven; }

    // Host callbacks, on the host's main thread.
    void onFd (int fd);
    void onTimer (clap_id timerId);
    void onMainThread();

private:
    friend struct LoopRegistry;

    void pump();
    void syncFds();
    bool drivesLoop() const noexcept;
    void unregisterTimer();
    void unregisterAllFds();

    const clap_host_t& host;
    const clap_host_posix_fd_support_t* fdSupport = nullptr;
    const clap_host_timer_support_t* timerSupport = nullptr;

    bool hostDriven = false;
    clap_id pumpTimer = CLAP_INVALID_ID;
    std::set<int> registeredFds;
    std::atomic<bool> fdsChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageLoop)
};

} // namespace quarvel::clap
