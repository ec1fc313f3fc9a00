#pragma once

#include <juce_core/juce_core.h>

namespace orvik
{

// What one kind of outside document may hold before the framework's parsers see it. Those parsers
// recurse once per nesting level (a few thousand levels overflow a host thread's stack), build
// attribute texts in time growing with the square of their references, and keep names in lists
// searched linearly; these bounds keep every document within its cap to a short, flat parse.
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

// Character references (&amp;, &#10;, ...) in the whole document.
inline constexpr int maxCharacterReferences = 1 << 16;

// The framework copies an attribute's text once per reference in it: the sum over references of
// the text's length so far, in characters. 16 M copies well under 200 ms.
inline constexpr juce::int64 maxReferenceCopyWork = 16 * 1024 * 1024;

// Whether the framework's XML reader takes the character as part of a name: its own table below
// 160, the C library above.
inline bool isXmlNameCharacter (juce::juce_wchar c) noexcept
{
    static constexpr juce::uint32 legalChars[] { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
    const auto u = (juce::uint32) c;

    return u < 160 ? (legalChars[u >> 5] & (1u << (u & 31))) != 0
                   : juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

// Empty when the text may be given to the framework's parser; otherwise why not, for a log line.
// Neither recurses. The XML check follows the framework's own reading of tags, so that nesting
// it would descend is never hidden from it inside what looks like a quoted value.
juce::String checkXmlShape (const juce::String& text, const InputLimits& limits);
juce::String checkJsonShape (const juce::String& text, const InputLimits& limits);

} // namespace orvik
