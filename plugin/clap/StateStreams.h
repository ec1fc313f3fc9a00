#pragma once

#include "plugin/clap/ClapExtensions.h"

#include <juce_core/juce_core.h>

namespace quarvel::clap
{

// Host streams may take or give any number of bytes per call; these loop until done.
// Main thread.
bool writeWholeStream (const clap_ostream_t* stream, const juce::MemoryBlock& data);
bool readWholeStream (const clap_istream_t* stream, juce::MemoryBlock& data);

} // namespace quarvel::clap
