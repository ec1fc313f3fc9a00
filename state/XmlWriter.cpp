/*
 * Makes the bytes of XML the plug-in writes. Every attribute value and text of a copy of the
 * element is stripped of characters XML 1.0 can't hold, and the framework writes the copy. Its
 * decimal references for characters beyond ASCII are then turned back into raw UTF-8. writeXml
 * goes further and parses those bytes under the caller's limits, returning them only when they
 * read back. xmlText is the same filter that callers use on names, so a name made from a text
 * matches what lands in the file.
 */
#include "state/XmlWriter.h"

#include "state/SafeXml.h"

#include <string>
#include <vector>

namespace orvik
{

namespace
{
    // XML 1.0's Char production.
    bool isXmlChar (juce::juce_wchar c) noexcept
    {
        // The cast to unsigned means a value outside every range fails. Surrogates (0xd800 to
        // 0xdfff) fall in the gap between the second and third ranges, and 0xfffe and 0xffff lie
        // above 0xfffd.
        const auto u = (juce::uint32) c;
        return u == 0x9 || u == 0xa || u == 0xd
            || (u >= 0x20 && u <= 0xd7ff) || (u >= 0xe000 && u <= 0xfffd) || (u >= 0x10000 && u <= 0x10ffff);
    }

    // Every attribute value and text of the tree, reduced in place; without recursion.
    void reduceTexts (juce::XmlElement& root)
    {
        // An explicit stack instead of recursion, so a deeply nested tree can't exhaust the call
        // stack. Order doesn't matter: each element is reduced on its own.
        std::vector<juce::XmlElement*> pending { &root };

        while (! pending.empty())
        {
            auto* element = pending.back();
            pending.pop_back();

            if (element->isTextElement())
            {
                const auto text = element->getText();

                if (const auto reduced = xmlText (text); reduced != text)
                    element->setText (reduced);

                continue;
            }

            for (int i = 0; i < element->getNumAttributes(); ++i)
            {
                const auto value = element->getAttributeValue (i);

                // The name is one the element already has, so its value is replaced and the
                // attribute count the loop runs to stays the same.
                if (const auto reduced = xmlText (value); reduced != value)
                    element->setAttribute (juce::Identifier (element->getAttributeName (i)), reduced);
            }

            for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                pending.push_back (child);
        }
    }

    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        char bytes[4];
        // The caller passes only values that pass isXmlChar, so the value is at most 0x10ffff and
        // needs no more than the four bytes of the buffer.
        const auto n = (int) juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
        juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) c);
        out.append (bytes, (size_t) n);
    }

    // The framework's writer escapes every character beyond ASCII as a decimal reference; those
    // become their UTF-8 bytes again. Only references it wrote can be met: a '&' of the text
    // itself was written as "&amp;".
    std::string withUtf8Characters (const char* text, size_t size)
    {
        std::string out;
        out.reserve (size);

        for (size_t i = 0; i < size;)
        {
            // i + 2 < size leaves room for at least one character after "&#".
            if (text[i] == '&' && i + 2 < size && text[i + 1] == '#')
            {
                size_t end = i + 2;
                juce::uint32 value = 0;

                // At most eight digits are read (positions i + 2 to i + 9), so the value stays
                // below 100,000,000 and can't overflow. A hexadecimal "&#x" reads no digit and is
                // copied unchanged.
                while (end < size && end < i + 10 && text[end] >= '0' && text[end] <= '9')
                    value = value * 10 + (juce::uint32) (text[end++] - '0');

                // Below 0x80 the reference is kept as written: "&#10;" stays six characters, while
                // "&#233;" becomes two UTF-8 bytes.
                if (end < size && text[end] == ';' && end > i + 2 && value >= 0x80 && isXmlChar ((juce::juce_wchar) value))
                {
                    appendUtf8 (out, value);
                    i = end + 1;
                    continue;
                }
            }

            // A reference that fails any check is copied byte by byte, like all other text.
            out.push_back (text[i++]);
        }

        return out;
    }
}

juce::String xmlText (const juce::String& text)
{
    // Most texts hold nothing to drop: they are kept as they are.
    const auto isClean = [&text]
    {
        for (auto c : text)
            if (! isXmlChar (c))
                return false;

        return true;
    };

    if (isClean())
        return text;

    std::u32string kept;

    // Only the characters XML can hold are copied, so a control character between two letters
    // simply disappears.
    for (auto c : text)
        if (isXmlChar (c))
            kept.push_back ((char32_t) c);

    // The u32string's terminating zero is where the UTF-32 read stops.
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (kept.c_str())));
}

juce::MemoryBlock xmlBytes (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format)
{
    // The copy is reduced, so the caller's element is left untouched.
    juce::XmlElement reduced (element);
    reduceTexts (reduced);

    juce::MemoryOutputStream framework;
    reduced.writeTo (framework, format);
    const auto text = withUtf8Characters (static_cast<const char*> (framework.getData()), framework.getDataSize());
    return { text.data(), text.size() };
}

XmlWrite writeXml (const juce::XmlElement& element, const juce::XmlElement::TextFormat& format, const InputLimits& limits)
{
    auto text = xmlBytes (element, format);
    XmlWrite result;

    // What is written is read as it will be read back, bounds and all.
    XmlRootReader reader;
    // The same reader and limits that a later load uses, so whatever passes here can be loaded
    // again.
    const auto& root = reader.read (static_cast<const char*> (text.getData()), text.getSize(), limits);

    if (! root.wasRead())
    {
        // A read that fails without a reason of its own still gets a non-empty refusal, because
        // wasWritten tests only that the refusal is empty.
        result.refusal = root.refusal.isNotEmpty() ? root.refusal : juce::String ("it holds no element");
        return result;
    }

    result.bytes = std::move (text);
    return result;
}

} // namespace orvik
