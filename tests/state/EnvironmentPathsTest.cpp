/*
 * Checks where the plug-in finds its configuration, data, documents and trash folders when HOME
 * and the XDG variables hold UTF-8 beyond ASCII. It also checks that values which are not UTF-8,
 * or not absolute paths, are refused in favour of home-relative defaults, with the reason logged.
 * Each test sets the process environment directly, then calls the desktop, settings, presets and
 * diag functions and compares the paths they return and the files they write. The fixture saves
 * and restores the four variables and calls settings::release before, after and between cases, so
 * settings are looked up under the current environment.
 */
#include <gtest/gtest.h>

#include "online/Diagnostics.h"
#include "state/Desktop.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"

#include <cstdlib>
#include <map>
#include <string>

namespace
{

// A scratch root (ASCII) for the homes of one test; the environment and the live settings file
// are put back afterwards.
class EnvironmentPaths : public ::testing::Test
{
protected:
    EnvironmentPaths()
    {
        // Only variables present at the start are recorded; absence is restored by unsetting in
        // the destructor.
        for (const auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS" })
            if (const auto* value = std::getenv (name))
                saved[name] = value;

        // createTempFile gives a fresh name in the temp folder; createDirectory then makes it the
        // test's root.
        root = juce::File::createTempFile ("environment-paths");
        root.createDirectory();
        orvik::settings::release();
    }

    ~EnvironmentPaths() override
    {
        orvik::settings::release();

        for (const auto* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS" })
        {
            // A variable absent before is unset, not set empty, because an empty value is not the
            // same as none.
            if (const auto it = saved.find (name); it != saved.end())
                ::setenv (name, it->second.c_str(), 1);
            else
                ::unsetenv (name);
        }

        root.deleteRecursively();
    }

    // The user's own settings (one favourite) and one preset, where the plug-in should find them.
    static void placeUsersFiles (const juce::File& settingsFolder)
    {
        // The preset is written into a Presets subfolder of the settings folder.
        ASSERT_TRUE (settingsFolder.getChildFile ("Presets").createDirectory().wasOk());
        ASSERT_TRUE (settingsFolder.getChildFile ("settings.xml").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<PROPERTIES><VALUE name=\"favourites\" val=\"U:Mine\"/></PROPERTIES>\n"));
        ASSERT_TRUE (settingsFolder.getChildFile ("Presets/Mine.caldris").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CALDRISPRESET output=\"1.0\" presetName=\"Mine\"/>\n"));
    }

    static juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        // Sorted case-sensitively so comparisons with an expected StringArray do not depend on
        // directory order.
        names.sort (false);
        return names;
    }

    juce::File root;
    std::map<std::string, std::string> saved;
};

// Home folders and configuration folders named beyond ASCII, as users name them.
TEST_F (EnvironmentPaths, NonAsciiFoldersAreReadAsUtf8)
{
    struct Case
    {
        const char* variable;    // HOME (XDG_CONFIG_HOME unset) or XDG_CONFIG_HOME
        const char* utf8Name;
    };

    const Case cases[] {
        { "HOME", "jos\xc3\xa9" },
        { "HOME", "J\xc3\xbcrgen M\xc3\xbcller" },
        { "HOME", "\xe7\x94\xb0\xe4\xb8\xad" },
        { "HOME", "mix \xf0\x9f\x8e\x9b\xef\xb8\x8f" },
        { "XDG_CONFIG_HOME", "Einstellungen \xc3\xbc" },
        { "XDG_CONFIG_HOME", "\xe8\xa8\xad\xe5\xae\x9a" },
        { "XDG_CONFIG_HOME", "\xf0\x9f\x8e\xb5" },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.utf8Name);
        const auto where = juce::String (c.variable) + " holding \"" + name + "\"";
        // Each case gets its own base folder named by its index in cases, so earlier cases' files
        // never appear in this case's listing.
        const auto base = root.getChildFile (juce::String (&c - cases));
        ASSERT_TRUE (base.createDirectory().wasOk());

        const auto named = base.getChildFile (name);
        ASSERT_TRUE (named.createDirectory().wasOk());
        // With HOME, the configuration home is the .config folder under it; with XDG_CONFIG_HOME,
        // the named folder is the configuration home itself.
        const auto config = juce::String (c.variable) == "HOME" ? named.getChildFile (".config") : named;

        // The variable is built from the raw bytes, so the environment holds exactly those bytes
        // and not a re-encoding of the juce::String. XDG_DATA_HOME is unset too, so only the home
        // decides here.
        if (juce::String (c.variable) == "HOME")
        {
            ::setenv ("HOME", (base.getFullPathName().toStdString() + "/" + c.utf8Name).c_str(), 1);
            ::unsetenv ("XDG_CONFIG_HOME");
            ::unsetenv ("XDG_DATA_HOME");
        }
        else
        {
            ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_CONFIG_HOME", (base.getFullPathName().toStdString() + "/" + c.utf8Name).c_str(), 1);
        }

        const auto settingsFolder = config.getChildFile ("Orvik DSP/CALDRIS EQ");
        placeUsersFiles (settingsFolder);
        // Released after the files are placed, so the favourites read below come from this case's
        // settings file.
        orvik::settings::release();

        EXPECT_EQ (orvik::desktop::configHome().getFullPathName(), config.getFullPathName()) << where;
        EXPECT_EQ (orvik::settings::defaultFile().getFullPathName(), settingsFolder.getChildFile ("settings.xml").getFullPathName()) << where;
        EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ("U:Mine")) << where << ": the user's favourites are seen";
        const auto listed = quarvel::presets::listUserPresetFiles();
        EXPECT_EQ (listed.size(), 1) << where;
        EXPECT_EQ (listed.getFirst().getFullPathName(), settingsFolder.getChildFile ("Presets/Mine.caldris").getFullPathName())
            << where << ": the user's presets are seen";

        // Writing a setting, a preset and a log line shows that writes, not just reads, land in
        // the folder the UTF-8 name denotes.
        orvik::settings::setBool ("tooltips", false);
        juce::String savedName;
        quarvel::presets::Preset preset;
        preset.name = "Saved";
        EXPECT_EQ (quarvel::presets::saveUserPreset (preset, false, savedName), 0) << where;
        EXPECT_TRUE (orvik::diag::writeLog ("a line"));

        EXPECT_TRUE (settingsFolder.getChildFile ("Presets/Saved.caldris").existsAsFile()) << where;
        EXPECT_TRUE (settingsFolder.getChildFile ("logs/caldris.log").existsAsFile()) << where;
        EXPECT_TRUE (settingsFolder.getChildFile ("settings.xml").loadFileAsString().contains ("tooltips")) << where;
        // base must hold only the named folder. Any other entry means some path was built from a
        // misread name.
        EXPECT_EQ (namesIn (base), juce::StringArray (name)) << where << ": no folder beside the user's";

        if (juce::String (c.variable) == "HOME")
        {
            EXPECT_EQ (namesIn (named), juce::StringArray (".config")) << where;
        }
    }
}

// The documents folder that user-dirs.dirs names under a home beyond ASCII (the file choosers'
// start, the manual's first place, the log's anonymised paths).
TEST_F (EnvironmentPaths, DocumentsFolderUnderANonAsciiHome)
{
    const auto home = root.getChildFile (juce::String::fromUTF8 ("Ren\xc3\xa9"));
    const auto papers = home.getChildFile (juce::String::fromUTF8 ("Dokumente \xc3\xa4"));
    ASSERT_TRUE (papers.createDirectory().wasOk());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    // Without user-dirs.dirs, the documents folder falls back to Documents under the home.
    EXPECT_EQ (orvik::desktop::documentsFolder().getFullPathName(), home.getChildFile ("Documents").getFullPathName()) << "no user-dirs.dirs";

    ASSERT_TRUE (home.getChildFile (".config").createDirectory().wasOk());
    // The value refers to $HOME, so the result depends on expanding it against the non-ASCII home.
    ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").replaceWithText (
        juce::String::fromUTF8 ("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente \xc3\xa4\"\n")));
    EXPECT_EQ (orvik::desktop::documentsFolder().getFullPathName(), papers.getFullPathName());
    // Paths under the documents folder are shortened to $XDG_DOCUMENTS_DIR, and other paths under
    // the home to ~.
    EXPECT_EQ (orvik::diag::anonymisePath (papers.getChildFile ("x.caldris").getFullPathName()), "$XDG_DOCUMENTS_DIR/x.caldris");
    EXPECT_EQ (orvik::diag::anonymisePath (home.getChildFile ("y.caldris").getFullPathName()), "~/y.caldris");
}

// Bytes that are no UTF-8 (a folder named in Latin-1) are not taken as a path: the plug-in does
// not make a folder of its own reading of them, and says why in the log.
TEST_F (EnvironmentPaths, AVariableThatIsNotUtf8IsNotTaken)
{
    const auto home = root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory().wasOk());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", (root.getFullPathName().toStdString() + "/jos\xe9").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (root.getFullPathName().toStdString() + "/\xc0\xafshare").c_str(), 1);

    // The test's own comment describes both values as containing bytes that are not UTF-8. Each
    // variable falls back to its default under the home.
    EXPECT_EQ (orvik::desktop::configHome().getFullPathName(), home.getChildFile (".config").getFullPathName());
    EXPECT_EQ (orvik::desktop::dataHome().getFullPathName(), home.getChildFile (".local/share").getFullPathName());
    // Both refused variables are reported, in this order, for the log.
    EXPECT_EQ (orvik::desktop::refusedEnvironment(), juce::StringArray ("XDG_CONFIG_HOME", "XDG_DATA_HOME"));

    orvik::settings::setBool ("tooltips", false);
    const auto settingsFolder = home.getChildFile (".config/Orvik DSP/CALDRIS EQ");
    EXPECT_TRUE (settingsFolder.getChildFile ("settings.xml").existsAsFile());
    EXPECT_TRUE (settingsFolder.getChildFile ("logs/caldris.log").loadFileAsString().contains ("$XDG_CONFIG_HOME is not UTF-8 text"));
    // root holds only home, so neither refused path was created as a folder.
    EXPECT_EQ (namesIn (root), juce::StringArray ("home"));

    // A home that is no UTF-8 is not read either; what stands in its place is text.
    ::setenv ("HOME", (root.getFullPathName().toStdString() + "/jos\xe9").c_str(), 1);
    // A refused HOME must not resolve to a folder under root, where the unreadable name was
    // placed.
    const auto fallback = orvik::desktop::homeFolder().getFullPathName();
    EXPECT_FALSE (fallback.startsWith (root.getFullPathName())) << fallback;
    EXPECT_TRUE (orvik::desktop::refusedEnvironment().contains ("HOME"));
}

// The data and configuration folders as the variables name them: UTF-8 beyond ASCII is taken as
// it stands, a relative path is not taken (it would name a folder under whatever the host's
// working directory is). Only paths are compared here: nothing is written where a wrong reading
// would lead.
TEST_F (EnvironmentPaths, XdgFoldersAreTakenOnlyAsAbsoluteUtf8Paths)
{
    const auto home = root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory().wasOk());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    struct Case
    {
        const char* variable;
        std::string value;      // as the environment holds it
        juce::String expected;  // the folder the plug-in should use
    };

    // absolute builds the raw value the environment holds; under builds the expected folder
    // through juce, so the two are produced independently.
    const auto absolute = [this] (const char* utf8) { return root.getFullPathName().toStdString() + "/" + utf8; };
    const auto under = [this] (const char* utf8) { return root.getChildFile (juce::String::fromUTF8 (utf8)).getFullPathName(); };

    const Case cases[] {
        { "XDG_DATA_HOME",   absolute ("Daten \xc3\xbc"),      under ("Daten \xc3\xbc") },
        { "XDG_DATA_HOME",   absolute ("\xe8\xb3\x87\xe6\x96\x99"), under ("\xe8\xb3\x87\xe6\x96\x99") },
        { "XDG_CONFIG_HOME", absolute ("\xf0\x9f\x8e\xb5 cfg"), under ("\xf0\x9f\x8e\xb5 cfg") },
        { "XDG_DATA_HOME",   "share",                       home.getChildFile (".local/share").getFullPathName() },
        { "XDG_DATA_HOME",   "./data/\xc3\xbc",             home.getChildFile (".local/share").getFullPathName() },
        { "XDG_CONFIG_HOME", "config",                      home.getChildFile (".config").getFullPathName() },
        { "XDG_CONFIG_HOME", "~/.config",                   home.getChildFile (".config").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_DATA_HOME");
        ::setenv (c.variable, c.value.c_str(), 1);
        const auto where = juce::String (c.variable) + "=" + juce::String::fromUTF8 (c.value.c_str());
        // Both variables were cleared just before, so each case tests only its own variable.
        const auto taken = juce::String (c.variable) == "XDG_DATA_HOME" ? orvik::desktop::dataHome() : orvik::desktop::configHome();
        EXPECT_EQ (taken.getFullPathName(), c.expected) << where;
    }
}

// A file moved to the trash goes to the trash of the data folder the user named, beyond ASCII.
TEST_F (EnvironmentPaths, TheTrashIsInTheDataFolderNamedInUtf8)
{
    const auto home = root.getChildFile ("home");
    const auto dataName = juce::String::fromUTF8 ("Donn\xc3\xa9" "es");
    const auto data = root.getChildFile (dataName);
    ASSERT_TRUE (home.createDirectory().wasOk());
    ASSERT_TRUE (data.createDirectory().wasOk());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);

    const auto file = home.getChildFile ("Old.caldris");
    ASSERT_TRUE (file.replaceWithText ("<CALDRISPRESET/>"));
    // The data folder's name goes beyond ASCII, so the trash location must be built from
    // XDG_DATA_HOME read as UTF-8.
    ASSERT_TRUE (orvik::desktop::moveToTrash (file));

    EXPECT_FALSE (file.exists());
    // The file goes to Trash/files, and its description to Trash/info with a .trashinfo suffix.
    EXPECT_TRUE (data.getChildFile ("Trash/files/Old.caldris").existsAsFile());
    EXPECT_TRUE (data.getChildFile ("Trash/info/Old.caldris.trashinfo").existsAsFile());
    // root gains nothing beyond the two folders made above, so no trash was created elsewhere
    // under it.
    EXPECT_EQ (namesIn (root), juce::StringArray (dataName, "home"));
}

// The documents folder that user-dirs.dirs in $XDG_CONFIG_HOME names, the configuration folder
// itself beyond ASCII.
TEST_F (EnvironmentPaths, DocumentsFolderNamedInTheConfigurationFolder)
{
    const auto home = root.getChildFile ("home");
    const auto config = root.getChildFile (juce::String::fromUTF8 ("R\xc3\xa9glages"));
    const auto papers = home.getChildFile ("Papers");
    ASSERT_TRUE (papers.createDirectory().wasOk());
    ASSERT_TRUE (config.createDirectory().wasOk());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    // Here user-dirs.dirs sits in the XDG_CONFIG_HOME folder, not under the home, and $HOME in it
    // still refers to the home.
    ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));

    EXPECT_EQ (orvik::desktop::documentsFolder().getFullPathName(), papers.getFullPathName());
}

} // namespace
