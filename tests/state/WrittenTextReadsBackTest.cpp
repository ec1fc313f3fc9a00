#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "tests/support/RandomText.h"
#include "online/Diagnostics.h"
#include "state/InputShape.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"

#include <cstring>
#include <map>

// What the plug-in writes (the settings file, presets, host states) reads back, and reads back
// the same, whatever text went in: the characters XML can't hold are the only ones lost, and a
// file never passes the bounds its own reader keeps.
namespace
{

using caldris::test::keptByXml;
using caldris::test::RandomText;
using caldris::test::resetSettings;

juce::String logText()
{
    return orvik::diag::logFile().loadFileAsString();
}

juce::String multiByteRun (juce::juce_wchar c, int count)
{
    return caldris::test::textOf (std::u32string ((size_t) count, (char32_t) c));
}

bool nothingPutAside()
{
    const auto folder = orvik::settings::defaultDirectory();
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "settings.xml.bad.*").isEmpty();
}

TEST (WrittenTextReadsBack, SettingsKeysAndValues)
{
    resetSettings();
    RandomText random (39);
    std::map<juce::String, juce::String> expected;

    for (int i = 0; i < 120; ++i)
    {
        const auto key = i % 4 == 0 ? "key " + random.text (16) : "k" + juce::String (i);
        const auto value = "v" + random.text (i % 10 == 0 ? 2000 : 40);
        orvik::settings::get()->setValue (key, value);
        expected[keptByXml (key)] = keptByXml (value);
    }

    orvik::settings::release();
    auto* reread = orvik::settings::get();
    EXPECT_TRUE (nothingPutAside()) << logText();

    for (const auto& [key, value] : expected)
        EXPECT_EQ (reread->getValue (key), value) << "key " << key;
}

// A value near the size bound, of characters that take three bytes each, and one past it; a
// file of as many values as its element bound allows, and one more.
TEST (WrittenTextReadsBack, SettingsKeepWithinTheReadersBounds)
{
    resetSettings();
    const auto maxBytes = (int) orvik::limits::settingsFile.maxBytes;
    const auto nearBound = multiByteRun (0x4e2d, (maxBytes - 1000) / 3);
    orvik::settings::get()->setValue ("large", nearBound);

    orvik::settings::release();
    EXPECT_EQ (orvik::settings::get()->getValue ("large"), nearBound) << logText();
    EXPECT_TRUE (nothingPutAside());

    const auto pastBound = multiByteRun (0x4e2d, maxBytes / 3 + 10);
    orvik::settings::get()->setValue ("large", pastBound);
    orvik::settings::get()->setValue ("tooltips", "0");
    EXPECT_EQ (orvik::settings::get()->getValue ("large"), pastBound) << "kept in memory";
    EXPECT_TRUE (logText().contains ("would not be read back"));

    orvik::settings::release();
    EXPECT_EQ (orvik::settings::get()->getValue ("large"), nearBound) << "the file on disk stayed good";
    EXPECT_TRUE (nothingPutAside());

    // Each value is one element of two attributes: the element bound comes first.
    resetSettings();
    const auto maxValues = orvik::limits::settingsFile.maxElements - 1;
    juce::String document ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");

    for (int i = 0; i < maxValues - 1; ++i)
        document << "<VALUE name=\"k" << i << "\" val=\"" << i << "\"/>\n";

    document << "</PROPERTIES>\n";
    orvik::settings::defaultDirectory().createDirectory();
    ASSERT_TRUE (orvik::settings::defaultFile().replaceWithText (document));

    orvik::settings::get()->setValue ("last", "fits");
    orvik::settings::get()->setValue ("oneTooMany", "x");
    EXPECT_TRUE (logText().contains ("would not be read back"));

    orvik::settings::release();
    auto* reread = orvik::settings::get();
    EXPECT_EQ (reread->getAllProperties().size(), maxValues);
    EXPECT_EQ (reread->getValue ("last"), "fits");
    EXPECT_EQ (reread->getValue ("k0"), "0");
    EXPECT_TRUE (nothingPutAside());
}

TEST (WrittenTextReadsBack, PresetNamesAndTexts)
{
    resetSettings();
    RandomText random (3939);

    for (int i = 0; i < 150; ++i)
    {
        quarvel::presets::Preset preset;
        preset.name = random.text (40) + " " + juce::String (i);
        preset.meta.category = random.text (20);
        preset.meta.tags = quarvel::presets::parsePresetTags (random.text (30));
        preset.meta.description = random.text (i % 10 == 0 ? 4000 : 200);
        preset.values.set ("output", 1.5);
        const auto what = "preset " + juce::String (i);

        juce::String saved;
        ASSERT_EQ (quarvel::presets::saveUserPreset (preset, true, saved), 0) << what << logText();
        EXPECT_EQ (saved, keptByXml (saved)) << what << ": the name holds only what the file can";

        const auto file = quarvel::presets::userPresetFile (saved);
        EXPECT_TRUE (quarvel::presets::listUserPresetFiles().contains (file)) << what << ": listed, not vanished";

        const auto read = quarvel::presets::readPresetFile (file);
        ASSERT_TRUE (read.has_value()) << what;
        EXPECT_EQ (read->name, saved) << what;
        const auto category = keptByXml (preset.meta.category).trim();
        EXPECT_EQ (read->meta.category, category.isEmpty() ? juce::String ("User") : category) << what;
        EXPECT_EQ (read->meta.description, keptByXml (preset.meta.description).trim()) << what;
        EXPECT_EQ ((double) read->values["output"], 1.5) << what;

        // Tags go through the reader's parsing; written again they come back unchanged.
        for (const auto& tag : read->meta.tags)
            EXPECT_EQ (tag, keptByXml (tag)) << what;

        ASSERT_TRUE (quarvel::presets::writePresetFile (file, *read)) << what;
        const auto again = quarvel::presets::readPresetFile (file);
        ASSERT_TRUE (again.has_value()) << what;
        EXPECT_EQ (again->meta.tags, read->meta.tags) << what;
    }
}

// The name the user typed, with a character that XML can't hold: the saved name leaves it out,
// and the file is the preset under that name.
TEST (WrittenTextReadsBack, APresetNamedWithANonCharacterIsSavedUnderTheNameItCanHold)
{
    resetSettings();

    for (const auto c : { 0xffff, 0xfffe, 0x1b, 0x01 })
    {
        quarvel::presets::Preset preset;
        preset.name = "Bass " + juce::String::charToString ((juce::juce_wchar) c) + "Line";
        preset.meta.description = "note " + juce::String::charToString ((juce::juce_wchar) c);

        juce::String saved;
        ASSERT_EQ (quarvel::presets::saveUserPreset (preset, true, saved), 0) << c;
        EXPECT_EQ (saved, "Bass Line") << c;

        const auto read = quarvel::presets::readPresetFile (quarvel::presets::userPresetFile (saved));
        ASSERT_TRUE (read.has_value()) << c;
        EXPECT_EQ (read->name, "Bass Line") << c;
        EXPECT_EQ (read->meta.description, "note") << c;
    }

    // As the editor's save does it: the plug-in's preset is then the one listed.
    caldris::test::ClockedProcessor p;
    ASSERT_EQ (p.platform().saveUserPreset ("Lead" + juce::String::charToString ((juce::juce_wchar) 0xffff), {}, true), 0);
    EXPECT_EQ (p.platform().identity().presetName, "Lead");
    EXPECT_TRUE (quarvel::presets::listUserPresetFiles().contains (quarvel::presets::userPresetFile ("Lead")));
    EXPECT_TRUE (p.platform().loadUserPreset ("Lead"));
}

TEST (WrittenTextReadsBack, PresetsKeepWithinTheReadersBounds)
{
    resetSettings();
    const auto maxBytes = (int) orvik::limits::presetFile.maxBytes;

    quarvel::presets::Preset preset;
    preset.name = "Long";
    preset.meta.description = multiByteRun (0x4e2d, (maxBytes - 4000) / 3);
    preset.values.set ("output", 1.0);

    juce::String saved;
    ASSERT_EQ (quarvel::presets::saveUserPreset (preset, true, saved), 0);
    const auto file = quarvel::presets::userPresetFile (saved);
    auto read = quarvel::presets::readPresetFile (file);
    ASSERT_TRUE (read.has_value()) << logText();
    EXPECT_EQ (read->meta.description, preset.meta.description);

    // Past the bound the save is refused, and the preset on disk stays as it was.
    auto larger = preset;
    larger.meta.description = multiByteRun (0x4e2d, maxBytes / 3 + 10);
    EXPECT_EQ (quarvel::presets::saveUserPreset (larger, true, saved), 3);
    EXPECT_TRUE (logText().contains ("would not be read back"));
    read = quarvel::presets::readPresetFile (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->meta.description, preset.meta.description);

    // A file with as many values as one element may hold keeps them through a change of its
    // texts, less those past the bound beside the texts it gains.
    juce::String document ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CALDRISPRESET output=\"2.0\"");

    for (int i = 1; i < orvik::maxAttributesPerElement; ++i)
        document << " unknown" << i << "=\"" << i << "\"";

    document << "/>\n";
    const auto crowded = quarvel::presets::userPresetFile ("Crowded");
    ASSERT_TRUE (crowded.replaceWithText (document));
    ASSERT_TRUE (quarvel::presets::readPresetFile (crowded).has_value());

    quarvel::presets::PresetMeta meta;
    meta.description = "changed";
    ASSERT_TRUE (quarvel::presets::updatePresetMetadata ("Crowded", meta)) << logText();
    read = quarvel::presets::readPresetFile (crowded);
    ASSERT_TRUE (read.has_value()) << logText();
    EXPECT_EQ (read->meta.description, "changed");
    EXPECT_EQ ((double) read->values["output"], 2.0);
    EXPECT_EQ ((double) read->values["unknown1"], 1.0);
    EXPECT_EQ (read->values.size(), orvik::maxAttributesPerElement - 4);
    EXPECT_TRUE (logText().contains ("without 4 of its values"));
}

// Host states: the framework's container around the XML text.
juce::MemoryBlock container (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return block;
}

juce::MemoryBlock stateOf (CaldrisProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool load (CaldrisProcessor& processor, const juce::MemoryBlock& state)
{
    return processor.getPlatform().readState (state.getData(), (int) state.getSize());
}

// A state's text around a name as the framework escapes it, or, for text without XML's own
// characters, as its plain UTF-8 (the framework's references would pass the size bound).
juce::String stateXml (const juce::String& name, const juce::String& entries, bool escapeName = true)
{
    juce::String nameText = name;

    if (escapeName)
    {
        juce::XmlElement holder ("N");
        holder.setAttribute ("n", name);
        nameText = holder.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                       .fromFirstOccurrenceOf ("n=\"", false, false).upToLastOccurrenceOf ("\"", false, false);
    }

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CALDRIS presetName=\"" + nameText + "\" presetBank=\"user\">"
         + entries + "</CALDRIS>";
}

// A preset file whose name (it has no name inside) holds U+FFFE or U+FFFF is listed and loaded:
// loading it puts it among the recent presets and names the project's state, and neither the
// settings file nor the state is refused the next time they are read.
TEST (WrittenTextReadsBack, LoadingAPresetNamedBeyondXmlLeavesSettingsAndProjectReadable)
{
    for (const auto c : { 0xfffe, 0xffff })
    {
        resetSettings();
        quarvel::presets::setFavourites ({ "F:Telephone", "U:Mine" });
        orvik::settings::setBool ("tooltips", false);

        const auto name = "Bass" + juce::String::charToString ((juce::juce_wchar) c);
        const auto file = quarvel::presets::userPresetsDirectory().getChildFile (name + ".caldris");
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CALDRISPRESET drive=\"5.0\"/>\n"));

        caldris::test::ClockedProcessor p;
        ASSERT_TRUE (p.platform().loadFile (file)) << c;
        ASSERT_EQ (p.platform().identity().presetName, name) << c;
        ASSERT_EQ (p.get ("drive"), 5.0f) << c;
        const auto state = stateOf (*p.processor);

        orvik::settings::release();
        EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" })) << c << logText();
        EXPECT_FALSE (orvik::settings::getBool ("tooltips", true)) << c;
        EXPECT_EQ (quarvel::presets::recentPresets(), juce::StringArray ("U:Bass")) << c;
        EXPECT_TRUE (nothingPutAside()) << c;

        CaldrisProcessor reopened;
        ASSERT_TRUE (load (reopened, state)) << c << logText();
        EXPECT_EQ (caldris::test::parameterValue (reopened, "drive"), 5.0f) << c;
        EXPECT_EQ (reopened.getPlatform().identity().presetName, "Bass") << c;
    }
}

TEST (WrittenTextReadsBack, HostStateNamesAndUnknownEntries)
{
    RandomText random (393939);

    for (int i = 0; i < 30; ++i)
    {
        const auto what = "state " + juce::String (i);
        CaldrisProcessor processor;
        quarvel::PlatformTestAccess::setIdentity (processor.getPlatform(), { random.text (i % 10 == 0 ? 3000 : 60), quarvel::PresetBank::user, 0 }, false);
        const auto name = processor.getPlatform().identity().presetName;

        // Entries for parameters of a later version, with values of any text.
        juce::String entries;
        std::vector<juce::String> values;

        for (int e = 0; e < 3; ++e)
        {
            juce::XmlElement entry ("PARAM");
            entry.setAttribute ("id", "future" + juce::String (e));
            values.push_back (keptByXml (random.text (30)));
            entry.setAttribute ("value", values.back());
            entries << entry.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }

        const auto first = stateOf (processor);
        CaldrisProcessor reader;
        ASSERT_TRUE (load (reader, first)) << what;
        EXPECT_EQ (reader.getPlatform().identity().presetName, keptByXml (name)) << what;

        // Entries that came in from a host are written back as they came.
        CaldrisProcessor carrier;
        ASSERT_TRUE (load (carrier, container (stateXml (keptByXml (name), entries)))) << what;
        const auto carried = stateOf (carrier);
        CaldrisProcessor again;
        ASSERT_TRUE (load (again, carried)) << what;
        EXPECT_EQ (stateOf (again), carried) << what << ": written again, the same bytes";

        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (carried.getData()) + 8,
                                                                 (int) carried.getSize() - 9));
        ASSERT_NE (xml, nullptr) << what;

        for (int e = 0; e < 3; ++e)
        {
            const auto* entry = xml->getChildByAttribute ("id", "future" + juce::String (e));
            ASSERT_NE (entry, nullptr) << what;
            EXPECT_EQ (entry->getStringAttribute ("value"), values[(size_t) e]) << what;
        }
    }
}

TEST (WrittenTextReadsBack, HostStatesKeepWithinTheReadersBounds)
{
    resetSettings();    // and the log with them
    const auto& limits = orvik::limits::hostState;

    // As many unknown entries as the reader takes: written back beside the known parameters,
    // those past the bounds are left out, and the state still reads.
    {
        juce::String entries;
        const auto count = (limits.maxNames - 2) / 2;

        for (int i = 0; i < count; ++i)
            entries << "<PARAM id=\"later" << i << "\" value=\"1\"/>";

        CaldrisProcessor processor;
        ASSERT_TRUE (load (processor, container (stateXml ("Many", entries))));
        caldris::test::setParameter (processor, "output", 3.0f);
        const auto written = stateOf (processor);

        CaldrisProcessor reader;
        ASSERT_TRUE (load (reader, written)) << logText();
        EXPECT_EQ (caldris::test::parameterValue (reader, "output"), 3.0f);
        EXPECT_EQ (reader.getPlatform().identity().presetName, "Many");
        EXPECT_TRUE (logText().contains ("entries for unknown parameters"));
        EXPECT_EQ (stateOf (reader), written) << "what was kept is kept from then on";
    }

    // A name of three-byte characters near the size bound, and one the known parameters push past.
    for (const auto margin : { 8000, 300 })
    {
        const auto name = multiByteRun (0x4e2d, ((int) limits.maxBytes - margin) / 3);
        CaldrisProcessor processor;
        ASSERT_TRUE (load (processor, container (stateXml (name, {}, false)))) << margin;
        const auto written = stateOf (processor);

        CaldrisProcessor reader;
        ASSERT_TRUE (load (reader, written)) << margin << logText();
        const auto readName = reader.getPlatform().identity().presetName;
        EXPECT_TRUE (name.startsWith (readName)) << margin;

        // The known parameters take a few kilobytes: the name is cut by no more than that.
        if (margin > 4000)
        {
            EXPECT_EQ (readName, name) << margin;
        }
        else
        {
            EXPECT_GT (readName.length(), name.length() - 1500) << margin;
            EXPECT_TRUE (logText().contains ("preset name of a host state was shortened"));
        }
    }
}

// The XML text inside a host state's container.
juce::String textOfState (const juce::MemoryBlock& state)
{
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

void countShape (const juce::XmlElement& element, int& elements, int& names)
{
    ++elements;
    names += element.getNumAttributes();

    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        countShape (*child, elements, names);
}

// A state that the reader takes whole, with so many unknown entries that beside the known ones
// they would pass one of its bounds, each kind of bound reached first in turn: exactly as many entries are kept as fit beside the known ones, and they are the first
// ones, in their order.
TEST (WrittenTextReadsBack, UnknownEntriesPastEachBoundAreDroppedFromTheEnd)
{
    const auto& limits = orvik::limits::hostState;

    struct Case
    {
        const char* bound;
        int extraNames;     // attributes beside the id
        int valueLength;    // characters of a value attribute, none when 0
    };

    const Case cases[] {
        { "elements", 0, 0 },
        { "attributes", 3, 0 },
        { "bytes", 0, 600 },
    };

    for (const auto& c : cases)
    {
        resetSettings();    // and the log with them

        const auto entry = [&c] (int i)
        {
            juce::String text ("<PARAM id=\"later" + juce::String (i).paddedLeft ('0', 5) + "\"");

            for (int n = 0; n < c.extraNames; ++n)
                text << " x" << n << "=\"1\"";

            if (c.valueLength > 0)
                text << " value=\"" << juce::String::repeatedString ("7", c.valueLength) << "\"";

            return text + "/>";
        };

        // As many as the reader takes in a state of the root and the entries alone.
        const auto namesPerEntry = 1 + c.extraNames + (c.valueLength > 0 ? 1 : 0);
        const auto entryBytes = (juce::int64) entry (0).getNumBytesAsUTF8();
        const auto count = (int) juce::jmin ((juce::int64) (limits.maxElements - 1), (juce::int64) ((limits.maxNames - 2) / namesPerEntry),
                                             (limits.maxBytes - 200) / entryBytes);
        juce::String entries;

        for (int i = 0; i < count; ++i)
            entries << entry (i);

        // The same state without them: what the known entries take of each bound.
        CaldrisProcessor plain;
        ASSERT_TRUE (load (plain, container (stateXml ("Many", {}))));
        caldris::test::setParameter (plain, "output", 3.0f);
        const auto base = textOfState (stateOf (plain));
        const auto baseXml = juce::parseXML (base);
        ASSERT_NE (baseXml, nullptr);
        int baseElements = 0, baseNames = 0;
        countShape (*baseXml, baseElements, baseNames);
        const auto baseBytes = (juce::int64) base.getNumBytesAsUTF8();

        const auto fitting = juce::jmin ((juce::int64) (limits.maxElements - baseElements),
                                         (juce::int64) ((limits.maxNames - baseNames) / namesPerEntry),
                                         (limits.maxBytes - baseBytes) / entryBytes);
        ASSERT_LT (fitting, count) << c.bound;

        CaldrisProcessor processor;
        ASSERT_TRUE (load (processor, container (stateXml ("Many", entries)))) << c.bound;
        caldris::test::setParameter (processor, "output", 3.0f);
        const auto written = stateOf (processor);

        CaldrisProcessor reader;
        ASSERT_TRUE (load (reader, written)) << c.bound << logText();
        EXPECT_EQ (caldris::test::parameterValue (reader, "output"), 3.0f) << c.bound;
        EXPECT_EQ (reader.getPlatform().identity().presetName, "Many") << c.bound;
        EXPECT_TRUE (logText().contains ("entries for unknown parameters")) << c.bound;

        const auto xml = juce::parseXML (textOfState (written));
        ASSERT_NE (xml, nullptr) << c.bound;
        juce::StringArray kept;

        for (auto* child = xml->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (child->getStringAttribute ("id").startsWith ("later"))
                kept.add (child->getStringAttribute ("id"));

        ASSERT_EQ ((juce::int64) kept.size(), fitting) << c.bound;

        for (int i = 0; i < kept.size(); ++i)
            ASSERT_EQ (kept[i], "later" + juce::String (i).paddedLeft ('0', 5)) << c.bound;

        // Saved again without a new load, the same entries.
        EXPECT_EQ (stateOf (processor), written) << c.bound;
    }
}

// Unknown entries that fill a state to its size bound to the byte, and to one byte past it: all
// that fit are kept (the first case ends exactly at the bound), those after are dropped.
TEST (WrittenTextReadsBack, UnknownEntriesAtTheSizeBoundToTheByte)
{
    const auto& limits = orvik::limits::hostState;

    const auto entry = [] (int i, int valueLength)
    {
        return "<PARAM id=\"later" + juce::String (i).paddedLeft ('0', 5) + "\" value=\""
             + juce::String::repeatedString ("7", valueLength) + "\"/>";
    };

    CaldrisProcessor plain;
    ASSERT_TRUE (load (plain, container (stateXml ("Many", {}))));
    const auto baseBytes = (juce::int64) textOfState (stateOf (plain)).getNumBytesAsUTF8();
    const auto entryBytes = (juce::int64) entry (0, 600).getNumBytesAsUTF8();
    const auto room = limits.maxBytes - baseBytes;
    const auto fullCount = (int) (room / entryBytes);
    const auto remainder = (int) (room - fullCount * entryBytes);

    for (const auto over : { 0, 1 })
    {
        resetSettings();

        // The first entry takes up what the others leave, so that all of them end at the bound
        // (or one byte past it); a short one follows that can't fit either way.
        juce::String entries (entry (0, 600 + remainder + over));

        for (int i = 1; i < fullCount; ++i)
            entries << entry (i, 600);

        entries << "<PARAM id=\"later" << juce::String (fullCount).paddedLeft ('0', 5) << "\"/>";

        CaldrisProcessor processor;
        ASSERT_TRUE (load (processor, container (stateXml ("Many", entries)))) << over;
        const auto written = stateOf (processor);

        CaldrisProcessor reader;
        ASSERT_TRUE (load (reader, written)) << over << logText();
        EXPECT_EQ (reader.getPlatform().identity().presetName, "Many") << over;

        const auto text = textOfState (written);
        const auto expectedCount = over == 0 ? fullCount : fullCount - 1;
        EXPECT_TRUE (text.contains ("later" + juce::String (expectedCount - 1).paddedLeft ('0', 5))) << over;
        EXPECT_FALSE (text.contains ("later" + juce::String (expectedCount).paddedLeft ('0', 5))) << over;

        if (over == 0)
        {
            EXPECT_EQ ((juce::int64) text.getNumBytesAsUTF8(), limits.maxBytes);
        }
    }
}

// A name of plain letters that takes the state past its size bound by a byte or a few is cut by
// as many letters and no more: the state ends at the bound to the byte, and keeps its name's start
// and its unknown entries' room for later. At the bound exactly, nothing is cut.
TEST (WrittenTextReadsBack, HostStateNameIsCutToTheSizeBoundToTheByte)
{
    const auto& limits = orvik::limits::hostState;

    // What the state takes beside its name, measured with a name of one letter.
    CaldrisProcessor plain;
    ASSERT_TRUE (load (plain, container (stateXml ("n", {}, false))));
    const auto besideName = (juce::int64) textOfState (stateOf (plain)).getNumBytesAsUTF8() - 1;

    for (const auto over : { 0, 1, 2, 3 })
    {
        resetSettings();    // and the log with them
        const auto name = juce::String::repeatedString ("n", (int) (limits.maxBytes - besideName) + over);

        CaldrisProcessor processor;
        ASSERT_TRUE (load (processor, container (stateXml (name, "<PARAM id=\"later\" value=\"1\"/>", false)))) << over;
        const auto written = stateOf (processor);
        EXPECT_EQ ((juce::int64) textOfState (written).getNumBytesAsUTF8(), limits.maxBytes) << over;

        CaldrisProcessor reader;
        ASSERT_TRUE (load (reader, written)) << over << logText();
        EXPECT_EQ (reader.getPlatform().identity().presetName, name.dropLastCharacters (over)) << over;
        EXPECT_EQ (logText().contains ("preset name of a host state was shortened"), over > 0) << over;

        // The entry left out is dropped once: saved again, the same bytes, and nothing more said of it.
        EXPECT_EQ (stateOf (processor), written) << over;
        EXPECT_EQ (logText().indexOf ("entries for unknown parameters"), logText().lastIndexOf ("entries for unknown parameters")) << over;
    }

    // A name of ampersands, five bytes each as written: cut by as many characters as it is bytes
    // over, it leaves room for a short unknown entry, which is then kept.
    const juce::String entry ("<PARAM id=\"later\" value=\"1\"/>");
    auto over = 10;

    while ((limits.maxBytes - besideName + over) % 5 != 0)
        ++over;

    const auto name = juce::String::repeatedString ("&", (int) ((limits.maxBytes - besideName + over) / 5));
    CaldrisProcessor processor;
    ASSERT_TRUE (load (processor, container (stateXml (name, entry))));
    const auto text = textOfState (stateOf (processor));
    EXPECT_EQ ((juce::int64) text.getNumBytesAsUTF8(), limits.maxBytes - 4 * over + (juce::int64) entry.getNumBytesAsUTF8());
    EXPECT_TRUE (text.contains (entry)) << "the room the cut left holds the entry";

    CaldrisProcessor reader;
    ASSERT_TRUE (load (reader, stateOf (processor))) << logText();
    EXPECT_EQ (reader.getPlatform().identity().presetName, name.dropLastCharacters (over));
}

// Text that looks like a character reference is the user's text: written and read back, it stays
// the characters typed, never the character it names.
TEST (WrittenTextReadsBack, TextThatLooksLikeAReferenceStaysAsTyped)
{
    const char* const texts[] {
        "&#233;", "Caf&#233; &#x41;", "&amp;#65;", "&#65;", "&#65534;", "&#1114111;", "&#;", "a&#2345678901;b", "&&#35;233;",
    };

    for (const auto* t : texts)
    {
        resetSettings();
        const auto text = juce::String (t);

        orvik::settings::get()->setValue ("note", text);
        orvik::settings::release();
        EXPECT_EQ (orvik::settings::get()->getValue ("note"), text) << t << ": the settings file";

        quarvel::presets::Preset preset;
        preset.name = "Ref";
        preset.meta.description = text;
        preset.meta.category = text;
        juce::String saved;
        ASSERT_EQ (quarvel::presets::saveUserPreset (preset, true, saved), 0) << t;
        const auto read = quarvel::presets::readPresetFile (quarvel::presets::userPresetFile (saved));
        ASSERT_TRUE (read.has_value()) << t;
        EXPECT_EQ (read->meta.description, text) << t << ": a preset";
        EXPECT_EQ (read->meta.category, text) << t << ": a preset";

        CaldrisProcessor processor;
        quarvel::PlatformTestAccess::setIdentity (processor.getPlatform(), { text, quarvel::PresetBank::user, 0 }, false);
        CaldrisProcessor reader;
        ASSERT_TRUE (load (reader, stateOf (processor))) << t;
        EXPECT_EQ (reader.getPlatform().identity().presetName, text) << t << ": a host state";
    }
}

} // namespace
