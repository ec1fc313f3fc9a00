#pragma once

#include "state/InputShape.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik
{

// The one way in for XML from outside (a host project, a preset file, the settings file). Text
// over its kind's cap, not UTF-8, declaring a document type (the framework's parser expands its
// entities) or of a shape that would overflow, stall or slow the framework's parser is refused
// before that parser sees it. Any thread.
struct XmlRead
{
    std::unique_ptr<juce::XmlElement> xml;

    // Why the way in refused the text, for the caller's log line. Empty when the text was parsed,
    // also when the parse failed (no XML, a missing file).
    juce::String refusal;
};

XmlRead readXml (const char* utf8, size_t numBytes, const InputLimits& limits);

// Regular files only, opened without blocking (state/SafeFile.h).
XmlRead readXmlFile (const juce::File& file, const InputLimits& limits);

// A document of one empty element with its attributes in order, names as written and values with
// their references replaced. Its views point into the text it was read from, or into `decoded`.
struct FlatXml
{
    struct Attribute
    {
        std::string_view name, value;
    };

    std::string_view tagName;
    std::vector<Attribute> attributes;
    std::string decoded;    // the values that held references
};

// The document as readXml would give it, read without the framework's parser, for the form that
// parser writes for one element without children: its declaration, plain ASCII names, white space
// between them, values with only the references it writes. That parser reads such a document
// exactly so, and readXml's checks all pass it. False for anything else, which is left to readXml.
// `xml` is filled anew; what it held before only lends its storage.
bool readFlatXml (const char* utf8, size_t numBytes, const InputLimits& limits, FlatXml& xml);

// What was read of a file (state/SafeFile.h), with readXmlFile's outcomes.
struct FileRead;
XmlRead readXml (const FileRead& read, const InputLimits& limits);

} // namespace orvik
