#pragma once

#include <juce_core/juce_core.h>

namespace orvik
{

// What one kind of outside document may hold. The XML reader (state/SafeXml.h) stops at the
// first bound passed; the update feed's JSON is checked before the framework's JSON parser,
// which recurses once per nesting level (a few thousand levels overflow a host thread's stack).
struct InputLimits
{
    juce::int64 maxBytes;
    int maxNames;    // XML attributes or JSON object members, in the whole document
    int maxElements; // XML elements in the whole document (JSON values cost little)
};

// Each far above what we write: a host state of some 40 elements and 80 attributes in a few KB,
// a settings file of a dozen values, a preset of one element with some 35 attributes.
namespace limits
{
    inline constexpr InputLimits hostState    { 1024 * 1024, 8192, 4096 };
    inline constexpr InputLimits settingsFile { 1024 * 1024, 8192, 4096 };
    inline constexpr InputLimits presetFile   { 1024 * 1024, 1024, 4096 };
    inline constexpr InputLimits updateFeed   { 256 * 1024, 4096, 0 };
}

// We write three levels of XML and three of JSON.
inline constexpr int maxNestingDepth = 256;

// We write at most some 40 attributes on one element.
inline constexpr int maxAttributesPerElement = 1024;

// Empty when the JSON text is within its kind's bounds; otherwise why not, for a log line.
juce::String checkJsonShape (const juce::String& text, const InputLimits& limits);

} // namespace orvik
