#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

using namespace quarvel::presets;
using quarvel::PresetBank;

struct PresetSaving : public ::testing::Test
{
    PresetSaving()
    {
        caldris::test::resetSettings();
        outside = juce::File (std::getenv ("HOME")).getChildFile ("exports");
        outside.deleteRecursively();
        outside.createDirectory();
    }

    caldris::test::ClockedProcessor p;
    juce::File outside;
};

TEST_F (PresetSaving, SaveRenameAndDeleteKeepTheIdentityInStep)
{
    EXPECT_EQ (p.platform().presetForSaving().name, "My preset");
    p.set ("drive", 6.0f);
    ASSERT_EQ (p.platform().saveUserPreset ("Crunch", { "Drums", { "hot" }, "Loud." }, false), 0);
    EXPECT_EQ (p.platform().presetName(), "Crunch");
    EXPECT_EQ (p.platform().presetBank(), PresetBank::user);
    EXPECT_EQ (p.platform().presetForSaving().meta.category, "Drums");

    p.set ("drive", 7.0f);
    EXPECT_EQ (p.platform().saveCurrentUserPreset(), 0);
    EXPECT_EQ ((double) readPresetFile (userPresetFile ("Crunch"))->values["drive"], 7.0);

    EXPECT_TRUE (p.platform().updatePresetMetadata ("Crunch", { "Bass", { "#Dirty", "dirty" }, "Dirt." }));
    EXPECT_EQ (readPresetFile (userPresetFile ("Crunch"))->meta.tags, juce::StringArray ({ "dirty" }));

    EXPECT_TRUE (p.platform().renameUserPreset ("Crunch", "Grit"));
    EXPECT_EQ (p.platform().presetName(), "Grit");

    EXPECT_TRUE (p.platform().deleteUserPreset ("Grit"));
    EXPECT_EQ (p.platform().presetName(), "Grit");
    EXPECT_EQ (p.platform().presetBank(), PresetBank::file) << "a deleted preset lives on as a file preset";
    EXPECT_EQ (p.platform().saveCurrentUserPreset(), 2);

    p.platform().loadFactoryPresetNamed ("Telephone");
    EXPECT_EQ (p.platform().presetForSaving().meta.description, "Narrow, honky and driven: a voice down the line.");
}

TEST_F (PresetSaving, SaveToFileAppendsTheExtensionAndNeverOverwritesUnasked)
{
    struct Case { const char* chosen; const char* written; };
    const Case cases[] {
        { "Mix v1.2", "Mix v1.2.caldris" },
        { "x.txt", "x.txt.caldris" },
        { "Plain", "Plain.caldris" },
        { "Already.caldris", "Already.caldris" },
        { "UPPER.CALDRIS", "UPPER.CALDRIS" },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (p.platform().saveToFile (outside.getChildFile (c.chosen))) << c.chosen;
        EXPECT_TRUE (outside.getChildFile (c.written).existsAsFile()) << c.chosen;
    }

    EXPECT_EQ (readPresetFile (outside.getChildFile ("Mix v1.2.caldris"))->name, "Mix v1.2");
    EXPECT_EQ (p.platform().presetBank(), PresetBank::factory) << "a file outside the library leaves the identity";

    // The user confirmed "Keep", but only "Keep.caldris" exists: that one is not replaced.
    const auto other = outside.getChildFile ("Keep.caldris");
    other.replaceWithText ("precious");
    EXPECT_FALSE (p.platform().saveToFile (outside.getChildFile ("Keep")));
    EXPECT_EQ (other.loadFileAsString(), "precious");

    userPresetsDirectory().createDirectory();
    EXPECT_TRUE (p.platform().saveToFile (userPresetsDirectory().getChildFile ("In Library")));
    EXPECT_EQ (p.platform().presetName(), "In Library");
    EXPECT_EQ (p.platform().presetBank(), PresetBank::user);
}

// Names that come from a host project, from the settings file or from the user must never
// reach a file outside the preset folder.
TEST_F (PresetSaving, PathEscapesLeaveEverythingOutsideThePresetFolderAlone)
{
    const auto home = juce::File (std::getenv ("HOME"));
    const auto folder = userPresetsDirectory();
    folder.createDirectory();

    juce::Array<juce::File> bait;

    // An absolute path outside home, unique to this process so that runs side by side don't share it.
    const auto absoluteBait = juce::File ("/tmp").getChildFile ("caldris-escape-bait-" + juce::String ((int) ::getpid()));

    for (const auto& path : { folder.getSiblingFile ("escape.caldris"), home.getChildFile ("escape.caldris"),
                              absoluteBait.withFileExtension ("caldris") })
    {
        path.replaceWithText ("<CALDRISPRESET presetName=\"bait\" drive=\"9\"/>");
        bait.add (path);
    }

    const auto snapshot = [&]
    {
        juce::StringArray listing;

        for (const auto& f : home.findChildFiles (juce::File::findFilesAndDirectories, true))
            if (! f.isAChildOf (folder) && ! f.getFileName().startsWith ("settings.xml"))
                listing.add (f.getFullPathName() + " " + juce::String (f.getSize()) + " " + f.loadFileAsString().substring (0, 40));

        for (const auto& f : bait)
            listing.add (f.getFullPathName() + " " + f.loadFileAsString());

        return listing;
    };

    const auto before = snapshot();
    const juce::StringArray hostile { "../escape", "../../escape", home.getChildFile ("escape").getFullPathName(),
                                      absoluteBait.getFullPathName(), "~/escape", "~root/escape", "..\\escape" };

    for (int i = 0; i < hostile.size(); ++i)
    {
        const auto& name = hostile[i];

        // Host state naming a user preset.
        const auto xml = "<CALDRIS presetName=\"" + name + "\" presetBank=\"user\"/>";
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), state);
        p.processor->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_EQ (p.platform().presetName(), name);
        EXPECT_EQ (p.platform().saveCurrentUserPreset(), 2) << name;
        p.platform().presetForSaving();

        // Keys from the settings file.
        setFavourites ({ "U:" + name });
        EXPECT_FALSE (p.platform().loadUserPreset (name)) << name;
        EXPECT_FALSE (p.platform().deleteUserPreset (name)) << name;
        EXPECT_FALSE (p.platform().renameUserPreset (name, "Fine")) << name;
        EXPECT_FALSE (p.platform().updatePresetMetadata (name, {})) << name;

        // Typed by the user: saved, but inside the folder under its legal name.
        EXPECT_EQ (p.platform().saveUserPreset (name, {}, true), 0) << name;
        EXPECT_TRUE (p.platform().renameUserPreset (p.platform().presetName(), name + juce::String (i))) << name;
        EXPECT_TRUE (userPresetFile (p.platform().presetName()).isAChildOf (folder)) << name;
    }

    EXPECT_EQ (snapshot(), before);
    EXPECT_EQ (p.get ("drive"), 2.0f) << "no bait was ever loaded";

    for (const auto& f : bait)
        f.deleteFile();
}

// A name of `bytes` bytes in UTF-8, of characters one to four bytes long in turn, so that any cut
// of it can fall inside a character.
juce::String nameOfBytes (size_t bytes)
{
    const char* const pieces[] { "\xc3\xa9", "\xf0\x9d\x84\x9e", "\xe2\x82\xac", "a" };
    std::string name = "Mix ";

    for (size_t i = 0; name.size() < bytes; ++i)
    {
        const std::string piece = pieces[i % 4];
        name += name.size() + piece.size() <= bytes ? piece : std::string ("a");
    }

    return juce::String::fromUTF8 (name.c_str(), (int) name.size());
}

// Every name the folder takes can be saved and saved over: the temporary file's name never asks
// for more than the folder allows, however close to the limit the preset's own name is.
TEST_F (PresetSaving, NamesUpToTheFoldersLimitSaveAndSaveOver)
{
    for (const size_t fileNameBytes : { 200u, 222u, 223u, 230u, 232u, 233u, 234u, 240u, 250u, 253u, 254u, 255u })
    {
        const auto name = nameOfBytes (fileNameBytes - juce::String (presetFileExtension).getNumBytesAsUTF8());
        SCOPED_TRACE (std::to_string (fileNameBytes) + " bytes");
        ASSERT_EQ (legalPresetName (name), name);

        const auto file = userPresetFile (name);
        ASSERT_EQ ((size_t) file.getFileName().getNumBytesAsUTF8(), fileNameBytes);

        p.set ("drive", 3.0f);
        EXPECT_EQ (p.platform().saveUserPreset (name, {}, false), 0);
        EXPECT_EQ ((double) readPresetFile (file)->values["drive"], 3.0);

        p.set ("drive", 8.0f);
        EXPECT_EQ (p.platform().saveUserPreset (name, {}, true), 0);
        EXPECT_EQ ((double) readPresetFile (file)->values["drive"], 8.0);
        EXPECT_EQ (readPresetFile (file)->name, name);

        EXPECT_EQ (userPresetsDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*.tmp").size(), 0);
        EXPECT_TRUE (file.deleteFile());
    }
}

// A name typed as long as the name field takes, in letters of two to four bytes, is shortened to
// what a file name holds, and saves and reads back under that name.
TEST_F (PresetSaving, LongNamesOfWideLettersAreShortenedToWhatAFileNameHolds)
{
    for (const auto* letter : { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb9" })
    {
        const auto typed = juce::String::repeatedString (juce::String::fromUTF8 (letter), 128);
        SCOPED_TRACE (typed.substring (0, 1));

        const auto name = legalPresetName (typed);
        ASSERT_TRUE (name.isNotEmpty());
        EXPECT_TRUE (typed.startsWith (name));
        EXPECT_LE (name.getNumBytesAsUTF8() + juce::String (presetFileExtension).getNumBytesAsUTF8(), (size_t) 255);

        p.set ("drive", 4.0f);
        ASSERT_EQ (p.platform().saveUserPreset (typed, {}, false), 0);

        const auto read = readPresetFile (userPresetFile (name));
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->name, name);
        EXPECT_EQ ((double) read->values["drive"], 4.0);
        EXPECT_TRUE (userPresetFile (name).deleteFile());
    }
}

} // namespace
