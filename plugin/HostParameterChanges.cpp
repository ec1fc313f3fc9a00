#include "plugin/HostParameterChanges.h"

namespace caldris
{

HostParameterChanges::HostParameterChanges (std::vector<juce::AudioProcessorParameter*> parametersInHostOrder,
                                            HostScope scope)
    : parameters (std::move (parametersInHostOrder)),
      pending (new std::atomic<bool>[parameters.size()]),
      asHostChange (std::move (scope))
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
        return;
    }

    const juce::MessageManagerLock lock;
    stopTimer();
}

void HostParameterChanges::setFromHost (int index, float normalisedValue) noexcept
{
    if (! juce::isPositiveAndBelow (index, (int) parameters.size()))
        return;

    auto* parameter = parameters[(size_t) index];

    if (parameter->getValue() == normalisedValue)
        return;

    parameter->setValue (normalisedValue);
    pending[(size_t) index].store (true, std::memory_order_release);
    anyPending.store (true, std::memory_order_release);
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
    startTimer (fastIntervalMs);
}

void HostParameterChanges::stop()
{
    stopTimer();
    flush();
}

void HostParameterChanges::timerCallback()
{
    const auto hadChanges = hasPendingChanges();
    flush();
    startTimer (hadChanges ? fastIntervalMs : juce::jmin (slowestIntervalMs, getTimerInterval() + fastIntervalMs));
}

} // namespace caldris
