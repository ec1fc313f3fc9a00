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

// The message loop copies an fd's callback and calls it outside its lock, so a callback may still
// run after the last waker has gone: the callback owns the object it serves, and the object lives
// until the last such copy is dropped. Its eventfd closes with it, so a later one never reuses the
// number while a copy of the old callback can still be called.
struct MessageThreadWake::Shared : std::enable_shared_from_this<Shared>
{
    ~Shared()
    {
        if (fd >= 0)
            ::close (fd);
    }

    void listen()
    {
        if (fd >= 0)
            juce::LinuxEventLoop::registerFdCallback (fd, [self = shared_from_this()] (int) { self->serve(); });
    }

    void stopListening()
    {
        if (fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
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
    // One listening object while any waker lives.
    std::mutex sharedLock;
    std::shared_ptr<MessageThreadWake::Shared> sharedInstance;
    int numWakers = 0;

    std::shared_ptr<MessageThreadWake::Shared> holdShared()
    {
        const std::lock_guard<std::mutex> guard (sharedLock);

        if (numWakers++ == 0)
        {
            sharedInstance = std::make_shared<MessageThreadWake::Shared>();
            sharedInstance->listen();
        }

        return sharedInstance;
    }

    void releaseShared()
    {
        const std::lock_guard<std::mutex> guard (sharedLock);

        if (--numWakers == 0)
        {
            sharedInstance->stopListening();
            sharedInstance.reset();
        }
    }
}

MessageThreadWake::MessageThreadWake (std::function<void()> callback)
    : shared (holdShared()), onWake (std::move (callback))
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

    releaseShared();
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
