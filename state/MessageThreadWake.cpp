#include "state/MessageThreadWake.h"

#include <juce_events/juce_events.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvik
{

struct MessageThreadWake::Shared
{
    Shared()
    {
        if (fd >= 0)
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { serve(); });
    }

    ~Shared()
    {
        if (fd < 0)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }

    void serve()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto wasRead = ::read (fd, &count, sizeof (count));

        // By index: a callback may add or remove a waker. Holding the lock keeps a waker that another
        // thread is destroying alive until its callback has returned.
        const std::lock_guard<std::recursive_mutex> guard (listLock);

        for (size_t i = 0; i < wakers.size(); ++i)
            if (auto* waker = wakers[i]; waker->isWoken.exchange (false) && waker->onWake)
                waker->onWake();
    }

    const int fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::recursive_mutex listLock;
    std::vector<MessageThreadWake*> wakers;
};

namespace
{
    std::mutex sharedLock;
    std::weak_ptr<MessageThreadWake::Shared> sharedInstance;

    std::shared_ptr<MessageThreadWake::Shared> getShared()
    {
        const std::lock_guard<std::mutex> guard (sharedLock);
        auto shared = sharedInstance.lock();

        if (shared == nullptr)
        {
            shared = std::make_shared<MessageThreadWake::Shared>();
            sharedInstance = shared;
        }

        return shared;
    }
}

MessageThreadWake::MessageThreadWake (std::function<void()> callback)
    : shared (getShared()), onWake (std::move (callback))
{
    const std::lock_guard<std::recursive_mutex> guard (shared->listLock);
    shared->wakers.push_back (this);
}

MessageThreadWake::~MessageThreadWake()
{
    {
        const std::lock_guard<std::recursive_mutex> listGuard (shared->listLock);
        auto& wakers = shared->wakers;
        wakers.erase (std::remove (wakers.begin(), wakers.end(), this), wakers.end());
    }

    const std::lock_guard<std::mutex> guard (sharedLock);
    shared.reset();
}

void MessageThreadWake::wake() noexcept
{
    if (isWoken.exchange (true) || shared->fd < 0)
        return;

    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (shared->fd, &one, sizeof (one));
}

int MessageThreadWake::fd() const noexcept
{
    return shared->fd;
}

} // namespace orvik
