/*
 * Tests the processor's host state block: a four-byte tag, a little-endian 32-bit length, that
 * many bytes of UTF-8 XML, and a trailing zero byte. The helpers read such blocks and build them,
 * and container can skew the stored length or change the tag. The tests cover a full round trip
 * with identity, editor scale and MIDI learn, and refusal of damaged or entity-laden states
 * without any change. They also cover cleaning of read values, a bound on allocations for stray
 * text, clearing of undo, slots and queued actions on restore, and the host program list.
 */
#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "engine/ParameterLayout.h"
#include "state/FactoryPresets.h"
#include "state/PresetLists.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HostileShapes.h"

#include <cstring>
#include <thread>

namespace
{

using quarvel::PlatformTestAccess;
using caldris::test::ClockedProcessor;

juce::MemoryBlock stateOf (CaldrisProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::String xmlText (const juce::MemoryBlock& block)
{
    // The length sits at byte offset 4 and the text starts at offset 8; decoding exactly that many
    // bytes leaves out the trailing zero.
    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, length);
}

// lengthAdjust changes only the stored length, never the appended text, so the tests can declare a
// length shorter than the text; the tag can be swapped as well.
juce::MemoryBlock container (const juce::String& xml, int lengthAdjust = 0, const char* magic = "VC2!")
{
    juce::MemoryBlock block;
    block.append (magic, 4);
    const auto utf8 = xml.toRawUTF8();
    // The sum is taken as an int first; with an adjust of minus the text's byte count minus 5, it
    // is -5, and the cast turns that into a very large unsigned length.
    const auto length = (juce::uint32) ((int) std::strlen (utf8) + lengthAdjust);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    block.append (&littleEndian, 4);
    block.append (utf8, std::strlen (utf8));
    block.append ("", 1);
    return block;
}

TEST (HostState, RoundTripIntoAFreshProcessor)
{
    ClockedProcessor source;
    // One value per parameter, in parameterIds order; the loop below reads the first numParameters
    // of them.
    const float values[] { -3.5f, 120.0f, 0.0f, 2.0f, 4.0f, 700.0f, 1.0f, 1.0f, -6.0f, 2500.0f, 1.0f, 0.0f,
                           7.5f, 9000.0f, 1.0f, 0.0f, 40.0f, 16000.0f, 6.5f, 80.0f, 70.0f, 25.0f, -2.0f, 2.0f,
                           1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 55.0f, 0.0f, -18.0f };

    for (int i = 0; i < caldris::numParameters; ++i)
        source.set (caldris::parameterIds[(size_t) i], values[i]);

    // Slot 1 is stored here, and the restore below is expected to come back on slot 0.
    PlatformTestAccess::setIdentity (source.platform(), { "My Mix", quarvel::PresetBank::user, 1 }, false);
    source.platform().setUiScale (1.25f);
    source.platform().midiLearn.startMidiLearn ("drive");
    // Learning binds drive to CC 20, and mix to CC 7 on the next line; both assignments must
    // survive the round trip.
    source.platform().midiLearn.processMidiForLearn ([] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::controllerEvent (1, 20, 1), 0); return m; }());
    source.platform().midiLearn.startMidiLearn ("mix");
    source.platform().midiLearn.processMidiForLearn ([] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::controllerEvent (1, 7, 1), 0); return m; }());

    const auto block = stateOf (*source.processor);
    const auto* bytes = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The total size is the 8-byte header, plus the text, plus one trailing zero, so the stored
    // length excludes that zero.
    EXPECT_EQ (block.getSize(), 8u + length + 1u);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlText (block);
    // The text stays on a single line, with the root's attributes in a fixed order and parameters
    // in id order.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CALDRIS stateVersion=\"1\" presetName=\"My Mix\" "
                                  "presetBank=\"user\" uiSize=\"1.25\"><PARAM id=\"lfGain\" value=\"-3.5\"/>")) << text;
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // numParameters PARAM children come first, followed by a single MIDI element last.
    ASSERT_EQ (xml->getNumChildElements(), caldris::numParameters + 1);

    for (int i = 0; i < caldris::numParameters; ++i)
        EXPECT_EQ (xml->getChildElement (i)->getStringAttribute ("id"), caldris::parameterIds[(size_t) i]) << i;

    EXPECT_TRUE (xml->getChildElement (caldris::numParameters)->hasTagName ("MIDI"));

    ClockedProcessor fresh;
    fresh.processor->setStateInformation (block.getData(), (int) block.getSize());

    for (int i = 0; i < caldris::numParameters; ++i)
        EXPECT_FLOAT_EQ (fresh.get (caldris::parameterIds[(size_t) i]), values[i]) << caldris::parameterIds[(size_t) i];

    const auto identity = fresh.platform().identity();
    EXPECT_EQ (identity.presetName, "My Mix");
    EXPECT_EQ (identity.bank, quarvel::PresetBank::user);
    EXPECT_EQ (identity.slot, 0) << "a restore starts on slot A";
    EXPECT_FLOAT_EQ (fresh.platform().uiScale(), 1.25f);
    EXPECT_EQ (fresh.platform().midiLearn.ccForParameter ("drive"), 20);
    EXPECT_EQ (fresh.platform().midiLearn.ccForParameter ("mix"), 7);
    // Writing the restored state again must reproduce the original block byte for byte.
    EXPECT_EQ (stateOf (*fresh.processor), block) << "written again byte for byte";
}

TEST (HostState, UnreadableStatesChangeNothing)
{
    const auto good = juce::String ("<CALDRIS presetName=\"Telephone\"><PARAM id=\"drive\" value=\"9\"/></CALDRIS>");
    const auto entityBomb = juce::String ("<?xml version=\"1.0\"?><!DOCTYPE CALDRIS [<!ENTITY a \"aaaaaaaaaa\">"
                                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                                          "<CALDRIS presetName=\"&c;\"><PARAM id=\"drive\" value=\"9\"/></CALDRIS>");
    const auto selfReference = juce::String ("<?xml version=\"1.0\"?><!DOCTYPE CALDRIS [<!ENTITY a \"&a;\">]>"
                                             "<CALDRIS presetName=\"&a;\"/>");
    const auto external = juce::String ("<?xml version=\"1.0\"?><!DOCTYPE CALDRIS [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                        "<CALDRIS presetName=\"&x;\"><PARAM id=\"drive\" value=\"9\"/></CALDRIS>");

    struct Case { const char* what; juce::MemoryBlock block; };
    // Damaged containers: a header with no text, a wrong tag, zero or negative length, a length
    // short of the text, non-XML, a wrong root, and documents that define entities.
    std::vector<Case> cases {
        { "empty", {} },
        { "too short", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) },
        { "bad magic", container (good, 0, "VC3!") },
        { "zero length", container (good, -(int) good.getNumBytesAsUTF8()) },
        { "negative length", container (good, -(int) good.getNumBytesAsUTF8() - 5) },
        { "cut short", container (good, -10) },
        { "not XML", container ("this is not xml") },
        { "wrong root", container ("<OTHER presetName=\"Telephone\"><PARAM id=\"drive\" value=\"9\"/></OTHER>") },
        { "entity expansion", container (entityBomb) },
        { "self-referencing entity", container (selfReference) },
        { "external entity", container (external) },
    };

    for (auto& c : cases)
    {
        ClockedProcessor p;
        p.set ("drive", 4.0f);
        PlatformTestAccess::setIdentity (p.platform(), { "Mine", quarvel::PresetBank::file, 0 }, false);
        // The whole state is captured before the restore, so any partial change shows up as a
        // difference.
        const auto before = stateOf (*p.processor);

        p.processor->setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (stateOf (*p.processor), before) << c.what;
        EXPECT_EQ (p.platform().presetName(), "Mine") << c.what;
    }
}

TEST (HostState, ValuesAreCleanedAndUnknownParametersCarried)
{
    ClockedProcessor p;
    p.set ("drive", 8.0f);
    p.set ("mix", 40.0f);
    p.platform().setUiScale (1.5f);

    // A lower-case root tag is still read. An unknown bank, out-of-range numbers, non-numbers, an
    // unknown id and a foreign element are all mixed into one state.
    const auto xml = juce::String ("<caldris presetBank=\"weird\">"
                                   "<PARAM id=\"lfGain\" value=\"nan\"/><PARAM id=\"hfGain\" value=\"inf\"/>"
                                   "<PARAM id=\"lpf\" value=\"1e9\"/><PARAM id=\"hpf\" value=\"-3\"/>"
                                   "<PARAM id=\"drive\" value=\"loud\"/><PARAM id=\"transfo\" value=\"1.4\"/>"
                                   "<PARAM id=\"futureKnob\" value=\"3\"/><OTHER id=\"x\"/></caldris>");
    // Set after the text is built and before the restore, so a reset to the default of 0 is
    // visible.
    p.set ("lfGain", 5.0f);
    p.set ("hfGain", 5.0f);
    const auto block = container (xml);
    p.processor->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (p.get ("lfGain"), 0.0f) << "nan takes the default";
    EXPECT_EQ (p.get ("hfGain"), 0.0f) << "inf takes the default";
    EXPECT_EQ (p.get ("lpf"), 22000.0f) << "clamped to the range end";
    EXPECT_EQ (p.get ("hpf"), 15.0f) << "clamped to the range start";
    EXPECT_EQ (p.get ("drive"), 2.0f) << "a value that is no number is missing, not 0";
    EXPECT_EQ (p.get ("mix"), 100.0f) << "a missing parameter takes its default";
    // The parameter reads 1 here, while the next saved state writes back the 1.4 it was given.
    EXPECT_EQ (p.get ("transfo"), 1.0f);
    EXPECT_EQ (p.platform().presetName(), "Init") << "no name reads as Init";
    EXPECT_EQ (p.platform().presetBank(), quarvel::PresetBank::factory);
    EXPECT_FLOAT_EQ (p.platform().uiScale(), 1.5f) << "no uiSize leaves the scale";

    const auto written = xmlText (stateOf (*p.processor));
    EXPECT_TRUE (written.contains ("<PARAM id=\"transfo\" value=\"1.4\"/>")) << written;
    EXPECT_TRUE (written.contains ("<PARAM id=\"lpf\" value=\"22000.0\"/>")) << written;
    EXPECT_TRUE (written.contains ("<PARAM id=\"hpf\" value=\"15.0\"/>")) << written;
    // The unknown futureKnob is carried after the last known parameter and before MIDI, while
    // OTHER is dropped.
    EXPECT_TRUE (written.contains ("<PARAM id=\"hmfDyn\" value=\"0.0\"/><PARAM id=\"futureKnob\" value=\"3\"/><MIDI/>")) << written;
    EXPECT_FALSE (written.contains ("OTHER"));
    EXPECT_TRUE (written.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CALDRIS ")) << "our own root tag";
}

// The editor's size in a state another tool or a hand wrote: a number, signed or not, sets it;
// a text that is no finite number leaves the size as it was.
TEST (HostState, UiSizeIsSetOnlyByANumber)
{
    // The scale starts at 1.5; only the three finite numbers move it to 1.25.
    struct Case { const char* text; float scale; };
    const Case cases[] {
        { "1.25", 1.25f }, { "+1.25", 1.25f }, { "125e-2", 1.25f },
        { "inf", 1.5f }, { "+inf", 1.5f }, { "infinity", 1.5f }, { "nan", 1.5f }, { "1e999", 1.5f }, { "large", 1.5f },
    };

    for (const auto& c : cases)
    {
        ClockedProcessor p;
        p.platform().setUiScale (1.5f);
        const auto block = container (juce::String ("<CALDRIS presetName=\"Mine\" uiSize=\"") + c.text + "\"/>");
        p.processor->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.platform().presetName(), "Mine") << c.text << ": the state was read";
        EXPECT_FLOAT_EQ (p.platform().uiScale(), c.scale) << c.text;
    }
}

// The tree takes the last child naming a parameter, whatever its tag; only the first PARAM counts,
// and nothing non-finite reaches a parameter or the next saved state.
TEST (HostState, RepeatedParameterIdsNeverLetANonFiniteValueThrough)
{
    // In every case lpf must end at 5000, appear once in the next state, and never carry nan or
    // inf.
    const char* states[] {
        "<CALDRIS><PARAM id=\"lpf\" value=\"5000\"/><PARAM id=\"lpf\" value=\"nan\"/></CALDRIS>",
        "<CALDRIS><PARAM id=\"lpf\" value=\"5000\"/><OTHER id=\"lpf\" value=\"nan\"/></CALDRIS>",
        "<CALDRIS><OTHER id=\"lpf\" value=\"inf\"/><PARAM id=\"lpf\" value=\"5000\"/></CALDRIS>",
        "<CALDRIS><PARAM id=\"lpf\" value=\"5000\"/><PARAM id=\"lpf\" value=\"-inf\"/><PARAM id=\"lpf\" value=\"9000\"/></CALDRIS>",
    };

    for (const auto* xml : states)
    {
        ClockedProcessor p;
        const auto block = container (xml);
        p.processor->setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_NEAR (p.get ("lpf"), 5000.0f, 0.01f) << xml;

        const auto written = xmlText (stateOf (*p.processor));
        EXPECT_TRUE (written.contains ("<PARAM id=\"lpf\" value=\"5000\"/>")) << written;
        // The first and last positions match only if lpf is written exactly once.
        EXPECT_EQ (written.indexOf ("id=\"lpf\""), written.lastIndexOf ("id=\"lpf\"")) << written;
        EXPECT_FALSE (written.containsIgnoreCase ("nan") || written.containsIgnoreCase ("inf")) << written;
    }
}

// A damaged state's stray text is dropped as it is read: elements at the bound followed by
// character sections (each one a text node) cost what the elements alone cost.
TEST (HostState, StrayTextCostsNothingToRead)
{
    // Allocations are counted only when the build counts them; sanitizer builds skip the test.
    if (! CALDRIS_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizers' malloc is not counted";

    std::string elements, sections;

    // The elements stop three short of the hostState element bound.
    for (int i = 0; i < orvik::limits::hostState.maxElements - 3; ++i)
        elements += "<PARAM id=\"p" + std::to_string (i) + "\" value=\"1\"/>";

    // Each pair of sections is 25 bytes, repeated until the text reaches 800 KB.
    while (sections.size() < 800 * 1024)
        sections += "<![CDATA[]]><![CDATA[t]]>";

    const auto plain = caldris::test::hostile::hostState ("<CALDRIS presetName=\"Stray\">" + elements + "</CALDRIS>");
    const auto withText = caldris::test::hostile::hostState ("<CALDRIS presetName=\"Stray\">" + elements + sections + "</CALDRIS>");

    CaldrisProcessor processor;
    // A first restore runs before counting, so both counted runs start from the same state.
    ASSERT_TRUE (processor.restoreState (plain.getData(), (int) plain.getSize()));

    bool isRead = false;
    const auto plainAllocations = caldris::test::allocationsWhile ([&]
    {
        isRead = processor.restoreState (plain.getData(), (int) plain.getSize());
    });
    ASSERT_TRUE (isRead);

    const auto textAllocations = caldris::test::allocationsWhile ([&]
    {
        isRead = processor.restoreState (withText.getData(), (int) withText.getSize());
    });
    EXPECT_TRUE (isRead);
    // Stray text may add less than a tenth on top of the plain document's allocations.
    EXPECT_LT (textAllocations, plainAllocations + plainAllocations / 10)
        << plainAllocations << " allocations without the text";
    EXPECT_EQ (processor.getPlatform().identity().presetName, "Stray");
}

TEST (HostState, RestoreClearsUndoSlotsAndQueue)
{
    ClockedProcessor p;
    // Loading preset 5 and then switching to slot B gives an undo step; with audio running, the
    // load of preset 9 then waits in the queue.
    p.platform().loadFactoryPreset (5, false);
    p.platform().selectSlot (1);
    ASSERT_TRUE (p.platform().canUndo());
    p.block();
    p.platform().loadFactoryPreset (9, false);
    ASSERT_EQ (PlatformTestAccess::numQueuedActions (p.platform()), 1);

    const auto block = container ("<CALDRIS presetName=\"Telephone\" presetBank=\"factory\"/>");
    p.processor->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FALSE (p.platform().canUndo());
    EXPECT_EQ (PlatformTestAccess::numQueuedActions (p.platform()), 0);
    EXPECT_FALSE (PlatformTestAccess::isFadePending (p.platform()));
    EXPECT_FALSE (PlatformTestAccess::slot (p.platform(), 0).filled || PlatformTestAccess::slot (p.platform(), 1).filled);
    EXPECT_EQ (p.processor->getCurrentProgram(), quarvel::presets::factoryPresetIndex ("Telephone"));
    // Drive is still at its default of 2, so preset 9 never ran.
    EXPECT_EQ (p.get ("drive"), 2.0f) << "the dropped preset never ran";
}

TEST (HostPrograms, ListAndLoads)
{
    // Host program names join category and preset name, apart from Init; an index outside 0 to 40
    // gives an empty name.
    EXPECT_EQ (quarvel::numPrograms(), 41);
    EXPECT_EQ (quarvel::factoryProgramName (0), "Init");
    EXPECT_EQ (quarvel::factoryProgramName (1), "Vocals - Vocal Presence");
    EXPECT_EQ (quarvel::factoryProgramName (40), "Creative - Big Iron Drive");
    EXPECT_EQ (quarvel::factoryProgramName (41), "");
    EXPECT_EQ (quarvel::factoryProgramName (-1), "");

    caldris::test::resetSettings();
    ClockedProcessor p;
    p.processor->setCurrentProgram (38);
    EXPECT_EQ (p.processor->getCurrentProgram(), 38);
    EXPECT_EQ (p.platform().presetName(), "Telephone");
    EXPECT_EQ (p.get ("hpf"), 250.0f);

    // Out-of-range program numbers are ignored, so the current program stays 38.
    p.processor->setCurrentProgram (41);
    p.processor->setCurrentProgram (-1);
    EXPECT_EQ (p.processor->getCurrentProgram(), 38);

    // From another thread the load waits for the message thread; only the last call counts.
    std::thread host ([&] { p.processor->setCurrentProgram (10); p.processor->setCurrentProgram (17); });
    host.join();
    // The loads are not applied until the message thread runs; the dispatch loop below lets them
    // through, and only program 17 ends up current.
    EXPECT_EQ (p.processor->getCurrentProgram(), 38);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (p.processor->getCurrentProgram(), 17);
    EXPECT_EQ (p.platform().presetName(), "Bass Growl");
    EXPECT_TRUE (quarvel::presets::recentPresets().isEmpty()) << "host programs never touch the recent list";
}

} // namespace
