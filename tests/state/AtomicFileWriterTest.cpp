#include <gtest/gtest.h>

#include "state/AtomicFileWriter.h"

#include <sys/stat.h>

#include <cstdlib>

namespace
{

using orvik::AtomicFileWriter;
using Kind = AtomicFileWriter::Fault::Kind;

struct AtomicFileWriterTest : public ::testing::Test
{
    AtomicFileWriterTest()
    {
        folder = juce::File (std::getenv ("HOME")).getChildFile ("writer");
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~AtomicFileWriterTest() override
    {
        AtomicFileWriter::setFaultForTesting ({});
        folder.deleteRecursively();
    }

    static mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;

        // Hidden names too: that is where a temporary file would be left.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::File folder;
};

// A new text longer than one page, so that a disk filling after 4096 bytes cuts it.
juce::MemoryBlock newText()
{
    const auto text = "<?xml version=\"1.0\"?>\n<NEW>" + juce::String::repeatedString ("new bytes ", 700) + "</NEW>\n";
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

TEST_F (AtomicFileWriterTest, AFailureAnywhereKeepsTheOldFileAndSaysSo)
{
    struct Case
    {
        const char* name;
        Kind kind;
        size_t bytes;
        bool succeeds;
    };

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
        for (const auto existed : { true, false })
        {
            const auto what = juce::String (c.name) + (existed ? ", over a file" : ", a new file");
            const auto file = folder.getChildFile ("settings.xml");
            file.deleteFile();

            if (existed)
            {
                ASSERT_TRUE (file.replaceWithData (oldText.toRawUTF8(), oldText.getNumBytesAsUTF8())) << what;
                ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0640), 0);
            }

            AtomicFileWriter::setFaultForTesting ({ c.kind, c.bytes, file });
            const auto result = AtomicFileWriter::replaceFile (file, newText());
            AtomicFileWriter::setFaultForTesting ({});

            EXPECT_EQ (result.wasOk(), c.succeeds) << what << ": " << result.getErrorMessage();
            EXPECT_EQ (namesInFolder(), existed || c.succeeds ? juce::StringArray ("settings.xml") : juce::StringArray())
                << what << ": nothing is left beside it";

            if (c.succeeds)
            {
                juce::MemoryBlock read;
                file.loadFileAsData (read);
                EXPECT_TRUE (read == newText()) << what;
                EXPECT_EQ (modeOf (file), existed ? 0640u : 0644u & ~(mode_t) ::umask (::umask (0))) << what;
            }
            else
            {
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
    AtomicFileWriter::setFaultForTesting ({ Kind::noSpaceAfterBytes, 0, folder.getChildFile ("settings.xml") });
    EXPECT_TRUE (AtomicFileWriter::replaceFile (other, newText()).wasOk());
    EXPECT_EQ (other.getSize(), (juce::int64) newText().getSize());
}

TEST_F (AtomicFileWriterTest, CreatingNeverReplaces)
{
    const auto file = folder.getChildFile ("Mix.caldris");
    ASSERT_TRUE (file.replaceWithText ("mine"));

    EXPECT_TRUE (AtomicFileWriter::createFile (file, newText()).failed());
    EXPECT_EQ (file.loadFileAsString(), "mine");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("Mix.caldris"));

    const auto fresh = folder.getChildFile ("Fresh.caldris");
    EXPECT_TRUE (AtomicFileWriter::createFile (fresh, newText()).wasOk());
    EXPECT_EQ (fresh.getSize(), (juce::int64) newText().getSize());
}

TEST_F (AtomicFileWriterTest, AFolderInThePlaceIsNotWrittenOver)
{
    const auto file = folder.getChildFile ("settings.xml");
    ASSERT_TRUE (file.createDirectory().wasOk());

    EXPECT_TRUE (AtomicFileWriter::replaceFile (file, newText()).failed());
    EXPECT_TRUE (file.isDirectory());
    EXPECT_EQ (namesInFolder(), juce::StringArray ("settings.xml"));
}

} // namespace
