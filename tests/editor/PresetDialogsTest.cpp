/*
 * Drives the editor's preset dialogs (SAVE AS, save, metadata editing, and the load and save file
 * dialogs) and checks which alerts they raise, how each is answered, what ends up on disk and
 * which preset the platform then reports. The fixture swaps the editor's file dialog for a
 * recorder that keeps each request and the latest result callback, so a test answers a dialog
 * itself by calling `answer`. takeAlert waits for the first modal component, records its title,
 * message and button texts, then presses Return or Escape. Write failures come from the atomic
 * writer's test fault or from a plain file placed where the user folder belongs, and the
 * destructor clears both.
 */
#include "editor/PresetPlates.h"
#include "state/AtomicFileWriter.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"

#include "tests/editor/EditorTestSupport.h"

// JUCE 7.0.5's AlertWindow keeps its message private without a getter; the tests read it through
// the one standard way to name a private member, an explicit instantiation.
juce::String& messageOf (juce::AlertWindow& alert);

// A pointer to a private member may be named in the arguments of an explicit instantiation; the
// friend defined inside reads `text` through that pointer for any alert.
template <juce::String juce::AlertWindow::*member>
struct AlertMessageAccess
{
    friend juce::String& messageOf (juce::AlertWindow& alert) { return alert.*member; }
};

// This instantiation is what gives messageOf a body; without it the declared function is never
// defined.
template struct AlertMessageAccess<&juce::AlertWindow::text>;

namespace
{
using caldris::test::runUntil;

// What an alert showed, and how it was answered.
struct SeenAlert
{
    // `keys` joins the button texts with "/" in child order, as in "REPLACE/CANCEL"; an empty
    // title means no alert opened.
    juce::String title, text, keys;
};

struct PresetDialogsTest : caldris::test::OpenEditorTest
{
    // The user folder is removed both as a folder and as a file, since blockFolder leaves a plain
    // file at that path.
    PresetDialogsTest()
    {
        folder().deleteRecursively();
        folder().deleteFile();
        // Every request is kept in order, while only the newest result callback is held, so
        // `answer` always resolves the most recently opened dialog.
        editor->launchFileDialog = [this] (const CaldrisEditor::FileDialogRequest& request, CaldrisEditor::FileDialogResult onResult)
        {
            requests.push_back (request);
            answer = std::move (onResult);
        };
    }

    ~PresetDialogsTest() override
    {
        // The fault is cleared first so later writes are not left failing, then leftover alerts
        // are answered No before the folders are removed.
        orvik::AtomicFileWriter::setFaultForTesting ({});
        closeAlerts();
        folder().deleteRecursively();
        folder().deleteFile();
        scratch.deleteRecursively();
    }

    static juce::File folder() { return quarvel::presets::userPresetsDirectory(); }

    // CI runs as root, which writes anywhere: a plain file where the folder belongs blocks it.
    static void blockFolder()
    {
        folder().deleteRecursively();
        folder().getParentDirectory().createDirectory();
        // Deleting the folder and creating its parent lets replaceWithText put a plain file at the
        // folder's path; the assertion stops the test if it cannot.
        ASSERT_TRUE (folder().replaceWithText ("not a folder"));
    }

    // The disk fills after `bytes` bytes of the preset's file, until the fault is cleared.
    static void fillDiskAt (const juce::String& name, size_t bytes = 0)
    {
        // With the default of 0 bytes the write fails before any of the preset's file is written.
        orvik::AtomicFileWriter::setFaultForTesting ({ orvik::AtomicFileWriter::Fault::Kind::noSpaceAfterBytes, bytes,
                                                       quarvel::presets::userPresetFile (name) });
    }

    void storeUserPreset (const juce::String& name, const juce::String& category)
    {
        quarvel::presets::PresetMeta meta;
        meta.category = category;
        meta.tags = { "kept" };
        meta.description = "stored";
        // Each stored preset carries the tag "kept" and the description "stored", which the save
        // test expects to survive a plain save.
        ASSERT_EQ (processor.getPlatform().saveUserPreset (name, meta, true), 0);
    }

    static juce::String categoryOf (const juce::String& name)
    {
        const auto stored = quarvel::presets::readPresetFile (quarvel::presets::userPresetFile (name));
        // A missing or unreadable file gives "(none)", the value the table expects when a failed
        // save leaves no "Mix".
        return stored.has_value() ? stored->meta.category : juce::String ("(none)");
    }

    juce::String identity()
    {
        const auto id = processor.getPlatform().identity();
        const char* banks[] { "factory", "user", "file" };
        // The bank's number indexes the array above, giving results such as "user:Mix" or
        // "factory:Init".
        return juce::String (banks[(int) id.bank]) + ":" + id.presetName;
    }

    // The alert that is open now (none: empty title), answered with yes (Return) or no (Escape).
    static SeenAlert takeAlert (bool yes)
    {
        juce::AlertWindow* alert = nullptr;
        // runUntil is given 200 as its limit; a modal component that is not an AlertWindow counts
        // as no alert and returns an empty SeenAlert.
        runUntil ([&]
        {
            alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            return alert != nullptr;
        }, 200);

        if (alert == nullptr)
            return {};

        SeenAlert seen { alert->getName(), messageOf (*alert), {} };

        for (auto* child : alert->getChildren())
            if (auto* key = dynamic_cast<juce::TextButton*> (child))
                seen.keys << (seen.keys.isEmpty() ? "" : "/") << key->getButtonText();

        // keyPressed is protected in AlertWindow but public in Component, so it is called through
        // a Component pointer; Return answers yes and Escape no.
        static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (yes ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        // Twenty more rounds give a follow-up alert time to open, such as the not-writable one
        // after REPLACE on a full disk.
        runUntil ([] { return false; }, 20);
        return seen;
    }

    static void closeAlerts()
    {
        // Answering No until nothing is modal keeps a question from one test out of the next.
        while (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            takeAlert (false);
    }

    // The metadata plate open over the canvas, if any.
    orvik::PresetMetaPlate* openPlate()
    {
        // A plate that is closing is skipped, so once close() starts this returns null even while
        // the plate is still a child.
        for (auto* child : editor->getView().getChildren())
            if (auto* plate = dynamic_cast<orvik::PresetMetaPlate*> (child); plate != nullptr && ! plate->isClosing())
                return plate;

        return nullptr;
    }

    // createTempFile gives an unused path without creating it; tests turn it into a directory when
    // they need one.
    juce::File scratch = juce::File::createTempFile ("dialogs");
    std::vector<CaldrisEditor::FileDialogRequest> requests;
    CaldrisEditor::FileDialogResult answer;
};

TEST_F (PresetDialogsTest, SaveAsTable)
{
    const auto notWritable = "The preset could not be saved: the presets folder is not writable.";
    const auto illegal = "Please give the preset a name a file can have.";

    struct Case
    {
        const char* name;
        std::function<void (PresetDialogsTest&)> setUp;
        juce::String typed;
        bool answerYes;
        std::vector<juce::String> alerts;     // "title|text|keys" in order
        juce::String mixCategory;             // of the stored "Mix", "(none)" when it can't be read
        juce::String identity;
    };

    // Return answers REPLACE and Escape answers CANCEL.
    const auto replaceQuestion = juce::String ("Save preset|A preset named \"Mix\" exists. Replace it?|REPLACE/CANCEL");

    // Each case starts from an empty folder with Init loaded, runs its setUp, then saves its typed
    // name with category "Vocals": a save that goes through stores "Vocals", a refused or failed
    // one leaves "Drums" or no file ("(none)"). The padded "  Mix  " must ask about "Mix", the
    // name as stored.
    const std::vector<Case> cases {
        { "new name", {}, "Mix", true, {}, "Vocals", "user:Mix" },
        { "existing, REPLACE", [] (PresetDialogsTest& t) { t.storeUserPreset ("Mix", "Drums"); t.processor.getPlatform().loadFactoryPreset (0, false); },
          "Mix", true, { replaceQuestion }, "Vocals", "user:Mix" },
        { "existing, CANCEL", [] (PresetDialogsTest& t) { t.storeUserPreset ("Mix", "Drums"); t.processor.getPlatform().loadFactoryPreset (0, false); },
          "Mix", false, { replaceQuestion }, "Drums", "factory:Init" },
        { "legal form quoted", [] (PresetDialogsTest& t) { t.storeUserPreset ("Mix", "Drums"); t.processor.getPlatform().loadFactoryPreset (0, false); },
          "  Mix  ", false, { replaceQuestion }, "Drums", "factory:Init" },
        { "blanks", {}, "   ", true, { juce::String ("CALDRIS EQ|") + illegal + "|OK" }, "(none)", "factory:Init" },
        { "device name", {}, "CON", true, { juce::String ("CALDRIS EQ|") + illegal + "|OK" }, "(none)", "factory:Init" },
        { "folder blocked", [] (PresetDialogsTest&) { blockFolder(); }, "Mix", true,
          { juce::String ("CALDRIS EQ|") + notWritable + "|OK" }, "(none)", "factory:Init" },
        { "disk full", [] (PresetDialogsTest&) { fillDiskAt ("Mix"); }, "Mix", true,
          { juce::String ("CALDRIS EQ|") + notWritable + "|OK" }, "(none)", "factory:Init" },
        { "existing, REPLACE, disk full",
          [] (PresetDialogsTest& t) { t.storeUserPreset ("Mix", "Drums"); t.processor.getPlatform().loadFactoryPreset (0, false); fillDiskAt ("Mix"); },
          "Mix", true, { replaceQuestion, juce::String ("CALDRIS EQ|") + notWritable + "|OK" }, "Drums", "factory:Init" },
    };

    for (const auto& c : cases)
    {
        folder().deleteRecursively();
        folder().deleteFile();
        // Init is loaded before setUp, so an identity of "factory:Init" afterwards shows that the
        // save did not switch presets.
        processor.getPlatform().loadFactoryPreset (0, false);

        if (c.setUp)
            c.setUp (*this);

        editor->saveAsWith (c.typed, "Vocals", { "bright" }, "typed", false);

        std::vector<juce::String> seen;

        // Alerts are gathered until none is left, each answered the same way, so a case can record
        // a question followed by a failure alert.
        for (auto alert = takeAlert (c.answerYes); alert.title.isNotEmpty(); alert = takeAlert (c.answerYes))
            seen.push_back (alert.title + "|" + alert.text + "|" + alert.keys);

        // The fault is cleared before the checks and before the next case saves again.
        orvik::AtomicFileWriter::setFaultForTesting ({});
        EXPECT_EQ (seen, c.alerts) << c.name;
        EXPECT_EQ (categoryOf ("Mix"), c.mixCategory) << c.name;
        EXPECT_EQ (identity(), c.identity) << c.name;
    }
}

TEST_F (PresetDialogsTest, SaveOverwritesTheCurrentUserPresetKeepingItsMetadata)
{
    storeUserPreset ("Mix", "Drums");
    set ("output", 5.0f);

    // Saving a loaded user preset writes over its file without asking.
    editor->saveCurrentPreset();
    EXPECT_EQ (takeAlert (true).title, "") << "saved silently";

    const auto stored = quarvel::presets::readPresetFile (quarvel::presets::userPresetFile ("Mix"));
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->meta.category, "Drums");
    EXPECT_EQ (stored->meta.tags, juce::StringArray { "kept" });
    EXPECT_EQ (stored->meta.description, "stored");
    EXPECT_NEAR ((float) stored->values["output"], 5.0f, 1.0e-3f);

    // A full disk: the alert, and the preset as it was.
    const auto file = quarvel::presets::userPresetFile ("Mix");
    const auto before = file.loadFileAsString();
    set ("output", -5.0f);
    // The disk fills at half the old file's length, yet the file must afterwards hold exactly its
    // earlier text.
    fillDiskAt ("Mix", (size_t) before.length() / 2);
    editor->saveCurrentPreset();
    orvik::AtomicFileWriter::setFaultForTesting ({});
    EXPECT_EQ (takeAlert (true).text, "The preset could not be saved: the presets folder is not writable.");
    EXPECT_EQ (file.loadFileAsString(), before);

    // The file vanished: SAVE AS instead of an alert.
    quarvel::presets::userPresetFile ("Mix").deleteFile();
    // With the file gone, saving opens the SAVE AS plate filled in with the preset's name instead
    // of raising an alert.
    editor->saveCurrentPreset();
    EXPECT_EQ (takeAlert (true).title, "");
    ASSERT_NE (openPlate(), nullptr);
    EXPECT_EQ (openPlate()->collectValues().name, "Mix");
}

TEST_F (PresetDialogsTest, SaveAsOpensThePlateWithThePresetToSave)
{
    struct Case { const char* name; int factoryIndex; juce::String expectedName; };

    const auto& factory = quarvel::presets::allFactoryPresets();
    // Init proposes "My preset" rather than its own name, while another factory preset proposes
    // its own name, category and tags.
    const Case cases[] {
        { "Init", 0, "My preset" },
        { "a factory preset", 3, factory[3].name },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (processor.getPlatform().loadFactoryPreset (c.factoryIndex, false));
        // The wait lets the platform report the loaded preset before the plate reads it.
        runUntil ([&] { return processor.getPlatform().presetName() == factory[(size_t) c.factoryIndex].name; });
        editor->saveCurrentPreset();

        auto* plate = openPlate();
        ASSERT_NE (plate, nullptr) << c.name;
        const auto values = plate->collectValues();
        EXPECT_EQ (values.name, c.expectedName) << c.name;

        if (c.factoryIndex > 0)
        {
            EXPECT_EQ (values.category, factory[(size_t) c.factoryIndex].category) << c.name;
            EXPECT_EQ (plate->currentTags(), factory[(size_t) c.factoryIndex].tags) << c.name;
        }

        plate->close();
        runUntil ([&] { return openPlate() == nullptr; });
    }

    // Confirming the plate saves through the same path as SAVE AS, question included.
    storeUserPreset ("Mix", "Drums");
    processor.getPlatform().loadFactoryPreset (0, false);
    editor->showSaveAs();
    ASSERT_NE (openPlate(), nullptr);
    openPlate()->nameEditor().setText ("Mix", true);
    // Return in the name field confirms the plate; after REPLACE the stored "Mix" reads "User", so
    // the plate's values replaced the stored "Drums".
    openPlate()->textEditorReturnKeyPressed (openPlate()->nameEditor());
    const auto question = takeAlert (true);
    EXPECT_EQ (question.title + "|" + question.keys, "Save preset|REPLACE/CANCEL");
    EXPECT_EQ (categoryOf ("Mix"), "User");
}

TEST_F (PresetDialogsTest, EditingRewritesMetadataWithoutRenaming)
{
    storeUserPreset ("Mix", "Drums");

    // "Gone" was never stored, so its file does not read.
    editor->showEditMeta ("Gone");
    EXPECT_EQ (openPlate(), nullptr) << "a preset that does not read opens nothing";

    editor->showEditMeta ("Mix");
    ASSERT_NE (openPlate(), nullptr);
    // The typed name is ignored: the description changes, the category stays, and no "Renamed"
    // file appears.
    openPlate()->nameEditor().setText ("Renamed", true);
    openPlate()->descriptionEditor().setText ("edited", true);
    openPlate()->textEditorReturnKeyPressed (openPlate()->nameEditor());

    EXPECT_EQ (takeAlert (true).title, "");
    const auto stored = quarvel::presets::readPresetFile (quarvel::presets::userPresetFile ("Mix"));
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->meta.description, "edited");
    EXPECT_EQ (stored->meta.category, "Drums");
    EXPECT_FALSE (quarvel::presets::userPresetFile ("Renamed").exists());

    // A failed edit is said, not lost silently.
    editor->showEditMeta ("Mix");
    ASSERT_NE (openPlate(), nullptr);
    // The folder is blocked after the plate opens, so only the write on confirming fails.
    blockFolder();
    openPlate()->textEditorReturnKeyPressed (openPlate()->nameEditor());
    const auto alert = takeAlert (true);
    EXPECT_EQ (alert.title + "|" + alert.text, "CALDRIS EQ|The preset could not be saved: the presets folder is not writable.");
}

TEST (PlateOptions, CategoriesAndTagSuggestions)
{
    const auto options = quarvel::ui::plateOptions();
    EXPECT_EQ (options.categories, (juce::StringArray { "User", "Vocals", "Drums", "Bass", "Instruments", "Mix Bus", "Creative" }));
    EXPECT_TRUE (options.knownTags.contains ("default"));
    EXPECT_TRUE (options.knownTags.contains ("init"));

    // Neighbours must be in case-insensitive order and not exactly equal, so the list is sorted
    // without exact duplicates; two tags differing only in case would still pass.
    for (int i = 1; i < options.knownTags.size(); ++i)
    {
        EXPECT_LE (options.knownTags[i - 1].compareIgnoreCase (options.knownTags[i]), 0) << options.knownTags[i];
        EXPECT_FALSE (options.knownTags[i - 1] == options.knownTags[i]) << "twice: " << options.knownTags[i];
    }

    ASSERT_TRUE (options.parseTags != nullptr);
    // The plate's tag parser must give the same result as the preset library's own.
    EXPECT_EQ (options.parseTags ("Warm, #Air"), quarvel::presets::parsePresetTags ("Warm, #Air"));
}

TEST_F (PresetDialogsTest, LoadDialogAndWhatItBringsBack)
{
    // Without the user folder the dialog starts in the documents folder (never creating either).
    editor->loadPresetFile();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Load preset file");
    EXPECT_EQ (requests[0].pattern, "*.caldris");
    EXPECT_EQ (requests[0].flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The documents folder is the start only when it exists; otherwise the start file is empty.
    EXPECT_EQ (requests[0].startFile, documents.isDirectory() ? documents : juce::File());
    EXPECT_FALSE (folder().exists());

    storeUserPreset ("Mix", "Drums");
    editor->loadPresetFile();
    // Once the user folder exists the dialog starts there.
    EXPECT_EQ (requests.back().startFile, folder());

    scratch.createDirectory();
    const auto good = scratch.getChildFile ("Shared.caldris");
    set ("output", 4.0f);
    ASSERT_TRUE (processor.getPlatform().saveToFile (good));
    // The good file holds output 4, and Init is loaded afterwards, so only loading that file can
    // bring 4 back.
    processor.getPlatform().loadFactoryPreset (0, false);

    const auto foreign = scratch.getChildFile ("foreign.caldris");
    foreign.replaceWithText ("<?xml version=\"1.0\"?><SOMETHING/>");
    const auto entities = scratch.getChildFile ("entities.caldris");
    entities.replaceWithText ("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><CALDRIS>&a;</CALDRIS>");
    const auto oversized = scratch.getChildFile ("big.caldris");
    // A wrong root element, an entity declared in the document type and a body of 5 × 1024 × 1024
    // = 5,242,880 characters must each be refused with the same alert.
    oversized.replaceWithText ("<?xml version=\"1.0\"?><CALDRIS>" + juce::String::repeatedString ("x", 5 * 1024 * 1024) + "</CALDRIS>");

    const auto notPreset = juce::String ("CALDRIS EQ|This is not a CALDRIS EQ preset file.|OK");

    struct Case { const char* name; juce::File file; juce::String alert; juce::String identity; };

    // An empty file stands for a cancelled dialog: no alert and no change.
    const Case cases[] {
        { "cancelled", juce::File(), "", "factory:Init" },
        { "missing", scratch.getChildFile ("gone.caldris"), notPreset, "factory:Init" },
        { "foreign root", foreign, notPreset, "factory:Init" },
        { "entity-laden", entities, notPreset, "factory:Init" },
        { "oversized", oversized, notPreset, "factory:Init" },
        { "a preset file", good, "", "file:Shared" },
    };

    for (const auto& c : cases)
    {
        editor->loadPresetFile();
        // `answer` resolves the dialog opened just above; takeAlert then collects whatever alert
        // it raised.
        answer (c.file);
        const auto alert = takeAlert (true);
        EXPECT_EQ (alert.title.isEmpty() ? juce::String() : alert.title + "|" + alert.text + "|" + alert.keys, c.alert) << c.name;
        EXPECT_EQ (identity(), c.identity) << c.name;
    }

    // The last case loaded the good file, so its output of 4 must now be in place.
    EXPECT_NEAR (real ("output"), 4.0f, 1.0e-3f);
}

TEST_F (PresetDialogsTest, SaveFileDialogAndTheNameWithoutExtension)
{
    storeUserPreset ("Mix", "Drums");
    processor.getPlatform().loadFactoryPreset (0, false);

    editor->savePresetFile();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Save preset file");
    EXPECT_EQ (requests[0].pattern, "*.caldris");
    // The dialog proposes the current preset's name with the extension, inside the user folder.
    EXPECT_EQ (requests[0].startFile, folder().getChildFile ("Init.caldris"));
    EXPECT_EQ (requests[0].flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting);

    scratch.createDirectory();
    // A plain file at this path makes any path beneath it unwritable.
    const auto blocked = scratch.getChildFile ("blocked");
    blocked.replaceWithText ("a file, not a folder");

    struct Case { const char* name; juce::File chosen; bool answerYes; juce::String alert; juce::String drumsAfter; juce::String identity; };

    const auto question = juce::String ("Save preset file|A file named \"Mix.caldris\" exists. Replace it?|REPLACE/CANCEL");

    // "Mix" without an extension is read as Mix.caldris and asks before replacing it; REPLACE
    // writes the current values there, so the stored "Mix" reads "User" and becomes the current
    // preset, which the later failed and outside-folder saves leave unchanged.
    const Case cases[] {
        { "cancelled", juce::File(), true, "", "Drums", "factory:Init" },
        { "Mix beside Mix.caldris, CANCEL", folder().getChildFile ("Mix"), false, question, "Drums", "factory:Init" },
        { "Mix beside Mix.caldris, REPLACE", folder().getChildFile ("Mix"), true, question, "User", "user:Mix" },
        { "not writable", blocked.getChildFile ("Out.caldris"), true,
          "CALDRIS EQ|The preset file could not be written.|OK", "User", "user:Mix" },
        { "outside the user folder", scratch.getChildFile ("Shared"), true, "", "User", "user:Mix" },
    };

    for (const auto& c : cases)
    {
        editor->savePresetFile();
        answer (c.chosen);
        const auto alert = takeAlert (c.answerYes);
        EXPECT_EQ (alert.title.isEmpty() ? juce::String() : alert.title + "|" + alert.text + "|" + alert.keys, c.alert) << c.name;
        // A second takeAlert must find nothing, so each choice raises one alert at most.
        EXPECT_EQ (takeAlert (true).title, "") << c.name << ": one alert at most";
        EXPECT_EQ (categoryOf ("Mix"), c.drumsAfter) << c.name;
        EXPECT_EQ (identity(), c.identity) << c.name;
    }

    // "Shared" gains the extension when written, and no extensionless "Mix" is ever made.
    EXPECT_TRUE (scratch.getChildFile ("Shared.caldris").existsAsFile());
    EXPECT_FALSE (folder().getChildFile ("Mix").exists());
}

TEST_F (PresetDialogsTest, AnswersAfterTheEditorIsGoneDoNothing)
{
    scratch.createDirectory();
    const auto target = scratch.getChildFile ("Late");

    editor->savePresetFile();
    // Copying the callbacks keeps them after the editor is destroyed.
    auto lateSave = answer;
    editor->loadPresetFile();
    auto lateLoad = answer;
    // "Late" did not exist, so this saves without a question.
    editor->saveAsWith ("Late", "User", {}, {}, false);
    storeUserPreset ("Mix", "Drums");
    editor->saveAsWith ("Mix", "Vocals", {}, {}, false);    // the question stays open
    // Destroying the editor while its question is open must close that question too.
    editor.reset();

    // Both late answers must do nothing: no file is written and no alert opens.
    lateSave (target);
    lateLoad (scratch.getChildFile ("missing.caldris"));
    EXPECT_FALSE (target.withFileExtension ("caldris").exists());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the editor's question closed with it";
    EXPECT_EQ (categoryOf ("Mix"), "Drums");
}

} // namespace
