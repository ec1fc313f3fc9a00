#include "state/InputShape.h"

namespace orvik
{

namespace
{
    using Chars = juce::String::CharPointerType;

    // The framework's white space (the C library's, in the current locale), without a library call
    // for the characters every locale agrees on.
    bool isSpace (juce::juce_wchar c) noexcept
    {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            return true;

        if (c > ' ' && c < 0x7f)
            return false;

        return juce::CharacterFunctions::isWhitespace (c);
    }

    Chars endOfToken (Chars p) noexcept
    {
        while (isXmlNameCharacter (*p))
            ++p;

        return p;
    }

    // The names we write are ASCII; the framework asserts on names that XML forbids (a leading
    // digit, say), which would fail a debug build on a hostile file.
    bool isPlainName (Chars start, Chars end) noexcept
    {
        const auto first = *start;

        if (! (juce::CharacterFunctions::isLetter (first) || first == '_' || first == ':') || first > 0x7f)
            return false;

        for (auto p = start; p != end; ++p)
            if (*p > 0x7f)
                return false;

        return true;
    }

    // The framework asserts on a declared encoding other than UTF (the text is read as UTF-8).
    bool declaresOtherEncoding (const juce::String& text)
    {
        const auto start = text.trimStart();

        if (! start.startsWith ("<?xml"))
            return false;

        const auto encoding = start.upToFirstOccurrenceOf ("?>", false, false)
                                  .fromFirstOccurrenceOf ("encoding", false, true)
                                  .fromFirstOccurrenceOf ("=", false, false)
                                  .fromFirstOccurrenceOf ("\"", false, false)
                                  .upToFirstOccurrenceOf ("\"", false, false)
                                  .trim();
        return encoding.isNotEmpty() && ! encoding.startsWithIgnoreCase ("utf-");
    }

    // Walks the text the way juce::XmlDocument does, counting instead of building, without
    // recursion: an element the framework would descend into raises `depth`, a close tag or a
    // failed child lowers it.
    class XmlScan
    {
    public:
        XmlScan (const juce::String& text, const InputLimits& l)
            : p (text.getCharPointer()), end (p.findTerminatingNull()), limits (l) {}

        juce::String run()
        {
            skipSpace();

            if (*p == '<' && p[1] == '!')
                return "it declares a document type";

            auto opened = readTag();

            if (opened != Tag::opened)
                return refusal;

            depth = 1;

            while (depth > 0 && refusal.isEmpty() && ! isAtEnd())
                readContent();

            return refusal;
        }

    private:
        enum class Tag { none, closed, opened };

        Chars p, end;
        const InputLimits& limits;
        int depth = 0, names = 0, elements = 0, references = 0;
        juce::int64 copyWork = 0;
        juce::String refusal;

        bool isAtEnd() const noexcept { return p.getAddress() >= end.getAddress(); }

        void skipTo (const char* marker, int markerLength)
        {
            const auto found = p.indexOf (juce::CharPointer_ASCII (marker));
            p = found < 0 ? end : p + (found + markerLength);
        }

        // The framework's skipNextWhiteSpace: white space, comments and processing instructions.
        void skipSpace()
        {
            for (;;)
            {
                while (isSpace (*p))
                    ++p;

                if (isAtEnd() || *p != '<')
                    return;

                if (p[1] == '!' && p[2] == '-' && p[3] == '-')
                {
                    p += 4;
                    skipTo ("-->", 3);
                }
                else if (p[1] == '?')
                {
                    p += 2;
                    skipTo ("?>", 2);
                }
                else
                {
                    return;
                }
            }
        }

        // One reference at '&', returning the number of characters it adds. Only the forms the
        // framework reads to their ';' pass; any other '&' would make it read past the text or
        // look the name up in a document type.
        int readReference()
        {
            if (++references > maxCharacterReferences)
            {
                refusal = "it holds more than " + juce::String (maxCharacterReferences) + " character references";
                return 0;
            }

            ++p;

            for (const auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (named);

                if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (named), length) == 0)
                {
                    p += length;
                    return 1;
                }
            }

            if (*p == '#')
            {
                ++p;
                const auto isHex = *p == 'x' || *p == 'X';

                if (isHex)
                    ++p;

                int digits = 0;

                while (isHex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p))
                {
                    ++p;
                    ++digits;
                }

                if (digits > 0 && digits <= (isHex ? 8 : 12) && *p == ';')
                {
                    ++p;
                    return 1;
                }
            }

            refusal = "it holds a malformed character reference";
            return 0;
        }

        void readQuoted()
        {
            const auto quote = p.getAndAdvance();
            juce::int64 length = 0;

            while (refusal.isEmpty())
            {
                const auto c = *p;

                if (c == 0)
                {
                    p = end;
                    return;
                }

                if (c == quote)
                {
                    ++p;
                    return;
                }

                // Each piece, plain run or reference, is appended to a string copied whole.
                copyWork += length;

                if (copyWork > maxReferenceCopyWork)
                {
                    refusal = "its character references would take too long to read";
                    return;
                }

                if (c == '&')
                {
                    length += readReference();
                    continue;
                }

                while (*p != 0 && *p != quote && *p != '&')
                {
                    ++p;
                    ++length;
                }
            }
        }

        // The framework's readNextElement, without the children.
        Tag readTag()
        {
            skipSpace();

            if (isAtEnd() || *p != '<')
                return Tag::none;

            ++p;
            auto tokenEnd = endOfToken (p);

            if (tokenEnd == p)
            {
                skipSpace();
                tokenEnd = endOfToken (p);

                if (tokenEnd == p)
                    return Tag::none;
            }

            if (! isPlainName (p, tokenEnd))
            {
                refusal = "it holds a malformed name";
                return Tag::none;
            }

            p = tokenEnd;

            if (++elements > limits.maxElements)
            {
                refusal = "it holds more than " + juce::String (limits.maxElements) + " elements";
                return Tag::none;
            }

            for (;;)
            {
                skipSpace();
                const auto c = *p;

                if (c == '/' && p[1] == '>')
                {
                    p += 2;
                    return Tag::closed;
                }

                if (c == '>')
                {
                    ++p;
                    return Tag::opened;
                }

                if (! isXmlNameCharacter (c))
                    return Tag::closed;

                const auto nameEnd = endOfToken (p);

                if (! isPlainName (p, nameEnd))
                {
                    refusal = "it holds a malformed name";
                    return Tag::none;
                }

                p = nameEnd;
                skipSpace();

                if (isAtEnd() || p.getAndAdvance() != '=')
                    return Tag::closed;

                skipSpace();

                if (*p != '"' && *p != '\'')
                    return Tag::closed;

                if (++names > limits.maxNames)
                {
                    refusal = "it holds more than " + juce::String (limits.maxNames) + " attributes";
                    return Tag::none;
                }

                readQuoted();

                if (refusal.isNotEmpty())
                    return Tag::none;
            }
        }

        // One step of the framework's readChildElements at the current depth.
        void readContent()
        {
            skipSpace();

            if (isAtEnd())
                return;

            if (*p == '<')
            {
                if (p[1] == '/')
                {
                    const auto close = p.indexOf ((juce::juce_wchar) '>');

                    if (close >= 0)
                        p += close + 1;

                    --depth;
                }
                else if (p[1] == '!' && juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    p += 9;
                    skipTo ("]]>", 3);
                }
                else
                {
                    switch (readTag())
                    {
                        case Tag::none:   --depth; break;
                        case Tag::closed: break;
                        case Tag::opened:
                            if (++depth > maxNestingDepth)
                                refusal = "it nests deeper than " + juce::String (maxNestingDepth) + " levels";
                            break;
                    }
                }

                return;
            }

            // A run of text, up to the next tag; comments inside it are skipped.
            while (refusal.isEmpty() && ! isAtEnd())
            {
                const auto c = *p;

                if (c == '<')
                {
                    if (p[1] == '!' && p[2] == '-' && p[3] == '-')
                    {
                        p += 4;
                        skipTo ("-->", 3);
                        continue;
                    }

                    return;
                }

                if (c == '&')
                    readReference();
                else
                    ++p;
            }
        }
    };
}

juce::String checkXmlShape (const juce::String& text, const InputLimits& limits)
{
    if (text.getNumBytesAsUTF8() > (size_t) limits.maxBytes)
        return "it is larger than " + juce::String (limits.maxBytes) + " bytes";

    if (declaresOtherEncoding (text))
        return "it declares an encoding other than UTF-8";

    return XmlScan (text, limits).run();
}

juce::String checkJsonShape (const juce::String& text, const InputLimits& limits)
{
    if (text.getNumBytesAsUTF8() > (size_t) limits.maxBytes)
        return "it is larger than " + juce::String (limits.maxBytes) + " bytes";

    int depth = 0, names = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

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
            depth = juce::jmax (0, depth - 1);
        }
        else if (c == ':' && ++names > limits.maxNames)
        {
            return "it holds more than " + juce::String (limits.maxNames) + " members";
        }
    }

    return {};
}

} // namespace orvik
