#include <gtest/gtest.h>

#include "online/Diagnostics.h"
#include "online/SignedFeed.h"
#include "state/InputShape.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/SafeFile.h"
#include "state/Settings.h"
#include "tests/state/StateFixture.h"
#include "tests/support/HostileShapes.h"

#include <functional>
#include <map>
#include <optional>

namespace
{

using namespace caldris::test;
using hostile::FifoWatchdog;
using hostile::Special;

juce::StringArray logLines()
{
    return juce::StringArray::fromLines (orvik::diag::logFile().loadFileAsString().trim());
}

using Case = hostile::Shape;

// Puts the case where a reader finds its file, then runs the reader under the FIFO watchdog.
bool placeAndRead (const Case& c, const juce::File& file, const std::string& tag, const std::string& attributes,
                   const orvik::InputLimits& limits, const std::function<bool()>& read)
{
    if (c.special.has_value())
    {
        EXPECT_TRUE (hostile::makeSpecial (file, *c.special)) << c.name;
    }
    else
    {
        file.getParentDirectory().createDirectory();
        const auto text = c.xml (tag, attributes, limits);
        EXPECT_TRUE (file.replaceWithData (text.data(), text.size())) << c.name;
    }

    FifoWatchdog watchdog (file);
    const auto isRead = read();
    EXPECT_FALSE (watchdog.finish()) << c.name << ": the reader blocked on the FIFO";
    return isRead;
}

struct Reader
{
    const char* name;
    std::function<bool (const Case&)> run; // true for a clean read; checks that a refusal kept the old state
    bool takesSpecialFiles;
    bool keepsText = false;
};

TEST (HostileInput, EveryReaderRefusesOrReadsCleanlyKeepingTheOldStateAndSayingSo)
{
    const Reader readers[] {
        { "host state", [] (const Case& c)
          {
              CaldrisProcessor processor;
              setParameter (processor, "lfGain", 3.0f);
              const auto state = hostile::hostState (c.xml ("CALDRIS", "presetName=\"Hostile\"", orvik::limits::hostState));

              if (processor.restoreState (state.getData(), (int) state.getSize()))
                  return true;

              EXPECT_FLOAT_EQ (parameterValue (processor, "lfGain"), 3.0f) << c.name;
              EXPECT_EQ (processor.getPlatform().identity().presetName, "Init") << c.name;
              return false;
          }, false },

        { "settings file", [] (const Case& c)
          {
              const auto file = orvik::settings::defaultFile();
              const auto isRead = placeAndRead (c, file, "PROPERTIES", "", orvik::limits::settingsFile, []
              {
                  quarvel::presets::favourites();
                  return true;
              });

              const auto copy = file.getSiblingFile ("settings.xml.bad.1");

              if (c.isOverCap || c.special.has_value())
              {
                  // It may hold the user's lists, or be a file of another kind the user put there:
                  // only a file read whole and found damaged is the plug-in's to put aside. Kept
                  // where it is, never written over.
                  const auto size = file.getSize();
                  orvik::settings::setBool ("tooltips", false);
                  EXPECT_EQ (file.getSize(), size) << c.name;
                  EXPECT_EQ (orvik::isRegularFile (file), c.isOverCap) << c.name << ": still what it was";
                  EXPECT_FALSE (copy.existsAsFile() || copy.isSymbolicLink()) << c.name;
                  return false;
              }

              const auto isPutAside = copy.exists() || copy.isSymbolicLink();
              EXPECT_EQ (isPutAside, ! c.isReadBy (true)) << c.name;
              return isRead && ! isPutAside;
          }, true, true },

        { "preset file", [] (const Case& c)
          {
              ClockedProcessor p;
              p.platform().loadFactoryPreset (0, false);
              const auto file = quarvel::presets::userPresetFile ("Hostile");
              const auto isRead = placeAndRead (c, file, "CALDRISPRESET", "lfGain=\"3.0\"", orvik::limits::presetFile, [&]
              {
                  return p.platform().loadFile (file);
              });

              if (! isRead)
              {
                  EXPECT_EQ (p.platform().identity().presetName, "Init") << c.name;

                  // Stepping reads the same file, from the message thread, and steps over it.
                  p.platform().loadFactoryPreset (quarvel::numPrograms() - 1, false);
                  FifoWatchdog watchdog (file);
                  p.platform().step (1);
                  EXPECT_FALSE (watchdog.finish()) << c.name;
                  EXPECT_EQ (p.platform().identity().presetName, "Init") << c.name;
              }

              return isRead;
          }, true },

        { "update feed", [] (const Case& c)
          {
              const auto lines = logLines().size();
              // As the transport made its text before it checked the bytes: kept as they came.
              const auto json = c.json();
              const juce::String text (juce::CharPointer_UTF8 (json.data()), juce::CharPointer_UTF8 (json.data() + json.size()));
              orvik::online::parseVerifiedJson (text,
                                                juce::RSAKey ("11,abcdef0123456789"));
              return logLines().size() == lines;
          }, false },
    };

    for (const auto& reader : readers)
    {
        for (const auto& c : hostile::shapes)
        {
            const auto isFeed = juce::String (reader.name) == "update feed";

            if (isFeed ? c.json == nullptr
                       : (c.special.has_value() && ! reader.takesSpecialFiles) || (! c.special.has_value() && c.xml == nullptr))
                continue;

            SCOPED_TRACE (juce::String (reader.name) + ", " + c.name);
            resetSettings();
            const auto linesBefore = logLines();
            const auto isRead = reader.run (c);
            const auto shouldBeRead = c.isReadBy (reader.keepsText);
            EXPECT_EQ (isRead, shouldBeRead);

            auto lines = logLines();
            lines.removeRange (0, linesBefore.size());

            const auto added = lines.joinIntoString ("\n");

            if (! shouldBeRead)
            {
                EXPECT_TRUE (added.contains ("refused") || added.contains ("not read")) << "the refusal is logged: " << added;
            }
        }
    }

    resetSettings();
}

// A second damaged file never overwrites the copy of the first; the log says where each went.
TEST (HostileInput, PutAsideSettingsCopiesAreNumberedAndKept)
{
    resetSettings();
    const auto file = orvik::settings::defaultFile();
    file.getParentDirectory().createDirectory();

    for (int i = 1; i <= orvik::SharedPropertiesFile::keptCopies + 1; ++i)
    {
        ASSERT_TRUE (file.replaceWithText ("damaged " + juce::String (i)));
        orvik::settings::release();
        quarvel::presets::favourites();
        EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("put aside as " + file.getFullPathName() + ".bad." + juce::String (i)));
    }

    orvik::settings::release();

    for (int i = 2; i <= orvik::SharedPropertiesFile::keptCopies + 1; ++i)
        EXPECT_EQ (file.getSiblingFile ("settings.xml.bad." + juce::String (i)).loadFileAsString(), "damaged " + juce::String (i));

    EXPECT_FALSE (file.getSiblingFile ("settings.xml.bad.1").exists()) << "past the kept few, the oldest goes to the trash";
    resetSettings();
}

// A list read parses the file again only when it changed on disk, and then sees the change.
TEST (HostileInput, SettingsReadsFollowChangesOnDisk)
{
    resetSettings();
    quarvel::presets::setFavourites ({ "F:Telephone" });
    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone" }));

    {
        orvik::SharedPropertiesFile other (orvik::settings::defaultFile(), orvik::settings::options());
        other.setValue ("favourites", "F:Telephone\nU:Mine");
    }

    EXPECT_EQ (quarvel::presets::favourites(), juce::StringArray ({ "F:Telephone", "U:Mine" }));
    resetSettings();
}

// Lists the plug-in writes read back whole whatever their length within the cap, in this process
// and the next: each item costs one line-feed reference in the file, and about 900 of them once
// had the file put aside as damaged.
TEST (HostileInput, LongListsInTheSettingsFileReadBackWhole)
{
    resetSettings();
    std::map<juce::String, juce::StringArray> lists;

    for (const auto* key : { "favourites", "recentPresets", "hiddenPresets" })
    {
        auto& list = lists[key];

        for (int i = 0; i < 5000; ++i)
            list.add (juce::String (i % 2 == 0 ? "U:" : "F:") + key + juce::String::fromUTF8 (" caf\xc3\xa9 & <n\xc2\xba ") + juce::String (i));

        quarvel::presets::setStringList (key, list);
    }

    for (int reading = 0; reading < 2; ++reading)
    {
        orvik::settings::release();

        for (const auto& [key, list] : lists)
            EXPECT_EQ (quarvel::presets::stringList (key), list) << key << ", reading " << reading;
    }

    EXPECT_FALSE (orvik::settings::defaultFile().getSiblingFile ("settings.xml.bad.1").exists());
    resetSettings();
}

// The log appends only to a regular file of its own: never through a symlink, never into a FIFO.
TEST (HostileInput, LogWritesOnlyToItsOwnRegularFile)
{
    const auto log = orvik::diag::logFile();
    const auto elsewhere = log.getSiblingFile ("elsewhere.txt");

    for (const auto kind : { std::optional<Special>(), std::optional (Special::fifo), std::optional (Special::device),
                             std::optional (Special::symlinkLoop) })
    {
        const juce::String name = kind.has_value() ? hostile::describe (*kind) : "a symlink to another file";
        log.getParentDirectory().createDirectory();

        if (kind.has_value())
        {
            ASSERT_TRUE (hostile::makeSpecial (log, *kind)) << name;
        }
        else
        {
            log.deleteFile();
            ASSERT_TRUE (elsewhere.replaceWithText ("someone else's\n", false, false, "\n"));
            ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), log.getFullPathName().toRawUTF8()), 0);
        }

        FifoWatchdog watchdog (log);
        orvik::diag::writeLog ("a line that must not land");
        EXPECT_FALSE (watchdog.finish()) << name << ": the log blocked on the FIFO";
        EXPECT_EQ (elsewhere.loadFileAsString(), kind.has_value() ? juce::String() : juce::String ("someone else's\n")) << name;

        log.deleteFile();
        elsewhere.deleteFile();
        log.getSiblingFile ("caldris.log.loop").deleteFile();
    }
}

} // namespace
