#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "online/Diagnostics.h"
#include "state/PresetFiles.h"
#include "state/SafeFile.h"
#include "state/Settings.h"
#include "state/UserPresetFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    // Syncs asked for by the calling thread while counting: every write of the log is synced.
    thread_local bool isCountingSyncs = false;
    std::atomic<int> syncs { 0 };

    int syncsWhile (const std::function<void()>& work)
    {
        const auto before = syncs.load();
        isCountingSyncs = true;
        work();
        isCountingSyncs = false;
        return syncs.load() - before;
    }
}

extern "C" int fsync (int handle)
{
    static const auto real = reinterpret_cast<int (*) (int)> (::dlsym (RTLD_NEXT, "fsync"));
    syncs += isCountingSyncs ? 1 : 0;
    return real (handle);
}

extern "C" int fdatasync (int handle)
{
    static const auto real = reinterpret_cast<int (*) (int)> (::dlsym (RTLD_NEXT, "fdatasync"));
    syncs += isCountingSyncs ? 1 : 0;
    return real (handle);
}

namespace
{

using namespace quarvel::presets;

// Run with the kernel's change reports (the test folder is on a local file system) and without
// them, as on a network file system.
struct UserPresetFolderTest : public ::testing::TestWithParam<bool>
{
    UserPresetFolderTest()
    {
        caldris::test::resetSettings();
        forgetUserPresetFolder();
        watchUserPresetFolder (isWatched());
        userPresetsDirectory().createDirectory();
    }

    ~UserPresetFolderTest() override
    {
        forgetUserPresetFolder();
        watchUserPresetFolder (true);
    }

    static bool isWatched() { return GetParam(); }

    // Not getChildFile, which takes "~tilde" for a path of its own.
    static juce::File file (const juce::String& fileName)
    {
        return juce::File (juce::File::addTrailingSeparator (userPresetsDirectory().getFullPathName()) + fileName);
    }

    static void write (const juce::String& fileName, const juce::String& category)
    {
        Preset p;
        p.name = fileName.upToLastOccurrenceOf (".", false, false);
        p.meta.category = category;
        p.values.set ("lfGain", 2.0);
        ASSERT_TRUE (writePresetFile (file (fileName), p)) << fileName;
    }

    // A write over the start of the file, keeping its inode.
    static void overwrite (const juce::File& f, const juce::String& text)
    {
        const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY);
        ASSERT_GE (fd, 0);
        EXPECT_EQ (::pwrite (fd, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0), (ssize_t) text.getNumBytesAsUTF8());
        ::close (fd);
    }

    // Another program's edit: the same inode and size, and the old modification time put back.
    static void editInPlace (const juce::String& fileName, const juce::String& from, const juce::String& to)
    {
        ASSERT_EQ (from.getNumBytesAsUTF8(), to.getNumBytesAsUTF8());
        const auto path = file (fileName).getFullPathName();
        struct stat before {};
        ASSERT_EQ (::stat (path.toRawUTF8(), &before), 0);

        overwrite (file (fileName), file (fileName).loadFileAsString().replace (from, to));

        const timespec times[2] { before.st_atim, before.st_mtim };
        ASSERT_EQ (::utimensat (AT_FDCWD, path.toRawUTF8(), times, 0), 0);
    }

    static const UserPresetEntry* find (const std::vector<UserPresetEntry>& entries, const juce::String& fileName)
    {
        for (const auto& e : entries)
            if (e.file.getFileName() == fileName)
                return &e;

        return nullptr;
    }

    static juce::String categoryOf (const std::vector<UserPresetEntry>& entries, const juce::String& fileName)
    {
        const auto* e = find (entries, fileName);
        return e == nullptr ? "(not listed)" : e->preset == nullptr ? "(unreadable)" : e->preset->meta.category;
    }
};

TEST_P (UserPresetFolderTest, ListsWhatTheFrameworkListedAndReadsOnlyRegularFiles)
{
    write ("b.caldris", "Bass");
    write ("A.CALDRIS", "Drums");
    write ("~tilde.caldris", "Keys");
    ASSERT_TRUE (file ("folder.caldris").createDirectory());
    ASSERT_EQ (::mkfifo (file ("pipe.caldris").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::symlink ("/nonexistent/x.caldris", file ("broken.caldris").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (file ("notes.txt").replaceWithText ("x"));

    // The framework's listing, which the stepping order and the browser's positions were built on.
    auto framework = userPresetsDirectory().findChildFiles (juce::File::findFiles, false, "*.caldris");
    std::sort (framework.begin(), framework.end(), presetFileLess);
    juce::StringArray expected, listed, read;

    for (const auto& f : framework)
        expected.add (f.getFileName());

    ASSERT_EQ (expected.size(), 5) << expected.joinIntoString ("|");

    for (const auto& f : listUserPresetFiles())
        listed.add (f.getFileName());

    const auto entries = readUserPresetFolder();

    for (const auto& e : entries)
    {
        read.add (e.file.getFileName());
        EXPECT_EQ (e.file.getParentDirectory(), userPresetsDirectory()) << e.file.getFullPathName();
    }

    EXPECT_EQ (listed.joinIntoString ("|"), expected.joinIntoString ("|"));
    EXPECT_EQ (read.joinIntoString ("|"), expected.joinIntoString ("|"));

    const std::pair<const char*, const char*> cases[] { { "A.CALDRIS", "Drums" }, { "b.caldris", "Bass" },
                                                        { "~tilde.caldris", "Keys" }, { "broken.caldris", "(unreadable)" },
                                                        { "pipe.caldris", "(unreadable)" } };

    for (const auto& [name, category] : cases)
        EXPECT_EQ (categoryOf (entries, name), category) << name;
}

TEST_P (UserPresetFolderTest, ChangesMadeBehindOurBackAreSeenOnTheNextRead)
{
    for (const auto* name : { "Same", "Edited", "Renamed", "Deleted", "Replaced", "Spoiled", "Linked" })
        write (juce::String (name) + ".caldris", "cat-one");

    // A second name for one file, in another folder, where the kernel reports nothing to us.
    const auto elsewhere = userPresetsDirectory().getSiblingFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_EQ (::link (file ("Linked.caldris").getFullPathName().toRawUTF8(),
                       elsewhere.getChildFile ("Linked.caldris").getFullPathName().toRawUTF8()), 0);

    // Without the kernel's reports only files that have settled are kept between reads.
    if (! isWatched())
        std::this_thread::sleep_for (std::chrono::milliseconds (2100));

    const auto first = readUserPresetFolder();
    ASSERT_EQ (first.size(), 7u);

    // The watch's first look stats everything; from the second on it goes by the reports.
    EXPECT_EQ (readUserPresetFolder()[0].preset, first[0].preset);

    editInPlace ("Edited.caldris", "cat-one", "cat-two");
    ASSERT_TRUE (file ("Renamed.caldris").moveFileTo (file ("Renamed later.caldris")));
    ASSERT_TRUE (file ("Deleted.caldris").deleteFile());
    write ("Replaced.caldris", "cat-two");
    editInPlace ("Spoiled.caldris", "CALDRISPRESET", "NOTAPRESETXYZ");
    write ("Added.caldris", "cat-two");
    const auto linked = elsewhere.getChildFile ("Linked.caldris");
    overwrite (linked, linked.loadFileAsString().replace ("cat-one", "cat-two"));

    const auto second = readUserPresetFolder();

    const std::pair<const char*, const char*> cases[] {
        { "Same.caldris", "cat-one" },          { "Edited.caldris", "cat-two" },
        { "Renamed.caldris", "(not listed)" },  { "Renamed later.caldris", "cat-one" },
        { "Deleted.caldris", "(not listed)" },  { "Replaced.caldris", "cat-two" },
        { "Spoiled.caldris", "(unreadable)" },  { "Added.caldris", "cat-two" },
        { "Linked.caldris", "cat-two" },
    };

    for (const auto& [name, category] : cases)
        EXPECT_EQ (categoryOf (second, name), category) << name;

    // A renamed file is read under its new name: the name it reads as is the file's.
    ASSERT_NE (find (second, "Renamed later.caldris"), nullptr);
    EXPECT_EQ (find (second, "Renamed later.caldris")->preset->name, "Renamed");

    EXPECT_EQ (find (second, "Same.caldris")->preset, find (first, "Same.caldris")->preset)
        << "an unchanged file that has settled is not parsed again";
    elsewhere.deleteRecursively();
}

TEST_P (UserPresetFolderTest, AFileChangedRightAfterItWasReadIsReadAgain)
{
    write ("Fresh.caldris", "cat-one");
    const auto one = file ("Fresh.caldris").loadFileAsString();
    const auto two = one.replace ("cat-one", "cat-two");

    // A read and a write in place right after it can fall in one tick of the file clock, which
    // leaves the size, the inode and both times as they were at the read (kernels since 6.13 give
    // ext4 finer times once a file's times were read, so there the race no longer shows).
    for (int round = 0; round < 5; ++round)
    {
        overwrite (file ("Fresh.caldris"), one);
        ASSERT_EQ (categoryOf (readUserPresetFolder(), "Fresh.caldris"), "cat-one");
        overwrite (file ("Fresh.caldris"), two);
        EXPECT_EQ (categoryOf (readUserPresetFolder(), "Fresh.caldris"), "cat-two") << "round " << round;
    }
}

// The folder's path can come to lead to another folder without a change in the folder that was
// read: what is listed then is what that path holds now, file for file.
TEST_P (UserPresetFolderTest, APathThatLeadsToAnotherFolderIsReadFromThatFolder)
{
    const auto dataFolder = orvik::settings::defaultDirectory();
    const auto presetFolder = userPresetsDirectory();
    ASSERT_EQ (presetFolder.getParentDirectory(), dataFolder);

    const auto writeIn = [] (const juce::File& folder, const juce::String& fileName, const juce::String& category)
    {
        Preset p;
        p.name = fileName.upToLastOccurrenceOf (".", false, false);
        p.meta.category = category;
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (writePresetFile (folder.getChildFile (fileName), p)) << fileName;
    };

    // Each entry as readPresetFile reads the same path.
    const auto expectAsTheFilesRead = [] (const std::vector<UserPresetEntry>& entries, const char* step)
    {
        for (const auto& e : entries)
        {
            const auto direct = readPresetFile (e.file);
            ASSERT_EQ (e.preset != nullptr, direct.has_value()) << step << ": " << e.file.getFileName();

            if (direct.has_value())
            {
                EXPECT_EQ (e.preset->meta.category, direct->meta.category) << step << ": " << e.file.getFileName();
            }
        }
    };

    const auto listing = [&] (const char* step)
    {
        const auto entries = readUserPresetFolder();
        expectAsTheFilesRead (entries, step);
        juce::StringArray shown;

        for (const auto& e : entries)
            shown.add (e.file.getFileName() + "=" + (e.preset != nullptr ? e.preset->meta.category : "?"));

        return shown.joinIntoString ("|");
    };

    // A restore from a backup: the data folder renamed aside and a copy of an older one moved in.
    write ("Kept.caldris", "live");
    write ("Gone.caldris", "live");
    ASSERT_EQ (listing ("before the restore"), juce::String ("Gone.caldris=live|Kept.caldris=live"));
    ASSERT_EQ (listing ("read again"), juce::String ("Gone.caldris=live|Kept.caldris=live"));

    const auto backup = dataFolder.getSiblingFile ("CALDRIS EQ backup");
    const auto aside = dataFolder.getSiblingFile ("CALDRIS EQ aside");
    ASSERT_TRUE (dataFolder.copyDirectoryTo (backup));
    writeIn (backup.getChildFile ("Presets"), "Kept.caldris", "backup");
    writeIn (backup.getChildFile ("Presets"), "Added.caldris", "backup");
    ASSERT_TRUE (backup.getChildFile ("Presets/Gone.caldris").deleteFile());
    ASSERT_EQ (::rename (dataFolder.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::rename (backup.getFullPathName().toRawUTF8(), dataFolder.getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (listing ("after the restore"), juce::String ("Added.caldris=backup|Kept.caldris=backup"));

    // A change in the restored folder is seen too: it is the one watched now.
    write ("Added.caldris", "edited");
    EXPECT_EQ (listing ("after an edit"), juce::String ("Added.caldris=edited|Kept.caldris=backup"));
    aside.deleteRecursively();

    // The preset folder a link that is pointed at another folder, and back.
    ASSERT_TRUE (presetFolder.deleteRecursively());
    const auto one = dataFolder.getChildFile ("One"), two = dataFolder.getChildFile ("Two");
    writeIn (one, "Same.caldris", "one");
    writeIn (one, "OnlyOne.caldris", "one");
    writeIn (two, "Same.caldris", "two");
    writeIn (two, "OnlyTwo.caldris", "two");

    const auto pointAt = [&] (const char* target)
    {
        // A new link renamed over the old one, as a tool that re-points links does it.
        const auto fresh = dataFolder.getChildFile ("Presets.new");
        ASSERT_EQ (::symlink (target, fresh.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::rename (fresh.getFullPathName().toRawUTF8(), presetFolder.getFullPathName().toRawUTF8()), 0);
    };

    pointAt ("One");
    ASSERT_EQ (listing ("linked to One"), juce::String ("OnlyOne.caldris=one|Same.caldris=one"));
    ASSERT_EQ (listing ("linked to One, read again"), juce::String ("OnlyOne.caldris=one|Same.caldris=one"));
    pointAt ("Two");
    EXPECT_EQ (listing ("linked to Two"), juce::String ("OnlyTwo.caldris=two|Same.caldris=two"));
    EXPECT_EQ (listing ("linked to Two, read again"), juce::String ("OnlyTwo.caldris=two|Same.caldris=two"));
    pointAt ("One");
    EXPECT_EQ (listing ("linked to One again"), juce::String ("OnlyOne.caldris=one|Same.caldris=one"));
}

// An error while reading (a disk or network share that fails once) says nothing of the file:
// the next listing reads it again, whether it was never read or changed since it was.
TEST_P (UserPresetFolderTest, AFileThatFailedToReadIsReadAgainOnTheNextListing)
{
    struct Case { const char* what; bool wasReadBefore; int error; };
    const Case cases[] {
        { "new, an I/O error", false, EIO },
        { "changed, an I/O error", true, EIO },
        { "changed, no memory", true, ENOMEM },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        forgetUserPresetFolder();
        file ("Flaky.caldris").deleteFile();
        write ("Flaky.caldris", "cat-one");

        if (c.wasReadBefore)
        {
            ASSERT_EQ (categoryOf (readUserPresetFolder(), "Flaky.caldris"), "cat-one");
            write ("Flaky.caldris", "cat-two");
        }

        const juce::String expected (c.wasReadBefore ? "cat-two" : "cat-one");

        // Settled, so that only the error can make the listing read it again.
        if (! isWatched())
            std::this_thread::sleep_for (std::chrono::milliseconds (2100));

        orvik::setReadFaultForTesting ({ orvik::ReadFault::Step::read, c.error, "Flaky.caldris", 1 });
        EXPECT_EQ (categoryOf (readUserPresetFolder(), "Flaky.caldris"), "(unreadable)");
        EXPECT_EQ (categoryOf (readUserPresetFolder(), "Flaky.caldris"), expected);
        EXPECT_EQ (categoryOf (readUserPresetFolder(), "Flaky.caldris"), expected);
        orvik::setReadFaultForTesting ({});
    }
}

// A listing that refuses many damaged files logs a line for each, written and synced together:
// one sync for the pass, not one a file, and every line whole.
TEST_P (UserPresetFolderTest, OneListingWritesItsLogLinesTogether)
{
    constexpr int damaged = 40;

    for (int i = 0; i < damaged; ++i)
        ASSERT_TRUE (file ("Damaged " + juce::String (i) + ".caldris").replaceWithText ("<CALDRISPRESET lfGain=\"1\""));

    write ("Good.caldris", "cat-one");
    orvik::diag::logFolder().deleteRecursively();

    std::vector<UserPresetEntry> entries;
    EXPECT_EQ (syncsWhile ([&] { entries = readUserPresetFolder(); }), 1);
    EXPECT_EQ (categoryOf (entries, "Good.caldris"), "cat-one");

    juce::StringArray lines;
    orvik::diag::logFile().readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), damaged) << lines.joinIntoString ("\n");

    for (const auto& line : lines)
        EXPECT_TRUE (line.contains ("The preset file ") && line.endsWith (")")) << line;

    for (int i = 0; i < damaged; ++i)
    {
        const auto name = "Damaged " + juce::String (i) + ".caldris was refused: it is not well-formed XML";
        EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [&] (const juce::String& line) { return line.contains (name); }))
            << name;
    }
}

// A step of the preset list walks over every damaged file between two presets that load: the
// lines it logs are written and synced together too.
TEST (PresetLogLines, AStepOverManyDamagedPresetsSyncsItsLogOnce)
{
    caldris::test::resetSettings();
    forgetUserPresetFolder();
    userPresetsDirectory().createDirectory();
    constexpr int damaged = 30;

    for (int i = 0; i < damaged; ++i)
        ASSERT_TRUE (userPresetsDirectory().getChildFile ("Damaged " + juce::String (i) + ".caldris")
                         .replaceWithText ("<CALDRISPRESET lfGain=\"1\""));

    caldris::test::ClockedProcessor p;
    p.platform().loadFactoryPreset (quarvel::numPrograms() - 1, false);
    orvik::diag::logFolder().deleteRecursively();

    // Over the damaged files and round to Init, which enters no list: nothing else is written.
    EXPECT_EQ (syncsWhile ([&] { p.platform().step (1); }), 1);
    EXPECT_EQ (p.platform().identity().presetName, "Init");

    juce::StringArray lines;
    orvik::diag::logFile().readLines (lines);
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), damaged) << lines.joinIntoString ("\n");
    caldris::test::resetSettings();
}

std::string watchName (const ::testing::TestParamInfo<bool>& param)
{
    return param.param ? "Watched" : "StatOnly";
}

// A file name that is not UTF-8 can't be a preset's name: such files are not listed, whether
// they were there at the first read or came after it, while a name with letters beyond ASCII is.
TEST_P (UserPresetFolderTest, FilesWhoseNamesAreNotUtf8AreNotListed)
{
    const std::string badNames[] {
        "Latin-1 caf\xe9.caldris",           // a lone byte of another encoding
        "cut short \xc3.caldris",            // a lead byte without its continuation
        "over-long \xc0\xaf slash.caldris", // an over-long form
        "surrogate \xed\xa0\x80.caldris",    // a surrogate
        "\xff\xfe.caldris",                  // bytes no character has
    };

    const auto rawPath = [] (const std::string& name)
    {
        return juce::File::addTrailingSeparator (userPresetsDirectory().getFullPathName()).toStdString() + name;
    };

    // The framework's folder removal can't name these files: they go however the test ends.
    struct Removal
    {
        std::function<void()> remove;
        ~Removal() { remove(); }
    } removal { [&]
    {
        for (const auto& name : badNames)
            ::unlink (rawPath (name).c_str());

        ::unlink (rawPath ("Good \x80.caldris").c_str());
    } };

    // Each holds a good preset: only its name is wrong.
    write ("Good.caldris", "cat-one");
    const auto content = file ("Good.caldris").loadFileAsString().toStdString();

    const auto place = [&] (const std::string& name)
    {
        const auto fd = ::open (rawPath (name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE (fd, 0) << name;
        EXPECT_EQ (::write (fd, content.data(), content.size()), (ssize_t) content.size()) << name;
        ::close (fd);
    };

    const auto listedNames = []
    {
        juce::StringArray listed, read;

        for (const auto& f : listUserPresetFiles())
            listed.add (f.getFileName());

        for (const auto& e : readUserPresetFolder())
        {
            read.add (e.file.getFileName());
            EXPECT_TRUE (e.preset != nullptr) << e.file.getFullPathName();
        }

        EXPECT_EQ (listed.joinIntoString ("|"), read.joinIntoString ("|"));
        return listed.joinIntoString ("|");
    };

    place (badNames[0]);
    place (badNames[1]);
    write (juce::String::fromUTF8 ("Caf\xc3\xa9.caldris"), "cat-one");
    EXPECT_EQ (listedNames(), juce::String::fromUTF8 ("Caf\xc3\xa9.caldris|Good.caldris")) << "at the first read";

    // Added after a read, and a good name renamed to a bad one.
    place (badNames[2]);
    place (badNames[3]);
    place (badNames[4]);
    ASSERT_EQ (::rename (file ("Good.caldris").getFullPathName().toRawUTF8(), rawPath ("Good \x80.caldris").c_str()), 0);
    EXPECT_EQ (listedNames(), juce::String::fromUTF8 ("Caf\xc3\xa9.caldris")) << "at the next read";
}

INSTANTIATE_TEST_SUITE_P (WatchedAndStatOnly, UserPresetFolderTest, ::testing::Bool(), watchName);

// The names are sorted without the framework's comparison where they are ASCII: in the same order.
TEST (UserPresetNames, SortInTheFrameworksNaturalOrder)
{
    // Spaces, digits with and without leading zeros, both cases, punctuation and characters beyond
    // ASCII (white space among them), which the framework orders.
    static const char* const pieces[] { " ", "  ", "\t", "0", "00", "1", "2", "9", "10", "007", "a", "A", "b", "B", "z", "Z",
                                        "i", "I", "-", "_", ".", "~", "[", "\xc3\xa9", "\xc3\x89", "\xe2\x80\x83" };
    juce::Random random (11);
    const auto name = [&]
    {
        juce::String text;

        for (int n = random.nextInt (7); --n >= 0;)
            text += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))]);

        return text;
    };

    for (int i = 0; i < 50000; ++i)
    {
        const auto a = name(), b = name();
        const auto natural = a.compareNatural (b);
        const auto expected = natural != 0 ? natural < 0 : a.compare (b) < 0;
        ASSERT_EQ (presetNameLess (a, b), expected) << "\"" << a << "\" and \"" << b << "\"";
    }
}

} // namespace
