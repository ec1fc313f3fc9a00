#pragma once

#include "state/InputShape.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace orvik
{

// The one way in for XML from outside (a host project, a preset file, the settings file). Text
// over its kind's cap, not UTF-8, declaring a document type (the framework's parser expands its
// entities) or of a shape that would overflow, stall or slow the framework's parser is refused
// before that parser sees it. Any thread.
struct XmlRead
{
    std::unique_ptr<juce::XmlElement> xml;

    // Why the way in refused the text, for the caller's log line. Empty when the text was parsed,
    // also when the parse failed (no XML, a missing file).
    juce::String refusal;
};

XmlRead readXml (const char* utf8, size_t numBytes, const InputLimits& limits);

// Regular files only, opened without blocking (state/SafeFile.h).
XmlRead readXmlFile (const juce::File& file, const InputLimits& limits);

} // namespace orvik
