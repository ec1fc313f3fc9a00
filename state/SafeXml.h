#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvik
{

// Reads XML that may come from a hostile or corrupt source (a host project, a preset file, the
// settings file). The framework's parser expands document-type entities, so any DOCTYPE or
// ENTITY declaration is refused before parsing, as is text over the size cap or not UTF-8.
// Any thread.
inline constexpr juce::int64 maxXmlBytes = 4 * 1024 * 1024;

std::unique_ptr<juce::XmlElement> parseXmlSafely (const char* utf8, size_t numBytes);
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::File& file, juce::int64 maxBytes = maxXmlBytes);

} // namespace orvik
