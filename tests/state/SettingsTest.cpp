#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/AtomicFileWriter.h"
#include "state/PresetLists.h"
#include "state/SafeFile.h"
#include "state/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace
{

using caldris::test::resetSettings;

TEST (Settings, FileLivesInTheUsersConfigurationFolder)
{
    resetSettings();
    const auto expected = juce::File (std::getenv ("XDG_CONFIG_HOME")).getChildFile ("Orvik DSP/CALDRIS EQ/settings.xml");
    EXPECT_EQ (orvik::settings::get()->getFile(), expected);

    orvik::settings::setBool ("tooltips", false);
    EXPECT_TRUE (expected.existsAsFile()) << "every change is saved at once";
}

TEST (Settings, ValuesAndListsReadBackAsWritten)
{
    resetSettings();
    EXPECT_TRUE (orvik::settings::getBool ("tooltips", true));
    EXPECT_FALSE (orvik::settings::getBool ("presetKeepOpen", false));

    auto* file = orvik::settings::get();
    file->setValue ("quickStartSeen", "true");
    EXPECT_TRUE (orvik::settings::getBool ("quickStartSeen", false)) << "\"true\" written by hand reads as true";
    file->setValue ("Tooltips", "0");
    EXPECT_TRUE (orvik::settings::getBool ("tooltips", true)) << "keys are case-sensitive";

    quarvel::presets::setStringList ("favourites", { "F:Telephone", "", "U:Mine", "U:Bad\nKey" });
    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));

    // Another instance in the process sees the same values; so does a fresh read from disk.
    orvik::settings::release();
    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));
    EXPECT_TRUE (orvik::settings::getBool ("quickStartSeen", false));
}

TEST (Settings, CorruptFileIsReplacedByDefaults)
{
    const char* corrupt[] {
        "\x01\x02 not xml at all",
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<PROPERTIES><VALUE name=\"tooltips\" val=\"&b;\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"tooltips\"",
    };

    for (const auto* text : corrupt)
    {
        resetSettings();
        const auto path = orvik::settings::defaultFile();
        path.getParentDirectory().createDirectory();
        path.replaceWithText (text);

        EXPECT_TRUE (orvik::settings::getBool ("tooltips", true)) << text;
        orvik::settings::setBool ("presetKeepOpen", true);

        auto* file = orvik::settings::get();
        EXPECT_TRUE (orvik::SharedPropertiesFile::isReadable (file->getFile())) << text;
        orvik::settings::release();
        EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false)) << text;
    }
}

TEST (Settings, OtherWritersKeysSurviveOurWrites)
{
    resetSettings();
    orvik::settings::setBool ("tooltips", true);

    // Another process writes the same file behind this process's back.
    {
        orvik::SharedPropertiesFile other (orvik::settings::defaultFile(), orvik::settings::options());
        other.setValue ("favourites", "F:Telephone");
        other.setValue ("checkForUpdates", "0");
    }

    orvik::settings::setBool ("presetKeepOpen", true);
    quarvel::presets::updateStringList ("favourites", [] (juce::StringArray& list) { list.add ("U:Mine"); });

    orvik::settings::release();
    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));
    EXPECT_FALSE (orvik::settings::getBool ("checkForUpdates", true));
    EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false));
}

// A star changes one key of the list as stored, never the list as this process last read it.
TEST (Settings, FavouriteChangesKeepWhatAnotherWriterStored)
{
    resetSettings();
    quarvel::presets::setFavourites ({ "F:Telephone" });
    ASSERT_EQ (quarvel::presets::favourites().joinIntoString ("|"), "F:Telephone");

    {
        orvik::SharedPropertiesFile other (orvik::settings::defaultFile(), orvik::settings::options());
        other.setValue ("favourites", "F:Telephone\nU:Theirs");
    }

    const struct { const char* key; bool isFavourite; const char* stored; } cases[] {
        { "U:Mine", true, "F:Telephone|U:Theirs|U:Mine" },
        { "U:Mine", true, "F:Telephone|U:Theirs|U:Mine" },
        { "F:Telephone", false, "U:Theirs|U:Mine" },
        { "F:Telephone", false, "U:Theirs|U:Mine" },
        { "U:Bad\nKey", true, "U:Theirs|U:Mine" },
        { "", true, "U:Theirs|U:Mine" },
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.key).replace ("\n", "\\n") + (c.isFavourite ? " on" : " off");
        EXPECT_EQ (quarvel::presets::setFavourite (c.key, c.isFavourite).joinIntoString ("|"), juce::String (c.stored)) << label;
        orvik::settings::release();
        EXPECT_EQ (quarvel::presets::favourites().joinIntoString ("|"), juce::String (c.stored)) << label << ", read from the file";
    }
}

// Deleting the file while the plug-in runs changes nothing until the next write, which creates it
// again with the values held in memory.
TEST (Settings, DeletedFileIsWrittenAgainFromMemory)
{
    resetSettings();
    quarvel::presets::setFavourites ({ "F:Telephone", "U:Mine" });
    quarvel::presets::addRecentPreset (true, "Mine");
    quarvel::presets::setFactoryPresetHidden ("Telephone", true);
    orvik::settings::setBool ("tooltips", false);

    ASSERT_TRUE (orvik::settings::defaultFile().deleteFile());

    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));
    EXPECT_EQ (quarvel::presets::recentPresets(), juce::StringArray ({ "U:Mine" }));
    EXPECT_FALSE (orvik::settings::getBool ("tooltips", true));
    EXPECT_FALSE (orvik::settings::defaultFile().exists()) << "reading writes nothing";

    orvik::settings::setBool ("presetKeepOpen", true);
    ASSERT_TRUE (orvik::settings::defaultFile().existsAsFile());

    orvik::settings::release();
    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));
    EXPECT_EQ (quarvel::presets::recentPresets(), juce::StringArray ({ "U:Mine" }));
    EXPECT_EQ (quarvel::presets::hiddenPresets(), juce::StringArray ({ "Telephone" }));
    EXPECT_FALSE (orvik::settings::getBool ("tooltips", true));
    EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false));
}

// Another host stars three presets and takes one off while this host's star can't be saved (a
// full disk): the next star saves both of this host's onto the list the other host left, which
// keeps its three and does not get back the one it took off.
TEST (Settings, AStarLeftWaitingGoesOntoTheListAnotherHostChanged)
{
    resetSettings();
    quarvel::presets::setFavourites ({ "U:base-0", "U:base-1" });
    const auto file = orvik::settings::defaultFile();

    orvik::AtomicFileWriter::setFaultForTesting ({ orvik::AtomicFileWriter::Fault::Kind::noSpaceAfterBytes, 0, file });
    quarvel::presets::setFavourite ("U:A1", true);
    orvik::AtomicFileWriter::setFaultForTesting ({});
    ASSERT_TRUE (orvik::settings::get()->needsToBeSaved()) << "the star waits in memory";

    {
        orvik::SharedPropertiesFile other (file, orvik::settings::options());
        other.setValue ("favourites", "U:base-1\nU:B1\nU:B2\nU:B3");
    }

    quarvel::presets::setFavourite ("U:A2", true);
    EXPECT_FALSE (orvik::settings::get()->needsToBeSaved());

    orvik::settings::release();
    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "U:base-1", "U:B1", "U:B2", "U:B3", "U:A1", "U:A2" }));
    resetSettings();
}

// The user edits the settings file by hand while a host is open: the host's next change, of
// another key, keeps the edit: a deleted key stays deleted, a removed favourite stays removed, a
// changed value stays changed.
TEST (Settings, AHandEditWhileAHostIsOpenSurvivesItsNextChange)
{
    struct Edit
    {
        const char* name;
        const char* text;           // the file as the user saved it
        const char* favourites;     // the list as the user left it
        bool tooltips;              // the setting as the user left it
        bool hasTooltips;
    };

    const Edit edits[] {
        { "a key deleted", "<PROPERTIES><VALUE name=\"favourites\" val=\"F:Telephone&#10;U:Mine\"/></PROPERTIES>",
          "F:Telephone|U:Mine", true, false },
        { "a favourite removed", "<PROPERTIES><VALUE name=\"favourites\" val=\"U:Mine\"/><VALUE name=\"tooltips\" val=\"0\"/></PROPERTIES>",
          "U:Mine", false, true },
        { "a value changed", "<PROPERTIES><VALUE name=\"favourites\" val=\"F:Telephone&#10;U:Mine\"/><VALUE name=\"tooltips\" val=\"1\"/></PROPERTIES>",
          "F:Telephone|U:Mine", true, true },
        { "everything deleted", "<PROPERTIES/>", "", true, false },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        resetSettings();
        quarvel::presets::setFavourites ({ "F:Telephone", "U:Mine" });
        orvik::settings::setBool ("tooltips", false);

        const auto file = orvik::settings::defaultFile();
        ASSERT_TRUE (file.replaceWithText (edit.text));

        orvik::settings::setBool ("presetKeepOpen", true);
        quarvel::presets::addRecentPreset (true, "Mine");

        orvik::settings::release();
        EXPECT_EQ (quarvel::presets::favourites().joinIntoString ("|"), juce::String (edit.favourites));
        EXPECT_EQ (orvik::settings::get()->containsKey ("tooltips"), edit.hasTooltips);
        EXPECT_EQ (orvik::settings::getBool ("tooltips", true), edit.tooltips);
        EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false));
        EXPECT_EQ (quarvel::presets::recentPresets(), juce::StringArray ("U:Mine"));
    }

    resetSettings();
}

// Another host changes or removes a value after this host read it; this host's next change of that
// value is judged on the file as it is then: the user setting it back to what this host had shown
// is saved (also when the file can't be read at that moment), and a read-and-set sees the other
// host's value.
TEST (Settings, AChangeIsJudgedOnWhatAnotherHostStoredSince)
{
    const auto file = orvik::settings::defaultFile();

    struct Case
    {
        const char* name;
        std::function<void (orvik::SharedPropertiesFile&)> other;
        bool isUnreadableAtTheChange;
    };

    const Case cases[] {
        { "changed by another host", [] (orvik::SharedPropertiesFile& o) { o.setValue ("tooltips", "1"); }, false },
        { "removed by another host", [] (orvik::SharedPropertiesFile& o) { o.removeValue ("tooltips"); }, false },
        { "changed by another host, the file unreadable at the change", [] (orvik::SharedPropertiesFile& o) { o.setValue ("tooltips", "1"); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetSettings();
        orvik::settings::setBool ("tooltips", false);

        {
            orvik::SharedPropertiesFile other (file, orvik::settings::options());
            c.other (other);
        }

        if (c.isUnreadableAtTheChange)
            orvik::setReadFaultForTesting ({ orvik::ReadFault::Step::read, EIO, file.getFileName(), 1 });

        orvik::settings::setBool ("tooltips", false);
        orvik::setReadFaultForTesting ({});

        orvik::settings::release();
        EXPECT_EQ (orvik::settings::get()->getValue ("tooltips", "(none)"), "0");
    }

    // The first host to present a critical update marks it shown: a host that read the file before
    // another marked it sees the mark in its read-and-set, and does not present it again.
    resetSettings();
    orvik::settings::get()->setValue ("updateSeen", "0");

    {
        orvik::SharedPropertiesFile other (file, orvik::settings::options());
        other.setValue ("criticalShown_9.9.9", "1");
    }

    auto isFirst = false;

    orvik::settings::get()->update ([&isFirst] (juce::PropertiesFile& f)
    {
        isFirst = f.getValue ("criticalShown_9.9.9", "0") != "1";
        f.setValue ("criticalShown_9.9.9", "1");
    });

    EXPECT_FALSE (isFirst);
    resetSettings();
}

// Run by TwoProcessesAddingEntriesKeepThemAll in child processes.
TEST (Settings, ChildProcessAddsFavourites)
{
    const auto* prefix = std::getenv ("CALDRIS_SETTINGS_CHILD");

    if (prefix == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    for (int i = 0; i < 25; ++i)
        quarvel::presets::updateStringList ("favourites", [item = juce::String (prefix) + juce::String (i)] (juce::StringArray& list)
        {
            list.add (item);
        });
}

TEST (Settings, TwoProcessesAddingEntriesKeepThemAll)
{
    resetSettings();
    quarvel::presets::setStringList ("favourites", { "F:Telephone" });

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::OwnedArray<juce::ChildProcess> children;

    for (const auto* prefix : { "U:a", "U:b" })
    {
        ::setenv ("CALDRIS_SETTINGS_CHILD", prefix, 1);
        auto* child = children.add (new juce::ChildProcess());
        ASSERT_TRUE (child->start (juce::StringArray { self, "--gtest_filter=Settings.ChildProcessAddsFavourites" }));
    }

    ::unsetenv ("CALDRIS_SETTINGS_CHILD");

    for (auto* child : children)
    {
        ASSERT_TRUE (child->waitForProcessToFinish (60000));
        EXPECT_EQ (child->getExitCode(), 0u);
    }

    const auto list = quarvel::presets::favourites();
    EXPECT_EQ (list.size(), 51);
    EXPECT_TRUE (list.contains ("F:Telephone"));
    EXPECT_TRUE (list.contains ("U:a24") && list.contains ("U:b24") && list.contains ("U:a0"));
}

} // namespace
