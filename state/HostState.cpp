#include "state/Platform.h"

#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"
#include "state/FactoryPresets.h"
#include "state/PresetValues.h"
#include "state/SafeXml.h"
#include "state/XmlWriter.h"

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

    struct Shape
    {
        int elements = 0, names = 0;
    };

    Shape shapeOf (const juce::ValueTree& tree)
    {
        Shape shape;
        std::vector<juce::ValueTree> pending { tree };

        while (! pending.empty())
        {
            const auto next = pending.back();
            pending.pop_back();
            ++shape.elements;
            shape.names += next.getNumProperties();

            for (const auto& child : next)
                pending.push_back (child);
        }

        return shape;
    }

    // The text less as many characters from its end as hold `count` bytes of UTF-8: a character
    // written as a reference takes more, never fewer.
    juce::String withoutLastBytes (const juce::String& text, size_t count)
    {
        const auto characters = text.toUTF32();
        auto kept = (int) characters.length();
        size_t removed = 0;

        while (kept > 0 && removed < count)
            removed += juce::CharPointer_UTF8::getBytesRequiredFor (characters[--kept]);

        return text.substring (0, kept);
    }

    size_t xmlSizeOf (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
    {
        const auto xml = tree.createXml();
        return xml != nullptr ? orvik::xmlBytes (*xml, format).getSize() : 0;
    }

    // What part of the reader's bounds a tree takes.
    struct Usage
    {
        Shape shape;
        juce::int64 bytes = 0;
    };

    Usage usageOf (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
    {
        return { shapeOf (tree), (juce::int64) xmlSizeOf (tree, format) };
    }

    orvik::XmlWrite writeStateXml (const juce::ValueTree& tree, const juce::XmlElement::TextFormat& format)
    {
        const auto xml = tree.createXml();

        if (xml == nullptr)
            return { {}, "it holds no element" };

        return orvik::writeXml (*xml, format, orvik::limits::hostState);
    }

    // What a host state is written from, taken once so that every attempt writes the same: the
    // identity, the editor scale, the parameters, the MIDI map and the last restored state,
    // whose texts and entries for parameters we don't have are carried over.
    struct StateSource
    {
        juce::String type;
        Platform::Identity identity;
        float uiScale = 0.0f;
        juce::Array<juce::RangedAudioParameter*> parameters;
        juce::ValueTree midi, restored;
    };

    // The root's attributes, every parameter where it sits and the MIDI map, under `name`.
    juce::ValueTree knownEntries (const StateSource& source, const juce::String& name, bool keepsRestoredText)
    {
        juce::ValueTree state (source.type);
        state.setProperty ("stateVersion", 1, nullptr);
        state.setProperty ("presetName", name, nullptr);
        state.setProperty ("presetBank", bankText (source.identity.bank), nullptr);

        if (source.uiScale > 0.0f)
            state.setProperty ("uiSize", (double) source.uiScale, nullptr);

        for (auto* parameter : source.parameters)
        {
            const auto id = parameter->getParameterID();
            const auto normalised = parameter->getValue();
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);

            // A restored value the parameter cannot hold exactly ("1.4" for a choice) is written back
            // as it came, as long as the parameter still sits where that value put it.
            const auto stored = source.restored.getChildWithProperty ("id", id);
            const auto storedNumber = keepsRestoredText && stored.isValid() && stored.hasProperty ("value")
                                          ? presets::numberFrom (stored.getProperty ("value")) : std::nullopt;

            if (storedNumber.has_value() && std::isfinite (*storedNumber)
                && std::abs (snappedNormalised (*parameter, (float) *storedNumber) - normalised) <= 1.0e-6f)
                child.setProperty ("value", stored.getProperty ("value"), nullptr);
            else
                child.setProperty ("value", (double) parameter->convertFrom0to1 (normalised), nullptr);

            state.appendChild (child, nullptr);
        }

        state.appendChild (source.midi.createCopy(), nullptr);
        return state;
    }

    // The restored state's "PARAM" entries for parameters we don't have, in their order.
    std::vector<juce::ValueTree> unknownEntries (const StateSource& source)
    {
        juce::StringArray ids;

        for (auto* parameter : source.parameters)
            ids.add (parameter->getParameterID());

        std::vector<juce::ValueTree> unknown;

        for (const auto& child : source.restored)
            if (child.hasType ("PARAM") && ! ids.contains (child.getProperty ("id").toString()))
                unknown.push_back (child);

        return unknown;
    }

    // The known entries with the first `count` unknown ones, each before the known ones'
    // closing: the MIDI map stays last.
    juce::ValueTree withEntries (juce::ValueTree known, const std::vector<juce::ValueTree>& unknown, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            known.addChild (unknown[i].createCopy(), known.getNumChildren() - 1, nullptr);

        return known;
    }

    // Cut the name: the known entries under the preset name, less as much of the name as takes
    // them past the size bound. `used` receives what they take of the bounds.
    juce::ValueTree knownEntriesWithinSize (const StateSource& source, const juce::XmlElement::TextFormat& format, Usage& used)
    {
        const auto maxBytes = orvik::limits::hostState.maxBytes;
        auto known = knownEntries (source, source.identity.presetName, true);
        used = usageOf (known, format);

        if (used.bytes <= maxBytes)
            return known;

        const auto name = withoutLastBytes (source.identity.presetName, (size_t) (used.bytes - maxBytes));
        known = knownEntries (source, name, true);
        used = usageOf (known, format);
        orvik::diag::writeLog ("The preset name of a host state was shortened to " + juce::String (name.length())
                               + " characters to keep the state within " + juce::String (maxBytes) + " bytes");
        return known;
    }

    // Fit the unknown entries: how many of them, in their order, fit beside what `used` takes.
    size_t fittingEntries (const std::vector<juce::ValueTree>& unknown, Usage used, const juce::XmlElement::TextFormat& format)
    {
        const auto& limits = orvik::limits::hostState;
        size_t kept = 0;

        for (; kept < unknown.size(); ++kept)
        {
            const auto entry = usageOf (unknown[kept], format.withoutHeader());

            if (used.shape.elements + entry.shape.elements > limits.maxElements || used.shape.names + entry.shape.names > limits.maxNames
                || used.bytes + entry.bytes > limits.maxBytes)
                break;

            used.shape.elements += entry.shape.elements;
            used.shape.names += entry.shape.names;
            used.bytes += entry.bytes;
        }

        return kept;
    }

    // The restored state less the unknown entries past the first `kept`. A copy, as another save
    // may be reading the restored tree outside the lock.
    juce::ValueTree withoutEntriesPast (const juce::ValueTree& restored, const std::vector<juce::ValueTree>& unknown, size_t kept)
    {
        auto trimmed = restored.createCopy();

        for (auto i = unknown.size(); i > kept; --i)
            trimmed.removeChild (restored.indexOf (unknown[i - 1]), nullptr);

        return trimmed;
    }

    // Check and write: the text in the framework's container ("VC2!", the text's length, the
    // text, a zero byte); nothing at all when no text was written.
    void writeContainer (const orvik::XmlWrite& text, juce::MemoryBlock& destination)
    {
        if (! text.wasWritten())
        {
            orvik::diag::writeLog ("A host state could not be written: " + text.refusal);
            destination.reset();
            return;
        }

        juce::MemoryOutputStream out (destination, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.bytes.getSize());
        out.write (text.bytes.getData(), text.bytes.getSize());
        out.writeByte (0);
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
    StateSource source { stateType, {}, savedUiScale.load(), presets::rangedParameters (processor), midiLearn.saveMidiMappings(), {} };

    {
        const juce::ScopedLock sl (lock);
        source.restored = lastRestoredState;
        source.identity = currentIdentity;
    }

    const auto unknown = unknownEntries (source);
    const auto format = juce::XmlElement::TextFormat().singleLine();

    // Nearly always the whole state is within the reader's bounds and is written at once.
    auto text = writeStateXml (withEntries (knownEntries (source, source.identity.presetName, true), unknown, unknown.size()), format);

    if (! text.wasWritten())
    {
        // What the reader will take back: the name cut to the size bound, and the unknown entries
        // that fit after the known ones.
        Usage used;
        const auto known = knownEntriesWithinSize (source, format, used);
        const auto kept = fittingEntries (unknown, used, format);

        if (kept < unknown.size())
        {
            orvik::diag::writeLog ("A host state kept " + juce::String ((int) kept) + " of its " + juce::String ((int) unknown.size())
                                   + " entries for unknown parameters: the rest would pass the bounds a state is read within");

            // Dropped once: later saves carry what was kept.
            const auto trimmed = withoutEntriesPast (source.restored, unknown, kept);
            const juce::ScopedLock sl (lock);

            if (lastRestoredState == source.restored)
                lastRestoredState = trimmed;
        }

        text = writeStateXml (withEntries (known, unknown, kept), format);
    }

    if (! text.wasWritten())
    {
        // Not met with the bounds kept above; what must be saved is the parameters' values.
        orvik::diag::writeLog ("A host state was written without its name and unknown entries: " + text.refusal);
        text = writeStateXml (knownEntries (source, {}, false), format);
    }

    writeContainer (text, destination);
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
