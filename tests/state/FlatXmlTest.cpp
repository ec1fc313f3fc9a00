/*
 * Checks orvik::readFlatXml, a reader for a document made of one element with attributes only,
 * against orvik::readXml under the presetFile limits. The first test requires both readers to
 * agree on tag name, attribute count, names and values for every text the flat reader accepts. The
 * second requires the flat reader to refuse each text outside that narrow shape, leaving it to the
 * full parser. The third checks that a FlatXml reused across readings carries nothing over from an
 * earlier one.
 */
#include <gtest/gtest.h>

#include "state/SafeXml.h"

#include <string>

// The flat reading of a one-element document must give what the framework's parser gives for every
// text it takes, and leave every other text to that parser and its checks.
namespace
{

using orvik::limits::presetFile;

// Joins count copies of piece; a count of zero or less gives an empty string.
std::string repeated (const std::string& piece, int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += piece;

    return text;
}

// What the framework writes for one element, values holding every character it escapes.
std::string writtenByTheFramework()
{
    // Builds the element with juce::XmlElement itself, so the escaping under test is exactly what
    // the framework writes when saving.
    juce::XmlElement xml ("CALDRISPRESET");
    xml.setAttribute ("lfGain", -1.5);
    xml.setAttribute ("hpf", 80.0);
    xml.setAttribute ("presetName", juce::String::fromUTF8 ("Caf\xc3\xa9 \"Bright\" & <Warm> it's \xf0\x9f\x98\x80"));
    xml.setAttribute ("presetTags", "air, low end");
    // The value holds a newline, a tab, a carriage return and a control character, followed by 200
    // bytes of text (20 copies of a 10-byte piece).
    xml.setAttribute ("presetDescription", "Line one\nline two\ttabbed\r\x01" + juce::String (repeated ("long text ", 20)));
    return xml.toString().toStdString();
}

// One named test text; what labels each failure message.
struct Document
{
    const char* what;
    std::string text;
};

TEST (FlatXml, ReadsWhatTheFrameworkReads)
{
    // Counts, names and values must match the framework case by case, so repeated names, empty
    // values and references are judged by what the framework itself gives. The last case, 5000
    // copies of a five-byte reference (25000 bytes), is accepted, while 6000 copies (30000 bytes)
    // are refused in the next test.
    const Document documents[] {
        { "written by the framework", writtenByTheFramework() },
        { "no declaration", "<CALDRISPRESET lfGain=\"1\"/>" },
        { "no attributes", "<CALDRISPRESET/>" },
        { "white space everywhere", " \r\n\t<CALDRISPRESET \n lfGain \t=\r\n '2' \n\thpf= \"3\"\t/> \n" },
        { "values side by side", "<A a=\"1\"b='2'c=\"3\" />" },
        { "the same name twice", "<A a=\"1\" a=\"2\"/>" },
        { "empty values", "<A a=\"\" b=''/>" },
        { "named references in any case", "<A a=\"&AMP;&Quot;&apos;&LT;&gt;x\" b='&amp;amp;'/>" },
        { "numeric references", "<A a=\"&#65;&#x42;&#X43;&#x1F600;&#233;&#10;&#9;\" b=\"&#000000000065;\" c=\"&#x0010FFFF;\"/>" },
        { "text the framework does not escape", "<A a=\"it's > that 'quoted'\" b='say \"so\"'/>" },
        { "raw UTF-8", "<A a=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"/>" },
        { "names with every name character", "<_A:b-c.d9 x_y:z-w.1=\"1\" :q=\"2\"/>" },
        { "references just within the copy bound", "<A a=\"" + repeated ("&amp;", 5000) + "\"/>" },
    };

    for (const auto& d : documents)
    {
        orvik::FlatXml flat;
        // The reader takes a pointer and a size rather than a terminated string, so embedded zero
        // bytes are part of the input.
        ASSERT_TRUE (orvik::readFlatXml (d.text.data(), d.text.size(), presetFile, flat)) << d.what;

        const auto framework = orvik::readXml (d.text.data(), d.text.size(), presetFile);
        // The refusal text explains why the framework rejected a text that the flat reader took.
        ASSERT_NE (framework.xml, nullptr) << d.what << ": " << framework.refusal;
        EXPECT_EQ (std::string (flat.tagName), framework.xml->getTagName().toStdString()) << d.what;
        ASSERT_EQ ((int) flat.attributes.size(), framework.xml->getNumAttributes()) << d.what;

        for (int i = 0; i < framework.xml->getNumAttributes(); ++i)
        {
            // Attributes are compared position by position, so the flat reader must also keep the
            // document's order.
            const auto& attribute = flat.attributes[(size_t) i];
            EXPECT_EQ (std::string (attribute.name), framework.xml->getAttributeName (i).toStdString()) << d.what;
            EXPECT_EQ (std::string (attribute.value), framework.xml->getAttributeValue (i).toStdString())
                << d.what << ", attribute " << i;
        }
    }
}

TEST (FlatXml, LeavesEveryOtherTextToTheParser)
{
    // Each text must be refused, including names beyond ASCII, white space the framework accepts,
    // and more than maxNames values. The two terminator cases build their strings with an explicit
    // length of 11, so the zero byte stays in; a char pointer alone would cut the text there.
    const Document documents[] {
        { "children", "<A a=\"1\"></A>" },
        { "text inside", "<A a=\"1\">x</A>" },
        { "a comment before", "<!-- x --><A a=\"1\"/>" },
        { "a comment between values", "<A a=\"1\" <!-- x --> b=\"2\"/>" },
        { "another declaration", "<?xml version=\"1.0\"?><A a=\"1\"/>" },
        { "another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A a=\"1\"/>" },
        { "a processing instruction", "<?other x?><A a=\"1\"/>" },
        { "a document type", "<!DOCTYPE A><A a=\"1\"/>" },
        { "a document type after", "<A a=\"1\"/><!DOCTYPE A>" },
        { "text after", "<A a=\"1\"/>x" },
        { "a byte order mark", "\xef\xbb\xbf<A a=\"1\"/>" },
        { "'<' in a value", "<A a=\"<!DOCTYPE\"/>" },
        { "a terminator in a value", std::string ("<A a=\"1\0\"/>", 11) },
        { "a terminator after", std::string ("<A a=\"1\"/>\0", 11) },
        { "an empty reference", "<A a=\"&#;\"/>" },
        { "an empty hex reference", "<A a=\"&#x;\"/>" },
        { "a letter in a decimal reference", "<A a=\"&#1a;\"/>" },
        { "too many hex digits", "<A a=\"&#x000000041;\"/>" },
        { "too many decimal digits", "<A a=\"&#0000000000065;\"/>" },
        { "a named entity of a document type", "<A a=\"&foo;\"/>" },
        { "a bare ampersand", "<A a=\"a & b\"/>" },
        { "reference to the terminator", "<A a=\"&#0;\"/>" },
        { "reference to a surrogate", "<A a=\"&#xD800;\"/>" },
        { "reference beyond Unicode", "<A a=\"&#x110000;\"/>" },
        { "a letter that folds into an entity name", "<A a=\"&apo\xc5\xbf;\"/>" },
        { "a name starting with a digit", "<A 1a=\"1\"/>" },
        { "a tag starting with a digit", "<1A a=\"1\"/>" },
        { "a name beyond ASCII", "<A caf\xc3\xa9=\"1\"/>" },
        { "a gap before the tag", "< A a=\"1\"/>" },
        { "a gap inside the end", "<A a=\"1\" / >" },
        { "a name without a value", "<A a/>" },
        { "an unquoted value", "<A a=1/>" },
        { "an unterminated value", "<A a=\"1/>" },
        { "no end", "<A a=\"1\"" },
        { "white space the framework also takes", "<A\va=\"1\"\f/>" },
        { "not UTF-8", "<A a=\"\xff\"/>" },
        { "more values than allowed", "<A" + repeated (" a=\"1\"", presetFile.maxNames + 1) + "/>" },
        { "references past the copy bound", "<A a=\"" + repeated ("&amp;", 6000) + "\"/>" },
        { "empty", "" },
    };

    for (const auto& d : documents)
    {
        orvik::FlatXml flat;
        // Only the flat reader's refusal is checked here; what the full parser makes of each text
        // is not.
        EXPECT_FALSE (orvik::readFlatXml (d.text.data(), d.text.size(), presetFile, flat)) << d.what;
    }

    // The bounds are the shape check's: what the flat reading leaves there is refused there.
    const auto overBound = "<A a=\"" + repeated ("&amp;", 6000) + "\"/>";
    // The text the flat reader refused for its length is refused by readXml too, with a reason, so
    // neither reader takes it.
    EXPECT_TRUE (orvik::readXml (overBound.data(), overBound.size(), presetFile).refusal.isNotEmpty());
}

TEST (FlatXml, StorageFromAnEarlierReadingServesTheNext)
{
    // The first reading holds a reference and a 250-byte value; the second, shorter reading must
    // replace it entirely in the same storage.
    const std::string first = "<A a=\"x&amp;y\" b=\"" + repeated ("long ", 50) + "\"/>";
    const std::string second = "<B c=\"&lt;1&gt;\" d=\"2\"/>";
    orvik::FlatXml flat;

    ASSERT_TRUE (orvik::readFlatXml (first.data(), first.size(), presetFile, flat));
    ASSERT_TRUE (orvik::readFlatXml (second.data(), second.size(), presetFile, flat));
    EXPECT_EQ (flat.tagName, "B");
    ASSERT_EQ (flat.attributes.size(), 2u);
    EXPECT_EQ (flat.attributes[0].value, "<1>");
    EXPECT_EQ (flat.attributes[1].value, "2");

    // A truncated text fails, and even the failed reading must empty the attributes left by the
    // earlier one.
    EXPECT_FALSE (orvik::readFlatXml ("<A", 2, presetFile, flat));
    EXPECT_TRUE (flat.attributes.empty()) << "nothing of an earlier reading is left to be taken for this one's";
}

} // namespace
