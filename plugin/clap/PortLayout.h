#pragma once

#include "plugin/clap/ClapExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace quarvel::clap
{

// The plug-in's audio port configurations (stereo, mono, mono in / stereo out), the two ports of
// the selected one, and the single MIDI input port. The configuration changes only on the main
// thread while the plug-in is deactivated; the audio thread reads the channel counts.
class PortLayout
{
public:
    struct Config
    {
        clap_id id;
        const char* name;
        uint32_t inputChannels;
        uint32_t outputChannels;
    };

    static constexpr clap_id inputPortId = 0;
    static constexpr clap_id outputPortId = 1;

    explicit PortLayout (juce::AudioProcessor& processor);

    // clap.audio-ports-config
    static uint32_t configCount() noexcept;
    static bool getConfig (uint32_t index, clap_audio_ports_config_t& config) noexcept;
    bool select (clap_id configId);

    // clap.audio-ports
    static uint32_t portCount (bool isInput) noexcept { juce::ignoreUnused (isInput); return 1; }
    bool getPort (uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept;

    // clap.note-ports
    static uint32_t notePortCount (bool isInput) noexcept { return isInput ? 1 : 0; }
    static bool getNotePort (uint32_t index, bool isInput, clap_note_port_info_t& info) noexcept;

    int inputChannels() const noexcept { return (int) current().inputChannels; }
    int outputChannels() const noexcept { return (int) current().outputChannels; }

private:
    const Config& current() const noexcept;

    juce::AudioProcessor& processor;
    std::atomic<int> selected { 0 };
};

} // namespace quarvel::clap
