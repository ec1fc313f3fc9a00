/*
 * Translates between a JUCE processor's parameters and CLAP's params extension. The constructor
 * builds one Entry per parameter in host order, plus a copy sorted by id so that find can use
 * binary search; toClap and toNormalised convert between normalised values and step indices in
 * both directions. Host events enter through applyInputEvents, which records its thread so that
 * any listener callbacks they cause are dropped by enqueue. Changes made inside the plug-in go
 * through enqueue into a fifo under producerLock. They leave through writeOutputEvents, which
 * commits only the events the host accepted.
 */
#include "plugin/clap/ParameterBridge.h"

#include "state/StrictUtf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarvel::clap
{

namespace
{
    // Copies the processor's parameter array into a vector; its index order matches the order in
    // which the constructor fills entries.
    std::vector<juce::AudioProcessorParameter*> parametersOf (juce::AudioProcessor& processor)
    {
        const auto& all = processor.getParameters();
        return { all.begin(), all.end() };
    }
}

// The notify lambda runs each notification under a ScopedHostChange, so isHostChangeOnThisThread
// recognises the listener callbacks it raises and they are not sent back to the host. queue is
// sized once to queueSize, the fifo's capacity.
ParameterBridge::ParameterBridge (juce::AudioProcessor& p, const clap_host_t& h)
    : processor (p), host (h), queue ((size_t) queueSize),
      hostChanges (parametersOf (p), [this] (const std::function<void()>& notify)
      {
          const ScopedHostChange fromHost (*this);
          notify();
      })
{
    // May be null; enqueue checks it, and its request_flush, before asking for a flush.
    hostParams = static_cast<const clap_host_params_t*> (host.get_extension (&host, CLAP_EXT_PARAMS));

    auto* bypass = processor.getBypassParameter();

    for (auto* parameter : processor.getParameters())
    {
        Entry entry;
        entry.parameter = parameter;
        entry.index = (int) entries.size();

        // A parameter without a string ID uses its index as its id.
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            entry.id = idFor (withId->getParameterID());
        else
            entry.id = (clap_id) parameter->getParameterIndex();

        // A choice with 4 options gets steps 4 and a CLAP range of 0 to 3; a boolean that reports
        // fewer than 2 steps still gets 2.
        if (parameter->isDiscrete() || parameter->isBoolean())
            entry.steps = juce::jmax (2, parameter->getNumSteps());

        entry.isBypass = parameter == bypass;
        entries.push_back (entry);
    }

    // Counts of open gesture begins, one per parameter and indexed like entries; guarded by
    // producerLock.
    openGestures.assign (entries.size(), 0);
    // Entry.index in this sorted copy still refers to the position in entries, so find's result
    // maps back to host order.
    entriesById = entries;
    std::sort (entriesById.begin(), entriesById.end(), [] (const Entry& a, const Entry& b) { return a.id < b.id; });
    jassert (std::adjacent_find (entriesById.begin(), entriesById.end(),
                                 [] (const Entry& a, const Entry& b) { return a.id == b.id; }) == entriesById.end());

    processor.addListener (this);
}

ParameterBridge::~ParameterBridge()
{
    processor.removeListener (this);
}

// The same hash JUCE's VST3 wrapper gives a parameter, so both modules name a parameter alike
// and ids never move when parameters are added.
clap_id ParameterBridge::idFor (const juce::String& parameterId) noexcept
{
    // Clearing the top bit keeps ids within 0 to 0x7fffffff, so a hashed id can never equal
    // CLAP_INVALID_ID (0xffffffff).
    return (clap_id) (parameterId.hashCode() & 0x7fffffff);
}

const ParameterBridge::Entry* ParameterBridge::find (clap_id id) const noexcept
{
    const auto it = std::lower_bound (entriesById.begin(), entriesById.end(), id,
                                      [] (const Entry& e, clap_id wanted) { return e.id < wanted; });
    // Returns null for an unknown id. The pointer stays valid because entriesById is not changed
    // after construction.
    return it != entriesById.end() && it->id == id ? &*it : nullptr;
}

double ParameterBridge::toClap (const Entry& entry, float normalised) noexcept
{
    const auto v = juce::jlimit (0.0, 1.0, (double) normalised);
    // With steps 5 and a normalised value of 0.6, this gives round(0.6 * 4) = round(2.4) = 2. A
    // continuous value is only clamped to 0..1.
    return entry.steps > 0 ? std::round (v * (entry.steps - 1)) : v;
}

float ParameterBridge::toNormalised (const Entry& entry, double value) noexcept
{
    // NaN and infinities become 0, the lowest value.
    if (! std::isfinite (value))
        value = 0.0;

    if (entry.steps > 0)
        return (float) (juce::jlimit (0.0, (double) (entry.steps - 1), std::round (value)) / (entry.steps - 1));

    return (float) juce::jlimit (0.0, 1.0, value);
}

bool ParameterBridge::getInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= entries.size())
        return false;

    const auto& entry = entries[index];
    auto* parameter = entry.parameter;

    // Zeroing the struct clears flags and leaves the string fields terminated before they are
    // filled.
    info = {};
    info.id = entry.id;
    info.cookie = nullptr;

    if (parameter->isAutomatable())
        info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
    if (entry.steps > 0)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    if (entry.isBypass)
        info.flags |= CLAP_PARAM_IS_BYPASS;

    parameter->getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info.name, sizeof (info.name));
    info.module[0] = 0;
    info.min_value = 0.0;
    // Matches the range toClap produces: 0 to 1 for a boolean, 0 to steps - 1 for any stepped
    // parameter.
    info.max_value = entry.steps > 0 ? entry.steps - 1 : 1.0;
    info.default_value = toClap (entry, parameter->getDefaultValue());
    return true;
}

bool ParameterBridge::getValue (clap_id id, double& value) const
{
    if (auto* entry = find (id))
    {
        value = toClap (*entry, entry->parameter->getValue());
        return true;
    }

    return false;
}

bool ParameterBridge::valueToText (clap_id id, double value, char* display, uint32_t size) const
{
    auto* entry = find (id);

    if (entry == nullptr || display == nullptr || size == 0)
        return false;

    // size - 1 leaves a byte for the terminator that copyToUTF8 writes within size.
    const auto text = entry->parameter->getText (toNormalised (*entry, value), (int) size - 1);
    text.copyToUTF8 (display, size);
    return true;
}

bool ParameterBridge::textToValue (clap_id id, const char* display, double& value) const
{
    auto* entry = find (id);

    if (entry == nullptr || display == nullptr)
        return false;

    // The host's text is outside input: strict UTF-8 before it becomes a String.
    const auto utf8 = orvik::stringFromStrictUtf8 (display, std::strlen (display));

    if (! utf8.has_value())
        return false;

    const auto text = utf8->trim();

    // The framework reads "nan" as a number; a host must not take it for a value.
    if (std::isnan (text.getDoubleValue()))
        return false;

    // The parameter returns a normalised value, which toClap turns into a step index for stepped
    // parameters.
    const auto normalised = entry->parameter->getValueForText (text);

    if (! std::isfinite (normalised))
        return false;

    value = toClap (*entry, normalised);
    return true;
}

void ParameterBridge::prepareMidi (juce::MidiBuffer& midi)
{
    midi.clear();
    // Reserves midiBytes up front so that addEvent in applyInputEvents, on the audio thread, fits
    // within space already held.
    midi.ensureSize (midiBytes);
}

void ParameterBridge::applyInputEvents (const clap_input_events_t* in, juce::MidiBuffer* midi, int numFrames) noexcept
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;

    // Set for the whole loop and cleared at the end, so enqueue ignores callbacks caused on this
    // thread by the host's own values.
    eventThread.store (juce::Thread::getCurrentThreadId());
    int midiEvents = 0;
    const auto count = in->size (in);

    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get (in, i);

        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;

        if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof (clap_event_param_value_t))
        {
            const auto* event = reinterpret_cast<const clap_event_param_value_t*> (header);

            if (auto* entry = find (event->param_id); entry != nullptr && std::isfinite (event->value))
            {
                // In a process call, a time past the block is clamped: time 600 in a 512-frame
                // block is queued at 512. In a flush (numFrames 0), the value is set at once.
                if (numFrames > 0)
                    hostChanges.queueFromHost ((int) juce::jmin (header->time, (uint32_t) numFrames), entry->index,
                                               toNormalised (*entry, event->value));
                else
                    hostChanges.setFromHost (entry->index, toNormalised (*entry, event->value));
            }
        }
        else if (header->type == CLAP_EVENT_MIDI && header->size >= sizeof (clap_event_midi_t) && midi != nullptr
                 && midiEvents < maxMidiEvents)
        {
            const auto* event = reinterpret_cast<const clap_event_midi_t*> (header);
            // Clamped to 0..numFrames - 1; with numFrames 0 every event lands at 0.
            const auto position = juce::jlimit (0, juce::jmax (0, numFrames - 1), (int) header->time);

            // Only channel messages: a length is asked of a status byte only.
            if ((event->data[0] & 0x80) != 0 && event->data[0] < 0xf0)
                if (midi->addEvent (event->data, juce::MidiMessage::getMessageLengthFromFirstByte (event->data[0]), position))
                    ++midiEvents;
        }
    }

    hostChanges.orderQueuedChanges();
    eventThread.store (nullptr);
}

void ParameterBridge::writeOutputEvents (const clap_output_events_t* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr)
        return;

    // deliver stops at the first refusal, so delivered always counts a prefix of the ready events.
    int delivered = 0;
    bool isHostFull = false;

    const auto deliver = [&] (int start, int size)
    {
        for (int i = start; i < start + size && ! isHostFull; ++i)
        {
            const auto& queued = queue[(size_t) i];
            const auto& entry = entries[queued.index];
            bool pushed = false;

            if (queued.type == CLAP_EVENT_PARAM_VALUE)
            {
                clap_event_param_value_t event {};
                // The header fields are size, time 0, space, type and flags 0; the -1 fields below
                // mark the event as applying to every note, port, channel and key.
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                event.param_id = entry.id;
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = toClap (entry, queued.normalised);
                pushed = out->try_push (out, &event.header);
            }
            else
            {
                clap_event_param_gesture_t event {};
                event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, queued.type, 0 };
                event.param_id = entry.id;
                pushed = out->try_push (out, &event.header);
            }

            if (pushed)
                ++delivered;
            else
                isHostFull = true;
        }
    };

    // Read without committing, then give back only what the host took.
    int start1, size1, start2, size2;
    // The ready events may wrap around the ring, hence two regions. If 10 are ready and the host
    // takes 6, finishedRead(6) leaves the last 4 for the next call, in order.
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    deliver (start1, size1);
    deliver (start2, size2);
    fifo.finishedRead (delivered);
}

bool ParameterBridge::isHostChangeOnThisThread() const noexcept
{
    const auto self = juce::Thread::getCurrentThreadId();
    return self == eventThread.load() || self == hostChangeThread.load();
}

void ParameterBridge::enqueue (uint16_t type, int index, float normalised)
{
    // Drops out-of-range indices and echoes of host-caused changes before taking the lock.
    if (index < 0 || index >= (int) entries.size() || isHostChangeOnThisThread())
        return;

    {
        const std::lock_guard<std::mutex> guard (producerLock);
        auto& open = openGestures[(size_t) index];

        if (type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
            ++open;
        else if (type == CLAP_EVENT_PARAM_GESTURE_END)
            open = juce::jmax (0, open - 1);

        const auto parameterIndex = (uint16_t) index;
        // A value with no gesture open becomes begin, value, end (3 slots); inside a gesture it is
        // sent alone (1 slot).
        const bool needsOwnGesture = type == CLAP_EVENT_PARAM_VALUE && open == 0;
        const QueuedEvent own[] { { CLAP_EVENT_PARAM_GESTURE_BEGIN, parameterIndex, 0.0f },
                                  { type, parameterIndex, normalised },
                                  { CLAP_EVENT_PARAM_GESTURE_END, parameterIndex, 0.0f } };
        const auto* first = needsOwnGesture ? own : own + 1;
        const auto count = needsOwnGesture ? 3 : 1;

        // All or nothing, so that a full queue never leaves a gesture open.
        if (fifo.getFreeSpace() < count)
            return;

        const auto scope = fifo.write (count);
        for (int i = 0; i < count; ++i)
            queue[(size_t) (i < scope.blockSize1 ? scope.startIndex1 + i : scope.startIndex2 + i - scope.blockSize1)] = first[i];
    }

    // Called after the lock is released, so the host is not called while producerLock is held.
    if (! processing.load() && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}

void ParameterBridge::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    enqueue (CLAP_EVENT_PARAM_VALUE, index, newValue);
}

void ParameterBridge::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    enqueue (CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0f);
}

void ParameterBridge::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    enqueue (CLAP_EVENT_PARAM_GESTURE_END, index, 0.0f);
}

// Keeps the previous thread id, which the destructor restores, so nested scopes on one thread
// unwind correctly.
ParameterBridge::ScopedHostChange::ScopedHostChange (ParameterBridge& b)
    : bridge (b), previous (b.hostChangeThread.exchange (juce::Thread::getCurrentThreadId()))
{
}

ParameterBridge::ScopedHostChange::~ScopedHostChange()
{
    bridge.hostChangeThread.store (previous);
}

} // namespace quarvel::clap
