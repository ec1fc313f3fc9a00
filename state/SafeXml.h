#pragma once

#include "state/InputShape.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik
{

// The one way in for XML from outside (a host project, a preset file, the settings file): libexpat,
// a parser made for untrusted input (strict UTF-8 and well-formedness, linear in the size, no
// recursion). Text over its kind's cap, declaring a document type or an encoding other than
// UTF-8, holding a name outside ASCII, or passing a bound on depth, elements or attributes is
// refused. Each text node kept counts as an element: a run of character sections makes one per
// section. Any thread.
struct XmlRead
{
    std::unique_ptr<juce::XmlElement> xml;

    // Why the text was refused, for the caller's log line. Empty when it was read, and when there
    // was nothing to read (no bytes, a missing file).
    juce::String refusal;
};

// Whether the tree keeps the text between elements. A reader whose document holds none of
// meaning drops it as it reads, making nothing of it.
enum class XmlText { keep, drop };

XmlRead readXml (const char* utf8, size_t numBytes, const InputLimits& limits, XmlText text = XmlText::keep);

// Whether readXml (keeping text) would read the text, found by its very reading and counting but
// without making the tree: for a writer checking its bytes before it writes them. The root's
// name, or why the text would be refused; neither when there is nothing to read.
struct XmlCheck
{
    juce::String rootName, refusal;
};

XmlCheck checkXml (const char* utf8, size_t numBytes, const InputLimits& limits);

// Regular files only, opened without blocking (state/SafeFile.h).
XmlRead readXmlFile (const juce::File& file, const InputLimits& limits);

// What was read of a file (state/SafeFile.h), with readXmlFile's outcomes.
struct FileRead;
XmlRead readXml (const FileRead& read, const InputLimits& limits);

// The root element alone, for readers of many small documents (the preset browser's listing):
// the whole document is read and checked as readXml reads it, but only the root's name and
// attributes are kept, their views pointing into the reader's storage until its next read.
struct XmlRoot
{
    struct Attribute
    {
        std::string_view name, value;
    };

    std::string_view tagName;
    std::vector<Attribute> attributes;
    juce::String refusal;    // as XmlRead's

    bool wasRead() const noexcept { return ! tagName.empty(); }
};

// One parser, reused from document to document. One thread at a time.
class XmlRootReader
{
public:
    XmlRootReader();
    ~XmlRootReader();

    const XmlRoot& read (const char* utf8, size_t numBytes, const InputLimits& limits);
    const XmlRoot& read (const FileRead& read, const InputLimits& limits);

private:
    struct Parser;
    std::unique_ptr<Parser> parser;

    JUCE_DECLARE_NON_COPYABLE (XmlRootReader)
};

} // namespace orvik
