#include "state/SafeXml.h"

#include "state/SafeFile.h"

#include <array>
#include <cstring>

namespace orvik
{

namespace
{
    // "<!DOCTYPE" or "<!ENTITY", ignoring case. Only the bytes after each "<!" are compared
    // case-blind: a search ignoring case at every character costs more than the parse itself.
    bool declaresDocumentType (const juce::String& text)
    {
        for (auto* at = std::strstr (text.toRawUTF8(), "<!"); at != nullptr; at = std::strstr (at + 2, "<!"))
        {
            const juce::CharPointer_UTF8 rest (at + 2);

            if (rest.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("DOCTYPE"), 7) == 0
                || rest.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("ENTITY"), 6) == 0)
                return true;
        }

        return false;
    }

    XmlRead refused (const juce::String& why)
    {
        return { nullptr, why };
    }

    // How a byte of a value counts: a character, part of one, or one the reading looks at.
    enum class ByteKind : unsigned char { character, continuation, stop };

    constexpr auto valueByteKinds = []
    {
        std::array<ByteKind, 256> kinds {};

        for (size_t b = 0x80; b < 0xc0; ++b)
            kinds[b] = ByteKind::continuation;

        for (auto b : { '\0', '"', '\'', '&', '<' })
            kinds[(size_t) b] = ByteKind::stop;

        return kinds;
    }();

    // UTF-8 as the framework checks it, ASCII eight bytes at a time. A sequence never starts
    // inside a run of ASCII, so the framework's check takes over at a character's start.
    bool isUtf8 (const char* text, size_t numBytes)
    {
        size_t i = 0;

        for (; i + 8 <= numBytes; i += 8)
        {
            juce::uint64 word;
            std::memcpy (&word, text + i, sizeof (word));

            if ((word & 0x8080808080808080ull) != 0)
                break;
        }

        return juce::CharPointer_UTF8::isValidString (text + i, (int) (numBytes - i));
    }

    // Reads the one form readFlatXml takes, a byte at a time; false as soon as the text leaves it.
    // Where a check of readXml's could refuse a text of this form, this one gives up first.
    class FlatReader
    {
    public:
        FlatReader (const char* text, size_t numBytes, const InputLimits& l) noexcept
            : p (text), end (text + numBytes), limits (l) {}

        bool read (FlatXml& xml)
        {
            static constexpr std::string_view declaration { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" };
            skipSpace();

            if (std::string_view (p, (size_t) (end - p)).substr (0, declaration.size()) == declaration)
            {
                p += declaration.size();
                skipSpace();
            }

            if (! skip ('<'))
                return false;

            xml.tagName = readName();

            if (xml.tagName.empty())
                return false;

            for (;;)
            {
                skipSpace();

                if (skip ('/'))
                {
                    if (! skip ('>'))
                        return false;

                    skipSpace();

                    if (p != end)
                        return false;

                    // Views into the decoded values, now that their storage has stopped growing.
                    for (const auto& [index, at] : decodedValues)
                        xml.attributes[index].value = std::string_view (xml.decoded).substr (at, xml.attributes[index].value.size());

                    return true;
                }

                const auto name = readName();

                if (name.empty() || (int) xml.attributes.size() >= limits.maxNames)
                    return false;

                skipSpace();

                if (! skip ('='))
                    return false;

                skipSpace();
                xml.attributes.push_back ({ name, {} });

                if (! readValue (xml))
                    return false;
            }
        }

    private:
        const char* p;
        const char* const end;
        const InputLimits& limits;
        int references = 0;
        std::vector<std::pair<size_t, size_t>> decodedValues;    // attribute, position in `decoded`

        bool skip (char c) noexcept
        {
            if (p == end || *p != c)
                return false;

            ++p;
            return true;
        }

        void skipSpace() noexcept
        {
            while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
                ++p;
        }

        // A name XML allows, in ASCII; empty for anything else, which may be a name the framework
        // reads differently.
        std::string_view readName() noexcept
        {
            const auto* start = p;

            if (p == end || ! ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_' || *p == ':'))
                return {};

            while (p != end && (unsigned char) *p < 0x80 && isXmlNameCharacter ((juce::juce_wchar) *p))
                ++p;

            if (p != end && (unsigned char) *p >= 0x80)
                return {};

            return { start, (size_t) (p - start) };
        }

        // The last attribute's quoted value: a view into the text, unless it holds references.
        // Costed as the shape check costs it: each piece, plain run or reference, adds the
        // characters before it.
        bool readValue (FlatXml& xml)
        {
            if (p == end || (*p != '"' && *p != '\''))
                return false;

            const auto quote = *p++;
            const auto* start = p;
            juce::int64 length = 0, copyWork = 0;
            auto isDecoded = false;
            const auto decodedStart = xml.decoded.size();

            for (;;)
            {
                if (p == end)
                    return false;

                if (*p == quote)
                {
                    auto& value = xml.attributes.back().value;

                    if (isDecoded)
                    {
                        value = std::string_view (nullptr, xml.decoded.size() - decodedStart);
                        decodedValues.push_back ({ xml.attributes.size() - 1, decodedStart });
                    }
                    else
                    {
                        value = std::string_view (start, (size_t) (p - start));
                    }

                    ++p;
                    return true;
                }

                copyWork += length;

                if (copyWork > maxReferenceCopyWork)
                    return false;

                if (*p == '&')
                {
                    if (! isDecoded)
                        xml.decoded.append (start, p);

                    isDecoded = true;

                    if (! readReference (xml.decoded))
                        return false;

                    ++length;
                    continue;
                }

                const auto* run = p;

                for (; p != end; ++p)
                {
                    const auto kind = valueByteKinds[(unsigned char) *p];

                    if (kind == ByteKind::stop)
                    {
                        if (*p == quote || *p == '&')
                            break;

                        if (*p == '<' || *p == 0)
                            return false;
                    }

                    if (kind != ByteKind::continuation)
                        ++length;
                }

                if (isDecoded)
                    xml.decoded.append (run, p);
            }
        }

        bool readReference (std::string& value)
        {
            if (++references > maxCharacterReferences)
                return false;

            ++p;

            static constexpr std::pair<std::string_view, char> named[] { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' },
                                                                         { "lt;", '<' }, { "gt;", '>' } };

            // ASCII only: a letter elsewhere that folds to one of these is left to readXml.
            const auto isNamed = [this] (std::string_view text)
            {
                if ((size_t) (end - p) < text.size())
                    return false;

                for (size_t i = 0; i < text.size(); ++i)
                    if ((p[i] >= 'A' && p[i] <= 'Z' ? (char) (p[i] - 'A' + 'a') : p[i]) != text[i])
                        return false;

                return true;
            };

            for (const auto& [text, c] : named)
            {
                if (isNamed (text))
                {
                    p += text.size();
                    value += c;
                    return true;
                }
            }

            if (! skip ('#'))
                return false;

            const auto isHex = skip ('x') || skip ('X');
            juce::uint64 code = 0;
            int digits = 0;

            for (; p != end && *p != ';'; ++p)
            {
                const auto digit = isHex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p)
                                         : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

                if (digit < 0 || ++digits > (isHex ? 8 : 12))
                    return false;

                code = code * (isHex ? 16 : 10) + (juce::uint64) digit;
            }

            // Nothing the framework would append differently: no terminator, surrogate or code
            // beyond Unicode.
            if (! skip (';') || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            char utf8[4];
            const auto length = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) code);
            juce::CharPointer_UTF8 (utf8).write ((juce::juce_wchar) code);
            value.append (utf8, length);
            return true;
        }
    };
}

bool readFlatXml (const char* utf8, size_t numBytes, const InputLimits& limits, FlatXml& xml)
{
    xml.tagName = {};
    xml.attributes.clear();
    xml.decoded.clear();

    return utf8 != nullptr && numBytes > 0 && numBytes <= (size_t) limits.maxBytes
        && isUtf8 (utf8, numBytes)
        && FlatReader (utf8, numBytes, limits).read (xml);
}

XmlRead readXml (const char* utf8, size_t numBytes, const InputLimits& limits)
{
    if (utf8 == nullptr || numBytes == 0)
        return {};

    if (numBytes > (size_t) limits.maxBytes)
        return refused ("it is larger than " + juce::String (limits.maxBytes) + " bytes");

    if (! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
        return refused ("it is not UTF-8 text");

    const auto text = juce::String::fromUTF8 (utf8, (int) numBytes);

    if (text.isEmpty())
        return {};

    if (declaresDocumentType (text))
        return refused ("it declares a document type");

    if (auto why = checkXmlShape (text, limits); why.isNotEmpty())
        return refused (why);

    juce::XmlDocument document (text);
    return { document.getDocumentElement(), {} };
}

XmlRead readXmlFile (const juce::File& file, const InputLimits& limits)
{
    return readXml (readRegularFile (file, limits.maxBytes), limits);
}

XmlRead readXml (const FileRead& read, const InputLimits& limits)
{
    if (read.outcome == FileRead::Outcome::missing)
        return {};

    if (! read.wasRead())
        return refused ("it is " + read.refusal());

    return readXml (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize(), limits);
}

} // namespace orvik
