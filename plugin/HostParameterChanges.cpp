#include "plugin/HostParameterChanges.h"

#include <algorithm>
#include <utility>

namespace caldris
{

HostParameterChanges::HostParameterChanges (std::vector<juce::AudioProcessorParameter*> parametersInHostOrder,
                                            HostScope scope)
    : parameters (std::move (parametersInHostOrder)),
      pending (new std::atomic<bool>[parameters.size()]),
      lastFromHost (parameters.size(), -1.0f),
      heldAfterHost (parameters.size(), -1.0f),
      asHostChange (std::move (scope)),
      queued ((size_t) maxQueuedChanges),
      overflow (parameters.size()),
      hasOverflow (parameters.size()),
      wake (std::make_unique<orvik::MessageThreadWake> ([this] { woken(); }))
{
    for (size_t i = 0; i < parameters.size(); ++i)
        pending[i].store (false);
}

HostParameterChanges::~HostParameterChanges()
{
    // The callback may be running on the message thread: wait for it before going.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        stopTimer();
        wake.reset();
        return;
    }

    const juce::MessageManagerLock lock;
    stopTimer();
    wake.reset();
}

void HostParameterChanges::setFromHost (int index, float normalisedValue) noexcept
{
    if (! juce::isPositiveAndBelow (index, (int) parameters.size()))
        return;

    if (leavesUnchanged (index, normalisedValue))
        return;

    auto* parameter = parameters[(size_t) index];
    parameter->setValue (normalisedValue);
    lastFromHost[(size_t) index] = normalisedValue;
    heldAfterHost[(size_t) index] = parameter->getValue();
    pending[(size_t) index].store (true, std::memory_order_release);
    anyPending.store (true);

    // Paired with the timer's store of isResting and its look at anyPending after it: one of the two
    // sees the other, so a change never waits out a rest.
    if (isResting.load() && isResting.exchange (false))
        wake->wake();
}

void HostParameterChanges::queueFromHost (int offset, int index, float normalisedValue) noexcept
{
    if (! juce::isPositiveAndBelow (index, (int) parameters.size()))
        return;

    offset = juce::jmax (0, offset);

    if (numQueued == maxQueuedChanges)
    {
        // The queue is full: the change is set with the last one queued.
        overflow[(size_t) index] = normalisedValue;
        hasOverflow[(size_t) index] = 1;
        anyOverflow = true;
        return;
    }

    if (numQueued > 0 && offset < queued[(size_t) numQueued - 1].offset)
        isQueueOrdered = false;

    queued[(size_t) numQueued] = { offset, numQueued, index, normalisedValue };
    ++numQueued;
}

bool HostParameterChanges::leavesUnchanged (int index, float normalisedValue) const noexcept
{
    const auto held = parameters[(size_t) index]->getValue();
    return held == normalisedValue || (normalisedValue == lastFromHost[(size_t) index] && held == heldAfterHost[(size_t) index]);
}

void HostParameterChanges::orderQueuedChanges() noexcept
{
    if (isQueueOrdered)
        return;

    std::sort (queued.begin() + numTaken, queued.begin() + numQueued, [] (const QueuedChange& a, const QueuedChange& b)
    {
        return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
    });
    isQueueOrdered = true;
}

int HostParameterChanges::nextChangeOffset() noexcept
{
    // The points before the first that changes its parameter leave every parameter as it is now:
    // that first one is the waiting change with the lowest offset (the first found, once ordered).
    auto next = none;

    for (auto i = numTaken; i < numQueued; ++i)
    {
        if (const auto& change = queued[(size_t) i]; change.offset < next && ! leavesUnchanged (change.index, change.value))
        {
            next = change.offset;

            if (isQueueOrdered)
                break;
        }
    }

    return next;
}

void HostParameterChanges::takeChangesUpTo (int offset) noexcept
{
    orderQueuedChanges(); // for a caller that did not

    while (numTaken < numQueued && queued[(size_t) numTaken].offset <= offset)
    {
        const auto& change = queued[(size_t) numTaken++];
        setFromHost (change.index, change.value);
    }

    if (numTaken < numQueued)
        return;

    numTaken = numQueued = 0;

    if (anyOverflow)
    {
        anyOverflow = false;

        for (size_t i = 0; i < parameters.size(); ++i)
            if (std::exchange (hasOverflow[i], (char) 0) != 0)
                setFromHost ((int) i, overflow[i]);
    }
}

void HostParameterChanges::flush()
{
    const juce::ScopedLock sl (flushLock);

    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return;

    asHostChange ([this]
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (pending[i].exchange (false, std::memory_order_acq_rel))
                parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
    });
}

void HostParameterChanges::start()
{
    isRunning = true;
    isResting.store (false);
    startTimer (fastIntervalMs);
}

void HostParameterChanges::stop()
{
    isRunning = false;
    isResting.store (false);
    stopTimer();
    flush();
}

void HostParameterChanges::timerCallback()
{
    const auto hadChanges = hasPendingChanges();
    flush();

    const auto interval = hadChanges ? fastIntervalMs : getTimerInterval() + fastIntervalMs;

    if (interval < restingIntervalMs)
    {
        startTimer (interval);
        return;
    }

    // A quiet spell: no timer at all until the next change wakes it.
    stopTimer();
    isResting.store (true);

    // A change that came before the rest was marked would not have woken it.
    if (hasPendingChanges())
        woken();
}

void HostParameterChanges::woken()
{
    if (! isRunning)
        return;

    isResting.store (false);
    flush();
    startTimer (fastIntervalMs);
}

} // namespace caldris
