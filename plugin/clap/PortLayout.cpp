/*
 * Describes the plug-in's audio and note ports to a CLAP host from a fixed table of three channel
 * configurations. The constructor picks the table entry that matches the processor's current
 * main-bus channel counts. select applies a configuration by id through the processor's
 * setBusesLayout, and records it only if the processor accepts it. getPort and the channel
 * accessors then report from the selected entry. Its table position is held atomically, so readers
 * on another thread see a whole value.
 */
#include "plugin/clap/PortLayout.h"

#include <cstring>

namespace quarvel::clap
{

namespace
{
    // Each entry gives an id, a display name, and the input and output channel counts; a count of
    // 1 is reported as mono and any other count as stereo.
    constexpr PortLayout::Config configs[] {
        { 0, "Stereo", 2, 2 },
        { 1, "Mono", 1, 1 },
        { 2, "Mono to Stereo", 1, 2 },
    };

    const char* portType (uint32_t channels) noexcept
    {
        return channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    }

    juce::AudioChannelSet channelSet (uint32_t channels)
    {
        return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    }

    void copyName (char* destination, size_t size, const char* text) noexcept
    {
        // strncpy leaves a string that fills size - 1 bytes unterminated, so the last byte is
        // zeroed; a longer name is cut.
        std::strncpy (destination, text, size - 1);
        destination[size - 1] = 0;
    }
}

PortLayout::PortLayout (juce::AudioProcessor& p) : processor (p)
{
    const auto in = processor.getChannelCountOfBus (true, 0);
    const auto out = processor.getChannelCountOfBus (false, 0);

    // With no matching entry, selected stays 0 (Stereo); for example, 1 input and 2 outputs picks
    // position 2.
    for (int i = 0; i < (int) std::size (configs); ++i)
        if ((int) configs[i].inputChannels == in && (int) configs[i].outputChannels == out)
            selected = i;
}

uint32_t PortLayout::configCount() noexcept
{
    return (uint32_t) std::size (configs);
}

bool PortLayout::getConfig (uint32_t index, clap_audio_ports_config_t& config) noexcept
{
    if (index >= configCount())
        return false;

    const auto& c = configs[index];
    config = {};
    config.id = c.id;
    copyName (config.name, sizeof (config.name), c.name);
    config.input_port_count = 1;
    config.output_port_count = 1;
    config.has_main_input = true;
    config.main_input_channel_count = c.inputChannels;
    config.main_input_port_type = portType (c.inputChannels);
    config.has_main_output = true;
    config.main_output_channel_count = c.outputChannels;
    config.main_output_port_type = portType (c.outputChannels);
    return true;
}

bool PortLayout::select (clap_id configId)
{
    for (int i = 0; i < (int) std::size (configs); ++i)
    {
        if (configs[i].id != configId)
            continue;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet (configs[i].inputChannels));
        layout.outputBuses.add (channelSet (configs[i].outputChannels));

        // If the processor rejects the layout, the previous selection stays in place.
        if (! processor.setBusesLayout (layout))
            return false;

        // The table position is stored, not the id, because current() indexes the table by it.
        selected = i;
        return true;
    }

    // An unknown id selects nothing.
    return false;
}

const PortLayout::Config& PortLayout::current() const noexcept
{
    return configs[selected.load()];
}

bool PortLayout::getPort (uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept
{
    if (index != 0)
        return false;

    const auto& c = current();
    const auto channels = isInput ? c.inputChannels : c.outputChannels;

    info = {};
    info.id = isInput ? inputPortId : outputPortId;
    copyName (info.name, sizeof (info.name), isInput ? "Input" : "Output");
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = channels;
    info.port_type = portType (channels);
    // In-place processing is offered only when the input and output counts match; for Mono to
    // Stereo (1 in, 2 out), each port's pair is CLAP_INVALID_ID.
    info.in_place_pair = c.inputChannels == c.outputChannels ? (isInput ? outputPortId : inputPortId) : CLAP_INVALID_ID;
    return true;
}

bool PortLayout::getNotePort (uint32_t index, bool isInput, clap_note_port_info_t& info) noexcept
{
    // There is a single MIDI input note port and no output, matching notePortCount.
    if (! isInput || index != 0)
        return false;

    info = {};
    info.id = 0;
    info.supported_dialects = CLAP_NOTE_DIALECT_MIDI;
    info.preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    copyName (info.name, sizeof (info.name), "MIDI In");
    return true;
}

} // namespace quarvel::clap
