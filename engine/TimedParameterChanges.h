#pragma once

#include <limits>

namespace caldris
{

// Host parameter changes inside one process call, each to be taken at its own sample offset. The
// wrapper queues them before the call is rendered; the processor takes them as it renders the call
// in pieces, and the wrapper takes whatever is left when the call ends. Audio thread only: never
// locks or allocates.
class TimedParameterChanges
{
public:
    static constexpr int none = std::numeric_limits<int>::max();

    // The offset of the first change still waiting, or `none`.
    virtual int nextChangeOffset() noexcept = 0;

    // Sets every waiting change at or before `offset`, in the host's order.
    virtual void takeChangesUpTo (int offset) noexcept = 0;

    void takeAllChanges() noexcept { takeChangesUpTo (none); }

protected:
    ~TimedParameterChanges() = default;
};

// A processor that takes a wrapper's timed changes. Set while no process call runs; nullptr stops it.
class TimedParameterChangesUser
{
public:
    virtual void useTimedParameterChanges (TimedParameterChanges* changes) noexcept = 0;

protected:
    ~TimedParameterChangesUser() = default;
};

} // namespace caldris
