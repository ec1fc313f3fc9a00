#include "state/SafeXml.h"

#include "state/SafeFile.h"
#include "state/StrictUtf8.h"

#include <expat.h>

#include <random>

namespace orvik
{

namespace
{
    bool isAsciiName (const XML_Char* name) noexcept
    {
        for (; *name != 0; ++name)
            if ((unsigned char) *name >= 0x80)
                return false;

        return true;
    }

    // As the framework's reader keeps text: a run holding only white space is dropped.
    bool hasVisibleText (const std::string& text)
    {
        for (auto c : text)
        {
            if ((unsigned char) c >= 0x80)
                return juce::String::fromUTF8 (text.data(), (int) text.size()).containsNonWhitespaceChars();

            if (! (c == ' ' || c == '\n' || c == '\r' || c == '\t'))
                return true;
        }

        return false;
    }

    // One document through one expat parser, keeping either the whole tree or the root alone, or
    // counting the tree's elements and text nodes as the whole tree would, keeping its root's name.
    // The callbacks only count and copy; expat itself never recurses and reads in linear time.
    class Reading
    {
    public:
        enum class Keep { tree, treeWithoutText, root, count };

        Reading (XML_Parser p, const InputLimits& l, Keep k, std::string& rootStorage, std::vector<size_t>& rootLengths)
            : storage (rootStorage), lengths (rootLengths), parser (p), limits (l), keep (k)
        {
            storage.clear();
            lengths.clear();

            XML_SetUserData (parser, this);
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetXmlDeclHandler (parser, declaration);
            XML_SetStartDoctypeDeclHandler (parser, documentType);
            XML_SetEntityDeclHandler (parser, entity);

            if (keep == Keep::tree || keep == Keep::count)
            {
                XML_SetCharacterDataHandler (parser, characters);
                XML_SetCdataSectionHandler (parser, startCdata, endCdata);
            }
        }

        // The refusal; empty when the document was read.
        juce::String run (const char* bytes, size_t numBytes)
        {
            if (numBytes > (size_t) limits.maxBytes)
                return "it is larger than " + juce::String (limits.maxBytes) + " bytes";

            if (! isStrictUtf8 (bytes, numBytes))
                return "it is not UTF-8 text";

            if (XML_Parse (parser, bytes, (int) numBytes, XML_TRUE) != XML_STATUS_OK && refusal.isEmpty())
                refusal = "it is not well-formed XML (" + juce::String (XML_ErrorString (XML_GetErrorCode (parser)))
                        + ", line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser)) + ")";

            return refusal;
        }

        std::unique_ptr<juce::XmlElement> root;

        // The root's name and attributes, one after another in `storage` (the caller's, so that
        // a run of small documents reuses its capacity).
        std::string& storage;
        std::vector<size_t>& lengths;

    private:
        XML_Parser parser;
        const InputLimits& limits;
        const Keep keep;
        int depth = 0, elements = 0, names = 0;
        int counted = 0;    // the elements open, when only counting
        bool isStopped = false, isInCdata = false;
        juce::String refusal;
        // The elements not yet closed, each with its children so far: the framework's elements
        // add a child at the end of a list walked from its start, so they are linked in once
        // their element closes, in one pass from the end.
        struct Open
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        std::vector<Open> open;
        std::string text;

        static Reading& of (void* data) noexcept { return *static_cast<Reading*> (data); }

        void keepPiece (const XML_Char* piece)
        {
            const auto length = std::char_traits<char>::length (piece);
            storage.append (piece, length);
            lengths.push_back (length);
        }

        void stop (const juce::String& why)
        {
            refusal = why;
            isStopped = true;
            XML_StopParser (parser, XML_FALSE);
        }

        // A text node is an element of the tree: it counts against the bound like one.
        void addText (bool isSection)
        {
            const auto isInElement = keep == Keep::count ? counted > 0 : ! open.empty();

            if (! isStopped && isInElement && (isSection || (! text.empty() && hasVisibleText (text))))
            {
                if (++elements > limits.maxElements)
                    stop ("it holds more than " + juce::String (limits.maxElements) + " elements and text nodes");
                else if (keep == Keep::tree)
                    open.back().children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));
            }

            text.clear();
        }

        void flushText() { addText (false); }

        static void XMLCALL startElement (void* data, const XML_Char* name, const XML_Char** attributes)
        {
            auto& r = of (data);

            if (r.isStopped)
                return;

            if (++r.elements > r.limits.maxElements)
                return r.stop ("it holds more than " + juce::String (r.limits.maxElements) + " elements");

            if (++r.depth > maxNestingDepth)
                return r.stop ("it nests deeper than " + juce::String (maxNestingDepth) + " levels");

            // We write ASCII names only; the framework's elements take any name XML allows, but
            // its own checks of names beyond ASCII differ from the parser's.
            if (! isAsciiName (name))
                return r.stop ("it holds a name outside ASCII");

            for (auto** a = attributes; *a != nullptr; a += 2)
            {
                // The framework's elements look each new attribute up in a list of those before it.
                if (a - attributes >= 2 * maxAttributesPerElement)
                    return r.stop ("it holds an element of more than " + juce::String (maxAttributesPerElement) + " attributes");

                if (++r.names > r.limits.maxNames)
                    return r.stop ("it holds more than " + juce::String (r.limits.maxNames) + " attributes");

                if (! isAsciiName (*a))
                    return r.stop ("it holds a name outside ASCII");
            }

            if (r.keep == Keep::root)
            {
                if (r.depth == 1)
                {
                    r.keepPiece (name);

                    for (auto** a = attributes; *a != nullptr; ++a)
                        r.keepPiece (*a);
                }

                return;
            }

            r.flushText();

            if (r.keep == Keep::count)
            {
                if (r.depth == 1)
                    r.keepPiece (name);

                ++r.counted;
                return;
            }

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

            for (auto** a = attributes; *a != nullptr; a += 2)
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));

            r.open.push_back ({ std::move (element), {} });
        }

        static void XMLCALL endElement (void* data, const XML_Char*)
        {
            auto& r = of (data);

            if (r.isStopped)
                return;

            --r.depth;

            if (r.keep == Keep::count)
            {
                r.flushText();
                --r.counted;
            }
            else if (r.keep != Keep::root)
            {
                r.flushText();
                auto closed = std::move (r.open.back());
                r.open.pop_back();

                for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
                    closed.element->prependChildElement (child->release());

                if (r.open.empty())
                    r.root = std::move (closed.element);
                else
                    r.open.back().children.push_back (std::move (closed.element));
            }
        }

        static void XMLCALL characters (void* data, const XML_Char* s, int length)
        {
            auto& r = of (data);

            if (! r.isStopped)
                r.text.append (s, (size_t) length);
        }

        // Each CDATA section is a text element of its own, as the framework's reader makes it.
        static void XMLCALL startCdata (void* data)
        {
            auto& r = of (data);
            r.flushText();
            r.isInCdata = true;
        }

        static void XMLCALL endCdata (void* data)
        {
            auto& r = of (data);
            r.addText (true);
            r.isInCdata = false;
        }

        static void XMLCALL declaration (void* data, const XML_Char*, const XML_Char* encoding, int)
        {
            if (encoding != nullptr && ! juce::String (encoding).equalsIgnoreCase ("UTF-8"))
                of (data).stop ("it declares an encoding other than UTF-8");
        }

        static void XMLCALL documentType (void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            of (data).stop ("it declares a document type");
        }

        static void XMLCALL entity (void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*)
        {
            of (data).stop ("it declares an entity");
        }
    };

    XML_Parser createParser()
    {
        // UTF-8 whatever the document declares; a declaration of another is refused.
        return XML_ParserCreate ("UTF-8");
    }
}

struct XmlRootReader::Parser
{
    XML_Parser parser = createParser();

    // One random salt for the names' hash tables per reader, instead of a system call for a new
    // one per document: a run of small documents.
    const unsigned long salt = ((unsigned long) std::random_device() () << 32 | std::random_device() ()) | 1u;
    XmlRoot root;
    std::string storage;
    std::vector<size_t> lengths;

    ~Parser() { XML_ParserFree (parser); }
};

XmlRead readXml (const char* utf8, size_t numBytes, const InputLimits& limits, XmlText text)
{
    if (utf8 == nullptr || numBytes == 0)
        return {};

    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (createParser(), XML_ParserFree);

    if (parser == nullptr)
        return { nullptr, "there is no memory to read it" };

    std::string unusedStorage;
    std::vector<size_t> unusedLengths;
    Reading reading (parser.get(), limits, text == XmlText::keep ? Reading::Keep::tree : Reading::Keep::treeWithoutText,
                     unusedStorage, unusedLengths);

    if (auto why = reading.run (utf8, numBytes); why.isNotEmpty())
        return { nullptr, why };

    return { std::move (reading.root), {} };
}

XmlCheck checkXml (const char* utf8, size_t numBytes, const InputLimits& limits)
{
    if (utf8 == nullptr || numBytes == 0)
        return {};

    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (createParser(), XML_ParserFree);

    if (parser == nullptr)
        return { {}, "there is no memory to read it" };

    std::string name;
    std::vector<size_t> lengths;
    Reading reading (parser.get(), limits, Reading::Keep::count, name, lengths);

    if (auto why = reading.run (utf8, numBytes); why.isNotEmpty())
        return { {}, why };

    return { juce::String::fromUTF8 (name.data(), (int) name.size()), {} };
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
        return { nullptr, "it is " + read.refusal() };

    return readXml (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize(), limits);
}

XmlRootReader::XmlRootReader() : parser (std::make_unique<Parser>()) {}
XmlRootReader::~XmlRootReader() = default;

const XmlRoot& XmlRootReader::read (const char* utf8, size_t numBytes, const InputLimits& limits)
{
    auto& root = parser->root;
    root.tagName = {};
    root.attributes.clear();
    root.refusal = {};

    if (utf8 == nullptr || numBytes == 0)
        return root;

    if (parser->parser == nullptr || XML_ParserReset (parser->parser, "UTF-8") != XML_TRUE)
    {
        root.refusal = "there is no memory to read it";
        return root;
    }

    XML_SetHashSalt (parser->parser, parser->salt);
    Reading reading (parser->parser, limits, Reading::Keep::root, parser->storage, parser->lengths);
    root.refusal = reading.run (utf8, numBytes);

    if (root.refusal.isNotEmpty() || parser->lengths.empty())
        return root;

    const std::string_view all (parser->storage);
    size_t at = 0;
    const auto next = [&] (size_t index)
    {
        const auto piece = all.substr (at, parser->lengths[index]);
        at += parser->lengths[index];
        return piece;
    };

    root.tagName = next (0);

    for (size_t i = 1; i + 1 < parser->lengths.size(); i += 2)
    {
        const auto name = next (i);
        root.attributes.push_back ({ name, next (i + 1) });
    }

    return root;
}

const XmlRoot& XmlRootReader::read (const FileRead& read, const InputLimits& limits)
{
    if (read.outcome != FileRead::Outcome::read)
    {
        auto& root = parser->root;
        root.tagName = {};
        root.attributes.clear();
        root.refusal = read.outcome == FileRead::Outcome::missing ? juce::String() : "it is " + read.refusal();
        return root;
    }

    return this->read (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize(), limits);
}

} // namespace orvik
