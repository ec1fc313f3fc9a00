/*
 * Tests the adapter that turns factory and user presets into browser records and list items,
 * builds their summaries and preamp chips, and wraps a processor in the callback bundle a
 * PresetBrowserModel uses. The fixture empties the settings folder, the user preset folder and the
 * trash before and after each test, so stored favourites, hidden names and files always start
 * fresh. Records come from collectPresetRecords, toBrowserItem(s) turns them into items keyed "F:"
 * or "U:" plus the name, and presetCallbacks exposes the favourites, hidden presets, current key,
 * rename and delete. The last tests open two browsers at once, first in one process and then in
 * two child processes, and check that starring from each keeps every star.
 */
#include "browser/BrowserAdapter.h"

#include "engine/CaldrisProcessor.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"
#include "state/Settings.h"
#include "tests/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using quarvel::ui::PresetRecord;

namespace
{
    // Every test starts from an empty settings folder, preset folder and trash.
    struct BrowserAdapter : public ::testing::Test
    {
        // Cleaning in TearDown as well as SetUp means a failing test leaves no settings, files or
        // trash behind for the next one.
        void SetUp() override { clean(); }
        void TearDown() override { clean(); }

        // Settings are released before their default directory is deleted, then the trash is
        // emptied, so nothing stored by an earlier test is read back by a later one.
        static void clean()
        {
            orvik::settings::release();
            orvik::settings::defaultDirectory().deleteRecursively();
            trash().deleteRecursively();
        }

        // The trash is found under XDG_DATA_HOME; the delete test looks here for the moved file
        // and its info entry.
        static juce::File trash() { return juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("Trash"); }

        // Writes a preset whose stored name may differ from its file name, with the description
        // "About " plus the stored name. The ASSERTs here return only from this helper, not from
        // the calling test. It is called twice in one test, so creating a folder that already
        // exists must succeed.
        static void writeUserPreset (const juce::String& fileName, const juce::String& storedName,
                                     const juce::String& category, const juce::StringArray& tags,
                                     std::initializer_list<std::pair<const char*, double>> values)
        {
            quarvel::presets::Preset preset;
            preset.name = storedName;
            preset.meta.category = category;
            preset.meta.tags = tags;
            preset.meta.description = "About " + storedName;

            for (const auto& [id, value] : values)
                preset.values.set (id, value);

            const auto folder = quarvel::presets::userPresetsDirectory();
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (quarvel::presets::writePresetFile (folder.getChildFile (fileName), preset));
        }

        // Returns the first record matching both bank and name, or nullptr; the pointer is only
        // valid while the given vector lives.
        static const PresetRecord* find (const std::vector<PresetRecord>& records, bool isUser, const juce::String& name)
        {
            for (const auto& r : records)
                if (r.isUser == isUser && r.name == name)
                    return &r;

            return nullptr;
        }

        // Each fixture test gets its own prepared processor; the two accessors reach its parameter
        // state and platform.
        caldris::test::PreparedProcessor fixture;
        juce::AudioProcessorValueTreeState& parameters() { return fixture.processor->getParameters(); }
        quarvel::Platform& platform() { return fixture.processor->getPlatform(); }
    };

    // Builds a record holding only the given values, so the summary and chip functions must fall
    // back for every absent parameter; an empty list gives "FLAT" and "WARM".
    PresetRecord recordWith (std::initializer_list<std::pair<const char*, double>> values)
    {
        PresetRecord record;

        for (const auto& [id, value] : values)
            record.values.set (id, value);

        return record;
    }
}

TEST_F (BrowserAdapter, FactoryRecordsAndHiddenPresets)
{
    const auto& factory = quarvel::presets::allFactoryPresets();
    // Hiding a factory preset before collecting drops it from the records, so the count is one
    // less than the factory list.
    quarvel::presets::setFactoryPresetHidden ("Vocal Air", true);

    auto records = quarvel::ui::collectPresetRecords (parameters());
    ASSERT_EQ (records.size(), factory.size() - 1);
    EXPECT_EQ (find (records, false, "Vocal Air"), nullptr);

    // Init is expected first, at index 0, with no quick start tile (-1) and a flat summary.
    const auto& init = records.front();
    EXPECT_FALSE (init.isUser);
    EXPECT_EQ (init.index, 0);
    EXPECT_EQ (init.name, "Init");
    EXPECT_EQ (init.category, "Init");
    EXPECT_EQ (init.tileIndex, -1);
    EXPECT_EQ (quarvel::ui::presetSummary (init), "FLAT");

    // Every carried parameter has a value; the session parameters none.
    EXPECT_EQ (init.values.size(), 29);
    // The session parameter bypass is not carried into preset values, while lpf is, at 22000 in
    // Init.
    EXPECT_FALSE (init.values.contains ("bypass"));
    EXPECT_FLOAT_EQ (init.valueOf ("lpf", 0.0f), 22000.0f);

    // With hidden presets shown the record returns, flagged hidden, keeping its index in the full
    // factory list.
    quarvel::presets::setShowHiddenPresets (true);
    records = quarvel::ui::collectPresetRecords (parameters());
    ASSERT_EQ (records.size(), factory.size());
    const auto* air = find (records, false, "Vocal Air");
    ASSERT_NE (air, nullptr);
    EXPECT_TRUE (air->hidden);
    EXPECT_EQ (air->index, quarvel::presets::factoryPresetIndex ("Vocal Air"));

    const auto& tiles = quarvel::presets::quickStartEntries();
    ASSERT_FALSE (tiles.empty());

    // Each quick start tile's preset must be listed with a tileIndex equal to that tile's position
    // in quickStartEntries.
    for (int t = 0; t < (int) tiles.size(); ++t)
    {
        const auto* tiled = find (records, false, tiles[(size_t) t].presetName);
        ASSERT_NE (tiled, nullptr) << tiles[(size_t) t].presetName;
        EXPECT_EQ (tiled->tileIndex, t) << tiled->name;
    }

    // A factory item's key is "F:" followed by the preset name.
    const auto item = quarvel::ui::toBrowserItem (*air);
    EXPECT_EQ (item.kind, orvik::PresetBrowserItem::Kind::factory);
    EXPECT_TRUE (item.hidden);
    EXPECT_EQ (item.key(), "F:Vocal Air");
}

TEST_F (BrowserAdapter, UserFilesUnreadableAndNonRegular)
{
    // The stored name "stored name" differs from the file name, so the listed name must come from
    // the file name.
    writeUserPreset ("A first.caldris", "stored name", "Drums", { "kick" }, { { "lfGain", 2.0 }, { "preamp", 2.0 } });
    const auto folder = quarvel::presets::userPresetsDirectory();
    // Files B to E are in turn a non-preset text, a folder, a FIFO and XML with a foreign root; F
    // has a second dot in its name and empty name, category and values.
    ASSERT_TRUE (folder.getChildFile ("B broken.caldris").replaceWithText ("not a preset"));
    ASSERT_TRUE (folder.getChildFile ("C folder.caldris").createDirectory());
    const auto fifo = folder.getChildFile ("D pipe.caldris");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (folder.getChildFile ("E other.caldris").replaceWithText ("<OTHERROOT lfGain=\"1\"/>"));
    writeUserPreset ("F mix.v2.caldris", "", "", {}, {});

    // Anyone who opens the pipe for reading is seen by this writer, which also unblocks them.
    std::atomic<bool> done { false }, pipeOpened { false };
    // Opening a FIFO for writing with O_NONBLOCK fails unless a reader already has it open, so a
    // successful open here means the collector opened the pipe; the open also lets a reader
    // blocked in open continue.
    std::thread watcher ([&]
    {
        while (! done)
        {
            const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (fd >= 0)
            {
                pipeOpened = true;
                ::close (fd);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // Collection runs while the watcher polls every 5 ms; done is set and the thread joined before
    // the flag is read.
    const auto records = quarvel::ui::collectPresetRecords (parameters());
    done = true;
    watcher.join();
    EXPECT_FALSE (pipeOpened.load()) << "a FIFO was opened";

    std::vector<const PresetRecord*> users;

    for (const auto& r : records)
        if (r.isUser)
            users.push_back (&r);

    // Only A and F become user records: the text, the pipe, the foreign root and the folder are
    // all left out.
    ASSERT_EQ (users.size(), 2u);
    EXPECT_EQ (users[0]->name, "A first") << "the file name, not the stored name";
    EXPECT_EQ (users[0]->index, 0);
    EXPECT_EQ (users[0]->category, "Drums");
    EXPECT_EQ (users[0]->tags.joinIntoString (","), "kick");
    EXPECT_EQ (users[0]->description, "About stored name");
    EXPECT_FALSE (users[0]->hidden);
    EXPECT_EQ (users[0]->tileIndex, -1);
    EXPECT_EQ (users[0]->values.size(), 29);
    EXPECT_EQ (quarvel::ui::preampName (*users[0]), "HOT");

    // The broken file, the pipe and the foreign root keep their positions; the folder isn't listed.
    EXPECT_EQ (users[1]->name, "F mix.v2");
    // Index 4 traces as A 0, broken 1, pipe 2, foreign root 3, F 4, the folder taking no slot; "F
    // mix.v2" keeps its inner dot and loses only the extension, and an empty category becomes
    // "User".
    EXPECT_EQ (users[1]->index, 4);
    EXPECT_EQ (users[1]->category, "User");

    // Items keep record order with user items last, so the second to last is A: lfGain 2 gives "LF
    // +2.0" and preamp 2 gives "HOT".
    const auto items = quarvel::ui::toBrowserItems (records);
    ASSERT_EQ (items.size(), records.size());
    EXPECT_EQ (items.back().key(), "U:F mix.v2");
    EXPECT_EQ (items[items.size() - 2].summary, "LF +2.0");
    EXPECT_EQ (items[items.size() - 2].preamp, "HOT");
}

TEST (BrowserAdapterSummary, Figures)
{
    struct Case
    {
        std::initializer_list<std::pair<const char*, double>> values;
        const char* expected;
    };

    // Band gains show with a sign and one decimal only when the rounded value isn't zero, and only
    // while their band is on: 0.04 rounds to 0.0 and drops, 2.0 with lfOn at 0 drops. HPF 15.4
    // rounds to 15 and shows nothing while 15.5 rounds to 16 and shows; LPF shows in thousands
    // with one decimal, so 21995 drops and 12060 gives 12.1k. Interact 100.4, drive 2.04 and 2.05
    // show nothing; preamp never enters the summary. With no band gain the text starts with
    // "FLAT"; the last case shows the order of all parts.
    const Case cases[] {
        { {}, "FLAT" },
        { { { "lfGain", 3.0 }, { "lfOn", 0.0 } }, "FLAT" },
        { { { "lfGain", 0.04 } }, "FLAT" },
        { { { "lfGain", 2.0 }, { "hmfGain", -3.5 } }, "LF +2.0 \xc2\xb7 HMF -3.5" },
        { { { "lmfGain", 0.25 }, { "hfGain", -0.05 } }, "LMF +0.2 \xc2\xb7 HF -0.1" },
        { { { "hpf", 15.4 } }, "FLAT" },
        { { { "hpf", 15.5 } }, "FLAT \xc2\xb7 HPF 16" },
        { { { "hpf", 80.0 } }, "FLAT \xc2\xb7 HPF 80" },
        { { { "lpf", 21995.0 } }, "FLAT" },
        { { { "lpf", 12000.0 } }, "FLAT \xc2\xb7 LPF 12.0k" },
        { { { "lpf", 12060.0 } }, "FLAT \xc2\xb7 LPF 12.1k" },
        { { { "interact", 100.4 } }, "FLAT" },
        { { { "interact", 50.0 } }, "FLAT \xc2\xb7 INTERACT 50" },
        { { { "drive", 2.04 } }, "FLAT" },
        { { { "drive", 2.05 } }, "FLAT" },
        { { { "drive", 2.1 } }, "FLAT \xc2\xb7 DRIVE 2.1" },
        { { { "drive", 1.9 } }, "FLAT \xc2\xb7 DRIVE 1.9" },
        { { { "transfo", 1.0 } }, "FLAT \xc2\xb7 NICKEL" },
        { { { "transfo", 2.0 } }, "FLAT \xc2\xb7 IRON" },
        { { { "step", 0.0 } }, "FLAT \xc2\xb7 STEP ORIG" },
        { { { "preamp", 2.0 } }, "FLAT" },
        { { { "hfGain", 1.5 }, { "hpf", 80.0 }, { "lpf", 14000.0 }, { "interact", 150.0 }, { "drive", 4.0 },
            { "transfo", 2.0 }, { "step", 0.0 } },
          "HF +1.5 \xc2\xb7 HPF 80 \xc2\xb7 LPF 14.0k \xc2\xb7 INTERACT 150 \xc2\xb7 DRIVE 4.0 \xc2\xb7 IRON \xc2\xb7 STEP ORIG" },
    };

    for (const auto& c : cases)
    {
        // The expected text is decoded as UTF-8 because the separator between parts is a
        // multi-byte sequence.
        const auto expected = juce::String::fromUTF8 (c.expected);
        EXPECT_EQ (quarvel::ui::presetSummary (recordWith (c.values)), expected) << expected;
    }
}

TEST (BrowserAdapterSummary, PreampChips)
{
    struct Case
    {
        std::initializer_list<std::pair<const char*, double>> values;
        const char* name;
        juce::uint32 fill, text;
    };

    // A missing preamp reads as WARM; 0.4 and -3 both give CLEAN, 1.6 and 7 both give HOT, each
    // name with its own fill and text colours.
    const Case cases[] {
        { {}, "WARM", 0xffe9e1cf, 0xff151617 },
        { { { "preamp", 0.4 } }, "CLEAN", 0xff3a3d42, 0xffe9e1cf },
        { { { "preamp", 1.6 } }, "HOT", 0xffc8202a, 0xfffff1ec },
        { { { "preamp", 7.0 } }, "HOT", 0xffc8202a, 0xfffff1ec },
        { { { "preamp", -3.0 } }, "CLEAN", 0xff3a3d42, 0xffe9e1cf },
    };

    for (const auto& c : cases)
    {
        const auto item = quarvel::ui::toBrowserItem (recordWith (c.values));
        EXPECT_EQ (item.preamp, c.name);
        const auto look = quarvel::ui::chipLookForPreamp (item);
        EXPECT_EQ (look.fill.getARGB(), c.fill) << c.name;
        EXPECT_EQ (look.text.getARGB(), c.text) << c.name;
    }

    // Chip looks are chosen by exact name, so lowercase "hot" gets the same fill as WARM.
    orvik::PresetBrowserItem other;
    other.preamp = "hot";
    EXPECT_EQ (quarvel::ui::chipLookForPreamp (other).fill.getARGB(), 0xffe9e1cfu) << "exact comparison";
}

TEST_F (BrowserAdapter, BundleData)
{
    // The bundle is built from the processor alone; the editor fills the callbacks checked as
    // empty below.
    const auto callbacks = quarvel::ui::presetCallbacks (*fixture.processor);

    EXPECT_EQ (callbacks.categories, quarvel::presets::factoryCategories());
    EXPECT_TRUE (callbacks.hasQuickStart);
    EXPECT_EQ (callbacks.chipLabel, "PREAMP");
    EXPECT_FALSE (callbacks.load || callbacks.editMeta || callbacks.saveAs || callbacks.close
                  || callbacks.keepOpen || callbacks.setKeepOpen) << "the editor's members stay empty";
    // The freshly prepared processor's current preset is the factory Init.
    EXPECT_EQ (callbacks.currentKey(), "F:Init");

    // One key at a time; an empty key or one already starred changes nothing.
    for (const auto* key : { "U:A", "", "U:A" })
        EXPECT_EQ (callbacks.setFavourite (key, true).joinIntoString ("|"), "U:A") << key;

    // A new star is appended, and un-starring then starring again moves "U:A" behind "F:B"; the
    // list is the same one quarvel::presets::favourites reads.
    EXPECT_EQ (callbacks.setFavourite ("F:B", true).joinIntoString ("|"), "U:A|F:B");
    EXPECT_EQ (callbacks.favourites().joinIntoString ("|"), "U:A|F:B");
    EXPECT_EQ (quarvel::presets::favourites().joinIntoString ("|"), "U:A|F:B");
    EXPECT_EQ (callbacks.setFavourite ("U:A", false).joinIntoString ("|"), "F:B");
    EXPECT_EQ (callbacks.setFavourite ("U:A", true).joinIntoString ("|"), "F:B|U:A");

    // setHidden stores the plain preset name, without the "F:" prefix.
    callbacks.setHidden (quarvel::ui::toBrowserItem (*find (quarvel::ui::collectPresetRecords (parameters()), false, "Vocal Air")), true);
    EXPECT_EQ (quarvel::presets::hiddenPresets().joinIntoString ("|"), "Vocal Air");

    // Loading a factory preset through the platform moves the current key and adds it to recents.
    ASSERT_TRUE (platform().loadFactoryPreset (quarvel::presets::factoryPresetIndex ("Kick Weight"), true));
    EXPECT_EQ (callbacks.currentKey(), "F:Kick Weight");
    EXPECT_EQ (callbacks.recents().joinIntoString ("|"), "F:Kick Weight");

    const auto items = callbacks.items();
    // Items reflect the hidden preset just set, so one factory preset is missing.
    EXPECT_EQ (items.size(), quarvel::presets::allFactoryPresets().size() - 1);
}

// A user file's list item is made from the values its summary shows, not the file's full record.
TEST_F (BrowserAdapter, UserItemsShowWhatTheirFullRecordsShow)
{
    // The fixed seed makes the 40 files the same on every run; each ranged parameter is set with
    // even odds to a random value within its range.
    juce::Random random (27);
    const auto folder = quarvel::presets::userPresetsDirectory();
    ASSERT_TRUE (folder.createDirectory());

    for (int i = 0; i < 40; ++i)
    {
        quarvel::presets::Preset preset;
        preset.name = "Random " + juce::String (i);

        for (auto* parameter : quarvel::presets::rangedParameters (*fixture.processor))
            if (random.nextBool())
                preset.values.set (parameter->getParameterID(),
                                   parameter->getNormalisableRange().convertFrom0to1 (random.nextFloat()));

        ASSERT_TRUE (quarvel::presets::writePresetFile (folder.getChildFile (preset.name + ".caldris"), preset));
    }

    // Items from the bundle are compared with items built from full records, field by field in the
    // same order.
    const auto items = quarvel::ui::presetCallbacks (*fixture.processor).items();
    const auto expected = quarvel::ui::toBrowserItems (quarvel::ui::collectPresetRecords (parameters()));
    ASSERT_EQ (items.size(), expected.size());
    juce::StringArray summaries;

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].key(), expected[i].key());
        EXPECT_EQ (items[i].summary, expected[i].summary) << items[i].name;
        EXPECT_EQ (items[i].preamp, expected[i].preamp) << items[i].name;
        summaries.addIfNotAlreadyThere (items[i].summary);
    }

    // More than 30 distinct summaries among 40 files shows the comparison covered varied values,
    // not mostly flat ones.
    EXPECT_GT (summaries.size(), 30) << "the files differ in what their summaries show";
}

TEST_F (BrowserAdapter, RenameAndDeleteThroughTheBundle)
{
    writeUserPreset ("Lead.caldris", "Lead", "Vocals", { "vocal" }, { { "hmfGain", 3.0 } });
    writeUserPreset ("Taken.caldris", "Taken", "User", {}, {});
    const auto callbacks = quarvel::ui::presetCallbacks (*fixture.processor);

    // Loading "Lead" makes it current, so the key checks below follow the rename and the delete.
    ASSERT_TRUE (platform().loadUserPreset ("Lead"));
    callbacks.setFavourite ("U:Lead", true);
    EXPECT_EQ (callbacks.currentKey(), "U:Lead");

    // Reads the items afresh on each call so it sees renamed names; on no match it records a
    // failure and returns an empty item.
    auto itemNamed = [&] (const juce::String& name)
    {
        for (const auto& item : callbacks.items())
            if (item.isUser() && item.name == name)
                return item;

        ADD_FAILURE() << "no user item " << name;
        return orvik::PresetBrowserItem();
    };

    // A taken name is refused and changes nothing.
    EXPECT_EQ (callbacks.rename (itemNamed ("Lead"), "Taken"), "");
    EXPECT_EQ (callbacks.currentKey(), "U:Lead");

    // The result is the legal name the file now has; the identity and the lists follow it.
    EXPECT_EQ (callbacks.rename (itemNamed ("Lead"), "  Lead: Vox  "), "Lead Vox");
    EXPECT_EQ (callbacks.currentKey(), "U:Lead Vox");
    EXPECT_EQ (callbacks.favourites().joinIntoString ("|"), "U:Lead Vox");
    EXPECT_TRUE (quarvel::presets::userPresetFile ("Lead Vox").existsAsFile());
    EXPECT_FALSE (quarvel::presets::userPresetFile ("Lead").exists());

    // Delete moves the file to the trash with its record; the current preset becomes a file preset.
    EXPECT_TRUE (callbacks.remove (itemNamed ("Lead Vox")));
    EXPECT_FALSE (quarvel::presets::userPresetFile ("Lead Vox").exists());
    EXPECT_TRUE (trash().getChildFile ("files").getChildFile ("Lead Vox.caldris").existsAsFile());
    EXPECT_TRUE (trash().getChildFile ("info").getChildFile ("Lead Vox.caldris.trashinfo").existsAsFile());
    // With the current file gone the platform switches to the file bank, the current key empties
    // and the removed preset's star goes.
    EXPECT_EQ (platform().presetBank(), quarvel::PresetBank::file);
    EXPECT_EQ (callbacks.currentKey(), "");
    EXPECT_TRUE (callbacks.favourites().isEmpty());

    // A delete that fails changes nothing.
    auto gone = itemNamed ("Taken");
    // Giving the item a name no file has makes remove fail, leaving "Taken" in place.
    gone.name = "Never There";
    EXPECT_FALSE (callbacks.remove (gone));
    EXPECT_TRUE (quarvel::presets::userPresetFile ("Taken").existsAsFile());
}

namespace
{
    // A minimal user item whose key is "U:" plus the name, enough for toggleFavourite.
    orvik::PresetBrowserItem userItem (const juce::String& name)
    {
        orvik::PresetBrowserItem item;
        item.kind = orvik::PresetBrowserItem::Kind::user;
        item.name = name;
        return item;
    }
}

// Two editors' browsers open at once, each starring from what it read when it opened.
TEST_F (BrowserAdapter, TwoBrowsersKeepEachOthersStars)
{
    caldris::test::PreparedProcessor second;
    // The stored favourites are seeded before either browser refreshes, so both start from the
    // same read.
    quarvel::presets::setFavourites ({ "F:Telephone" });
    orvik::PresetBrowserModel one (quarvel::ui::presetCallbacks (*fixture.processor));
    orvik::PresetBrowserModel two (quarvel::ui::presetCallbacks (*second.processor));
    one.refresh();
    two.refresh();

    struct Step
    {
        orvik::PresetBrowserModel* browser;
        const char* name;
        const char* stored;     // the favourites stored after the click, and what that browser shows
    };

    // A click that stars must merge with the stored list, so two's first click keeps one's "Mine"
    // even though two read before it. A click on a key its browser shows starred un-stars it even
    // when the store no longer holds it, so the fifth step changes nothing and the sixth appends
    // "Mine" again.
    const Step steps[] {
        { &one, "Mine", "F:Telephone|U:Mine" },
        { &two, "Yours", "F:Telephone|U:Mine|U:Yours" },
        { &one, "Ours", "F:Telephone|U:Mine|U:Yours|U:Ours" },
        { &two, "Mine", "F:Telephone|U:Yours|U:Ours" },           // shown starred there by its last click
        { &one, "Mine", "F:Telephone|U:Yours|U:Ours" },           // still shown starred here: the click un-stars
        { &one, "Mine", "F:Telephone|U:Yours|U:Ours|U:Mine" },
    };

    for (const auto& step : steps)
    {
        const auto label = juce::String (step.browser == &one ? "one" : "two") + " clicks " + step.name;
        step.browser->toggleFavourite (userItem (step.name));
        EXPECT_EQ (quarvel::presets::favourites().joinIntoString ("|"), juce::String (step.stored)) << label;
        // After each click the clicking browser's own keys must match what was stored.
        EXPECT_EQ (step.browser->favouriteKeys.joinIntoString ("|"), juce::String (step.stored)) << label;
    }
}

// Run by TwoProcessesStarringKeepEveryStar in child processes: a browser opened, then stars clicked
// once the parent says go.
TEST (BrowserAdapterProcesses, ChildProcessStarsFavourites)
{
    const auto* prefix = std::getenv ("CALDRIS_BROWSER_CHILD");
    const auto* meeting = std::getenv ("CALDRIS_BROWSER_MEETING");

    // Without both variables, set only by the parent test, this test skips in an ordinary run.
    if (prefix == nullptr || meeting == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    caldris::test::PreparedProcessor fixture;
    orvik::PresetBrowserModel browser (quarvel::ui::presetCallbacks (*fixture.processor));
    browser.refresh();

    const juce::File folder (meeting);
    // The ready file is made only after refresh, telling the parent this browser has read the
    // favourites.
    ASSERT_TRUE (folder.getChildFile (juce::String (prefix) + ".ready").create());

    // Polls every 5 ms for the go file, failing after 60 s.
    for (int waitedMs = 0; ! folder.getChildFile ("go").exists(); waitedMs += 5)
    {
        ASSERT_LT (waitedMs, 60000) << "no go from the parent";
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // Twenty distinct names built from the prefix, each click starring one new key.
    for (int i = 0; i < 20; ++i)
        browser.toggleFavourite (userItem (juce::String (prefix) + juce::String (i)));
}

TEST_F (BrowserAdapter, TwoProcessesStarringKeepEveryStar)
{
    quarvel::presets::setFavourites ({ "F:Telephone" });
    // The meeting folder lives under XDG_CONFIG_HOME and is cleared first so stale ready or go
    // files can't release anyone early.
    const auto meeting = juce::File (std::getenv ("XDG_CONFIG_HOME")).getChildFile ("browser-meeting");
    meeting.deleteRecursively();
    ASSERT_TRUE (meeting.createDirectory());

    // The children rerun this executable filtered to the child test, inheriting the variables set
    // just before each start.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const char* const prefixes[] { "a", "b" };
    juce::OwnedArray<juce::ChildProcess> children;
    ::setenv ("CALDRIS_BROWSER_MEETING", meeting.getFullPathName().toRawUTF8(), 1);

    for (const auto* prefix : prefixes)
    {
        ::setenv ("CALDRIS_BROWSER_CHILD", prefix, 1);
        auto* child = children.add (new juce::ChildProcess());
        // Zero stream flags start the child without reading its output.
        ASSERT_TRUE (child->start (juce::StringArray { self, "--gtest_filter=BrowserAdapterProcesses.ChildProcessStarsFavourites" }, 0));
    }

    ::unsetenv ("CALDRIS_BROWSER_CHILD");
    ::unsetenv ("CALDRIS_BROWSER_MEETING");

    // Both browsers have read the list before either clicks.
    for (int waitedMs = 0; ! (meeting.getChildFile ("a.ready").exists() && meeting.getChildFile ("b.ready").exists()); waitedMs += 5)
    {
        ASSERT_LT (waitedMs, 60000) << "the children did not open their browsers";
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // Creating go releases both children only once both have read the list, so each starts from
    // the same stale copy.
    ASSERT_TRUE (meeting.getChildFile ("go").create());

    for (auto* child : children)
    {
        // Each child gets up to 60 s; exit code 0 means its test passed or skipped.
        ASSERT_TRUE (child->waitForProcessToFinish (60000));
        EXPECT_EQ (child->getExitCode(), 0u);
    }

    // All 40 child stars must be stored alongside the seeded one; any missing are listed in the
    // failure message.
    const auto stored = quarvel::presets::favourites();
    juce::StringArray missing;

    for (const auto* prefix : prefixes)
        for (int i = 0; i < 20; ++i)
            if (! stored.contains ("U:" + juce::String (prefix) + juce::String (i)))
                missing.add (juce::String (prefix) + juce::String (i));

    EXPECT_TRUE (stored.contains ("F:Telephone"));
    EXPECT_TRUE (missing.isEmpty()) << "lost: " << missing.joinIntoString (" ");
    meeting.deleteRecursively();
}
