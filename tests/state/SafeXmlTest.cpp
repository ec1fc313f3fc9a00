#include <gtest/gtest.h>

#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/SafeXml.h"
#include "state/StrictUtf8.h"
#include "tests/state/StateFixture.h"

#include <string>
#include <utility>
#include <vector>

// The outside-XML reader against the framework's own parser, which is trusted here as the oracle:
// every file an earlier version wrote must read back as that parser read it.
namespace
{

using namespace caldris::test;

struct Document
{
    juce::String what;
    std::string text;
};

std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// The writer's default form, or without the declaration and line wraps. (Its single-line form
// can't write text elements; host states, which are written so, hold none.)
std::string textOf (const juce::XmlElement& xml, bool isDefault)
{
    auto format = juce::XmlElement::TextFormat();

    if (! isDefault)
    {
        format = format.withoutHeader();
        format.lineWrapLength = 0;
    }

    return xml.toString (format).toStdString();
}

// The same tree from both readers, and for the root alone, the same names and values in order.
void expectReadAsTheFrameworkReads (const Document& d)
{
    const auto ours = orvik::readXml (d.text.data(), d.text.size(), orvik::limits::hostState);
    const auto theirs = juce::XmlDocument (juce::String::fromUTF8 (d.text.data(), (int) d.text.size())).getDocumentElement();

    ASSERT_NE (theirs, nullptr) << d.what;
    ASSERT_NE (ours.xml, nullptr) << d.what << ": " << ours.refusal << "\n" << d.text;
    EXPECT_TRUE (ours.xml->isEquivalentTo (theirs.get(), false)) << d.what << "\n" << d.text;
    EXPECT_EQ (ours.xml->toString(), theirs->toString()) << d.what;

    orvik::XmlRootReader reader;
    const auto& root = reader.read (d.text.data(), d.text.size(), orvik::limits::hostState);
    ASSERT_TRUE (root.wasRead()) << d.what << ": " << root.refusal;
    EXPECT_EQ (juce::String::fromUTF8 (root.tagName.data(), (int) root.tagName.size()), theirs->getTagName()) << d.what;
    ASSERT_EQ ((int) root.attributes.size(), theirs->getNumAttributes()) << d.what;

    for (int i = 0; i < theirs->getNumAttributes(); ++i)
    {
        const auto& [name, value] = root.attributes[(size_t) i];
        EXPECT_EQ (juce::String::fromUTF8 (name.data(), (int) name.size()), theirs->getAttributeName (i)) << d.what;
        EXPECT_EQ (juce::String::fromUTF8 (value.data(), (int) value.size()), theirs->getAttributeValue (i)) << d.what;
    }
}

// Texts of every kind users type: quotes, markup, references, letters beyond ASCII, emoji, tabs
// and line ends.
juce::String someText (juce::Random& random, int maxLength)
{
    static const char* const pieces[] { "a", "Z", "0", " ", "  ", "\"", "'", "&", "<", ">", "&amp;", "]]>", "=", "/", "#",
                                        "\t", "\n", "\r\n", "\r", "\xc3\xa9", "\xc3\x9f", "\xe2\x82\xac", "\xe2\x80\xa8",
                                        "\xef\xbf\xbd", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbd", "\x7f", "\xc2\x85", "\xc2\xa0" };
    juce::String text;

    for (int i = random.nextInt (maxLength + 1); --i >= 0;)
        text += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))]);

    return text;
}

juce::String someName (juce::Random& random)
{
    static const char* const starts[] { "a", "B", "_", ":", "presetName", "PARAM", "VALUE", "x" };
    static const char* const rest[] { "a", "9", "-", ".", "_", ":", "Gain", "Freq" };
    juce::String name (starts[random.nextInt ((int) std::size (starts))]);

    for (int i = random.nextInt (4); --i >= 0;)
        name += rest[random.nextInt ((int) std::size (rest))];

    return name;
}

// A tree, or (as presets are) one element of many attributes.
std::unique_ptr<juce::XmlElement> someElement (juce::Random& random, int depth, bool isFlat = false)
{
    auto element = std::make_unique<juce::XmlElement> (someName (random));

    for (int i = random.nextInt (isFlat ? 40 : 6); --i >= 0;)
        element->setAttribute (someName (random), someText (random, 12));

    if (depth < 4 && ! isFlat)
    {
        for (int i = random.nextInt (depth == 0 ? 6 : 3); --i >= 0;)
        {
            if (random.nextInt (3) == 0)
                element->addTextElement (someText (random, 10));
            else
                element->addChildElement (someElement (random, depth + 1).release());
        }
    }

    return element;
}

TEST (SafeXml, StrictUtf8AcceptsEveryCharacterAndNothingElse)
{
    struct Case { const char* what; std::string bytes; bool isUtf8; };
    const Case cases[] {
        { "empty", "", true },
        { "ASCII, a NUL inside", std::string ("plain text\0more", 15), true },
        { "two bytes, lowest and highest", "\xc2\x80\xdf\xbf", true },
        { "three bytes around the surrogates", "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", true },
        { "four bytes, lowest and U+10FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true },
        { "a long ASCII run, then a letter", std::string (37, 'a') + "\xc3\xa9", true },
        { "over-long NUL", std::string ("\xc0\x80", 2), false },
        { "over-long quote", "\xc0\xa2", false },
        { "over-long two-byte form", "\xc1\xbf", false },
        { "over-long three-byte form", "\xe0\x80\xaf", false },
        { "over-long three-byte form, highest", "\xe0\x9f\xbf", false },
        { "over-long four-byte form", "\xf0\x8f\xbf\xbf", false },
        { "first surrogate", "\xed\xa0\x80", false },
        { "last surrogate", "\xed\xbf\xbf", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a lead byte no character has", "\xf5\x80\x80\x80", false },
        { "FF", "\xff", false },
        { "a lone continuation byte", "a\x80" "b", false },
        { "cut short at the end", "abc\xe2\x82", false },
        { "cut short by ASCII", "\xe2\x82" "a", false },
        { "after eight ASCII bytes", "12345678\xc0\x80", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (orvik::isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.isUtf8) << c.what;
        EXPECT_EQ (orvik::stringFromStrictUtf8 (c.bytes.data(), c.bytes.size()).has_value(), c.isUtf8) << c.what;
    }
}

// A name beyond ASCII is refused wherever it stands, by the reader of whole documents and by the
// one of roots alone; the same document with the name in ASCII is read.
TEST (SafeXml, NamesOutsideAsciiAreRefusedByBothReaders)
{
    // Letters XML allows in names, which only the ASCII rule refuses, and signs it does not.
    const std::pair<const char*, bool> letters[] { { "\xc3\xa9", true }, { "\xc2\xb7", true }, { "\xe4\xb8\xad", true },
                                                   { "\xe2\x82\xac", false }, { "\xf0\x9f\x98\x80", false } };

    struct Place
    {
        const char* name;
        std::string (*document) (const std::string& name);
    };

    const Place places[] {
        { "the root's name", [] (const std::string& n) { return "<r" + n + " a=\"1\"/>"; } },
        { "a child's name", [] (const std::string& n) { return "<r a=\"1\"><c" + n + "/></r>"; } },
        { "a deeper child's name", [] (const std::string& n) { return "<r><c><d" + n + " b=\"2\"/></c></r>"; } },
        { "the root's attribute", [] (const std::string& n) { return "<r a=\"1\" b" + n + "=\"2\"/>"; } },
        { "the root's first attribute", [] (const std::string& n) { return "<r b" + n + "=\"2\"/>"; } },
        { "a child's attribute", [] (const std::string& n) { return "<r a=\"1\"><c b" + n + "=\"2\"/></r>"; } },
        { "a prefixed attribute", [] (const std::string& n) { return "<r x:b" + n + "=\"2\"/>"; } },
    };

    orvik::XmlRootReader rootReader;

    for (const auto& place : places)
    {
        const auto plain = place.document ("x");
        EXPECT_NE (orvik::readXml (plain.data(), plain.size(), orvik::limits::presetFile).xml, nullptr) << place.name << ", in ASCII";
        EXPECT_TRUE (rootReader.read (plain.data(), plain.size(), orvik::limits::presetFile).wasRead()) << place.name << ", in ASCII";

        for (const auto& [letter, isXmlName] : letters)
        {
            const auto text = place.document (letter);
            const auto what = juce::String (place.name) + ": " + juce::String::fromUTF8 (text.data(), (int) text.size());
            const auto expectedWhy = isXmlName ? "it holds a name outside ASCII" : "it is not well-formed XML";

            const auto read = orvik::readXml (text.data(), text.size(), orvik::limits::presetFile);
            EXPECT_EQ (read.xml, nullptr) << what;
            EXPECT_TRUE (read.refusal.startsWith (expectedWhy)) << what << ": " << read.refusal;

            const auto& root = rootReader.read (text.data(), text.size(), orvik::limits::presetFile);
            EXPECT_FALSE (root.wasRead()) << what;
            EXPECT_TRUE (root.refusal.startsWith (expectedWhy)) << what << ": " << root.refusal;
        }
    }
}

// Every text node kept counts against the element bound as an element does, right up to it:
// character sections, empty or not, and visible text between elements; the white space the
// writer puts between elements makes none. A reader that drops text counts none of it. A writer's
// check counts as the reader that keeps text does.
TEST (SafeXml, TextNodesCountAgainstTheElementBound)
{
    const orvik::InputLimits limits { 4096, 64, 6 };
    const auto repeated = [] (const std::string& piece, int times)
    {
        std::string text;

        for (int i = 0; i < times; ++i)
            text += piece;

        return text;
    };

    struct Case
    {
        const char* what;
        std::string text;
        bool isRead;
    };

    const Case cases[] {
        { "the root and five character sections", "<r>" + repeated ("<![CDATA[a]]>", 5) + "</r>", true },
        { "the root and six character sections", "<r>" + repeated ("<![CDATA[a]]>", 6) + "</r>", false },
        { "the root and five empty character sections", "<r>" + repeated ("<![CDATA[]]>", 5) + "</r>", true },
        { "the root and six empty character sections", "<r>" + repeated ("<![CDATA[]]>", 6) + "</r>", false },
        { "three elements and three texts", "<r>a<c/>b<c/>c</r>", true },
        { "four elements and three texts", "<r>a<c/>b<c/>c<c/></r>", false },
        { "six elements with white space between", "<r>\n  " + repeated ("<c/>\n  ", 5) + "</r>\n", true },
        { "seven elements", "<r>" + repeated ("<c/>", 6) + "</r>", false },
        { "texts in nested elements, to the bound", "<r><c>a</c><c>b<![CDATA[]]></c></r>", true },
        { "texts in nested elements, past it", "<r><c>a</c><c>b</c>c<c/></r>", false },
    };

    for (const auto& c : cases)
    {
        const auto read = orvik::readXml (c.text.data(), c.text.size(), limits);
        EXPECT_EQ (read.xml != nullptr, c.isRead) << c.what << ": " << read.refusal;

        if (! c.isRead)
        {
            EXPECT_TRUE (read.refusal.contains ("more than 6 elements")) << c.what << ": " << read.refusal;
        }

        const auto check = orvik::checkXml (c.text.data(), c.text.size(), limits);
        EXPECT_EQ (check.refusal, read.refusal) << c.what << ", the writer's check";
        EXPECT_EQ (check.rootName, c.isRead ? juce::String ("r") : juce::String()) << c.what;
    }

    const auto sections = "<r><c/>" + repeated ("<![CDATA[]]><![CDATA[t]]>", 100) + "</r>";
    const auto dropped = orvik::readXml (sections.data(), sections.size(), limits, orvik::XmlText::drop);
    ASSERT_NE (dropped.xml, nullptr) << dropped.refusal;
    EXPECT_EQ (dropped.xml->getNumChildElements(), 1);
    EXPECT_EQ (orvik::readXml (sections.data(), sections.size(), limits).xml, nullptr);
}

// Factory presets, presets of every kind of text, host states and settings files, each in the
// form the earlier versions wrote them (the framework's writer), and the tests' own fixtures.
TEST (SafeXml, EveryFileAnEarlierVersionWroteReadsBackTheSame)
{
    resetSettings();
    std::vector<Document> documents;
    const auto folder = juce::File::createTempFile ("caldris-xml");
    folder.createDirectory();

    const auto writtenPreset = [&folder] (const quarvel::presets::Preset& preset)
    {
        const auto file = folder.getChildFile ("p.caldris");
        EXPECT_TRUE (quarvel::presets::writePresetFile (file, preset));
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return bytesOf (block);
    };

    for (const auto& factory : quarvel::presets::factoryPresetTable())
    {
        quarvel::presets::Preset preset;
        preset.name = factory.name;
        preset.meta = { factory.category, factory.tags, factory.description };
        preset.values = quarvel::presets::factoryPresetValues (factory);
        documents.push_back ({ "factory preset " + factory.name, writtenPreset (preset) });
    }

    juce::Random random (3211);

    for (int i = 0; i < 200; ++i)
    {
        quarvel::presets::Preset preset;
        preset.name = someText (random, 8);
        preset.meta = { someText (random, 6), { someText (random, 4), someText (random, 4) }, someText (random, 40) };

        for (const auto* id : { "lfGain", "lfFreq", "hpf", "drive", "outputGain", "tolerance" })
            preset.values.set (id, random.nextDouble() * 2000.0 - 1000.0);

        documents.push_back ({ "generated preset " + juce::String (i), writtenPreset (preset) });
    }

    for (int i = 0; i < 20; ++i)
    {
        CaldrisProcessor processor;

        for (auto* parameter : static_cast<juce::AudioProcessor&> (processor).getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (state.getData()) + 4);
        documents.push_back ({ "host state " + juce::String (i), bytesOf (state).substr (8, size) });
    }

    {
        // The framework's own properties file, as every earlier version saved the settings.
        const auto file = folder.getChildFile ("settings.xml");
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;

        {
            juce::PropertiesFile settings (file, options);
            juce::StringArray favourites;

            for (int i = 0; i < 5000; ++i)
                favourites.add ("U:" + someText (random, 6) + juce::String (i));

            settings.setValue ("favourites", favourites.joinIntoString ("\n"));
            settings.setValue ("recentPresets", "F:Telephone\nU:Mine");
            settings.setValue ("uiSize", 1.25);
            settings.setValue ("tooltips", true);
            settings.setValue ("notes", someText (random, 200));
            settings.setValue ("window", "<WINDOW x=\"1\" y=\"2\"><SIZE w=\"3\"/></WINDOW>");
            EXPECT_TRUE (settings.save());
        }

        juce::MemoryBlock block;
        file.loadFileAsData (block);
        documents.push_back ({ "settings file", bytesOf (block) });
    }

    for (const auto* fixture : {
             "<CALDRIS presetName=\"Telephone\"><PARAM id=\"drive\" value=\"9\"/></CALDRIS>",
             "<CALDRIS presetName=\"Telephone\" presetBank=\"factory\"/>",
             "<CALDRISPRESET presetName=\"\" lfGain=\"1e3\" hfGain=\"-\" lmfGain=\"0x10\" hmfGain=\"12 dB\"/>",
             "<CALDRISPRESET tolerance=\"80\" bypass=\"1\" os=\"0\" delta=\"1\" drive=\"5\"/>",
             "<CALDRISPRESET lfGain=\"1\"><![CDATA[<!DOC]]></CALDRISPRESET>",
             "<CALDRISPRESET lfGain=\"1\"><!-- a comment --></CALDRISPRESET>",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"a\" val=\"1\"/>\r\n</PROPERTIES>\r\n",
             "<PROPERTIES><VALUE name=\"k\"><X a='single &apos;quoted&apos;'>text &#x1F600; &lt;here&gt;</X></VALUE></PROPERTIES>" })
        documents.push_back ({ juce::String ("fixture ") + fixture, fixture });

    for (const auto& d : documents)
        expectReadAsTheFrameworkReads (d);

    folder.deleteRecursively();
    resetSettings();
}

// Random trees in the framework's written form, on a fixed seed: both readers agree on each.
// (Control characters other than tab and line ends are left out: the framework writes them as
// references that XML forbids, and the parser refuses them.)
TEST (SafeXml, ReadsWhatTheFrameworkWritesAsItsOwnParserDoes)
{
    juce::Random random (0xca1d);

    for (int i = 0; i < 3000; ++i)
    {
        const auto element = someElement (random, 0, i % 2 == 1);

        // Now and then a list as the settings hold them, one line per item, of any length.
        if (i % 50 == 0)
        {
            juce::StringArray items;

            for (int n = 1000 + random.nextInt (5000); --n >= 0;)
                items.add ("U:" + someText (random, 6));

            element->setAttribute ("list", items.joinIntoString ("\n"));
        }

        expectReadAsTheFrameworkReads ({ "document " + juce::String (i), textOf (*element, i % 2 == 0) });

        if (HasFailure())
            break;
    }
}

} // namespace
