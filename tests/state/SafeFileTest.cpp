/*
 * Tests the byte-capped file readers, `readRegularFileAt` (relative to a folder descriptor) and
 * `readRegularFile` (by path), against one shared table of cases. The fixture builds a fresh
 * temporary folder for each test, holding a plain file, a large file, an empty file, a symlink and
 * a FIFO, and deletes it afterwards. A second test covers kernel files that report a size of zero.
 */
#include <gtest/gtest.h>

#include "state/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{

using orvik::FileRead;

struct SafeFileTest : public ::testing::Test
{
    SafeFileTest()
    {
        folder.createDirectory();
        folder.getChildFile ("preset.caldris").replaceWithText ("<A a=\"1\"/>");
        // 4096 bytes, so a cap of 4096 reads the file whole while a cap of 4095 gives tooLarge.
        folder.getChildFile ("large.caldris").replaceWithText (std::string (4096, 'x'));
        folder.getChildFile ("empty.caldris").create();
        ::symlink ("preset.caldris", folder.getChildFile ("link.caldris").getFullPathName().toRawUTF8());
        ::mkfifo (folder.getChildFile ("pipe.caldris").getFullPathName().toRawUTF8(), 0600);
    }

    ~SafeFileTest() override { folder.deleteRecursively(); }

    // createTempFile only names an unused path; the constructor then makes that path a directory.
    const juce::File folder = juce::File::createTempFile ("safe-file");
};

// Each way of reading gives the same outcome for the same file; none blocks on a FIFO.
TEST_F (SafeFileTest, ReadsRegularFilesUpToTheirCapAndNothingElse)
{
    struct Case
    {
        const char* name;
        juce::int64 maxBytes;
        int flags;
        FileRead::Outcome outcome;
        std::string bytes;
    };

    const Case cases[] {
        { "preset.caldris", 1024, 0, FileRead::Outcome::read, "<A a=\"1\"/>" },
        { "empty.caldris", 1024, 0, FileRead::Outcome::read, "" },
        { "large.caldris", 4096, 0, FileRead::Outcome::read, std::string (4096, 'x') },
        { "large.caldris", 4095, 0, FileRead::Outcome::tooLarge, "" },
        { "link.caldris", 1024, 0, FileRead::Outcome::read, "<A a=\"1\"/>" },
        { "link.caldris", 1024, O_NOFOLLOW, FileRead::Outcome::notRegular, "" },
        { "pipe.caldris", 1024, 0, FileRead::Outcome::notRegular, "" },
        { "missing.caldris", 1024, 0, FileRead::Outcome::missing, "" },
    };

    // The descriptor-relative reader resolves each case's name against this folder handle.
    const auto folderHandle = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (folderHandle, 0);

    for (const auto& c : cases)
    {
        struct stat info {};
        const auto at = orvik::readRegularFileAt (folderHandle, c.name, c.flags, c.maxBytes, info);
        EXPECT_EQ (at.outcome, c.outcome) << c.name << " in its folder";
        EXPECT_EQ (at.bytes.toString().toStdString(), c.bytes) << c.name << " in its folder";
        // The status must show a regular file exactly for read and tooLarge, so a file refused for
        // size was still opened and checked.
        EXPECT_EQ (S_ISREG (info.st_mode), c.outcome == FileRead::Outcome::read || c.outcome == FileRead::Outcome::tooLarge)
            << c.name << ": the status is the opened file's";

        // The path reader takes no open flags, so the O_NOFOLLOW case is checked only through the
        // descriptor form.
        if (c.flags == 0)
        {
            const auto byPath = orvik::readRegularFile (folder.getChildFile (c.name), c.maxBytes);
            EXPECT_EQ (byPath.outcome, c.outcome) << c.name;
            EXPECT_EQ (byPath.bytes.toString().toStdString(), c.bytes) << c.name;
        }
    }

    ::close (folderHandle);
}

// The kernel's own files count no bytes; they are read to their end, still within the cap.
TEST_F (SafeFileTest, FilesThatCountNoBytesAreReadToTheirEnd)
{
    const juce::File status ("/proc/self/status");
    struct stat info {};
    ASSERT_EQ (::stat ("/proc/self/status", &info), 0);
    // Guards that this file really reports size zero, so the read-to-end path is the one
    // exercised.
    ASSERT_EQ (info.st_size, 0);

    const auto read = orvik::readRegularFile (status, 1024 * 1024);
    ASSERT_EQ (read.outcome, FileRead::Outcome::read);
    EXPECT_TRUE (read.bytes.toString().startsWith ("Name:")) << read.bytes.toString();
    EXPECT_TRUE (read.bytes.toString().endsWith ("\n"));

    // Reading to the end still stops at the cap: these contents exceed 16 bytes.
    EXPECT_EQ (orvik::readRegularFile (status, 16).outcome, FileRead::Outcome::tooLarge);
}

} // namespace
