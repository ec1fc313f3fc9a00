/*
 * Captures MIDI controller values on the audio thread and applies them to host parameters on the
 * message thread. Each controller below the mode controllers has one atomic slot holding a
 * parameter index, or -1 when unbound. processMidiForLearn reads incoming control changes, binds
 * the first one to an armed parameter, and stores each bound controller's scaled value with a
 * pending flag. applyPendingMidiValues drains those flags into the parameters and announces map
 * edits that the audio thread could not broadcast. Every binding is preceded by unbindParameter,
 * so a parameter sits on at most one controller, and saved maps refer to parameters by ID rather
 * than index.
 */
#include "engine/MidiLearn.h"

#include <cmath>
#include <limits>

namespace quarvel
{

namespace
{
    // Counts as different when the gap exceeds both the smallest normal float and float epsilon
    // times the larger magnitude, so 0.5 against 0.5 + 3e-8 is equal (3e-8 < 6e-8). Any non-finite
    // side counts as different.
    bool differs (float a, float b) noexcept
    {
        if (! std::isfinite (a) || ! std::isfinite (b))
            return true;

        const auto difference = std::abs (a - b);
        return difference > std::numeric_limits<float>::min()
            && difference > std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    // An integer written as an integer ("74", 74); anything else (empty, "x", "7.5") is refused.
    bool strictInteger (const juce::var& value, int& result)
    {
        // A 64-bit value outside int's range is refused rather than truncated.
        if (value.isInt() || value.isInt64())
        {
            const auto v = (juce::int64) value;

            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                return false;

            result = (int) v;
            return true;
        }

        if (! value.isString())
            return false;

        const auto text = value.toString().trim();
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

        // At most nine digits keeps getIntValue below 2^31, so it cannot overflow. One sign is
        // allowed: "+-5" leaves "-5", which fails containsOnly.
        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return false;

        result = text.getIntValue();
        return true;
    }
}

MidiLearn::MidiLearn (juce::AudioProcessor& p) : processor (p)
{
    // Every controller starts unbound, with no pending value.
    for (int i = 0; i < numControllers; ++i)
    {
        parameterForController[i].store (-1);
        pendingValue[i].store (0.0f);
        pendingFlag[i].store (false);
    }
}

void MidiLearn::unbindParameter (int parameterIndex) noexcept
{
    for (auto& slot : parameterForController)
    {
        auto expected = parameterIndex;
        // The compare-exchange clears only slots that still hold parameterIndex, so a slot rebound
        // to another parameter in the meantime is left alone.
        slot.compare_exchange_strong (expected, -1);
    }
}

void MidiLearn::unbindAll() noexcept
{
    for (auto& slot : parameterForController)
        slot.store (-1);
}

bool MidiLearn::processMidiForLearn (const juce::MidiBuffer& midi) noexcept
{
    bool leftWork = false;

    for (const auto metadata : midi)
    {
        // Only three-byte control changes (status 0xB0-0xBF) pass. The channel nibble is dropped,
        // so a controller number maps to the same slot on every channel.
        if (metadata.numBytes <= 2 || (metadata.data[0] & 0xF0) != 0xB0)
            continue;

        const auto controller = metadata.data[1] & 0x7F;

        // Controllers 120-127 are never learned or applied.
        if (controller >= firstModeController)
            continue;

        // The plain load skips a read-modify-write on every message when nothing is armed. The
        // exchange lets only one controller claim the target.
        if (learnTarget.load() >= 0)
        {
            const auto target = learnTarget.exchange (-1);

            if (target >= 0)
            {
                unbindParameter (target);
                // The controller that completes learning also has its value captured just below,
                // in the same pass.
                parameterForController[controller].store (target);
                mapChanged.store (true);
                leftWork = true;
            }
        }

        if (parameterForController[controller].load() >= 0)
        {
            // A 7-bit value becomes 0..1, so 64 gives about 0.504. A later message for the same
            // controller overwrites an unapplied earlier one.
            pendingValue[controller].store ((float) (metadata.data[2] & 0x7F) / 127.0f);
            pendingFlag[controller].store (true);
            leftWork = true;
        }
    }

    return leftWork;
}

bool MidiLearn::hasPendingMidiValues() const noexcept
{
    if (mapChanged.load())
        return true;

    for (const auto& flag : pendingFlag)
        if (flag.load())
            return true;

    return false;
}

int MidiLearn::applyPendingMidiValues()
{
    const auto& parameters = processor.getParameters();
    int changed = 0;

    for (int i = 0; i < numControllers; ++i)
    {
        // The flag is cleared before the value is read. A value the audio thread stores after this
        // sets the flag again and is applied on the next call instead of being lost.
        if (! pendingFlag[i].exchange (false))
            continue;

        const auto index = parameterForController[i].load();

        // The binding may have been removed after the value was captured, leaving -1.
        if (! juce::isPositiveAndBelow (index, parameters.size()))
            continue;

        auto* parameter = parameters[index];
        auto value = pendingValue[i].load();

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            // The value is snapped to a legal value of the range and renormalised, so the
            // comparison below is against a value the parameter can hold.
            value = range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value))));
        }

        // An unchanged value sends no gesture and no write to the host.
        if (differs (value, parameter->getValue()))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
            ++changed;
        }
    }

    // Map edits made by the audio thread during learning are broadcast here, on the message
    // thread.
    if (mapChanged.exchange (false))
        sendChangeMessage();

    return changed;
}

void MidiLearn::startMidiLearn (const juce::String& parameterId)
{
    const auto index = parameterIndexOf (parameterId);

    // Learning an unknown parameter learns nothing: an earlier armed one must not take the next
    // controller in its place.
    if (index < 0)
    {
        cancelMidiLearn();
        return;
    }

    learnTarget.store (index);
    sendChangeMessage();
}

void MidiLearn::cancelMidiLearn()
{
    // Broadcasts only if a parameter was actually armed.
    if (learnTarget.exchange (-1) >= 0)
        sendChangeMessage();
}

juce::String MidiLearn::learningParameterId() const
{
    return parameterIdAt (learnTarget.load());
}

int MidiLearn::ccForParameter (const juce::String& parameterId) const
{
    const auto index = parameterIndexOf (parameterId);

    // Returns the lowest controller bound to the ID, or -1 for an unknown or unbound ID.
    if (index >= 0)
        for (int i = 0; i < numControllers; ++i)
            if (parameterForController[i].load() == index)
                return i;

    return -1;
}

void MidiLearn::forgetMidiMapping (const juce::String& parameterId)
{
    const auto controller = ccForParameter (parameterId);

    if (controller < 0)
        return;

    parameterForController[controller].store (-1);
    sendChangeMessage();
}

void MidiLearn::clearMidiMappings()
{
    unbindAll();
    learnTarget.store (-1);
    sendChangeMessage();
}

std::vector<std::pair<int, juce::String>> MidiLearn::midiMappings() const
{
    std::vector<std::pair<int, juce::String>> result;

    // Ordered by controller number. Slots whose index has no parameter, or a parameter without an
    // ID, are left out.
    for (int i = 0; i < numControllers; ++i)
        if (auto id = parameterIdAt (parameterForController[i].load()); id.isNotEmpty())
            result.emplace_back (i, id);

    return result;
}

int MidiLearn::parameterIndexOf (const juce::String& parameterId) const
{
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            if (withId->getParameterID() == parameterId)
                return i;

    return -1;
}

juce::String MidiLearn::parameterIdAt (int index) const
{
    const auto& parameters = processor.getParameters();

    if (! juce::isPositiveAndBelow (index, parameters.size()))
        return {};

    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index]))
        return withId->getParameterID();

    return {};
}

juce::ValueTree MidiLearn::saveMidiMappings() const
{
    juce::ValueTree tree ("MIDI");

    // IDs rather than indices keep the map valid if the parameter list's order changes.
    for (const auto& [controller, id] : midiMappings())
        tree.appendChild (juce::ValueTree ("CC", { { "cc", controller }, { "param", id } }), nullptr);

    return tree;
}

void MidiLearn::restoreMidiMappings (const juce::ValueTree& tree)
{
    // Restoring replaces the whole map and disarms learning instead of merging.
    unbindAll();
    learnTarget.store (-1);

    for (const auto& child : tree)
    {
        int controller = -1;

        // cc must be an integer in 0..119, written as a number or as text: "74" is accepted, "7.5"
        // is refused.
        if (! strictInteger (child.getProperty ("cc"), controller)
            || ! juce::isPositiveAndBelow (controller, firstModeController))
            continue;

        const auto index = parameterIndexOf (child.getProperty ("param").toString());

        if (index < 0)
            continue;

        // A parameter listed twice ends bound to the last controller listed, and a later entry for
        // the same controller overwrites an earlier one.
        unbindParameter (index);
        parameterForController[controller].store (index);
    }

    // Broadcasts even when the tree held no usable entries.
    sendChangeMessage();
}

} // namespace quarvel
