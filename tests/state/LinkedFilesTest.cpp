#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{

using caldris::test::resetSettings;
namespace presets = quarvel::presets;

juce::File home()
{
    return juce::File (std::getenv ("HOME"));
}

juce::String linkText (const juce::File& link)
{
    std::vector<char> buffer (4096);
    const auto length = ::readlink (link.getFullPathName().toRawUTF8(), buffer.data(), buffer.size());
    return length > 0 ? juce::String::fromUTF8 (buffer.data(), (int) length) : juce::String();
}

mode_t modeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Hidden leftovers of a save in the folder.
juce::StringArray temporariesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.tmp", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    return names;
}

// What a save cut off by a crash two hours ago left beside `file`.
void leaveStaleTemporary (const juce::File& file)
{
    const auto leftover = file.getSiblingFile ("." + file.getFileName() + ".1f2e3d4c-0.tmp");
    ASSERT_TRUE (leftover.replaceWithText ("left over"));
    const struct timespec times[2] { { ::time (nullptr) - 2 * 60 * 60, 0 }, { ::time (nullptr) - 2 * 60 * 60, 0 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, leftover.getFullPathName().toRawUTF8(), times, 0), 0);
}

void makeLink (const juce::String& text, const juce::File& link)
{
    link.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink (text.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << link.getFullPathName();
}

struct Link
{
    const char* name;
    juce::String text;              // what the link at the file's path holds
    juce::String target;            // where, from the home folder, the bytes must land
    const char* otherLink;          // a second link on the way: its path and text, from the home folder
    const char* otherLinkText;
    bool targetExists;
};

// With HOME as the folder of the configuration (XDG_CONFIG_HOME is HOME/.config), the settings
// file is HOME/.config/Orvik DSP/CALDRIS EQ/settings.xml.
std::vector<Link> settingsLinks()
{
    const auto dotfiles = home().getChildFile ("dotfiles").getFullPathName();

    return {
        { "an absolute link", dotfiles + "/caldris.xml", "dotfiles/caldris.xml", nullptr, nullptr, true },
        { "a relative link", "../../../dotfiles/caldris.xml", "dotfiles/caldris.xml", nullptr, nullptr, true },
        { "a link to a link", dotfiles + "/current.xml", "dotfiles/machines/this.xml", "dotfiles/current.xml", "machines/this.xml", true },
        { "a link through a linked folder and back up", "../../../dotfiles/shared/../caldris.xml", "elsewhere/caldris.xml",
          "dotfiles/shared", "../elsewhere/deep", true },
        { "a link to a file not made yet", dotfiles + "/new.xml", "dotfiles/new.xml", nullptr, nullptr, false },
    };
}

// Fresh settings and the folders and links of one case before the settings file's own link;
// returns the file the bytes must land in.
juce::File layOut (const Link& link)
{
    resetSettings();

    for (const auto* folder : { "dotfiles", "elsewhere" })
        home().getChildFile (folder).deleteRecursively();

    home().getChildFile ("elsewhere/deep").createDirectory();
    home().getChildFile ("dotfiles/machines").createDirectory();

    if (link.otherLink != nullptr)
        makeLink (link.otherLinkText, home().getChildFile (link.otherLink));

    return home().getChildFile (link.target);
}

// A dotfile manager's link stays a link: a change is written to the file it leads to, with its
// temporary file in that folder, and the file's permissions are kept.
TEST (LinkedFiles, ASettingsChangeIsWrittenWhereTheLinkLeads)
{
    for (const auto& link : settingsLinks())
    {
        SCOPED_TRACE (link.name);
        const auto target = layOut (link);

        if (link.targetExists)
        {
            ASSERT_TRUE (target.replaceWithText ("<PROPERTIES><VALUE name=\"favourites\" val=\"F:Telephone&#10;U:Mine\"/></PROPERTIES>"));
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
        }

        const auto file = orvik::settings::defaultFile();
        makeLink (link.text, file);

        orvik::settings::setBool ("presetKeepOpen", true);
        presets::setFavourite ("F:Bright", true);

        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_EQ (linkText (file), link.text);
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_TRUE (target.loadFileAsString().contains ("presetKeepOpen"));
        EXPECT_EQ (modeOf (target), link.targetExists ? 0600u : 0644u & ~(mode_t) ::umask (::umask (0)));
        EXPECT_EQ (temporariesIn (target.getParentDirectory()), juce::StringArray());
        EXPECT_EQ (temporariesIn (file.getParentDirectory()), juce::StringArray());

        orvik::settings::release();
        EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false));
        EXPECT_EQ (presets::favourites(), link.targetExists ? juce::StringArray ({ "F:Telephone", "U:Mine", "F:Bright" })
                                                            : juce::StringArray ({ "F:Bright" }));
    }

    for (const auto* folder : { "dotfiles", "elsewhere" })
        home().getChildFile (folder).deleteRecursively();

    resetSettings();
}

// A damaged file behind a link is put aside beside the file the link leads to, and the settings
// written again there: the link itself stays where the dotfile manager made it.
TEST (LinkedFiles, ADamagedLinkedSettingsFileIsPutAsideWhereTheLinkLeads)
{
    const juce::String damaged ("<PROPERTIES><VALUE name=\"tooltips\" val=\"0\">");

    for (const auto& link : settingsLinks())
    {
        if (! link.targetExists)
            continue;

        SCOPED_TRACE (link.name);
        const auto target = layOut (link);
        ASSERT_TRUE (target.replaceWithText (damaged));

        const auto file = orvik::settings::defaultFile();
        makeLink (link.text, file);

        orvik::settings::setBool ("presetKeepOpen", true);

        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_EQ (linkText (file), link.text);
        EXPECT_EQ (target.getSiblingFile (target.getFileName() + ".bad.1").loadFileAsString(), damaged);
        EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".bad.1").exists());
        EXPECT_TRUE (target.loadFileAsString().contains ("presetKeepOpen"));

        orvik::settings::release();
        EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false));
    }

    for (const auto* folder : { "dotfiles", "elsewhere" })
        home().getChildFile (folder).deleteRecursively();

    resetSettings();
}

// A preset library shared between machines: saving over a linked preset, or changing its
// details, writes the library's file; the link in the preset folder stays.
TEST (LinkedFiles, APresetSavedOverIsWrittenWhereTheLinkLeads)
{
    struct Case
    {
        const char* name;
        bool isRelative;
        bool changesDetailsOnly;
    };

    const Case cases[] {
        { "Shared Absolute", false, false },
        { "Shared Relative", true, false },
        { "Shared Details", false, true },
    };

    const auto library = home().getChildFile ("library");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetSettings();
        library.deleteRecursively();
        ASSERT_TRUE (library.createDirectory().wasOk());

        presets::Preset preset;
        preset.name = c.name;
        preset.values.set ("drive", 2.0);

        const auto target = library.getChildFile (juce::String (c.name) + ".caldris");
        ASSERT_TRUE (presets::writePresetFile (target, preset));

        const auto file = presets::userPresetFile (c.name);
        // The preset folder is HOME/.config/Orvik DSP/CALDRIS EQ/Presets.
        makeLink (c.isRelative ? "../../../../library/" + target.getFileName() : target.getFullPathName(), file);
        const auto text = linkText (file);

        // The folder the save writes is the library's: a crashed save's leftover there goes.
        leaveStaleTemporary (target);

        if (c.changesDetailsOnly)
        {
            EXPECT_TRUE (presets::updatePresetMetadata (c.name, { "Bass", { "linked" }, "Shared." }));
            EXPECT_EQ (presets::readPresetFile (target)->meta.description, "Shared.");
        }
        else
        {
            preset.values.set ("drive", 7.0);
            juce::String saved;
            EXPECT_EQ (presets::saveUserPreset (preset, true, saved), 0);
            EXPECT_EQ ((double) presets::readPresetFile (target)->values["drive"], 7.0);
        }

        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_EQ (linkText (file), text);
        EXPECT_EQ (temporariesIn (library), juce::StringArray());
        EXPECT_EQ (temporariesIn (file.getParentDirectory()), juce::StringArray());
    }

    library.deleteRecursively();
    resetSettings();
}

} // namespace
