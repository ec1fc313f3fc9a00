#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "tests/support/OrdinaryUser.h"
#include "online/Diagnostics.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"

#include <sys/stat.h>

#include <functional>
#include <string>

// What the plug-in does with files and folders the user may not write or read, run as an
// ordinary user also when the suite runs as root: it replaces none of them and says so in the
// log, a settings change waits in memory, and a file it cannot read is refused cleanly.
namespace
{

using namespace caldris::test;
namespace presets = quarvel::presets;

const char* const usersSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
    "<PROPERTIES>\n"
    "  <VALUE name=\"favourites\" val=\"F:Telephone&#10;U:Mine\"/>\n"
    "  <VALUE name=\"tooltips\" val=\"0\"/>\n"
    "</PROPERTIES>\n";

const char* const usersPreset = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<CALDRISPRESET lfGain=\"3.0\" presetName=\"Mine\"/>\n";

// The path's kind, mode, owner and bytes, as root or the owner sees them.
std::string snapshot (const juce::File& file)
{
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "nothing";

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return std::to_string (info.st_mode) + " " + std::to_string (info.st_uid) + " " + bytes.toString().toStdString();
}

// The folder's names but for the lock and the log folder, which any run of the plug-in may add.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        if (! entry.getFile().getFileName().endsWith (".lock") && entry.getFile().getFileName() != "logs")
            names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

bool setMode (const juce::File& file, mode_t mode)
{
    return ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0;
}

enum class Target { settingsFile, userPreset };

struct Case
{
    const char* name;
    bool isReadable;    // the user may read the file (only writing is barred)
    bool needsAnotherUser;
    std::function<bool (const juce::File& file, const OrdinaryUser& user)> make;
};

const Case cases[] {
    { "a file of another owner", true, true, [] (const juce::File& f, const OrdinaryUser&)
      {
          return ::lchown (f.getFullPathName().toRawUTF8(), 0, 0) == 0 && setMode (f, 0644);
      } },
    { "a file its group may write, the user not (0464)", true, false, [] (const juce::File& f, const OrdinaryUser&)
      {
          return setMode (f, 0464);
      } },
    { "a read-only file (0444)", true, false, [] (const juce::File& f, const OrdinaryUser&) { return setMode (f, 0444); } },
    { "a folder the user can't write", true, false, [] (const juce::File& f, const OrdinaryUser& user)
      {
          const auto folder = f.getParentDirectory();
          return user.isDropped ? ::lchown (folder.getFullPathName().toRawUTF8(), 0, 0) == 0 && setMode (folder, 0755)
                                : setMode (folder, 0555);
      } },
    { "a file nobody may read (0000)", false, false, [] (const juce::File& f, const OrdinaryUser&) { return setMode (f, 0); } },
    { "a folder the user can't search (no x)", false, false, [] (const juce::File& f, const OrdinaryUser&)
      {
          return setMode (f.getParentDirectory(), 0666);
      } },
};

struct PermissionsTest : public ::testing::Test
{
    PermissionsTest()
    {
        resetSettings();
        const auto home = juce::File (std::getenv ("HOME"));
        struct stat info {};
        ::stat (home.getFullPathName().toRawUTF8(), &info);
        homeMode = info.st_mode & 07777;
    }

    ~PermissionsTest() override
    {
        mend();
        setMode (juce::File (std::getenv ("HOME")), homeMode);
        resetSettings();
    }

    // The settings folder, its presets and its log, all the user's, on a path the user may pass.
    void layOut (const OrdinaryUser& user)
    {
        settingsFolder().getChildFile ("Presets").createDirectory();
        orvik::diag::logFolder().createDirectory();

        if (user.isDropped)
            for (auto folder = settingsFolder().getParentDirectory(); folder.getFullPathName().length() > 1; folder = folder.getParentDirectory())
                if (folder.isAChildOf (juce::File (std::getenv ("HOME"))) || folder == juce::File (std::getenv ("HOME")))
                    setMode (folder, 0711);

        for (const auto& folder : { settingsFolder(), settingsFolder().getChildFile ("Presets"), orvik::diag::logFolder() })
        {
            EXPECT_TRUE (giveTo (folder, user));
            setMode (folder, 0755);
        }
    }

    // Back to folders and files that root and the owner may delete.
    void mend()
    {
        for (const auto& folder : { settingsFolder(), settingsFolder().getChildFile ("Presets") })
        {
            setMode (folder, 0755);

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
                setMode (entry.getFile(), 0644);
        }
    }

    static juce::File settingsFolder() { return orvik::settings::defaultDirectory(); }

    mode_t homeMode = 0700;
};

// The child's checks, as lines of what went wrong.
struct Checks
{
    std::string failures;

    void expect (bool held, const std::string& what)
    {
        if (! held)
            failures += what + "\n";
    }
};

std::string logText()
{
    return orvik::diag::logFile().loadFileAsString().toStdString();
}

TEST_F (PermissionsTest, FilesTheUserMayNotWriteOrReadAreKeptAndSaidSo)
{
    const auto user = ordinaryUser();

    if (! user.has_value())
        GTEST_SKIP() << "run as root on a system without an unprivileged user (nobody, uid 65534) to run the cases as";

    // A table whose every case was skipped has tested nothing: that must show as a skip, not a pass.
    int casesRun = 0;
    std::string lastSkip;

    for (const auto target : { Target::settingsFile, Target::userPreset })
    {
        for (const auto& c : cases)
        {
            const auto what = std::string (target == Target::settingsFile ? "settings file, " : "user preset, ") + c.name;
            SCOPED_TRACE (what);

            if (c.needsAnotherUser && ! user->isDropped)
            {
                std::printf ("[ SKIPPED  ] %s: only root can give a file to another owner\n", what.c_str());
                continue;
            }

            mend();
            resetSettings();
            layOut (*user);

            const auto file = target == Target::settingsFile ? orvik::settings::defaultFile()
                                                             : presets::userPresetFile ("Mine");
            ASSERT_TRUE (file.replaceWithText (target == Target::settingsFile ? usersSettings : usersPreset, false, false, "\n"));
            ASSERT_TRUE (giveTo (file, *user));
            ASSERT_TRUE (c.make (file, *user));

            // The child starts from the file on disk, as a host opening the plug-in does.
            orvik::settings::release();
            const auto before = snapshot (file);
            const auto namesBefore = namesIn (file.getParentDirectory());
            const auto logBefore = logText();

            const auto outcome = runAsUser (*user, [&]
            {
                Checks checks;

                if (target == Target::settingsFile)
                {
                    const auto favourites = presets::favourites();
                    checks.expect (c.isReadable == (favourites == juce::StringArray ({ "F:Telephone", "U:Mine" })),
                                   "favourites read: " + favourites.joinIntoString (",").toStdString());
                    checks.expect (orvik::settings::getBool ("tooltips", true) == ! c.isReadable, "the user's tooltips value");

                    orvik::settings::setBool ("presetKeepOpen", true);
                    checks.expect (orvik::settings::getBool ("presetKeepOpen", false), "the change is held in memory");
                }
                else
                {
                    const auto read = presets::readPresetFile (file);
                    checks.expect (read.has_value() == c.isReadable, "the preset read as it can be");

                    if (c.isReadable)
                    {
                        presets::Preset changed;
                        changed.name = "Mine";
                        changed.values.set ("lfGain", -6.0);
                        juce::String saved;
                        checks.expect (presets::saveUserPreset (changed, true, saved) == 3, "saving over it answers 3");
                        checks.expect (saved.isEmpty(), "no name saved");
                    }
                }

                return checks.failures;
            });

            if (! outcome.skipped.empty())
            {
                std::printf ("[ SKIPPED  ] %s: %s\n", what.c_str(), outcome.skipped.c_str());
                lastSkip = outcome.skipped;
                continue;
            }

            ++casesRun;

            EXPECT_TRUE (outcome.ran);
            EXPECT_EQ (outcome.failures, "");
            EXPECT_EQ (snapshot (file), before) << "the file is as the user left it";
            EXPECT_EQ (namesIn (file.getParentDirectory()), namesBefore) << "nothing put aside, nothing left beside it";

            const auto added = logText().substr (std::min (logBefore.size(), logText().size()));

            // The log lives in the settings folder: with that folder closed it can't be written.
            if (! (target == Target::settingsFile && std::string (c.name).find ("search") != std::string::npos))
            {
                const auto said = added.find ("not saved") != std::string::npos || added.find ("not read") != std::string::npos
                               || added.find ("refused") != std::string::npos;
                EXPECT_TRUE (said) << "logged: " << added;
            }
        }
    }

    if (casesRun == 0)
        GTEST_SKIP() << "no case could run as an ordinary user: " << lastSkip;
}

} // namespace
