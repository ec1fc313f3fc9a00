/*
 * Writes four user preset files by hand, opens a real editor on them, and checks each reader
 * against readPresetFile. The tag texts mix duplicates, hash marks, letter case, semicolons and a
 * quoted comma. The fixture empties the user preset folder and turns off the quick start and the
 * update check, so nothing covers the view or leaves the machine. The editor is built only after
 * the files exist. For each preset the order matters: the edit plate closes before the load, and
 * the save plate opens only after the load has taken effect.
 */
#include "tests/support/GuiTestSupport.h"

#include "browser/BrowserAdapter.h"
#include "browser/PresetMetaPlate.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "state/PresetFiles.h"
#include "state/Settings.h"

#include <gtest/gtest.h>

using namespace caldris::test;

// Every place that reads a user preset file (the browser's listing, the edit plate, loading and
// the save plate after it) shows what readPresetFile reads from it: the same name, category,
// description, tags and values.
namespace
{
    class PresetReaders : public ::testing::Test
    {
    protected:
        // Marking the quick start as seen and off at start-up keeps its overlay from covering the
        // editor's view. Deleting and recreating the user preset folder gives every run an empty
        // folder, so the listing holds only the files written here.
        PresetReaders()
        {
            installXErrorHandler();
            orvik::settings::setBool ("quickStartSeen", true);
            orvik::settings::setBool ("quickStartAtStartup", false);
            orvik::settings::setBool ("checkForUpdates", false);
            quarvel::presets::userPresetsDirectory().deleteRecursively();
            quarvel::presets::userPresetsDirectory().createDirectory();
        }

        // The editor goes first, then pending messages run, so nothing queued by it touches the
        // folder after it is deleted.
        ~PresetReaders() override
        {
            editor.reset();
            runMessages (20);
            quarvel::presets::userPresetsDirectory().deleteRecursively();
            orvik::settings::setBool ("checkForUpdates", true);
        }

        // Searches only the view's direct children and skips a plate that is closing. Without that
        // skip, a closed plate still fading out would satisfy the wait for a new plate, and the
        // wait for none would never end. Gives nullptr when no open plate is found.
        orvik::PresetMetaPlate* plate() const
        {
            for (auto* child : editor->getView().getChildren())
                if (auto* found = dynamic_cast<orvik::PresetMetaPlate*> (child); found != nullptr && ! found->isClosing())
                    return found;

            return nullptr;
        }

        CaldrisProcessor processor;
        std::unique_ptr<CaldrisEditor> editor;
    };

    // Joining with "|" turns a tag list into one string, so order and duplicates take part in the
    // comparison: { "drums", "punch" } gives "drums|punch".
    juce::String joined (const juce::StringArray& list) { return list.joinIntoString ("|"); }
}

TEST_F (PresetReaders, EveryReaderGivesWhatTheMainReaderGives)
{
    // tagsText is written into the file as is; expectedTags is the joined list every reader must
    // give. In "drums, drums,punch , drums" the spaces are trimmed and repeats dropped in
    // first-seen order, giving drums|punch. In the mixed case one, letter case and hash marks fold
    // together and ';' also separates, giving vocal|air.
    struct Case { const char* name; const char* tagsText; const char* expectedTags; };
    const Case cases[] {
        { "Repeated", "drums, drums,punch , drums", "drums|punch" },
        { "Hashed", "#drums, drums, ##punch; #", "drums|punch" },
        { "Mixed Case", "Vocal, VOCAL, #vocal, Air;air", "vocal|air" },
        { "Quoted", "\"lead, wide\", lead", "\"lead, wide\"|lead" },
    };

    // The same six parameter values go into every file; they are later compared with the record's
    // values and with the live parameters after loading.
    const juce::String values = "lfGain=\"-1.5\" lmfFreq=\"1200.0\" hmfFreq=\"5000.0\" hpf=\"80.0\" drive=\"4.0\" mix=\"75.0\"";

    for (const auto& c : cases)
    {
        const auto file = quarvel::presets::userPresetFile (c.name);
        // Double quotes in the tag text become &quot; so the XML attribute stays well formed. The
        // description is padded with spaces that every reader is expected to trim.
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<CALDRISPRESET " + values
                          + " presetName=\"" + c.name + "\" presetCategory=\"Drums\" presetTags=\""
                          + juce::String (c.tagsText).replace ("\"", "&quot;")
                          + "\" presetDescription=\"  Tight and short  \"/>\r\n";
        // Writes plain 8-bit text with no byte-order mark, and keeps the CRLF line endings as
        // given.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    // Built after the files are written so that the editor's scan finds them; the message loop
    // then runs so its start-up work settles.
    editor = std::make_unique<CaldrisEditor> (processor);
    runMessages (20);
    auto& parameters = processor.getParameters();
    // Collected once, before any preset is loaded, so records and items reflect the files alone.
    const auto records = quarvel::ui::collectPresetRecords (parameters);
    const auto items = quarvel::ui::presetItems (parameters);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // This reading is the reference that every other reader below is compared with.
        const auto main = quarvel::presets::readPresetFile (quarvel::presets::userPresetFile (c.name));
        ASSERT_TRUE (main.has_value());
        EXPECT_EQ (main->name, c.name);
        EXPECT_EQ (main->meta.category, "Drums");
        EXPECT_EQ (main->meta.description, "Tight and short");
        EXPECT_EQ (joined (main->meta.tags), juce::String (c.expectedTags));

        // The browser's listing: its records and the rows made of them.
        const auto record = std::find_if (records.begin(), records.end(), [&] (const auto& r) { return r.isUser && r.name == c.name; });
        ASSERT_NE (record, records.end());
        EXPECT_EQ (record->category, main->meta.category);
        EXPECT_EQ (record->description, main->meta.description);
        EXPECT_EQ (joined (record->tags), joined (main->meta.tags));

        for (const auto& value : main->values)
        {
            ASSERT_TRUE (record->values.contains (value.name)) << value.name.toString();
            // Values are compared as doubles, within 1e-6.
            EXPECT_NEAR ((double) record->values[value.name], (double) value.value, 1.0e-6) << value.name.toString();
        }

        const auto item = std::find_if (items.begin(), items.end(), [&] (const auto& i) { return i.isUser() && i.name == c.name; });
        ASSERT_NE (item, items.end());
        EXPECT_EQ (item->category, main->meta.category);
        EXPECT_EQ (item->description, main->meta.description);
        EXPECT_EQ (joined (item->tags), joined (main->meta.tags));

        // The edit plate opens on what the file holds.
        editor->showEditMeta (c.name);
        // The plate appears through the message loop, so the test waits for it rather than looking
        // straight away.
        ASSERT_TRUE (runUntil ([&] { return plate() != nullptr; }));
        const auto shown = plate()->collectValues();
        EXPECT_EQ (shown.name, main->name);
        EXPECT_EQ (shown.category, main->meta.category);
        EXPECT_EQ (shown.description, main->meta.description);
        EXPECT_EQ (joined (shown.tags), joined (main->meta.tags));
        plate()->close();
        // Waiting until no open plate remains ensures the plate found after showSaveAs is a new
        // one.
        runUntil ([&] { return plate() == nullptr; });

        // Loading sets what the file holds.
        ASSERT_TRUE (processor.getPlatform().loadUserPreset (c.name));
        // The load is confirmed by the preset name the platform reports, which may change only
        // after messages run.
        EXPECT_TRUE (runUntil ([&] { return processor.getPlatform().identity().presetName == c.name; }));

        // The save plate offers the loaded preset's own name and metadata.
        editor->showSaveAs();
        ASSERT_TRUE (runUntil ([&] { return plate() != nullptr; }));
        const auto offered = plate()->collectValues();
        EXPECT_EQ (offered.name, main->name);
        EXPECT_EQ (offered.category, main->meta.category);
        EXPECT_EQ (offered.description, main->meta.description);
        EXPECT_EQ (joined (offered.tags), joined (main->meta.tags));
        plate()->close();
        runUntil ([&] { return plate() == nullptr; });

        // Parameters can reach their loaded values after the name has changed, so each value is
        // waited for, within 1e-3 as a float.
        for (const auto& value : main->values)
            EXPECT_TRUE (runUntil ([&] { return std::abs (parameters.getRawParameterValue (value.name.toString())->load() - (float) (double) value.value) < 1.0e-3f; }))
                << value.name.toString() << " is " << parameters.getRawParameterValue (value.name.toString())->load();
    }
}
