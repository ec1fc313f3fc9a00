#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace orvik
{

// The one check every outside text passes before it becomes a juce::String without going through
// the XML parser (the update feed, names read from a folder, anything from disk or a host). The
// framework's String keeps the bytes it is given as they are, and some of its copies size their
// buffer by the decoded text: an over-long form ("C0 80") then writes past the buffer. UTF-8 as
// RFC 3629 defines it: no over-long forms, no surrogates, nothing above U+10FFFF. Any thread.
bool isStrictUtf8 (const char* bytes, size_t numBytes) noexcept;

// The text, when its bytes pass isStrictUtf8.
std::optional<juce::String> stringFromStrictUtf8 (const char* bytes, size_t numBytes);

} // namespace orvik
