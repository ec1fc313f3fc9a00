#include "state/Platform.h"

#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"
#include "state/FactoryPresets.h"
#include "state/PresetValues.h"
#include "state/SafeXml.h"

namespace quarvel
{

namespace
{
    const char* bankText (PresetBank bank)
    {
        switch (bank)
        {
            case PresetBank::user: return "user";
            case PresetBank::file: return "file";
            case PresetBank::factory: break;
        }

        return "factory";
    }

    PresetBank bankFrom (const juce::String& text)
    {
        if (text == "user") return PresetBank::user;
        if (text == "file") return PresetBank::file;
        return PresetBank::factory;
    }

    float snappedNormalised (const juce::RangedAudioParameter& parameter, float real)
    {
        const auto& range = parameter.getNormalisableRange();
        return range.convertTo0to1 (range.snapToLegalValue (juce::jlimit (range.start, range.end, real)));
    }

    // The XML of the framework's plug-in state container ("VC2!", length, text). The text is
    // parsed by the safe reader, never by the framework's, which expands entities. A state holds
    // no text: what stray text a damaged one carries is dropped as it is read, since a value tree
    // has nowhere to keep it.
    orvik::XmlRead xmlFromContainer (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (std::memcmp (bytes, "VC2!", 4) != 0)
            return {};

        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length <= 0)
            return {};

        return orvik::readXml (bytes + 8, (size_t) juce::jmin (sizeInBytes - 8, length), orvik::limits::hostState,
                               orvik::XmlText::drop);
    }
}

void Platform::writeState (juce::MemoryBlock& destination)
{
    juce::ValueTree restored;
    Identity current;

    {
        const juce::ScopedLock sl (lock);
        restored = lastRestoredState;
        current = currentIdentity;
    }

    juce::ValueTree state (stateType);
    state.setProperty ("stateVersion", 1, nullptr);
    state.setProperty ("presetName", current.presetName, nullptr);
    state.setProperty ("presetBank", bankText (current.bank), nullptr);

    if (const auto scale = savedUiScale.load(); scale > 0.0f)
        state.setProperty ("uiSize", (double) scale, nullptr);

    juce::StringArray ids;

    for (auto* parameter : presets::rangedParameters (processor))
    {
        const auto id = parameter->getParameterID();
        ids.add (id);

        const auto normalised = parameter->getValue();
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);

        // A restored value the parameter cannot hold exactly ("1.4" for a choice) is written back
        // as it came, as long as the parameter still sits where that value put it.
        const auto stored = restored.getChildWithProperty ("id", id);
        const auto storedNumber = stored.isValid() && stored.hasProperty ("value")
                                      ? presets::numberFrom (stored.getProperty ("value")) : std::nullopt;

        if (storedNumber.has_value() && std::isfinite (*storedNumber)
            && std::abs (snappedNormalised (*parameter, (float) *storedNumber) - normalised) <= 1.0e-6f)
            child.setProperty ("value", stored.getProperty ("value"), nullptr);
        else
            child.setProperty ("value", (double) parameter->convertFrom0to1 (normalised), nullptr);

        state.appendChild (child, nullptr);
    }

    for (const auto& child : restored)
        if (child.hasType ("PARAM") && ! ids.contains (child.getProperty ("id").toString()))
            state.appendChild (child.createCopy(), nullptr);

    state.appendChild (midiLearn.saveMidiMappings(), nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool Platform::readState (const void* data, int sizeInBytes)
{
    const juce::ScopedLock ol (operationLock);

    cancelPendingUpdate();
    pendingProgram.store (-1);

    const auto read = xmlFromContainer (data, sizeInBytes);
    const auto& xml = read.xml;

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
    {
        orvik::diag::writeLog ("A host state of " + juce::String (sizeInBytes) + " bytes was refused: "
                               + (read.refusal.isNotEmpty() ? read.refusal : juce::String ("not a CALDRIS EQ state")));
        return false;
    }

    // Always under our own type: a root written in other letter case must not rename the tree.
    juce::ValueTree state (stateType);
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    const auto name = state.getProperty ("presetName", "Init").toString();
    const auto bank = bankFrom (state.getProperty ("presetBank").toString());

    if (const auto scale = presets::numberFrom (state.getProperty ("uiSize")); scale.has_value() && *scale > 0.0)
        setUiScale ((float) *scale);

    auto midi = state.getChildWithName ("MIDI");
    midiLearn.restoreMidiMappings (midi);
    state.removeChild (midi, nullptr);

    for (const auto* attribute : { "stateVersion", "presetName", "presetBank", "uiSize" })
        state.removeProperty (attribute, nullptr);

    const auto ranged = presets::rangedParameters (processor);

    // The tree hands every child that names a parameter to that parameter, whatever its tag, and
    // the last one wins; the cleaning below looks at the first. Only the first PARAM stays.
    juce::StringArray parameterIds, seen;

    for (auto* parameter : ranged)
        parameterIds.add (parameter->getParameterID());

    for (int i = 0; i < state.getNumChildren();)
    {
        const auto child = state.getChild (i);
        const auto id = child.getProperty ("id").toString();

        if (parameterIds.contains (id) && (! child.hasType ("PARAM") || ! seen.addIfNotAlreadyThere (id)))
            state.removeChild (i, nullptr);
        else
            ++i;
    }

    for (auto* parameter : ranged)
    {
        auto child = state.getChildWithProperty ("id", parameter->getParameterID());

        if (! child.isValid() || ! child.hasProperty ("value"))
            continue;

        const auto number = presets::numberFrom (child.getProperty ("value"));
        const auto& range = parameter->getNormalisableRange();

        if (! number.has_value() || ! std::isfinite (*number))
            child.removeProperty ("value", nullptr);
        else if (*number < range.start)
            child.setProperty ("value", (double) range.start, nullptr);
        else if (*number > range.end)
            child.setProperty ("value", (double) range.end, nullptr);
    }

    {
        const juce::ScopedLock sl (lock);
        actionQueue.clear();
        slots[0] = {};
        slots[1] = {};
        lastRestoredState = state.createCopy();
    }

    parameters.replaceState (state);

    for (auto* parameter : ranged)
    {
        const auto child = state.getChildWithProperty ("id", parameter->getParameterID());

        if (! child.isValid() || ! child.hasProperty ("value"))
            continue;

        if (const auto number = presets::numberFrom (child.getProperty ("value")))
        {
            const auto target = snappedNormalised (*parameter, (float) *number);

            if (presets::differsFromCurrent (*parameter, target))
                parameter->setValueNotifyingHost (target);
        }
    }

    {
        const juce::ScopedLock sl (lock);
        currentIdentity = { name, bank, 0 };
    }

    currentProgramIndex.store (bank == PresetBank::factory ? juce::jmax (0, presets::factoryPresetIndex (name)) : 0);
    changeBroadcaster.sendChangeMessage();

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
    {
        parameters.copyState();
        undoManager.clearUndoHistory();

        if (fadePending)
            finishFadeRequest();
    }

    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    return true;
}

} // namespace quarvel
