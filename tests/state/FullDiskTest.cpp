/*
 * Forces settings and user preset saves to fail while writing, then checks that the files on disk
 * stay the same, no temporary file is left and the failure is reported. Faults are set on
 * AtomicFileWriter for one file at a time and cleared after each attempt, so later writes succeed.
 * Two tests cover settings changes, which are kept in memory and saved later or on release. One
 * test covers preset operations on a Platform. The last pair runs a real out-of-space case: the
 * parent starts this same binary filtered to the child test, which mounts a 64 KB tmpfs in a
 * private mount namespace, and the two report through a marker file.
 */
#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "online/Diagnostics.h"
#include "state/AtomicFileWriter.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{

using orvik::AtomicFileWriter;
using Kind = AtomicFileWriter::Fault::Kind;
using caldris::test::resetSettings;
namespace presets = quarvel::presets;

// One way to fail. bytes matters for noSpaceAfterBytes: it is how many bytes go through before the
// disk reports full, so 0 fails before any byte and 512 fails part way.
struct Failure
{
    const char* name;
    Kind kind;
    size_t bytes;
};

// Every way a write can fail part way: before a byte, part way, and each step after the writing.
const Failure failures[] {
    { "disk full at once", Kind::noSpaceAfterBytes, 0 },
    { "disk full part way", Kind::noSpaceAfterBytes, 512 },
    { "sync fails", Kind::syncFails, 0 },
    { "close fails", Kind::closeFails, 0 },
    { "rename fails", Kind::renameFails, 0 },
};

// Sets the single fault aimed at file; callers clear it with an empty fault once the write under
// test is done.
void failWritesTo (const juce::File& file, const Failure& failure)
{
    AtomicFileWriter::setFaultForTesting ({ failure.kind, failure.bytes, file });
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Hidden names too: that is where a temporary file would be left.
juce::StringArray filesIn (const juce::File& folder)
{
    // Lists files only, without descending into folders; the case-sensitive sort (ignoreCase
    // false) keeps the comparison with a fixed list stable.
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

// A settings file past one page, as users with long lists have.
void fillSettings()
{
    juce::StringArray favourites;

    // 160 names of about 30 characters each push the settings file past 4096 bytes, which the
    // tests assert before relying on it.
    for (int i = 0; i < 160; ++i)
        favourites.add ("U:A favourite preset of mine " + juce::String (i));

    presets::setStringList ("favourites", favourites);
    orvik::settings::setBool ("tooltips", true);
}

// A change of each kind the settings hold, and whether the settings hold it now.
struct SettingsChange
{
    const char* name;
    std::function<void()> make;
    std::function<bool()> isHeld;
};

// One plain setting and one list edit, each paired with a check that the value is held in memory.
const SettingsChange settingsChanges[] {
    { "a setting", [] { orvik::settings::setBool ("tooltips", false); },
      [] { return ! orvik::settings::getBool ("tooltips", true); } },
    { "a list", [] { presets::updateStringList ("favourites", [] (juce::StringArray& list) { list.add ("U:New"); }); },
      [] { return presets::favourites().contains ("U:New"); } },
};

// Fresh settings past one page, then `change` made while the settings file's writes fail as
// `failure` says; gives the file as it was before the change.
juce::MemoryBlock leaveUnsaved (const SettingsChange& change, const Failure& failure)
{
    // The bytes are read before the fault is set, and the fault is cleared right after the change,
    // so every check and save that follows writes normally.
    resetSettings();
    fillSettings();

    const auto file = orvik::settings::defaultFile();
    auto before = bytesOf (file);
    failWritesTo (file, failure);
    change.make();
    AtomicFileWriter::setFaultForTesting ({});
    return before;
}

TEST (FullDisk, ASettingsChangeThatCantBeSavedKeepsTheFileAndTheValueAndIsLogged)
{
    for (const auto& failure : failures)
    {
        for (const auto& change : settingsChanges)
        {
            const auto what = juce::String (failure.name) + ", " + change.name;
            const auto before = leaveUnsaved (change, failure);
            // The part-way failure at 512 bytes then lands well inside a full rewrite of the file.
            ASSERT_GT (before.getSize(), 4096u) << what;

            const auto file = orvik::settings::defaultFile();

            EXPECT_TRUE (bytesOf (file) == before) << what << ": the file is untouched";
            EXPECT_TRUE (change.isHeld()) << what << ": the value is kept in memory";
            EXPECT_TRUE (orvik::diag::logFile().loadFileAsString().contains ("A settings change was not saved")) << what;
            // Only the settings file and its lock file remain, so the failed write left no
            // temporary file behind.
            EXPECT_EQ (filesIn (file.getParentDirectory()), juce::StringArray ({ "settings.xml", "settings.xml.lock" })) << what;

            // Saved with the next change that can be.
            orvik::settings::setBool ("presetKeepOpen", true);
            // After release, both the earlier failed change and the new one must still read back.
            orvik::settings::release();
            EXPECT_TRUE (change.isHeld()) << what;
            EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false)) << what;
        }
    }

    resetSettings();
}

// The change left waiting by a failed save goes with the save made on closing, which still keeps
// what another process stored in the meantime.
TEST (FullDisk, AChangeLeftWaitingIsSavedOnClosingWithWhatAnotherProcessStored)
{
    for (const auto& failure : failures)
    {
        for (const auto& change : settingsChanges)
        {
            const auto what = juce::String (failure.name) + ", " + change.name;
            leaveUnsaved (change, failure);
            const auto file = orvik::settings::defaultFile();

            {
                // A second handle on the same file stands in for another process; its scope closes
                // it before release.
                orvik::SharedPropertiesFile other (file, orvik::settings::options());
                other.setValue ("checkForUpdates", "0");
                other.setValue ("hiddenPresets", "Telephone");
            }

            // Release saves the waiting change, and the checks that follow require it to merge
            // with what the other handle stored rather than overwrite it.
            orvik::settings::release();

            EXPECT_TRUE (change.isHeld()) << what << ": the waiting change is saved on closing";
            EXPECT_FALSE (orvik::settings::getBool ("checkForUpdates", true)) << what << ": the other process's setting";
            EXPECT_EQ (presets::hiddenPresets(), juce::StringArray ({ "Telephone" })) << what << ": the other process's list";
            // The list written by fillSettings is still present, so the merge dropped nothing
            // stored earlier.
            EXPECT_TRUE (presets::favourites().contains ("U:A favourite preset of mine 159")) << what << ": the list stored before";
        }
    }

    resetSettings();
}

// Settings are reset for each test. The destructor clears any fault that an ASSERT left set when
// it returned from the middle of a loop.
struct FullDiskPresets : public ::testing::Test
{
    FullDiskPresets() { resetSettings(); }
    ~FullDiskPresets() override { AtomicFileWriter::setFaultForTesting ({}); }

    caldris::test::ClockedProcessor p;
};

TEST_F (FullDiskPresets, APresetSaveThatCantBeWrittenAnswersFailureAndKeepsTheOldPreset)
{
    struct Operation
    {
        const char* name;
        // The preset file that the fault targets differs by operation: Fresh for a new name, Mix 2
        // for the rename, and Mix otherwise.
        const char* writtenFile;        // the preset whose file meets the failure
        std::function<bool (quarvel::Platform&)> save;
    };

    const presets::PresetMeta meta { "Drums", { "hot" }, "Saved on a full disk." };
    // Each lambda answers true on success; the two save calls count 0 as success, while the other
    // two return a bool.
    const Operation operations[] {
        { "save as a new preset", "Fresh", [&] (quarvel::Platform& platform) { return platform.saveUserPreset ("Fresh", meta, false) == 0; } },
        { "save as over a preset", "Mix", [&] (quarvel::Platform& platform) { return platform.saveUserPreset ("Mix", meta, true) == 0; } },
        { "save", "Mix", [] (quarvel::Platform& platform) { return platform.saveCurrentUserPreset() == 0; } },
        { "edit", "Mix", [&] (quarvel::Platform& platform) { return platform.updatePresetMetadata ("Mix", meta); } },
        { "rename", "Mix 2", [] (quarvel::Platform& platform) { return platform.renameUserPreset ("Mix", "Mix 2"); } },
    };

    for (const auto& failure : failures)
    {
        for (const auto& operation : operations)
        {
            const auto what = juce::String (failure.name) + ", " + operation.name;
            // Each pass starts from an empty user folder and a fresh Mix saved with drive at 3;
            // drive then moves to 9, so any successful save would change the file.
            presets::userPresetsDirectory().deleteRecursively();
            p.set ("drive", 3.0f);
            ASSERT_EQ (p.platform().saveUserPreset ("Mix", { "Bass", {}, "As it was." }, false), 0) << what;

            const auto mix = presets::userPresetFile ("Mix");
            const auto before = bytesOf (mix);
            p.set ("drive", 9.0f);

            failWritesTo (presets::userPresetFile (operation.writtenFile), failure);
            EXPECT_FALSE (operation.save (p.platform())) << what;
            AtomicFileWriter::setFaultForTesting ({});

            EXPECT_TRUE (bytesOf (mix) == before) << what << ": the old preset is untouched";
            // Only Mix.caldris remains: no Fresh, no Mix 2 and no temporary file.
            EXPECT_EQ (filesIn (presets::userPresetsDirectory()), juce::StringArray ("Mix.caldris")) << what;
            // The current preset name stays Mix even when saving as Fresh or renaming fails.
            EXPECT_EQ (p.platform().presetName(), "Mix") << what;
        }
    }
}

// Run by ARealFullDiskKeepsSettingsAndPresets in a child process of its own, which mounts a
// small file system over the settings folder in a mount namespace of its own.
TEST (FullDisk, ChildProcessOnASmallDisk)
{
    const auto* markerPath = std::getenv ("CALDRIS_FULL_DISK_CHILD");

    // The parent sets this variable, so a plain test run skips this test.
    if (markerPath == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    const juce::File marker (markerPath);
    resetSettings();
    const auto folder = orvik::settings::defaultDirectory();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // unshare gives the process its own mount namespace, and marking / recursively private keeps
    // the tmpfs from showing outside it; the tmpfs then covers the settings folder. Where this is
    // not permitted, the reason goes to the marker and the test returns, so the parent can skip.
    if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    {
        marker.replaceWithText ("a 64 KB tmpfs can't be mounted here: " + juce::String (std::strerror (errno)));
        return;
    }

    fillSettings();
    const auto settingsFile = orvik::settings::defaultFile();

    {
        caldris::test::ClockedProcessor p;
        ASSERT_EQ (p.platform().saveUserPreset ("Mix", { "Bass", {}, "As it was." }, false), 0);
        const auto mix = presets::userPresetFile ("Mix");
        const auto settingsBefore = bytesOf (settingsFile);
        const auto mixBefore = bytesOf (mix);
        // Checked before the disk is filled: the settings file must exceed the single page that
        // will be left free.
        ASSERT_GT (settingsBefore.getSize(), 4096u);

        // The disk filled up but for one page: a new settings file or preset is cut after it.
        const auto filler = folder.getChildFile ("filler");
        {
            // Writes 4096-byte pages until the write stops, then cuts the filler back by one page,
            // so about one page stays free.
            const auto handle = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE (handle, 0);
            const std::string page (4096, 'f');
            off_t size = 0;

            for (ssize_t written; (written = ::write (handle, page.data(), page.size())) > 0;)
                size += written;

            ASSERT_EQ (::ftruncate (handle, size - 4096), 0);
            ::close (handle);
        }

        // The setting cannot be saved in the remaining page; the file must stay as it was while
        // the new value stays in memory.
        orvik::settings::setBool ("tooltips", false);
        EXPECT_TRUE (bytesOf (settingsFile) == settingsBefore) << "the settings file is untouched";
        EXPECT_FALSE (orvik::settings::getBool ("tooltips", true)) << "the value is kept in memory";

        p.set ("drive", 9.0f);
        const presets::PresetMeta longer { "Bass", {}, juce::String::repeatedString ("A longer description. ", 300) };
        // The description is 300 copies of a 22-byte sentence, about 6.6 KB, which cannot fit the
        // free page; the save answers 3 instead of 0.
        EXPECT_EQ (p.platform().saveUserPreset ("Mix", longer, true), 3) << "the save answers failure";
        EXPECT_TRUE (bytesOf (mix) == mixBefore) << "the preset is untouched";

        EXPECT_EQ (filesIn (presets::userPresetsDirectory()), juce::StringArray ("Mix.caldris"));
        // No name containing .tmp is left in the settings folder.
        EXPECT_FALSE (filesIn (folder).joinIntoString (" ").contains (".tmp"));
        orvik::settings::release();
    }

    ::umount (folder.getFullPathName().toRawUTF8());
    // Only a run that reaches here writes ran, which the parent requires.
    marker.replaceWithText ("ran");
}

TEST (FullDisk, ARealFullDiskKeepsSettingsAndPresets)
{
    // The marker lives under HOME, outside the folder the child mounts over.
    const auto marker = juce::File (std::getenv ("HOME")).getChildFile ("full-disk-child");
    marker.deleteFile();

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ::setenv ("CALDRIS_FULL_DISK_CHILD", marker.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess child;
    // Starts this same executable with a filter that selects only the child test.
    const auto started = child.start (juce::StringArray { self, "--gtest_filter=FullDisk.ChildProcessOnASmallDisk" });
    ::unsetenv ("CALDRIS_FULL_DISK_CHILD");
    ASSERT_TRUE (started);

    // The child's output is kept to show with any failure below.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    const auto outcome = marker.loadFileAsString();
    marker.deleteFile();

    // Other text in the marker together with a clean exit means the mount could not be made, so
    // the test is skipped with that reason; an empty marker or a non-zero exit fails below.
    if (outcome != "ran" && outcome.isNotEmpty() && child.getExitCode() == 0)
        GTEST_SKIP() << outcome;

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_EQ (outcome, "ran") << output;
}

} // namespace
