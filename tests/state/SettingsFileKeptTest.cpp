#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "online/Diagnostics.h"
#include "state/AtomicFileWriter.h"
#include "state/PresetLists.h"
#include "state/SafeFile.h"
#include "state/Settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

namespace
{

using caldris::test::resetSettings;
namespace presets = quarvel::presets;

// The user's file as the framework wrote it for every earlier version.
const char* const usersFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
    "<PROPERTIES>\n"
    "  <VALUE name=\"favourites\" val=\"F:Telephone&#10;U:Mine\"/>\n"
    "  <VALUE name=\"tooltips\" val=\"0\"/>\n"
    "</PROPERTIES>\n";

juce::String logText()
{
    return orvik::diag::logFile().loadFileAsString();
}

// What is at the path, as exactly as a test can tell: its kind, mode, bytes or folder listing.
juce::String snapshot (const juce::File& file)
{
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "nothing";

    auto text = juce::String::toHexString ((int) info.st_mode) + " ";

    if (S_ISDIR (info.st_mode))
    {
        for (const auto& entry : juce::RangedDirectoryIterator (file, true, "*", juce::File::findFilesAndDirectories))
            text << entry.getFile().getRelativePathFrom (file) << "=" << entry.getFile().loadFileAsString() << ";";

        return text;
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return text + juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
}

bool isPutAside (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".bad.1").exists();
}

struct Case
{
    const char* name;
    std::function<void (const juce::File&)> make;     // turns the user's good file into the case
    std::function<void (const juce::File&)> mend;     // gives the user's good file back
    bool isPutAside;                                   // a file read whole and found damaged
};

void writeUsersFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (usersFile, false, false, "\n"));
}

void removeAndWrite (const juce::File& file)
{
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    file.deleteRecursively();
    writeUsersFile (file);
}

// The user's file is written again (another writer, or the user) and then can't be read.
void failReads (const juce::File& file, orvik::ReadFault::Step step, int error)
{
    writeUsersFile (file);
    orvik::setReadFaultForTesting ({ step, error, file.getFileName() });
}

const Case cases[] {
    { "out of file descriptors at the open",
      [] (const juce::File& f) { failReads (f, orvik::ReadFault::Step::open, EMFILE); },
      [] (const juce::File&) { orvik::setReadFaultForTesting ({}); }, false },
    { "an I/O error at the read",
      [] (const juce::File& f) { failReads (f, orvik::ReadFault::Step::read, EIO); },
      [] (const juce::File&) { orvik::setReadFaultForTesting ({}); }, false },
    { "no permission to read",
      [] (const juce::File& f) { failReads (f, orvik::ReadFault::Step::open, EACCES); },
      [] (const juce::File&) { orvik::setReadFaultForTesting ({}); }, false },
    { "a read-only file (0444)",
      [] (const juce::File& f) { ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0444), 0); },
      [] (const juce::File& f) { ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0644), 0); }, false },
    { "a folder holding the user's files",
      [] (const juce::File& f)
      {
          f.deleteFile();
          ASSERT_TRUE (f.getChildFile ("notes").createDirectory().wasOk());
          ASSERT_TRUE (f.getChildFile ("notes/mine.txt").replaceWithText ("mine"));
      },
      removeAndWrite, false },
    { "over the size bound",
      [] (const juce::File& f)
      {
          const auto text = juce::String (usersFile).replace ("val=\"0\"", "val=\"" + juce::String::repeatedString ("x", 1100 * 1000) + "\"");
          ASSERT_TRUE (f.replaceWithText (text, false, false, "\n"));
      },
      removeAndWrite, false },
    { "damaged by a hand edit",
      [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\">", false, false, "\n")); },
      [] (const juce::File&) {}, true },
    { "a well-formed document of another kind",
      [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<NOTES><VALUE name=\"tooltips\" val=\"0\"/></NOTES>", false, false, "\n")); },
      [] (const juce::File&) {}, true },
};

// A settings file is put aside only when it was read whole and found damaged; one that could not
// be read, one over the bound and one the user made read-only or replaced by a folder stay as
// they are. The change waits in memory, is logged, and is saved with the next change once the
// file can be read again, keeping the user's other values.
TEST (SettingsFileKept, OnlyADamagedFileIsPutAsideAndNothingElseIsWrittenOver)
{
    for (const auto& c : cases)
    {
        for (const auto isRunning : { false, true })
        {
            const auto what = juce::String (c.name) + (isRunning ? ", replaced while running" : ", found at the start");
            SCOPED_TRACE (what);
            resetSettings();
            const auto file = orvik::settings::defaultFile();
            writeUsersFile (file);

            if (isRunning)
            {
                ASSERT_EQ (presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));
            }

            c.make (file);
            const auto made = snapshot (file);
            const auto logBefore = logText();
            presets::favourites();
            const auto before = snapshot (file);

            orvik::settings::setBool ("presetKeepOpen", true);
            EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false)) << "the change is held in memory";

            const auto added = logText().substring (logBefore.length());

            if (c.isPutAside)
            {
                EXPECT_TRUE (isPutAside (file));
                EXPECT_TRUE (added.contains ("put aside as " + file.getFullPathName() + ".bad.1")) << added;
                EXPECT_EQ (snapshot (file.getSiblingFile ("settings.xml.bad.1")), made) << "the user's bytes are what is put aside";
                EXPECT_TRUE (orvik::SharedPropertiesFile::isReadable (file)) << "written again from memory";
            }
            else
            {
                EXPECT_EQ (snapshot (file), before) << "the file is as the user left it";
                EXPECT_FALSE (isPutAside (file));
                EXPECT_TRUE (added.contains ("not saved") || added.contains ("not read")) << "the kept file is logged: " << added;
            }

            // Once the file can be read again, the next change saves both.
            c.mend (file);
            orvik::settings::setBool ("quickStartSeen", true);
            orvik::settings::release();

            EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false));
            EXPECT_TRUE (orvik::settings::getBool ("quickStartSeen", false));

            if (! c.isPutAside)
            {
                EXPECT_EQ (presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" })) << "the user's values are kept";
                EXPECT_FALSE (orvik::settings::getBool ("tooltips", true));
                EXPECT_FALSE (isPutAside (file));
            }
        }
    }

    orvik::setReadFaultForTesting ({});
    resetSettings();
}

// A change left waiting by a failed save, then the file replaced by one that can't be read or is
// damaged: the save made on closing keeps it as the user left it, or puts the damaged one aside.
TEST (SettingsFileKept, ASaveOnClosingLeavesAFileThatMustBeKept)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetSettings();
        const auto file = orvik::settings::defaultFile();
        writeUsersFile (file);
        ASSERT_EQ (presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));

        orvik::AtomicFileWriter::setFaultForTesting ({ orvik::AtomicFileWriter::Fault::Kind::renameFails, 0, file });
        orvik::settings::setBool ("presetKeepOpen", true);
        orvik::AtomicFileWriter::setFaultForTesting ({});

        c.make (file);
        const auto before = snapshot (file);
        orvik::settings::release();

        if (c.isPutAside)
        {
            EXPECT_EQ (snapshot (file.getSiblingFile ("settings.xml.bad.1")), before);
            EXPECT_TRUE (orvik::SharedPropertiesFile::isReadable (file));
        }
        else
        {
            EXPECT_EQ (snapshot (file), before) << "the file is as the user left it";
            EXPECT_FALSE (isPutAside (file));
        }

        c.mend (file);
    }

    orvik::setReadFaultForTesting ({});
    resetSettings();
}

// Each kept change is logged once for one version of the file, not at every click.
TEST (SettingsFileKept, AKeptFileIsLoggedOncePerVersion)
{
    resetSettings();
    const auto file = orvik::settings::defaultFile();
    writeUsersFile (file);
    presets::favourites();
    failReads (file, orvik::ReadFault::Step::read, EIO);

    const auto countLogged = [] { return logText().length() - logText().replace ("not saved", "").length(); };
    const auto before = countLogged();

    for (int i = 0; i < 5; ++i)
        orvik::settings::setBool ("presetKeepOpen", i % 2 == 0);

    EXPECT_EQ (countLogged(), before + juce::String ("not saved").length());
    orvik::setReadFaultForTesting ({});
    resetSettings();
}

// One host, the user's five favourites in the file, and the file unreadable for a moment (the
// descriptor limit of a large session, an I/O error): when the host starts, at the first star, or
// both. The stars wait in memory and, once the file reads again, go onto the list the file holds
// then: the user's five, and what another host added meanwhile, stay.
TEST (SettingsFileKept, StarsMadeWhileTheFileCantBeReadGoOntoTheListItHolds)
{
    const char* const fileWithFive =
        "<PROPERTIES><VALUE name=\"favourites\" val=\"U:One&#10;U:Two&#10;U:Three&#10;U:Four&#10;U:Five\"/>"
        "<VALUE name=\"tooltips\" val=\"0\"/></PROPERTIES>";

    struct When
    {
        const char* name;
        bool atStart, atFirstStar;
    };

    const When whens[] { { "at the start", true, false }, { "at the first star", false, true }, { "at both", true, true } };

    const struct { const char* name; orvik::ReadFault::Step step; int error; } faults[] {
        { "out of file descriptors", orvik::ReadFault::Step::open, EMFILE },
        { "an I/O error", orvik::ReadFault::Step::read, EIO },
    };

    for (const auto& when : whens)
    {
        for (const auto& fault : faults)
        {
            SCOPED_TRACE (juce::String (fault.name) + " " + when.name);
            resetSettings();
            const auto file = orvik::settings::defaultFile();
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (fileWithFive));

            // Each unreadable moment is one read of the file that fails.
            const auto failNextRead = [&] { orvik::setReadFaultForTesting ({ fault.step, fault.error, file.getFileName(), 1 }); };

            if (when.atStart)
                failNextRead();

            orvik::settings::get();

            // Another host adds its own favourite meanwhile.
            {
                orvik::setReadFaultForTesting ({});
                orvik::SharedPropertiesFile other (file, orvik::settings::options());
                other.setValue ("favourites", other.getValue ("favourites") + "\nU:Theirs");
            }

            if (when.atFirstStar)
                failNextRead();

            presets::setFavourite ("U:X", true);
            EXPECT_TRUE (orvik::settings::get()->getValue ("favourites").contains ("U:X")) << "held in memory";

            presets::setFavourite ("U:Y", true);
            orvik::setReadFaultForTesting ({});
            EXPECT_FALSE (orvik::settings::get()->needsToBeSaved());

            orvik::settings::release();
            EXPECT_EQ (presets::favourites(), juce::StringArray ({ "U:One", "U:Two", "U:Three", "U:Four", "U:Five", "U:Theirs", "U:X", "U:Y" }));
            EXPECT_FALSE (orvik::settings::getBool ("tooltips", true));
            EXPECT_FALSE (isPutAside (file));
        }
    }

    resetSettings();
}

// A file at the reader's bound on elements (each value an XML document: its element and its text
// count) reads; values that would take it past the bound are not written, since the next start
// would refuse the file and put it aside with everything in it. They stay in memory, said in the
// log, and the file stays as it is.
TEST (SettingsFileKept, ValuesTheReadWouldRefuseAreNotWritten)
{
    resetSettings();
    const auto file = orvik::settings::defaultFile();
    file.getParentDirectory().createDirectory();

    // The root, and for each value its element, the value's element and the value's text.
    const auto count = (orvik::limits::settingsFile.maxElements - 1) / 3;
    juce::String text ("<PROPERTIES>");

    for (int i = 0; i < count; ++i)
        text << "<VALUE name=\"window" << i << "\"><SIZE>" << i << "</SIZE></VALUE>";

    ASSERT_TRUE (file.replaceWithText (text + "</PROPERTIES>"));
    ASSERT_EQ (orvik::settings::get()->getValue ("window7"), "<SIZE>7</SIZE>") << "a file at the bound reads";
    const auto before = snapshot (file);
    const auto logBefore = logText();

    orvik::settings::get()->setValue ("windowA", "<SIZE>1</SIZE>");
    orvik::settings::get()->setValue ("windowB", "<SIZE>2</SIZE>");

    EXPECT_EQ (orvik::settings::get()->getValue ("windowB"), "<SIZE>2</SIZE>") << "held in memory";
    EXPECT_TRUE (snapshot (file) == before) << "the file is as it was";
    EXPECT_TRUE (logText().substring (logBefore.length()).contains ("not saved"));

    orvik::settings::release();
    EXPECT_EQ (orvik::settings::get()->getValue ("window7"), "<SIZE>7</SIZE>");
    EXPECT_FALSE (isPutAside (file));
    resetSettings();
}

} // namespace
