/*
 * Scans JSON text once without parsing it and returns the first bound it passes: total UTF-8 size,
 * bracket nesting depth, or member count (colons outside quoted strings).
 */
#include "state/InputShape.h"

namespace orvik
{

juce::String checkJsonShape (const juce::String& text, const InputLimits& limits)
{
    // The size is checked before the scan, so an oversized text is never walked.
    if (text.getNumBytesAsUTF8() > (size_t) limits.maxBytes)
        return "it is larger than " + juce::String (limits.maxBytes) + " bytes";

    int depth = 0, names = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Brackets and colons inside either kind of quoted string are skipped.
        if (c == '"' || c == '\'')
        {
            // The framework's strings end at the same quote; a backslash hides the next character.
            while (! p.isEmpty())
            {
                const auto inside = p.getAndAdvance();

                if (inside == c)
                    break;

                if (inside == '\\' && ! p.isEmpty())
                    ++p;
            }
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNestingDepth)
                return "it nests deeper than " + juce::String (maxNestingDepth) + " levels";
        }
        else if (c == ']' || c == '}')
        {
            // A stray closer never takes depth below zero; for "]]{" the brace counts as depth 1.
            depth = juce::jmax (0, depth - 1);
        }
        else if (c == ':' && ++names > limits.maxNames)
        {
            return "it holds more than " + juce::String (limits.maxNames) + " members";
        }
    }

    // An empty result means the text is within every bound.
    return {};
}

} // namespace orvik
