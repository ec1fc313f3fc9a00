#pragma once

#include "state/InputShape.h"

#include <juce_core/juce_core.h>

namespace orvik
{

// The text as an XML document can hold it: the characters XML 1.0 leaves out (control characters
// other than tab, line feed and carriage return; U+FFFE and U+FFFF; surrogates) are dropped. Every
// text the plug-in writes into a file goes through this, in writeXml below; callers that name a
// file or an identity after a text reduce it here first, so that the name and the file agree.
// Any thread.
juce::String xmlText (const juce::String& text);

struct XmlWrite
{
    juce::MemoryBlock bytes;

    // Why nothing could be written, for the caller's log line; empty when the bytes are good.
    juce::String refusal;

    bool wasWritten() const noexcept { return refusal.isEmpty(); }
};

// The one way out for XML the plug-in writes (the settings file, presets, host states). The
// element is written in the framework's layout, with every attribute value and text reduced by
// xmlText and the characters beyond ASCII as their UTF-8 bytes: the framework writes each as a
// reference of up to ten bytes, which can make a document that was read within its size bound
// too large to be read again. The bytes are then read by the reader (state/SafeXml.h) within
// `limits`; a document it would refuse is refused here, and nothing is written. Any thread.
XmlWrite writeXml (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format, const InputLimits& limits);

// writeXml's bytes without the reading back: for a writer that measures the pieces of a document
// it is about to put together. Any thread.
juce::MemoryBlock xmlBytes (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format);

} // namespace orvik
