#include "state/SafeXml.h"

namespace orvik
{

namespace
{
    bool declaresDocumentType (const juce::String& text)
    {
        return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
    }
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const char* utf8, size_t numBytes)
{
    if (utf8 == nullptr || numBytes == 0 || numBytes > (size_t) maxXmlBytes)
        return {};

    if (! juce::CharPointer_UTF8::isValidString (utf8, (int) numBytes))
        return {};

    const auto text = juce::String::fromUTF8 (utf8, (int) numBytes);

    if (text.isEmpty() || declaresDocumentType (text))
        return {};

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::File& file, juce::int64 maxBytes)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    const auto size = in.getTotalLength();

    if (size <= 0 || size > juce::jmin (maxBytes, maxXmlBytes))
        return {};

    juce::MemoryBlock bytes;

    if (in.readIntoMemoryBlock (bytes, (ssize_t) size) != (size_t) size)
        return {};

    return parseXmlSafely (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

} // namespace orvik
