#include "plugin/HostParameterChanges.h"

#include <algorithm>
#include <cmath>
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
      previousPointOf (parameters.size(), -1),
      lastSegment (parameters.size()),
      endOfLastCall (parameters.size()),
      movedInCall (parameters.size()),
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
    ++callNumber;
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

    // A host sends a discrete lane's step in the very form of a ramp: the old value at 0 and the new
    // one at its offset or at the call's end. What tells them apart is what came before: a segment
    // from a point the host placed inside the call, or one that carries on a line of the call
    // before, is a line; one from the call's start after the parameter held still is a step to its
    // end point. After such a step at a call's end, a segment that keeps its slope is the ramp it
    // began; another slope is the next step.
    for (auto i = numTaken; i < numQueued; ++i)
    {
        const auto& point = queued[(size_t) i];
        const auto index = (size_t) point.index;

        if (! point.isLinePoint || ! isContinuous[index])
            continue;

        if (const auto before = previousPointOf[index]; before < 0)
        {
            lastSegment[index] = { Segment::still, 0.0f };
        }
        else if (auto& start = queued[(size_t) before]; start.offset < point.offset)
        {
            const auto slope = (point.value - start.value) / (float) (point.offset - start.offset);
            const auto& carried = endOfLastCall[index];
            const auto carriesOn = movedInCall[index] + 1 == callNumber
                                && (carried.kind == Segment::line
                                    || (carried.kind == Segment::step
                                        && std::abs (slope - carried.slope) <= 1.0e-3f * std::abs (carried.slope)));
            const auto isLine = start.value != point.value && (start.offset > 0 || carriesOn);

            if (isLine)
                start.lineTo = i;

            lastSegment[index] = { start.value == point.value ? Segment::still : (isLine ? Segment::line : Segment::step), slope };
        }

        previousPointOf[index] = i;
    }

    for (auto i = numTaken; i < numQueued; ++i)
    {
        const auto index = (size_t) queued[(size_t) i].index;

        if (previousPointOf[index] >= 0)
        {
            previousPointOf[index] = -1;
            endOfLastCall[index] = lastSegment[index];
            movedInCall[index] = callNumber;
        }
    }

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
    // For a caller that did not order them.
    sortQueue();
    joinLinePoints();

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
    // No process call runs while the plug-in is inactive: the first one after carries on no line
    // of the calls before (the host may have moved, and the processor starts afresh).
    ++callNumber;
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
