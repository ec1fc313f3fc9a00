/*
 * Exercises the preset file layer: writing and reading the XML preset format, refusing malformed
 * or unsafe documents, parsing number and tag text, turning typed names into legal file names, and
 * saving, renaming and deleting in the user preset folder. Save, rename and delete also keep the
 * favourite and recent lists in step, and several tests check those lists. The fixture resets
 * stored settings, empties the trash under XDG_DATA_HOME and creates the user preset folder, so no
 * test sees files, trash entries or list keys left by another. Most tests build their presets with
 * the small preset helper.
 */
#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace
{

using namespace quarvel::presets;

struct PresetFileTest : public ::testing::Test
{
    // The trash is emptied because the deletion tests count the copies that land there: a leftover
    // copy would push a new one to a numbered name. Creating the folder lets tests write files
    // into it directly without saving first.
    PresetFileTest()
    {
        caldris::test::resetSettings();
        juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("Trash").deleteRecursively();
        userPresetsDirectory().createDirectory();
    }

    // Both values are plain numbers, so every save of this preset writes a file that reads back
    // with two values.
    static Preset preset (const juce::String& name)
    {
        Preset p;
        p.name = name;
        p.values.set ("lfGain", 3.0);
        p.values.set ("hpf", 80.5);
        return p;
    }
};

TEST_F (PresetFileTest, WritesTheExactFormatAndReadsItBack)
{
    Preset p;
    // The padding on the name and on the metadata fields checks that writing and reading trim it:
    // the read gives "Bright Vox", "Vocals" and "Open top.".
    p.name = "  Bright Vox ";
    p.meta = { " Vocals ", { "air", "bright" }, " Open top. " };
    p.values.set ("lfGain", -1.5);
    p.values.set ("lfFreq", 400.0);
    // tolerance is never written, and the presetName value collides with the metadata attribute of
    // that name. Only lfGain, lfFreq and hfFreq come back, which is why the read expects three
    // values.
    p.values.set ("tolerance", 30.0);
    p.values.set ("presetName", 1.0);
    p.values.set ("hfFreq", 12000.0);

    const auto file = userPresetFile ("Bright Vox");
    ASSERT_TRUE (writePresetFile (file, p));

    const auto text = file.loadFileAsString();
    // The file starts with a declaration and a blank line, both ending in CRLF. The first
    // attributes are lfGain then lfFreq, and 400 is written as 400.0.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<CALDRISPRESET lfGain=\"-1.5\" lfFreq=\"400.0\""))
        << text;
    EXPECT_TRUE (text.endsWith ("\r\n"));
    EXPECT_FALSE (text.contains ("tolerance")) << "never carried";
    // The parameter attributes come before the metadata attributes, so hfFreq precedes presetName.
    EXPECT_LT (text.indexOf ("hfFreq"), text.indexOf ("presetName"));
    // Either layout is accepted: the category on the same line as the name, or a line break
    // straight after the name.
    EXPECT_TRUE (text.contains ("presetName=\"Bright Vox\" presetCategory=\"Vocals\"") || text.contains ("presetName=\"Bright Vox\"\r\n"))
        << text;

    const auto read = readPresetFile (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, "Bright Vox");
    EXPECT_EQ (read->meta.category, "Vocals");
    EXPECT_EQ (read->meta.tags, juce::StringArray ({ "air", "bright" }));
    EXPECT_EQ (read->meta.description, "Open top.");
    EXPECT_EQ (read->values.size(), 3);
    EXPECT_EQ ((double) read->values["lfGain"], -1.5);
    EXPECT_EQ ((double) read->values["hfFreq"], 12000.0);
}

TEST_F (PresetFileTest, BadFilesAndValues)
{
    const auto folder = userPresetsDirectory();
    // A missing file and a folder with a preset's name both read as nothing, not as an empty
    // preset.
    EXPECT_FALSE (readPresetFile (folder.getChildFile ("missing.caldris")).has_value());
    folder.getChildFile ("folder.caldris").createDirectory();
    EXPECT_FALSE (readPresetFile (folder.getChildFile ("folder.caldris")).has_value());

    // The external-entity case below points at this file beside the preset folder. That read must
    // fail rather than take the file's text as a value.
    const auto secret = folder.getSiblingFile ("secret.txt");
    secret.replaceWithText ("42");

    struct Case { const char* what; juce::String text; bool readable; };
    // The root name is matched ignoring case. A document type, an entity or a declaration anywhere
    // makes the whole file unreadable. Text inside a comment or a CDATA section is never taken as
    // markup.
    const Case cases[] {
        { "empty file", "", false },
        { "not xml", "hello", false },
        { "other root", "<PRESET lfGain=\"1\"/>", false },
        { "entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE CALDRISPRESET [<!ENTITY a \"1\"><!ENTITY b \"&a;&a;&a;\">]>"
                              "<CALDRISPRESET lfGain=\"&b;\"/>", false },
        { "external entity", "<?xml version=\"1.0\"?><!DOCTYPE CALDRISPRESET [<!ENTITY x SYSTEM \"" + secret.getFullPathName()
                              + "\">]><CALDRISPRESET lfGain=\"&x;\"/>", false },
        { "root in other case", "<caldrispreset lfGain=\"1\"/>", true },
        // Nothing may follow the root but comments and processing instructions; a comment is
        // only a comment, whatever it holds.
        { "document type after the root", "<CALDRISPRESET lfGain=\"1\"/><!doctype x>", false },
        { "entity in a comment", "<CALDRISPRESET lfGain=\"1\"><!-- <!EnTiTy a \"1\"> --></CALDRISPRESET>", true },
        { "declaration right after a stray <!", "<CALDRISPRESET lfGain=\"1\"/><!<!DOCTYPE x>", false },
        { "character data is no declaration", "<CALDRISPRESET lfGain=\"1\"><![CDATA[<!DOC]]></CALDRISPRESET>", true },
    };

    for (const auto& c : cases)
    {
        // The same file is replaced on each pass, so each case is read on its own.
        const auto file = folder.getChildFile ("case.caldris");
        file.replaceWithText (c.text);
        EXPECT_EQ (readPresetFile (file).has_value(), c.readable) << c.what;
    }

    const auto file = folder.getChildFile ("values.caldris");
    // Only lfGain "1e3" (1000) and hpf " 40 " (40 once trimmed) are plain numbers. A bare "-",
    // hex, units, words and "1-2" are dropped, and the blank category falls back to "User".
    file.replaceWithText ("<CALDRISPRESET presetName=\"\" lfGain=\"1e3\" hfGain=\"-\" lmfGain=\"0x10\" hmfGain=\"12 dB\""
                          " drive=\"loud\" mix=\"1-2\" hpf=\" 40 \" presetCategory=\"  \"/>");
    const auto read = readPresetFile (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, "") << "an empty stored name stays empty";
    EXPECT_EQ (read->meta.category, "User");
    EXPECT_EQ (read->values.size(), 2) << "only plain numbers count";
    EXPECT_EQ ((double) read->values["lfGain"], 1000.0);
    EXPECT_EQ ((double) read->values["hpf"], 40.0);

    file.replaceWithText ("<CALDRISPRESET lfGain=\"1\"/>");
    // Without a presetName attribute, the name comes from the file name without its extension,
    // here "values".
    EXPECT_EQ (readPresetFile (file)->name, "values") << "no stored name reads as the file name";
}

// A value as another tool or a hand may write it, with a sign or an exponent, loads as the number
// it is; text that is no plain number leaves the parameter at its default.
TEST_F (PresetFileTest, ValuesWithASignOrAnExponentLoadAsTheirNumber)
{
    struct Case { const char* text; std::optional<double> value; };
    const Case cases[] {
        { "+6", 6.0 }, { " +6 ", 6.0 }, { "+6.0", 6.0 }, { "+.5", 0.5 }, { "+1.2e1", 12.0 }, { "6e+0", 6.0 },
        { "-6", -6.0 }, { "-0", 0.0 },
        { "++6", std::nullopt }, { "+-6", std::nullopt }, { "-+6", std::nullopt }, { "+", std::nullopt },
        { "6+", std::nullopt }, { "+ 6", std::nullopt },
    };

    const auto file = userPresetsDirectory().getChildFile ("Signed.caldris");
    // Each text is also loaded through the processor, so the same number reading is checked on the
    // path that sets parameters.
    caldris::test::ClockedProcessor p;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (juce::String ("<CALDRISPRESET lfGain=\"") + c.text + "\" hfGain=\"2.0\"/>"));
        const auto read = readPresetFile (file);
        ASSERT_TRUE (read.has_value()) << c.text;
        EXPECT_EQ (read->values.contains ("lfGain"), c.value.has_value()) << c.text;

        if (c.value.has_value())
        {
            EXPECT_EQ ((double) read->values["lfGain"], *c.value) << c.text;
        }

        // lfGain is set to 3 before every load, so a load that skipped lfGain would leave 3 and
        // fail. For "+ 6" the file yields no lfGain, and the parameter must read 0, its default.
        p.set ("lfGain", 3.0f);
        ASSERT_TRUE (p.platform().loadFile (file)) << c.text;
        EXPECT_NEAR (p.get ("lfGain"), c.value.value_or (0.0), 1.0e-5) << c.text << ": a value the file lacks is the default";
        // hfGain always holds 2.0 in the file, which shows that the load went through even when
        // lfGain was refused.
        EXPECT_NEAR (p.get ("hfGain"), 2.0f, 1.0e-5) << c.text;
    }
}

TEST_F (PresetFileTest, LegalNames)
{
    // Spaces and trailing dots are trimmed, separators, colons, leading tildes and control
    // characters are removed, and reserved device names such as con or Com1 in any case become
    // empty. COM10 stays as it is. "../x" keeps its dots as "..x" because no separator is left,
    // while ".." alone becomes empty.
    const std::pair<const char*, const char*> cases[] {
        { "  My Preset ...  ", "My Preset" },
        { "a/b:c", "abc" },
        { "con", "" },
        { "Com1", "" },
        { "COM10", "COM10" },
        { "   ", "" },
        { "..", "" },
        { "../x", "..x" },
        { "/etc/passwd", "etcpasswd" },
        { "~root", "root" },
        { "~/x", "x" },
        { "Tab\there\nnew", "Tabherenew" },
        { "Mix v1.2", "Mix v1.2" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (legalPresetName (input), juce::String (expected)) << "\"" << input << "\"";

    // The legal name is cut to 128 characters: 300 x's give 128.
    EXPECT_EQ (legalPresetName (juce::String::repeatedString ("x", 300)).length(), 128);
}

TEST_F (PresetFileTest, SaveResultCodes)
{
    juce::String saved;
    // Code 0 is a save, and saved receives the legal name the file was written under.
    EXPECT_EQ (saveUserPreset (preset ("Warm Bus"), false, saved), 0);
    EXPECT_EQ (saved, "Warm Bus");
    EXPECT_TRUE (userPresetFile ("Warm Bus").existsAsFile());
    // Code 1: the name is taken and overwriting was not asked for.
    EXPECT_EQ (saveUserPreset (preset ("Warm Bus"), false, saved), 1);
    // " Warm Bus. " cleans to "Warm Bus", so with overwriting allowed it replaces the same file.
    EXPECT_EQ (saveUserPreset (preset (" Warm Bus. "), true, saved), 0);
    // Code 2: the name cleans to nothing, as a reserved name or a name of only dots does.
    EXPECT_EQ (saveUserPreset (preset ("NUL"), false, saved), 2);
    EXPECT_EQ (saveUserPreset (preset (" ... "), false, saved), 2);

    // A folder sitting at the target path gives code 3, even with overwriting allowed.
    userPresetsDirectory().getChildFile ("Taken.caldris").createDirectory();
    EXPECT_EQ (saveUserPreset (preset ("Taken"), true, saved), 3);

    const auto folder = userPresetsDirectory();
    folder.deleteRecursively();
    // With the preset folder gone and its parent read-only, the folder can't be made again, so the
    // save fails with 3. The root user is not held by the permission, so the save gives 0.
    folder.getParentDirectory().setReadOnly (true);
    EXPECT_EQ (saveUserPreset (preset ("Nowhere"), false, saved), ::geteuid() == 0 ? 0 : 3);
    folder.getParentDirectory().setReadOnly (false);
}

TEST_F (PresetFileTest, RenameKeepsOtherPresetsAndLists)
{
    juce::String saved;
    // "mix" and "Mix" become two files, so names that differ only in letter case are kept apart.
    saveUserPreset (preset ("mix"), false, saved);
    saveUserPreset (preset ("Mix"), false, saved);
    setFavourites ({ "U:mix", "F:Telephone" });

    // The rename is refused with an empty result, and the other preset's file keeps its own name.
    EXPECT_EQ (renameUserPreset ("mix", "Mix"), "") << "another preset already has that name";
    EXPECT_EQ (readPresetFile (userPresetFile ("Mix"))->name, "Mix");

    EXPECT_EQ (renameUserPreset ("mix", "Bus"), "Bus");
    EXPECT_FALSE (userPresetFile ("mix").exists());
    EXPECT_EQ (readPresetFile (userPresetFile ("Bus"))->name, "Bus");
    // The favourite key is rewritten in place, and unrelated keys keep their order.
    EXPECT_EQ (favourites(), juce::StringArray ({ "U:Bus", "F:Telephone" }));

    EXPECT_EQ (renameUserPreset ("Bus", "BUS"), "BUS") << "a change of letter case alone";
    EXPECT_TRUE (userPresetFile ("BUS").existsAsFile());
    // true files the entry under the user bank, as the "U:BUS" key below shows.
    addRecentPreset (true, "BUS");

    // Renamed to its own name, or to a name the lists already hold: one entry stays.
    EXPECT_EQ (renameUserPreset ("BUS", "BUS"), "BUS");
    EXPECT_EQ (favourites(), juce::StringArray ({ "U:BUS", "F:Telephone" }));
    EXPECT_EQ (recentPresets(), juce::StringArray ({ "U:BUS" }));

    setFavourites ({ "U:BUS", "U:Drums", "F:Telephone" });
    // Drums is already a favourite, so the rewritten BUS key merges into it at the first position
    // instead of appearing twice.
    EXPECT_EQ (renameUserPreset ("BUS", "Drums"), "Drums");
    EXPECT_EQ (favourites(), juce::StringArray ({ "U:Drums", "F:Telephone" }));
    EXPECT_EQ (recentPresets(), juce::StringArray ({ "U:Drums" }));
    EXPECT_EQ (renameUserPreset ("Drums", "BUS"), "BUS");
    // An unknown source name and a blank target name both give an empty result and change nothing.
    EXPECT_EQ (renameUserPreset ("Missing", "Other"), "");
    EXPECT_EQ (renameUserPreset ("BUS", "  "), "");
}

TEST_F (PresetFileTest, DeleteMovesToTheTrash)
{
    juce::String saved;
    saveUserPreset (preset ("Old Idea"), false, saved);
    setFavourites ({ "U:Old Idea" });

    // The preset goes to a trash with files and info folders. The info entry holds the original
    // path with the space written as %20, and a deletion date.
    EXPECT_TRUE (deleteUserPreset ("Old Idea"));
    EXPECT_FALSE (userPresetFile ("Old Idea").exists());
    // Deleting removes the preset's key from the favourites.
    EXPECT_TRUE (favourites().isEmpty());

    const auto trash = juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("Trash");
    EXPECT_TRUE (trash.getChildFile ("files/Old Idea.caldris").existsAsFile());
    const auto info = trash.getChildFile ("info/Old Idea.caldris.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=/")) << info;
    EXPECT_TRUE (info.contains ("Presets/Old%20Idea.caldris\n")) << info;
    EXPECT_TRUE (info.contains ("DeletionDate=")) << info;

    saveUserPreset (preset ("Old Idea"), false, saved);
    EXPECT_TRUE (deleteUserPreset ("Old Idea"));
    EXPECT_TRUE (trash.getChildFile ("files/Old Idea.1.caldris").existsAsFile()) << "a second copy gets its own name";
    // Deleting again returns false because no file of that name is left.
    EXPECT_FALSE (deleteUserPreset ("Old Idea"));
}

// A trash that can't take the file (here its folder is a plain file) keeps the preset where it is.
TEST_F (PresetFileTest, DeleteKeepsThePresetWhenTheTrashFails)
{
    juce::String saved;
    saveUserPreset (preset ("Keeper"), false, saved);
    setFavourites ({ "U:Keeper" });
    const auto trash = juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("Trash");
    // Making Trash a plain file leaves the move nowhere to put the preset.
    ASSERT_TRUE (trash.getParentDirectory().createDirectory());
    ASSERT_TRUE (trash.replaceWithText ("not a folder"));

    EXPECT_FALSE (deleteUserPreset ("Keeper"));
    EXPECT_TRUE (userPresetFile ("Keeper").existsAsFile());
    // A failed delete leaves the favourites untouched as well as the file.
    EXPECT_EQ (favourites(), juce::StringArray ("U:Keeper"));
    // The plain file is removed here; the fixture deletes the trash only as a folder.
    trash.deleteFile();
}

// However many tags a file holds, a preset keeps the first distinct ones up to the cap, through
// every way tags come in: the tag text of the plate, a file read alone, and the folder's listing.
TEST_F (PresetFileTest, APresetKeepsItsFirstDistinctTagsUpToTheCap)
{
    const auto numbered = [] (const char* prefix, int from, int count)
    {
        juce::StringArray tags;

        for (int i = from; i < from + count; ++i)
            tags.add (prefix + juce::String (i));

        return tags;
    };

    const auto cap = maxPresetTags;
    const auto many = numbered ("t", 0, 5000);
    auto repeated = juce::StringArray ("warm");

    // "warm" and "#Warm" alternate 3000 times. With the '#' and the letter case ignored they are
    // all one tag, so only warm, t0, t1 and t2 survive: repeats never use up the cap.
    for (int i = 0; i < 3000; ++i)
        repeated.add (i % 2 == 0 ? "warm" : "#Warm");

    repeated.addArray (numbered ("t", 0, 3));

    struct Case { const char* what; juce::String text; juce::StringArray expected; };
    const Case cases[] {
        { "many distinct tags", many.joinIntoString (", "), numbered ("t", 0, cap) },
        { "many distinct tags, capitals", many.joinIntoString (", ").toUpperCase(), numbered ("t", 0, cap) },
        { "one tag repeated, then new ones", repeated.joinIntoString (";"),
          juce::StringArray ({ "warm", "t0", "t1", "t2" }) },
        { "the cap's worth twice over", numbered ("t", 0, cap).joinIntoString (",") + "," + many.joinIntoString (","),
          numbered ("t", 0, cap) },
    };

    const auto file = userPresetsDirectory().getChildFile ("Tagged.caldris");

    for (const auto& c : cases)
    {
        const auto expected = c.expected.joinIntoString (",");
        EXPECT_EQ (parsePresetTags (c.text).joinIntoString (","), expected) << c.what;

        // The same text goes into the presetTags attribute, so the file read must keep exactly
        // what parseTags keeps.
        ASSERT_TRUE (file.replaceWithText ("<CALDRISPRESET lfGain=\"1\" presetTags=\"" + c.text + "\"/>")) << c.what;
        const auto read = readPresetFile (file);
        ASSERT_TRUE (read.has_value()) << c.what;
        EXPECT_EQ (read->meta.tags.joinIntoString (","), expected) << c.what;
    }

    // What is saved is only what a read keeps.
    auto tagged = preset ("Tagged");
    tagged.meta.tags = many;
    ASSERT_TRUE (writePresetFile (file, tagged));
    EXPECT_EQ (readPresetFile (file)->meta.tags.joinIntoString (","), numbered ("t", 0, cap).joinIntoString (","));
    // The tag numbered cap, the first one past the limit, is never written, so a written file
    // holds only the tags a read keeps.
    EXPECT_FALSE (file.loadFileAsString().contains ("t" + juce::String (cap) + ","));
}

TEST_F (PresetFileTest, TagsAndListing)
{
    // Tags split on ';' and ',', lose a leading '#', are lowercased, and repeats are dropped:
    // "#Warm" and "warm" give one entry.
    EXPECT_EQ (parsePresetTags ("#Warm; Bright, warm"), juce::StringArray ({ "warm", "bright" }));
    // Quotes are kept as text, and a separator inside them doesn't split.
    EXPECT_EQ (parsePresetTags ("\"a,b\", c"), juce::StringArray ({ "\"a,b\"", "c" }));
    EXPECT_EQ (parsePresetTags ("Lo\tFi,,  ;\"x;y"), juce::StringArray ({ "lofi", "\"x;y" })) << "an open quote runs to the end";

    juce::String saved;

    // The names are saved out of order so that the listing's order is tested and not the order of
    // creation.
    for (const auto* name : { "p10", "P2", "p1", "Alpha" })
        saveUserPreset (preset (name), false, saved);

    // A file without the preset extension is left out of the listing.
    userPresetsDirectory().getChildFile ("notes.txt").replaceWithText ("x");
    juce::StringArray names;

    for (const auto& file : listUserPresetFiles())
        names.add (file.getFileNameWithoutExtension());

    // The order ignores letter case and compares digits by value, so p1, P2 and p10 come in that
    // order.
    EXPECT_EQ (names, juce::StringArray ({ "Alpha", "p1", "P2", "p10" }));
}

} // namespace
