#include <gtest/gtest.h>

#include "online/Diagnostics.h"
#include "online/SignedFeed.h"
#include "state/InputShape.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"
#include "tests/state/StateFixture.h"
#include "tests/support/HostileShapes.h"

#include <functional>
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

struct Case
{
    const char* name;
    std::function<std::string (const std::string& tag, const std::string& attributes, const orvik::InputLimits&)> xml;
    std::function<std::string()> json; // the same shape for the update feed, where it has one
    std::optional<Special> special;
    bool isRead;
};

const Case cases[] {
    { "nesting at the bound",
      [] (auto& tag, auto& attributes, auto&) { return hostile::nested (tag, attributes, orvik::maxNestingDepth); },
      [] { return hostile::nestedJson (orvik::maxNestingDepth); }, {}, true },
    { "nesting past the bound",
      [] (auto& tag, auto& attributes, auto&) { return hostile::nested (tag, attributes, orvik::maxNestingDepth + 1); },
      [] { return hostile::nestedJson (orvik::maxNestingDepth + 1); }, {}, false },
    { "nesting 40000 deep, 120 KB",
      [] (auto& tag, auto& attributes, auto&) { return hostile::nested (tag, attributes, 40000); },
      [] { return hostile::nestedJson (100000); }, {}, false },
    { "references filling one value",
      [] (auto& tag, auto& attributes, auto& limits) { return hostile::referenceHeavy (tag, attributes, (int) limits.maxBytes - 1024); },
      {}, {}, false },
    { "over the size cap",
      [] (auto& tag, auto& attributes, auto& limits) { return hostile::oversize (tag, attributes, limits.maxBytes); },
      [] { return "{\"notes\": \"" + std::string ((size_t) orvik::limits::updateFeed.maxBytes, ' ') + "\"}"; }, {}, false },
    { "a name XML forbids",
      [] (auto& tag, auto& attributes, auto&) { return "<" + tag + " " + attributes + " 1x=\"1\"/>"; }, {}, {}, false },
    { "a declared encoding other than UTF-8",
      [] (auto& tag, auto& attributes, auto&) { return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><" + tag + " " + attributes + "/>"; },
      {}, {}, false },
    { "a FIFO", {}, {}, Special::fifo, false },
    { "a device", {}, {}, Special::device, false },
    { "a symlink loop", {}, {}, Special::symlinkLoop, false },
};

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

              if (juce::String (c.name) == "over the size cap")
              {
                  // It may hold the user's lists: kept where it is, never written over.
                  const auto size = file.getSize();
                  orvik::settings::setBool ("tooltips", false);
                  EXPECT_EQ (file.getSize(), size) << c.name;
                  EXPECT_FALSE (copy.existsAsFile() || copy.isSymbolicLink()) << c.name;
                  return false;
              }

              const auto isPutAside = copy.exists() || copy.isSymbolicLink();
              EXPECT_EQ (isPutAside, ! c.isRead) << c.name;
              return isRead && ! isPutAside;
          }, true },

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
              orvik::online::parseVerifiedJson (c.json(), juce::RSAKey ("11,abcdef0123456789"));
              return logLines().size() == lines;
          }, false },
    };

    for (const auto& reader : readers)
    {
        for (const auto& c : cases)
        {
            if ((c.special.has_value() && ! reader.takesSpecialFiles) || (! c.special.has_value() && c.xml == nullptr)
                || (juce::String (reader.name) == "update feed" && c.json == nullptr))
                continue;

            SCOPED_TRACE (juce::String (reader.name) + ", " + c.name);
            resetSettings();
            const auto linesBefore = logLines();
            const auto isRead = reader.run (c);
            EXPECT_EQ (isRead, c.isRead);

            auto lines = logLines();
            lines.removeRange (0, linesBefore.size());

            const auto added = lines.joinIntoString ("\n");

            if (! c.isRead)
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
