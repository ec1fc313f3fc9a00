/*
 * Tests how the user manual is found and opened. Each test runs in its own temporary home, with
 * the data-folder variables pointed inside it. The fixture saves HOME, XDG_DATA_HOME,
 * XDG_DATA_DIRS and PATH before a test changes them and puts them back afterwards. openWith hands
 * openManualWith a recording opener, so a test sees the order of the targets it tries and how a
 * failed attempt falls through. The last test calls the real openManual with an xdg-open script
 * placed first on PATH.
 */
#include "tests/support/GuiTestSupport.h"

#include "browser/UserManual.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // A home of its own with documents, a data home and two system data folders; the environment
    // is put back afterwards.
    class UserManual : public ::testing::Test
    {
    protected:
        UserManual()
        {
            // getEnvironmentVariable returns the "\x01" default only when the variable is absent.
            // An absent variable is then unset again on teardown, which keeps it apart from one
            // that is set but empty.
            for (const auto* name : { "HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH" })
                saved.set (name, juce::SystemStats::getEnvironmentVariable (name, "\x01"));

            // createTempFile gives a unique path that does not exist yet. createDirectory turns it
            // into the home folder, and the destructor deletes it.
            home = juce::File::createTempFile ("manual-home");
            // The data-dirs list set below mixes two absolute folders with a relative entry and a
            // trailing slash. The first test expects the relative entry to be dropped and the
            // slashed entry to equal systemData (2).
            home.createDirectory();
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_DATA_HOME", dataHome().getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_DATA_DIRS", (systemData (1).getFullPathName() + ":relative/share:" + systemData (2).getFullPathName() + "/").toRawUTF8(), 1);
        }

        ~UserManual() override
        {
            for (const auto& name : saved.getAllKeys())
            {
                // Restoring a variable means unsetting it if it was absent and resetting it to its
                // old value otherwise.
                if (saved[name] == "\x01")
                    ::unsetenv (name.toRawUTF8());
                else
                    ::setenv (name.toRawUTF8(), saved[name].toRawUTF8(), 1);
            }

            home.deleteRecursively();
        }

        // These are paths only; nothing exists there until a test creates it. Documents is
        // expected as the first search folder when no user-dirs file is present.
        juce::File documents() const { return home.getChildFile ("Documents"); }
        juce::File dataHome() const { return home.getChildFile ("data"); }
        juce::File systemData (int i) const { return home.getChildFile ("system" + juce::String (i)); }

        static juce::File manualUnder (const juce::File& folder) { return folder.getChildFile (quarvel::ui::manualRelativePath); }

        static juce::File installIn (const juce::File& folder)
        {
            // The manual's path under a search folder, including its subfolders.
            const auto file = manualUnder (folder);
            file.getParentDirectory().createDirectory();
            // The few bytes only make the path an existing file; the search does not read the
            // content.
            file.replaceWithText ("%PDF-1.4");
            return file;
        }

        // Every target the opener was given, and what it answered.
        juce::StringArray openWith (std::function<bool (const juce::String&)> answer = {})
        {
            // Each target is appended in call order. With no answer function every attempt reports
            // success, so only the first target is ever recorded.
            juce::StringArray targets;
            quarvel::ui::openManualWith ([&] (const juce::String& target)
            {
                targets.add (target);
                return answer ? answer (target) : true;
            });
            return targets;
        }

        juce::File home;
        juce::StringPairArray saved;
    };
}

TEST_F (UserManual, SearchesDocumentsThenTheDataFoldersThenTheWeb)
{
    EXPECT_EQ (quarvel::ui::manualAddress(), "https://www.orvikdsp.com/caldris/manual");
    EXPECT_EQ (juce::String (quarvel::ui::manualRelativePath), "Orvik DSP/CALDRIS/CALDRIS-User-Manual.pdf");

    const auto folders = quarvel::ui::manualSearchFolders();
    ASSERT_EQ (folders.size(), 4) << "the relative data folder is skipped";
    EXPECT_EQ (folders[0], documents());
    EXPECT_EQ (folders[1], dataHome());
    EXPECT_EQ (folders[2], systemData (1));
    EXPECT_EQ (folders[3], systemData (2));

    const auto web = quarvel::ui::manualAddress();
    // With nothing installed, the web address is the only target.
    EXPECT_EQ (openWith(), juce::StringArray (web)) << "no manual anywhere";

    // A folder with the manual's name is no manual.
    manualUnder (documents()).createDirectory();
    EXPECT_EQ (openWith(), juce::StringArray (web));

    // A copy in the last data folder is found when no earlier folder has one.
    const auto system = installIn (systemData (2));
    EXPECT_EQ (openWith(), juce::StringArray (system.getFullPathName())) << "a data folder only";

    const auto data = installIn (dataHome());
    EXPECT_EQ (openWith(), juce::StringArray (data.getFullPathName())) << "the data home before the system's";

    // The directory left at the manual's path is removed so that installIn can write a real file
    // there.
    manualUnder (documents()).deleteRecursively();
    const auto docs = installIn (documents());
    EXPECT_EQ (openWith(), juce::StringArray (docs.getFullPathName())) << "the documents copy wins";

    // A copy that can't be opened falls through to the next, and at last to the web.
    EXPECT_EQ (openWith ([&] (const juce::String& t) { return t != docs.getFullPathName(); }),
               juce::StringArray (docs.getFullPathName(), data.getFullPathName()));
    // When every opener call fails, all three local copies are tried in search order and the web
    // address comes last.
    EXPECT_EQ (openWith ([] (const juce::String&) { return false; }),
               juce::StringArray (docs.getFullPathName(), data.getFullPathName(), system.getFullPathName(), web));
}

// The documents folder is read from user-dirs.dirs, with $HOME expanded. With both data variables
// unset, the home falls back to .local/share and the system list to /usr/local/share then
// /usr/share.
TEST_F (UserManual, DocumentsFolderFromUserDirsAndDataDefaults)
{
    const auto docs = home.getChildFile ("My Papers");
    docs.createDirectory();
    home.getChildFile (".config").createDirectory();
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n");
    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_DATA_DIRS");

    const auto folders = quarvel::ui::manualSearchFolders();
    ASSERT_EQ (folders.size(), 4);
    EXPECT_EQ (folders[0], docs);
    EXPECT_EQ (folders[1], home.getChildFile (".local/share"));
    EXPECT_EQ (folders[2], juce::File ("/usr/local/share"));
    EXPECT_EQ (folders[3], juce::File ("/usr/share"));

    const auto manual = installIn (docs);
    EXPECT_EQ (openWith(), juce::StringArray (manual.getFullPathName()));

    // A search path that is not UTF-8 (an over-long '/') is not taken: the defaults stand.
    ::setenv ("XDG_DATA_DIRS", "\xc0\xafopt/share:/srv/\xc0\x80/share", 1);
    // Neither malformed entry is kept, and the default system folders take their place.
    const auto fromBadPath = quarvel::ui::manualSearchFolders();
    ASSERT_EQ (fromBadPath.size(), 4);
    EXPECT_EQ (fromBadPath[2], juce::File ("/usr/local/share"));
    EXPECT_EQ (fromBadPath[3], juce::File ("/usr/share"));
}

// The real opener: xdg-open (here a stand-in on PATH) gets the path as its one argument, spaces
// and all, and no shell reads it.
TEST_F (UserManual, TheSystemOpenerGetsTheTargetAsOneArgument)
{
    const auto bin = home.getChildFile ("bin");
    bin.createDirectory();
    const auto record = home.getChildFile ("opened.txt");
    const auto script = bin.getChildFile ("xdg-open");
    // The script writes the argument count and its first argument to a .part file and then moves
    // it into place. Because of the move, readRecord never sees a half-written record.
    script.replaceWithText ("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".part\"\n"
                            "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    ::setenv ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);

    // Polls for up to five seconds, because the opener may return before the script has run.
    // Deleting the record afterwards makes the next call wait for a fresh one.
    const auto readRecord = [&]
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000;

        while (! record.existsAsFile() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);

        const auto text = record.loadFileAsString().trimEnd();
        record.deleteFile();
        return text;
    };

    quarvel::ui::openManual();
    EXPECT_EQ (readRecord(), "1|" + quarvel::ui::manualAddress());

    const auto manual = installIn (documents());
    quarvel::ui::openManual();
    EXPECT_EQ (readRecord(), "1|" + manual.getFullPathName());
}
