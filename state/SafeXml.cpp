#include "state/SafeXml.h"

#include "state/SafeFile.h"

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
    auto read = readRegularFile (file, limits.maxBytes);

    if (read.outcome == FileRead::Outcome::missing)
        return {};

    if (! read.wasRead())
        return refused ("it is " + read.refusal());

    return readXml (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize(), limits);
}

} // namespace orvik
