/*
 * Tests stepping through presets one place at a time, and the lists that loading keeps. A step
 * runs through the factory presets that are not hidden, then through the readable user files in
 * natural name order, and wraps from the end to the start. The fixture resets settings and saves
 * user presets p10 and p2, whose drive is half their trailing number, so a landing can be checked
 * both by identity and by the drive value. stepTo writes the identity as "U:" or "F:" plus the
 * name, the same form the recent and favourite lists use; any bank other than user shows as "F:".
 */
#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"

namespace
{

using quarvel::PlatformTestAccess;
using namespace quarvel::presets;
using quarvel::PresetBank;

struct PresetStepping : public ::testing::Test
{
    PresetStepping()
    {
        caldris::test::resetSettings();
        juce::String saved;

        for (const auto* name : { "p10", "p2" })
        {
            Preset preset;
            preset.name = name;
            // p2 gets a drive of 1.0 and p10 gets 5.0.
            preset.values.set ("drive", juce::String (name).getTrailingIntValue() * 0.5);
            saveUserPreset (preset, false, saved);
        }
    }

    juce::String stepTo (int delta)
    {
        p.platform().step (delta);
        const auto identity = p.platform().identity();
        return (identity.bank == PresetBank::user ? "U:" : "F:") + identity.presetName;
    }

    caldris::test::ClockedProcessor p;
};

TEST_F (PresetStepping, StepsInOrderAndWrapsAround)
{
    p.platform().loadFactoryPresetNamed ("Big Iron Drive");
    // Big Iron Drive is the last factory preset in the order. The drive of 1.0 confirms that p2's
    // values were loaded and not only its name.
    EXPECT_EQ (stepTo (1), "U:p2") << "user files follow the factory presets, p2 before p10";
    EXPECT_FLOAT_EQ (p.get ("drive"), 1.0f);
    EXPECT_EQ (stepTo (1), "U:p10");
    EXPECT_EQ (stepTo (1), "F:Init") << "wraps to Init";
    EXPECT_EQ (stepTo (-1), "U:p10") << "and back";
    // Stepping back two from p10 passes over p2 and reaches the last factory preset.
    EXPECT_EQ (stepTo (-2), "F:Big Iron Drive");
    EXPECT_EQ (stepTo (0), "F:Big Iron Drive");

    // The recents are newest first, and each loaded preset is listed once.
    EXPECT_EQ (recentPresets().joinIntoString (","), "F:Big Iron Drive,U:p10,U:p2") << "Init never enters the recents";
}

TEST_F (PresetStepping, FromAPresetOutsideTheList)
{
    // A file preset outside the list has no place in it, so a forward step starts at the first
    // entry, Init, and a backward step starts at the last, p10.
    PlatformTestAccess::setIdentity (p.platform(), { "Somewhere Else", PresetBank::file, 0 }, false);
    EXPECT_EQ (stepTo (1), "F:Init");
    PlatformTestAccess::setIdentity (p.platform(), { "Somewhere Else", PresetBank::file, 0 }, false);
    EXPECT_EQ (stepTo (-1), "U:p10");

    PlatformTestAccess::setIdentity (p.platform(), { "Telephone", PresetBank::file, 0 }, false);
    EXPECT_EQ (stepTo (1), "F:AM Radio") << "a file preset named like a factory preset steps from its place";
}

TEST_F (PresetStepping, HiddenPresetsAndUnreadableFiles)
{
    for (const auto& preset : factoryPresetTable())
        setFactoryPresetHidden (preset.name, true);

    setFactoryPresetHidden ("Init", true);
    // Hiding Init is ignored, so the count covers the factory table without it.
    EXPECT_EQ (hiddenPresets().size(), 40) << "Init is never hidden";

    EXPECT_EQ (stepTo (1), "U:p2");
    EXPECT_EQ (stepTo (1), "U:p10");
    EXPECT_EQ (stepTo (1), "F:Init");

    // Showing hidden presets makes them steppable again, so after Init comes the first factory
    // preset.
    setShowHiddenPresets (true);
    EXPECT_EQ (stepTo (1), "F:Vocal Presence");
    setShowHiddenPresets (false);

    userPresetFile ("p2").replaceWithText ("not a preset");
    // Going back to the default leaves the identity at Init, so the next step starts at the
    // beginning of the list.
    p.platform().loadDefault();
    EXPECT_EQ (stepTo (1), "U:p10") << "a file that can't be read is stepped over";
    EXPECT_EQ (stepTo (-1), "F:Init");
    EXPECT_FALSE (p.platform().loadUserPreset ("p2"));

    userPresetFile ("p10").deleteFile();
    userPresetFile ("p2").deleteFile();
    EXPECT_EQ (stepTo (1), "F:Init") << "with only Init left, every step lands there";
}

// Files the user folder holds but no step can load: names the preset folder refuses, and files
// that aren't presets. Stepping moves past them both ways, and ends when nothing loads at all.
TEST_F (PresetStepping, FilesThatCantBeLoadedNeverBlockStepping)
{
    const auto folder = userPresetsDirectory();
    // getChildFile would read a leading "~" as a home folder.
    juce::File (folder.getFullPathName() + "/~tilde.caldris").replaceWithText ("<CALDRISPRESET drive=\"9\"/>");
    // The bell character is one the preset folder refuses in a name, and the next two files fail
    // to read, one as text and one with the wrong root.
    folder.getChildFile (juce::String ("bell") + juce::String::charToString (7) + ".caldris")
        .replaceWithText ("<CALDRISPRESET drive=\"9\"/>");
    folder.getChildFile ("broken.caldris").replaceWithText ("not a preset");
    folder.getChildFile ("p1.caldris").replaceWithText ("<OTHER/>");

    p.platform().loadFactoryPresetNamed ("Big Iron Drive");
    EXPECT_EQ (stepTo (1), "U:p2");
    EXPECT_EQ (stepTo (1), "U:p10");
    EXPECT_EQ (stepTo (1), "F:Init") << "past every file that can't be loaded";
    EXPECT_EQ (stepTo (-1), "U:p10");
    EXPECT_EQ (stepTo (-2), "F:Big Iron Drive");
    // The landing is still p2, because every file that can't be loaded is passed over.
    EXPECT_EQ (stepTo (2), "U:p2") << "two places on is a file that can't be loaded: on to the next";

    // Only unreadable files and nothing else: no step, and no endless search.
    for (const auto& preset : factoryPresetTable())
        setFactoryPresetHidden (preset.name, true);
    auto hidden = hiddenPresets();
    hidden.add ("Init");
    // setFactoryPresetHidden won't hide Init, so the stored list is written directly to leave
    // nothing loadable.
    setStringList ("hiddenPresets", hidden);
    userPresetFile ("p2").replaceWithText ("not a preset");
    userPresetFile ("p10").replaceWithText ("not a preset");
    PlatformTestAccess::setIdentity (p.platform(), { "Somewhere", PresetBank::file, 0 }, false);
    // With nothing to load, a step in either direction keeps the current identity, shown here as
    // "F:" because it is a file preset.
    EXPECT_EQ (stepTo (1), "F:Somewhere");
    EXPECT_EQ (stepTo (-1), "F:Somewhere");
}

TEST_F (PresetStepping, RecentAndFavouriteLists)
{
    for (int i = 1; i <= 12; ++i)
        p.platform().loadFactoryPreset (i, true);

    auto recents = recentPresets();
    // Twelve loads with recording leave only the ten newest entries.
    EXPECT_EQ (recents.size(), 10);
    EXPECT_EQ (recents[0], "F:" + allFactoryPresets()[12].name);

    p.platform().loadFactoryPreset (5, true);
    recents = recentPresets();
    EXPECT_EQ (recents.size(), 10);
    EXPECT_EQ (recents[0], "F:" + allFactoryPresets()[5].name) << "a reload moves to the front";
    EXPECT_EQ (recents.indexOf (recents[0], false, 1), -1) << "listed once";

    p.platform().loadFactoryPreset (0, true);
    p.platform().loadDefault();
    // Loading Init by index or as the default leaves the front of the list unchanged.
    EXPECT_EQ (recentPresets()[0], recents[0]) << "Init never enters the recents";

    EXPECT_TRUE (p.platform().loadUserPreset ("p2"));
    EXPECT_EQ (recentPresets()[0], "U:p2");

    setFavourites ({ "U:p2", "", "F:Telephone", "U:p2" });
    // Empty keys and repeated keys are dropped from the favourites; the first occurrence keeps its
    // place.
    EXPECT_EQ (favourites(), juce::StringArray ({ "U:p2", "F:Telephone" }));
}

TEST_F (PresetStepping, PresetsNeverTouchTheSessionParameters)
{
    Preset preset;
    preset.name = "Sneaky";
    preset.values.set ("tolerance", 80.0);
    preset.values.set ("bypass", 1.0);
    preset.values.set ("os", 0.0);
    preset.values.set ("delta", 1.0);
    preset.values.set ("drive", 5.0);
    juce::String saved;
    saveUserPreset (preset, false, saved);
    // The file is written by hand because saving would drop these session parameters, and the load
    // has to meet them in the file.
    userPresetFile ("Sneaky").replaceWithText ("<CALDRISPRESET tolerance=\"80\" bypass=\"1\" os=\"0\" delta=\"1\" drive=\"5\"/>");

    // tolerance is moved from its default first, so a load that touched it would show a value
    // other than 10.
    p.set ("tolerance", 10.0f);
    ASSERT_TRUE (p.platform().loadUserPreset ("Sneaky"));
    EXPECT_EQ (p.get ("drive"), 5.0f);
    EXPECT_EQ (p.get ("tolerance"), 10.0f);
    EXPECT_EQ (p.get ("bypass"), 0.0f);
    EXPECT_EQ (p.get ("os"), 1.0f);
    EXPECT_EQ (p.get ("delta"), 0.0f);

    p.platform().undo();
    // Undo brings drive back to 2.0, its value before the load, and leaves the session parameters
    // where they were.
    EXPECT_EQ (p.get ("drive"), 2.0f);
    EXPECT_EQ (p.get ("tolerance"), 10.0f) << "nor does undoing a preset";
}

} // namespace
