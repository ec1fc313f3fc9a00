/*
 * Tests AtomicFileWriter's replaceFile and createFile in a scratch folder under $HOME.
 * setFaultForTesting injects short writes, interrupted writes, a full disk, or a failing sync,
 * close or rename for one named file. Each test sets up a target (absent, regular, read-only,
 * special, linked, or surrounded by leftover temporaries), calls the writer, and checks the
 * result, the target's bytes and permission bits, and that nothing else remains in the folder. The
 * fixture clears any injected fault and deletes the folder on teardown, so an early ASSERT return
 * cannot carry a fault or files into the next test.
 */
#include <gtest/gtest.h>

#include "state/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include <cstdlib>

namespace
{

using orvik::AtomicFileWriter;
using Kind = AtomicFileWriter::Fault::Kind;

struct AtomicFileWriterTest : public ::testing::Test
{
    // Starts each test from an empty folder; deleting first also removes anything an earlier
    // aborted run left, which the folder-listing checks would otherwise see.
    AtomicFileWriterTest()
    {
        folder = juce::File (std::getenv ("HOME")).getChildFile ("writer");
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~AtomicFileWriterTest() override
    {
        // Clearing the fault here as well as in the tests covers an ASSERT that returns between
        // setting and clearing it.
        AtomicFileWriter::setFaultForTesting ({});
        folder.deleteRecursively();
    }

    static mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        // Masking with 07777 drops the file-type bits of st_mode, so the result compares directly
        // with values like 0640. A failed stat yields 0, which matches none of the expected modes.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;

        // Hidden names too: that is where a temporary file would be left.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        // Sorted case-sensitively so the comparison with an expected StringArray does not depend
        // on directory order.
        names.sort (false);
        return names;
    }

    juce::File folder;
};

// A new text longer than one page, so that a disk filling after 4096 bytes cuts it.
juce::MemoryBlock newText()
{
    // 700 repeats of a ten-byte phrase give 7000 bytes plus the wrapper. The 4096-byte full-disk
    // case therefore cuts mid-text, and 333-byte short writes need about 21 calls.
    const auto text = "<?xml version=\"1.0\"?>\n<NEW>" + juce::String::repeatedString ("new bytes ", 700) + "</NEW>\n";
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

TEST_F (AtomicFileWriterTest, AFailureAnywhereKeepsTheOldFileAndSaysSo)
{
    // kind and bytes go straight into the fault. For shortWrites, bytes is the most one write
    // accepts; for noSpaceAfterBytes, it is how many bytes are accepted before the disk reports
    // full.
    struct Case
    {
        const char* name;
        Kind kind;
        size_t bytes;
        bool succeeds;
    };

    // With size - 1, every write but the last succeeds. A writer that does not check the final
    // byte count would report success here.
    const auto size = newText().getSize();
    const Case cases[] {
        { "written whole", Kind::none, 0, true },
        { "one byte a write", Kind::shortWrites, 1, true },
        { "333 bytes a write", Kind::shortWrites, 333, true },
        { "interrupted writes", Kind::interruptedWrites, 0, true },
        { "disk full at once", Kind::noSpaceAfterBytes, 0, false },
        { "disk full after a page", Kind::noSpaceAfterBytes, 4096, false },
        { "disk full one byte short", Kind::noSpaceAfterBytes, size - 1, false },
        { "sync fails", Kind::syncFails, 0, false },
        { "close fails", Kind::closeFails, 0, false },
        { "rename fails", Kind::renameFails, 0, false },
    };

    const juce::String oldText = "<?xml version=\"1.0\"?>\n<OLD precious=\"1\"/>\n";

    for (const auto& c : cases)
    {
        // Each case runs twice. Over an existing file, a failure must leave the old content and
        // mode. Over no file, a failure must leave the folder empty.
        for (const auto existed : { true, false })
        {
            const auto what = juce::String (c.name) + (existed ? ", over a file" : ", a new file");
            const auto file = folder.getChildFile ("settings.xml");
            // Removes the previous iteration's result, so "a new file" really starts without one.
            file.deleteFile();

            if (existed)
            {
                ASSERT_TRUE (file.replaceWithData (oldText.toRawUTF8(), oldText.getNumBytesAsUTF8())) << what;
                // 0640 differs from what a fresh file gets under the usual creation mask. If 0640
                // survives a successful replace, the writer copied the old mode rather than
                // creating a new one.
                ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0640), 0);
            }

            // The fault names settings.xml, so it affects writes of that file only;
            // AFaultMeetsOnlyTheFileItNames checks this.
            AtomicFileWriter::setFaultForTesting ({ c.kind, c.bytes, file });
            const auto result = AtomicFileWriter::replaceFile (file, newText());
            AtomicFileWriter::setFaultForTesting ({});

            EXPECT_EQ (result.wasOk(), c.succeeds) << what << ": " << result.getErrorMessage();
            // A failure over a new file must leave the folder empty; every other outcome leaves
            // settings.xml alone. Either way, a leftover temporary fails this check.
            EXPECT_EQ (namesInFolder(), existed || c.succeeds ? juce::StringArray ("settings.xml") : juce::StringArray())
                << what << ": nothing is left beside it";

            if (c.succeeds)
            {
                juce::MemoryBlock read;
                file.loadFileAsData (read);
                EXPECT_TRUE (read == newText()) << what;
                // The ternary binds looser than &, so a new file expects 0644 narrowed by the
                // process mask. umask(umask(0)) reads the mask by setting it and restoring it at
                // once. Example: mask 022 gives 0644 & ~022 = 0644; mask 077 gives 0600.
                EXPECT_EQ (modeOf (file), existed ? 0640u : 0644u & ~(mode_t) ::umask (::umask (0))) << what;
            }
            else
            {
                // A failure message must carry the full path so the user can tell which file was
                // not saved.
                EXPECT_TRUE (result.getErrorMessage().contains (file.getFullPathName())) << what;

                if (existed)
                {
                    EXPECT_EQ (file.loadFileAsString(), oldText) << what << ": the old file is untouched";
                    EXPECT_EQ (modeOf (file), 0640u) << what;
                }
            }
        }
    }
}

TEST_F (AtomicFileWriterTest, AFaultMeetsOnlyTheFileItNames)
{
    const auto other = folder.getChildFile ("other.xml");
    // This fault would fail settings.xml at once. other.xml must still be written in full, showing
    // the fault is matched by file and not applied to every write.
    AtomicFileWriter::setFaultForTesting ({ Kind::noSpaceAfterBytes, 0, folder.getChildFile ("settings.xml") });
    EXPECT_TRUE (AtomicFileWriter::replaceFile (other, newText()).wasOk());
    EXPECT_EQ (other.getSize(), (juce::int64) newText().getSize());
}

TEST_F (AtomicFileWriterTest, CreatingNeverReplaces)
{
    const auto file = folder.getChildFile ("Mix.caldris");
    ASSERT_TRUE (file.replaceWithText ("mine"));

    // createFile must fail on an existing name, keep that file's content, and leave no temporary
    // behind.
    EXPECT_TRUE (AtomicFileWriter::createFile (file, newText()).failed());
    EXPECT_EQ (file.loadFileAsString(), "mine");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("Mix.caldris"));

    const auto fresh = folder.getChildFile ("Fresh.caldris");
    EXPECT_TRUE (AtomicFileWriter::createFile (fresh, newText()).wasOk());
    EXPECT_EQ (fresh.getSize(), (juce::int64) newText().getSize());
}

// Only a regular file is replaced: a folder, a pipe, or one of them where a link leads, is left as
// it is (a link may lead anywhere, a device included).
TEST_F (AtomicFileWriterTest, NothingButARegularFileIsWrittenOver)
{
    // make builds the object at a path; isAsItWas confirms it is still that kind of object
    // afterwards.
    struct Case
    {
        const char* name;
        bool isLink;
        std::function<bool (const juce::File&)> make;
        std::function<bool (const juce::File&)> isAsItWas;
    };

    const auto isFifo = [] (const juce::File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    };
    const auto makeFolder = [] (const juce::File& f) { return f.createDirectory().wasOk(); };
    const auto makeFifo = [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; };
    const auto isFolder = [] (const juce::File& f) { return f.isDirectory(); };

    const Case cases[] {
        { "a folder", false, makeFolder, isFolder },
        { "a pipe", false, makeFifo, isFifo },
        { "a link to a folder", true, makeFolder, isFolder },
        { "a link to a pipe", true, makeFifo, isFifo },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("settings.xml");
        // In link cases, the real object is made at "elsewhere" and settings.xml becomes a symlink
        // to it. Replacing through the link would mean following it.
        const auto thing = c.isLink ? folder.getChildFile ("elsewhere") : file;
        ASSERT_TRUE (c.make (thing));

        if (c.isLink)
        {
            // A relative link target resolves against the link's own folder, so "elsewhere" names
            // the sibling made above.
            ASSERT_EQ (::symlink ("elsewhere", file.getFullPathName().toRawUTF8()), 0);
        }

        EXPECT_TRUE (AtomicFileWriter::replaceFile (file, newText()).failed());
        EXPECT_TRUE (c.isAsItWas (thing));
        EXPECT_EQ (file.isSymbolicLink(), c.isLink);
        // A link case must keep both the link and its target; otherwise only the original object
        // remains.
        EXPECT_EQ (namesInFolder(), c.isLink ? juce::StringArray ("elsewhere", "settings.xml") : juce::StringArray ("settings.xml"));

        ::unlink (file.getFullPathName().toRawUTF8());
        // Cleanup runs in three steps: unlink the link (or a pipe at settings.xml), delete a
        // folder tree, then unlink a pipe left at "elsewhere". unlink results are ignored when
        // nothing is there.
        thing.deleteRecursively();
        ::unlink (thing.getFullPathName().toRawUTF8());
    }
}

// A file the user made read-only is theirs to keep as it is, though this process could replace it.
TEST_F (AtomicFileWriterTest, AReadOnlyFileIsNotReplaced)
{
    const auto file = folder.getChildFile ("Mine.caldris");
    ASSERT_TRUE (file.replaceWithText ("mine"));
    // The folder stays writable, so a rename over the file would succeed. The refusal has to come
    // from the writer checking the file's mode.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    const auto result = AtomicFileWriter::replaceFile (file, newText());
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (file.getFullPathName())) << result.getErrorMessage();
    EXPECT_EQ (file.loadFileAsString(), "mine");
    EXPECT_EQ (modeOf (file), 0444u);
    EXPECT_EQ (namesInFolder(), juce::StringArray ("Mine.caldris"));
}

// A file replaced keeps the permissions the user gave it, also those the creation mask would
// narrow (a preset folder shared with a group, a file others may write), and the new bytes.
TEST_F (AtomicFileWriterTest, AReplacedFileKeepsItsPermissions)
{
    // Fixing the mask at 022 means modes such as 0660, 0664, 0666 and 0606 cannot come from
    // creating a fresh file. Getting them back proves the old mode was copied. The previous mask
    // is restored after the loop.
    const auto mask = ::umask (022);

    for (const mode_t mode : { 0600u, 0640u, 0660u, 0664u, 0666u, 0606u })
    {
        const auto file = folder.getChildFile ("Shared.caldris");
        ASSERT_TRUE (file.replaceWithText ("old"));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);

        EXPECT_TRUE (AtomicFileWriter::replaceFile (file, newText()).wasOk()) << std::oct << mode;
        EXPECT_EQ (modeOf (file), mode) << std::oct << mode;
        EXPECT_EQ (file.getSize(), (juce::int64) newText().getSize()) << std::oct << mode;
    }

    ::umask (mask);
}

// A save cut off by a crash leaves its temporary beside the file. The next write of that file
// removes those that are exactly its own and that no writer can still own: older than an hour and
// locked by no one. Anything else, however alike (another file's, even one of ours), stays.
TEST_F (AtomicFileWriterTest, StaleTemporariesOfOursAndNothingElseGoAtTheNextWrite)
{
    struct Leftover
    {
        const char* name;
        int ageMinutes;
        bool isRemoved;
        const char* why;
    };

    // From the cases, a removable name is a dot, the file's full name, a dot, one to 16 lower-case
    // hex digits, a dash, a non-empty count, and ".tmp". It must also be over an hour old,
    // unlocked, a regular file with one link, and owned by this user.
    const Leftover leftovers[] {
        { ".Mix.caldris.1f2e3d4c5b6a7988-0.tmp", 120, true, "a crashed save of a preset" },
        { ".Other.caldris.a-12.tmp", 61, false, "a crashed save of another preset: its own next save removes it" },
        { ".Mix.caldris.a-12.tmp", 61, true, "a crashed save of this preset" },
        { ".notes.xml.c0ffee-1.tmp", 120, false, "another file's, of another kind" },
        { ".backup.caldris.1-1.tmp", 120, false, "another file's, of the same kind" },
        { ".xMix.caldris.1-1.tmp", 120, false, "a name that ends in this file's name" },
        { ".Mix.caldris.1f2e3d4c5b6a7989-1.tmp", 30, false, "not an hour old: a writer may still own it" },
        { ".Mix.caldris.1f2e3d4c5b6a798a-2.tmp", 120, false, "locked by a writer" },
        { ".Mix.caldris.1F2E-3.tmp", 120, false, "upper-case hex" },
        { ".Mix.caldris.xyz-3.tmp", 120, false, "not hex" },
        { ".Mix.caldris.1f2e3.tmp", 120, false, "no count" },
        { ".Mix.caldris.1f2e-.tmp", 120, false, "an empty count" },
        { ".Mix.caldris.11112222333344445-3.tmp", 120, false, "17 hex digits" },
        { ".Mix.caldris.1f2e-3.tmp.bak", 120, false, "another ending" },
        { "Mix.caldris.1f2e-3.tmp", 120, false, "not hidden" },
        { ".caldris.1f2e-3.tmp", 120, false, "no name before the extension" },
        { ".notes.txt.1f2e-3.tmp", 120, false, "another kind of file" },
        { ".notes.1f2e-3.tmp", 120, false, "like ours, beside a file without an extension that is written" },
        { ".Mix.caldris.1f2f-4.tmp", 120, false, "a folder" },
        { ".Mix.caldris.1f30-5.tmp", 120, false, "a symlink" },
        { ".Mix.caldris.1f31-6.tmp", 120, false, "another user's" },
        { ".Mix.caldris.1f32-7.tmp", 120, false, "a second link to another file" },
    };

    // outside/target is what the symlink and the hard link point to. Its content is checked last
    // to show that neither link was followed into it.
    const auto outside = folder.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    ASSERT_TRUE (outside.getChildFile ("target").replaceWithText ("someone else's"));
    int lockHandle = -1;

    for (const auto& l : leftovers)
    {
        const auto file = folder.getChildFile (l.name);
        const juce::String why (l.why);

        const auto target = outside.getChildFile ("target").getFullPathName();
        // The why text decides how each entry is made: a folder, a symlink, a hard link, or
        // otherwise a regular file.
        const auto made = why == "a folder" ? ::mkdir (file.getFullPathName().toRawUTF8(), 0755)
                        : why == "a symlink" ? ::symlink (target.toRawUTF8(), file.getFullPathName().toRawUTF8())
                        : why == "a second link to another file" ? ::link (target.toRawUTF8(), file.getFullPathName().toRawUTF8())
                        : file.replaceWithText ("left over") ? 0 : -1;
        ASSERT_EQ (made, 0) << l.name;

        if (why == "another user's")
        {
            ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), 54321, 54321), 0);
        }

        if (why == "locked by a writer")
        {
            // The exclusive flock is held on this descriptor until the close after both writes, so
            // the writer finds that leftover locked.
            lockHandle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ (::flock (lockHandle, LOCK_EX), 0);
        }

        // Sets both access and modification times back by ageMinutes. AT_SYMLINK_NOFOLLOW dates
        // the link itself, not its target. Example: 61 minutes is just past the hour, 30 is under
        // it.
        const struct timespec times[2] { { ::time (nullptr) - l.ageMinutes * 60, 0 }, { ::time (nullptr) - l.ageMinutes * 60, 0 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0) << l.name;
    }

    // Writing Mix.caldris must remove exactly the entries marked isRemoved and nothing else.
    ASSERT_TRUE (AtomicFileWriter::replaceFile (folder.getChildFile ("Mix.caldris"), newText()).wasOk());

    // Without an extension to match, the pattern is too loose to delete by.
    ASSERT_TRUE (AtomicFileWriter::replaceFile (folder.getChildFile ("notes"), newText()).wasOk());
    ::close (lockHandle);

    for (const auto& l : leftovers)
    {
        const auto file = folder.getChildFile (l.name);
        // exists() follows links, so isSymbolicLink() is checked too; together they confirm the
        // directory entry itself is gone.
        EXPECT_EQ (! file.exists() && ! file.isSymbolicLink(), l.isRemoved) << l.name << ": " << l.why;
    }

    // The target is checked last to show that neither link was followed into it.
    EXPECT_EQ (outside.getChildFile ("target").loadFileAsString(), "someone else's");
}

// A crashed save of a file whose temporary's name had to be cut to what the folder takes (a long
// preset name) left that cut name: the file's next write knows it for its own and removes it.
TEST_F (AtomicFileWriterTest, AStaleTemporaryOfALongNameGoesAtTheNextWrite)
{
    // The longest file name this folder's file system takes. Above 64 leaves room for the dot, the
    // extension and the writer's ending.
    const auto longest = (size_t) ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    ASSERT_GT (longest, (size_t) 64);

    // The file's name fills what the folder takes; its temporary, a dot, the name cut short and the
    // writer's own ending, fills it too.
    const std::string extension (".caldris"), ending (".1f2e3d4c-9.tmp");
    const auto file = folder.getChildFile (juce::String (std::string (longest - extension.size(), 'M') + extension));
    // The lengths add up exactly. With NAME_MAX 255, ending 15 bytes and extension 8, the M run is
    // 255 - 1 - 15 - 8 = 231, and 1 + 231 + 8 + 15 = 255.
    const auto leftover = folder.getChildFile (juce::String ("." + std::string (longest - 1 - ending.size() - extension.size(), 'M') + extension + ending));
    ASSERT_EQ ((size_t) leftover.getFileName().getNumBytesAsUTF8(), longest);

    // Made directly: the framework's own writing takes a longer name beside it.
    const auto handle = ::open (leftover.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE (handle, 0);
    ::close (handle);
    const struct timespec times[2] { { ::time (nullptr) - 2 * 60 * 60, 0 }, { ::time (nullptr) - 2 * 60 * 60, 0 } };
    // Two hours old and unlocked, so only the cut name stands between it and removal.
    ASSERT_EQ (::utimensat (AT_FDCWD, leftover.getFullPathName().toRawUTF8(), times, 0), 0);

    ASSERT_TRUE (AtomicFileWriter::replaceFile (file, newText()).wasOk());
    EXPECT_FALSE (leftover.exists());
    // Only the written file remains: the cut leftover is gone and no new temporary stayed behind.
    EXPECT_EQ (namesInFolder(), juce::StringArray (file.getFileName()));
}

} // namespace
