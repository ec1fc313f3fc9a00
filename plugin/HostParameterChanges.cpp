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
      isContinuous (parameters.size()),
      lines (parameters.size()),
      activeLines (parameters.size()),
      isOnLine (parameters.size()),
      lastPointOf (parameters.size(), -1),
      wake (std::make_unique<orvik::MessageThreadWake> ([this] { woken(); }))
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        pending[i].store (false);
        isContinuous[i] = ! parameters[i]->isDiscrete() && ! parameters[i]->isBoolean();
    }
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
    queue (offset, index, normalisedValue, false);
}

void HostParameterChanges::queueLinePointFromHost (int offset, int index, float normalisedValue) noexcept
{
    queue (offset, index, normalisedValue, true);
}

void HostParameterChanges::queue (int offset, int index, float normalisedValue, bool isLinePoint) noexcept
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

    areLinesJoined = areLinesJoined && ! isLinePoint;
    queued[(size_t) numQueued] = { offset, numQueued, index, normalisedValue, isLinePoint, -1 };
    ++numQueued;
}

bool HostParameterChanges::leavesUnchanged (int index, float normalisedValue) const noexcept
{
    const auto held = parameters[(size_t) index]->getValue();
    return held == normalisedValue || (normalisedValue == lastFromHost[(size_t) index] && held == heldAfterHost[(size_t) index]);
}

void HostParameterChanges::orderQueuedChanges() noexcept
{
    sortQueue();
    joinLinePoints();
}

void HostParameterChanges::sortQueue() noexcept
{
    if (isQueueOrdered)
        return;

    std::sort (queued.begin() + numTaken, queued.begin() + numQueued, [] (const QueuedChange& a, const QueuedChange& b)
    {
        return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
    });
    isQueueOrdered = true;
}

void HostParameterChanges::joinLinePoints() noexcept
{
    if (areLinesJoined)
        return;

    // From the last point back: each continuous parameter's point runs to its next one, unless the
    // two hold one value or one offset (then it is a step, as a switch's point is).
    for (auto i = numQueued - 1; i >= numTaken; --i)
    {
        auto& change = queued[(size_t) i];

        if (! change.isLinePoint || ! isContinuous[(size_t) change.index])
            continue;

        const auto next = lastPointOf[(size_t) change.index];
        const auto runs = next >= 0 && queued[(size_t) next].offset > change.offset && queued[(size_t) next].value != change.value;
        change.lineTo = runs ? next : -1;
        lastPointOf[(size_t) change.index] = i;
    }

    for (auto i = numTaken; i < numQueued; ++i)
        lastPointOf[(size_t) queued[(size_t) i].index] = -1;

    areLinesJoined = true;
}

HostParameterChanges::Line HostParameterChanges::lineFrom (const QueuedChange& change) const noexcept
{
    const auto& end = queued[(size_t) change.lineTo];
    return { change.offset, end.offset, change.value, end.value, (change.offset / lineStep + 1) * lineStep };
}

void HostParameterChanges::startLine (const QueuedChange& change) noexcept
{
    if (isOnLine[(size_t) change.index] == 0)
    {
        isOnLine[(size_t) change.index] = 1;
        activeLines[(size_t) numActiveLines++] = change.index;
    }

    lines[(size_t) change.index] = lineFrom (change);
}

void HostParameterChanges::endLine (int index) noexcept
{
    if (isOnLine[(size_t) index] == 0)
        return;

    isOnLine[(size_t) index] = 0;

    for (int k = 0; k < numActiveLines; ++k)
    {
        if (activeLines[(size_t) k] == index)
        {
            activeLines[(size_t) k] = activeLines[(size_t) --numActiveLines];
            break;
        }
    }
}

int HostParameterChanges::nextLineChange (const Line& line, int index) const noexcept
{
    for (auto step = line.nextStep; step < line.to; step += lineStep)
        if (! leavesUnchanged (index, line.valueAt (step)))
            return step;

    return none;
}

int HostParameterChanges::nextChangeOffset() noexcept
{
    // A point that leaves its parameter as it is now changes nothing until the line it starts does;
    // once ordered, no point after the first change can come before it.
    auto next = none;

    for (auto i = numTaken; i < numQueued; ++i)
    {
        const auto& change = queued[(size_t) i];

        if (change.offset >= next)
        {
            if (isQueueOrdered)
                break;

            continue;
        }

        if (! leavesUnchanged (change.index, change.value))
            next = change.offset;
        else if (change.lineTo >= 0)
            next = juce::jmin (next, nextLineChange (lineFrom (change), change.index));
    }

    for (int k = 0; k < numActiveLines; ++k)
        next = juce::jmin (next, nextLineChange (lines[(size_t) activeLines[(size_t) k]], activeLines[(size_t) k]));

    return next;
}

void HostParameterChanges::takeChangesUpTo (int offset) noexcept
{
    orderQueuedChanges(); // for a caller that did not

    while (numTaken < numQueued && queued[(size_t) numTaken].offset <= offset)
    {
        const auto& change = queued[(size_t) numTaken++];
        setFromHost (change.index, change.value);

        if (change.lineTo >= 0)
            startLine (change);
        else
            endLine (change.index);
    }

    // A line still running ends after `offset`: its parameter takes the line's last step up to there.
    for (int k = 0; k < numActiveLines; ++k)
    {
        const auto index = activeLines[(size_t) k];
        auto& line = lines[(size_t) index];
        const auto lastStep = juce::jmin (offset, line.to - 1) / lineStep * lineStep;

        if (lastStep >= line.nextStep)
        {
            setFromHost (index, line.valueAt (lastStep));
            line.nextStep = lastStep + lineStep;
        }
    }

    if (numTaken < numQueued)
        return;

    // Lines end with the points they run to, and never outlast a call.
    for (int k = 0; k < numActiveLines; ++k)
        isOnLine[(size_t) activeLines[(size_t) k]] = 0;

    numActiveLines = 0;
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

    const auto interval = hadChanges ? fastIntervalMs : juce::jmin (slowestIntervalMs, getTimerInterval() + fastIntervalMs);
    startTimer (interval);

    if (interval >= restingIntervalMs)
    {
        isResting.store (true);

        // A change that came before the rest was marked would not have woken it.
        if (hasPendingChanges())
            woken();
    }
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
