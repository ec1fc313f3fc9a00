#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvik::diag
{

// The CLAP module's entry marks the module before it creates a processor: JUCE knows no CLAP
// wrapper type and leaves the processor's type undefined. Any thread.
void markClapModule() noexcept;
bool isClapModule() noexcept;

// The plug-in format the host loaded: "CLAP" in the CLAP module, else JUCE's wrapper type name
// ("VST3", "Standalone", ...).
juce::String wrapperTypeName (const juce::AudioProcessor& processor);

} // namespace orvik::diag
