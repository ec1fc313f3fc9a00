/*
 * Checks the factory preset table from three sides: its shape (count, categories, quick-start
 * tiles, name lookup, tags and one preset's values), that every stored value fits its parameter's
 * range and step, and that loading the default preset resets only the parameters presets carry.
 * The first test reads the table alone. The other two build a processor, and the last drives it
 * through ClockedProcessor's platform.
 */
#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/FactoryPresets.h"
#include "state/PresetValues.h"

#include <map>

namespace
{

using namespace quarvel::presets;

TEST (FactoryPresets, TableInvariants)
{
    const auto& all = allFactoryPresets();
    // The category counts below sum to 40 (7 + 9 + 5 + 9 + 6 + 4), one fewer than this list, which
    // starts with Init.
    ASSERT_EQ (all.size(), 41u);
    EXPECT_EQ (all[0].name, "Init");
    // Init stores no values at all; the last test checks that loading it still resets every
    // parameter presets carry.
    EXPECT_TRUE (all[0].values.empty());

    std::map<juce::String, int> counts;

    for (const auto& preset : factoryPresetTable())
        ++counts[preset.category];

    const std::map<juce::String, int> expected { { "Vocals", 7 }, { "Drums", 9 }, { "Bass", 5 },
                                                 { "Instruments", 9 }, { "Mix Bus", 6 }, { "Creative", 4 } };
    EXPECT_EQ (counts, expected);

    juce::StringArray tiles;

    for (const auto& entry : quickStartEntries())
        tiles.add (entry.presetName);

    EXPECT_EQ (tiles, juce::StringArray ({ "Vocal Presence", "Kick Weight", "Drum Bus Glue", "Bass Growl",
                                           "Mix Bus Polish", "Wild Interact" }));
    EXPECT_EQ (quickStartEntries()[0].title, "VOCAL PRESENCE");

    EXPECT_EQ (factoryPresetIndex ("Init"), 0);
    // Lookup is case-sensitive, and a name that is not found answers -1.
    EXPECT_EQ (factoryPresetIndex ("init"), -1);
    EXPECT_EQ (factoryPresetIndex ("Big Iron Drive"), 40);
    EXPECT_TRUE (allFactoryTags().contains ("default") && allFactoryTags().contains ("init"));
    EXPECT_EQ (all[17].tags, juce::StringArray ({ "bass", "growl", "drive", "iron" }));

    // The values come back keyed by parameter id; casting to double compares the stored numbers
    // exactly, and the size pins the count to 11.
    const auto values = factoryPresetValues (all[(size_t) factoryPresetIndex ("Wild Interact")]);
    EXPECT_EQ ((double) values["interact"], 150.0);
    EXPECT_EQ ((double) values["lmfGain"], -6.0);
    EXPECT_EQ (values.size(), 11);
}

TEST (FactoryPresets, EveryValueFitsItsParameter)
{
    CaldrisProcessor processor;
    auto& tree = processor.getParameters();

    for (const auto& preset : allFactoryPresets())
    {
        for (const auto& [id, value] : preset.values)
        {
            // Every stored value must name an existing parameter that presets do not exclude, lie
            // inside its range and already sit on a legal step, so loading it never moves it.
            auto* parameter = tree.getParameter (id);
            ASSERT_NE (parameter, nullptr) << preset.name << ": " << id;
            EXPECT_FALSE (isExcludedFromPresets (id)) << preset.name << ": " << id;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start) << preset.name << ": " << id;
            EXPECT_LE (value, range.end) << preset.name << ": " << id;
            EXPECT_EQ (range.snapToLegalValue (value), value) << preset.name << ": " << id << " lands on a step";
        }
    }
}

TEST (FactoryPresets, InitResetsEveryCarriedParameterAndNothingElse)
{
    caldris::test::ClockedProcessor p;

    // Each ranged parameter is pushed away from where it sits (below 0.5 goes to 0.9, otherwise to
    // 0.1), so a reset is visible as a change.
    for (auto* parameter : rangedParameters (*p.processor))
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 0.9f : 0.1f);

    const auto before = [&p] (const char* id) { return p.get (id); };
    // These four are kept out of presets, so their values from before the load must survive it.
    const auto bypass = before ("bypass"), delta = before ("delta"), os = before ("os"), tolerance = before ("tolerance");

    p.platform().loadDefault();

    for (auto* parameter : rangedParameters (*p.processor))
    {
        // Only parameters that presets carry must be back at their defaults; the excluded ones
        // were captured above and are compared below.
        if (isParameterInPresets (*parameter))
        {
            EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getParameterID();
        }
    }

    EXPECT_EQ (p.get ("bypass"), bypass);
    EXPECT_EQ (p.get ("delta"), delta);
    EXPECT_EQ (p.get ("os"), os);
    EXPECT_EQ (p.get ("tolerance"), tolerance);
    EXPECT_EQ (p.platform().presetName(), "Init");
}

} // namespace
