/*
 * Records preset and A/B slot changes on an UndoManager and replays them. commitTransaction wraps
 * one change: an IdentityAction when the name, bank or slot changes, and a host gesture for each
 * preset parameter whose value differs. Undo and redo run inside runAction and then copy parameter
 * values back into the state tree. operationLock serialises transactions with undo and redo, and
 * lock guards the two slots.
 */
#include "state/Platform.h"

#include "engine/CaldrisProcessor.h"
#include "state/PresetValues.h"

#include <cmath>
#include <limits>

namespace quarvel
{

// Restores the preset name, bank and A/B slot together with the values of a preset or slot change.
class Platform::IdentityAction : public juce::UndoableAction
{
public:
    IdentityAction (Platform& p, Identity beforeChange, Identity afterChange)
        : platform (p), before (std::move (beforeChange)), after (std::move (afterChange)) {}

    // UndoManager::perform calls this when the action is first recorded, so the new identity is
    // set at commit time too.
    bool perform() override { platform.setIdentity (after, true); return true; }
    bool undo() override    { platform.setIdentity (before, true); return true; }

private:
    Platform& platform;
    Identity before, after;
};

namespace
{
    bool sameIdentity (const Platform::Identity& a, const Platform::Identity& b)
    {
        return a.presetName == b.presetName && a.bank == b.bank && a.slot == b.slot;
    }

    // Treats floats as equal when they are identical, when they differ by no more than the
    // smallest normal float, or when they are within one epsilon relative to the larger. For
    // example, 1000 and 1000.00006 differ by 0.00006, which is under about 0.00012, so they count
    // as equal.
    bool nearlyEqual (float a, float b)
    {
        const auto difference = std::abs (a - b);
        return a == b || difference <= std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
}

bool Platform::setParameterTo (juce::RangedAudioParameter& parameter, float normalisedTarget)
{
    // Unchanged parameters are skipped, so they produce no gesture and no host notification.
    if (! presets::differsFromCurrent (parameter, normalisedTarget))
        return false;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedTarget);
    parameter.endChangeGesture();
    return true;
}

void Platform::commitTransaction (const juce::NamedValueSet& values, const Identity& newIdentity, const juce::String& name)
{
    const juce::ScopedLock ol (operationLock);
    beginUndoTransaction();
    undoManager.beginNewTransaction (name);

    {
        // applyingGuard is true only while values are set and is restored on leaving the scope.
        const juce::ScopedValueSetter<bool> guard (applyingGuard, true);

        // A load that changes only values adds no identity step.
        if (! sameIdentity (identity(), newIdentity))
            undoManager.perform (new IdentityAction (*this, identity(), newIdentity));

        for (auto* parameter : presets::rangedParameters (processor))
            if (presets::isParameterInPresets (*parameter))
                setParameterTo (*parameter, presets::presetTargetFor (*parameter, values));
    }

    beginUndoTransaction();
}

bool Platform::canUndo() const
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock ol (operationLock);
    return undoManager.canUndo();
}

bool Platform::canRedo() const
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const juce::ScopedLock ol (operationLock);
    return undoManager.canRedo();
}

void Platform::undo()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    undoOrRedo (true);
}

void Platform::redo()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    undoOrRedo (false);
}

void Platform::undoOrRedo (bool isUndo)
{
    const juce::ScopedLock ol (operationLock);
    beginUndoTransaction();

    const auto description = isUndo ? undoManager.getUndoDescription() : undoManager.getRedoDescription();
    // Fading is decided from the step about to run, using the prefixes that apply and selectSlot
    // give their transactions.
    const auto fade = description.startsWith ("Preset: ") || description.startsWith ("A/B: ");

    runAction ([this, isUndo]
    {
        if (isUndo ? undoManager.undo() : undoManager.redo())
            syncStateFromParameters();
    }, fade);
}

void Platform::syncStateFromParameters()
{
    for (auto* parameter : presets::rangedParameters (processor))
    {
        // Parameters with no matching child, or with no value on it, are skipped.
        auto child = parameters.state.getChildWithProperty ("id", parameter->getParameterID());

        if (! child.isValid() || ! child.hasProperty ("value"))
            continue;

        const auto& range = parameter->getNormalisableRange();
        // Converts the normalised value, clamped to 0..1, into the parameter's range and snaps it
        // to a legal value. The property is written only on a real difference, with no undo
        // manager, so syncing is never recorded.
        const auto current = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));

        if (! nearlyEqual ((float) child.getProperty ("value"), current))
            child.setProperty ("value", (double) current, nullptr);
    }
}

Platform::Slot Platform::captureSlot() const
{
    const auto current = identity();
    return { true, presets::currentValuesSnapshot (parameters), current.presetName, current.bank };
}

Platform::Slot Platform::slot (int index) const
{
    const juce::ScopedLock sl (lock);
    // The index is clamped, so -1 reads slot 0 and 5 reads slot 1.
    return slots[juce::jlimit (0, 1, index)];
}

void Platform::selectSlot (int requested)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto target = juce::jlimit (0, 1, requested);
    bool fade = false;

    {
        const juce::ScopedLock sl (lock);
        // A fade is requested only when switching to a filled slot. An empty target becomes a copy
        // of the current values, so nothing audible changes.
        fade = slots[target].filled && target != currentIdentity.slot;
    }

    runAction ([this, target]
    {
        const auto active = activeSlot();

        if (active == target)
            return;

        const auto captured = captureSlot();
        Slot chosen;

        {
            const juce::ScopedLock sl (lock);
            // The outgoing slot is saved first. On the first switch to an empty B, B receives a
            // copy of A.
            slots[active] = captured;

            if (! slots[target].filled)
                slots[target] = slots[active];

            chosen = slots[target];
        }

        commitTransaction (chosen.values, { chosen.presetName, chosen.bank, target },
                           juce::String ("A/B: ") + (target == 0 ? "A" : "B"));
    }, fade);
}

void Platform::copySlotToOther()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    runAction ([this]
    {
        const auto active = activeSlot();
        const auto captured = captureSlot();
        const juce::ScopedLock sl (lock);
        slots[active] = captured;
        // Both slots hold the same snapshot. This records no undo step and requests no fade.
        slots[1 - active] = captured;
    }, false);
}

juce::String Platform::copyDirectionLabel() const
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    return juce::String::fromUTF8 (activeSlot() == 0 ? "A \xe2\x86\x92 B" : "B \xe2\x86\x92 A");
}

} // namespace quarvel
