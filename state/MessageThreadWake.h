#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace orvik
{

// Lets the audio thread have a callback run on the message thread soon, without a lock or an
// allocation: it marks the waker and writes to an eventfd that JUCE's event loop polls (one for
// every waker in the process, so that a session of many instances adds one fd). A timer that rests
// while nothing happens uses it to hear at once of the first thing that does.
//
// Construct and destroy on any thread but the audio thread; wake from any thread. The callback runs
// on the message thread.
class MessageThreadWake
{
public:
    explicit MessageThreadWake (std::function<void()> onWake);
    ~MessageThreadWake();

    // Never locks or allocates: one write to the eventfd unless a wake is already waiting.
    void wake() noexcept;

    // The eventfd the message loop polls, -1 when there is none (tests poll it and run its callback).
    int fd() const noexcept;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
    std::function<void()> onWake;
    std::atomic<bool> isWoken { false };

    friend struct Shared;

    MessageThreadWake (const MessageThreadWake&) = delete;
    MessageThreadWake& operator= (const MessageThreadWake&) = delete;
};

} // namespace orvik
