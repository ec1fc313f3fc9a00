#include "state/SafeXml.h"

#include "state/SafeFile.h"

namespace orvik
{

namespace
{
    bool declaresDocumentType (const juce::String& text)
    {
        return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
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
