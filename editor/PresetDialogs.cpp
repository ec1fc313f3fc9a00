/*
 * Preset saving and loading for the editor, all on the message thread: saving over the current
 * user preset, Save As with its replace question, and loading or saving a preset file through a
 * file dialog. Each asynchronous answer, whether a yes/no question or a chosen file, reaches back
 * through a SafePointer and does nothing once the editor is gone. The platform's save results are
 * read as codes: 0 refreshes the browser, 1 asks whether to replace, and 2 and 3 show a message or
 * reopen Save As. Every file dialog goes through runFileDialog, which a set launcher can take
 * over.
 */
#include "editor/CaldrisEditor.h"

#include "editor/EditorActions.h"
#include "engine/CaldrisProcessor.h"
#include "kit/Alerts.h"
#include "state/Desktop.h"
#include "state/PresetFiles.h"

namespace
{
    // Filters the dialogs to names ending in the preset extension, written as "*" followed by it.
    const juce::String presetPattern = juce::String ("*") + quarvel::presets::presetFileExtension;
    const juce::String notWritableText = "The preset could not be saved: the presets folder is not writable.";

    // The user preset folder when it exists, else the documents folder, else none; never created.
    juce::File startFolder()
    {
        const auto presets = quarvel::presets::userPresetsDirectory();

        // The empty path is tested first so that an unset folder falls through to the next choice
        // instead of being asked about.
        if (presets.getFullPathName().isNotEmpty() && presets.isDirectory())
            return presets;

        const auto documents = orvik::desktop::documentsFolder();

        if (documents.getFullPathName().isNotEmpty() && documents.isDirectory())
            return documents;

        return {};
    }
}

void CaldrisEditor::saveCurrentPreset()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& platform = processor.getPlatform();
    const auto identity = platform.identity();

    // Only a user preset with a readable file is saved in place, keeping the metadata already
    // stored in it, with overwrite on; any other preset, or an unreadable file, goes to Save As.
    if (identity.bank == quarvel::PresetBank::user)
    {
        const auto file = quarvel::presets::userPresetFile (identity.presetName);

        if (const auto stored = file != juce::File() ? quarvel::presets::readPresetFile (file) : std::nullopt)
        {
            switch (platform.saveUserPreset (identity.presetName, stored->meta, true))
            {
                case 0: refreshPresetBrowser(); return;
                // Code 2 is the one saveAsWith reports as a name no file can have, so the plate
                // opens for a new name.
                case 2: showSaveAs(); return;
                case 3: quarvel::ui::showMessage (this, notWritableText); return;
                default: return;
            }
        }
    }

    showSaveAs();
}

void CaldrisEditor::saveAsWith (const juce::String& name, const juce::String& category, const juce::StringArray& tags,
                                const juce::String& description, bool overwrite)
{
    JUCE_ASSERT_MESSAGE_THREAD

    quarvel::presets::PresetMeta meta;
    meta.category = category;
    meta.tags = tags;
    meta.description = description;

    switch (processor.getPlatform().saveUserPreset (name, meta, overwrite))
    {
        case 0:
            refreshPresetBrowser();
            break;

        case 1:
            // The answer comes later: the captured copies of the fields let the same save be
            // repeated with overwrite on, and the SafePointer drops it if the editor was deleted
            // in the meantime.
            orvik::askYesNo (&popupParent(), &menuLook, "Save preset",
                             "A preset named \"" + quarvel::presets::legalPresetName (name) + "\" exists. Replace it?",
                             "REPLACE", "CANCEL",
                             [safe = juce::Component::SafePointer<CaldrisEditor> (this), name, category, tags, description]
                             {
                                 if (safe != nullptr)
                                     safe->saveAsWith (name, category, tags, description, true);
                             });
            break;

        case 2:
            quarvel::ui::showMessage (this, "Please give the preset a name a file can have.");
            break;

        case 3:
            quarvel::ui::showMessage (this, notWritableText);
            break;

        default:
            break;
    }
}

void CaldrisEditor::loadPresetFile()
{
    JUCE_ASSERT_MESSAGE_THREAD

    FileDialogRequest request;
    request.title = "Load preset file";
    request.startFile = startFolder();
    request.pattern = presetPattern;
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    runFileDialog (request, [safe = juce::Component::SafePointer<CaldrisEditor> (this)] (const juce::File& chosen)
    {
        // An empty path is what the chooser gives back when the dialog is cancelled.
        if (safe == nullptr || chosen.getFullPathName().isEmpty())
            return;

        if (! safe->processor.getPlatform().loadFile (chosen))
            quarvel::ui::showMessage (safe, "This is not a CALDRIS EQ preset file.");
    });
}

void CaldrisEditor::savePresetFile()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto folder = startFolder();
    const auto fileName = juce::File::createLegalFileName (processor.getPlatform().presetName()) + quarvel::presets::presetFileExtension;

    FileDialogRequest request;
    request.title = "Save preset file";
    // Without any start folder the dialog opens on an empty File, which leaves the starting place
    // to the chooser.
    request.startFile = folder != juce::File() ? folder.getChildFile (fileName) : juce::File();
    request.pattern = presetPattern;
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                  | juce::FileBrowserComponent::warnAboutOverwriting;

    runFileDialog (request, [safe = juce::Component::SafePointer<CaldrisEditor> (this)] (const juce::File& chosen)
    {
        if (safe != nullptr && chosen.getFullPathName().isNotEmpty())
            safe->saveFileChosen (chosen);
    });
}

void CaldrisEditor::saveFileChosen (const juce::File& chosen)
{
    const auto write = [] (CaldrisEditor& editor, const juce::File& file)
    {
        // The browser is refreshed whether or not the write succeeded.
        if (! editor.processor.getPlatform().saveToFile (file))
            quarvel::ui::showMessage (&editor, "The preset file could not be written.");

        editor.refreshPresetBrowser();
    };

    // The dialogs warn about the typed name, not the one the extension is added to: that file
    // was never confirmed, so the question is asked here.
    const auto withExtension = chosen.getSiblingFile (chosen.getFileName() + quarvel::presets::presetFileExtension);

    if (! chosen.hasFileExtension (quarvel::presets::presetFileExtension) && withExtension.exists())
    {
        orvik::askYesNo (&popupParent(), &menuLook, "Save preset file",
                         "A file named \"" + withExtension.getFileName() + "\" exists. Replace it?", "REPLACE", "CANCEL",
                         [safe = juce::Component::SafePointer<CaldrisEditor> (this), withExtension, write]
                         {
                             if (safe != nullptr)
                                 write (*safe, withExtension);
                         });
        return;
    }

    // When the name already has the extension, or no file with the extension added exists, the
    // chosen file goes to saveToFile as typed.
    write (*this, chosen);
}

void CaldrisEditor::runFileDialog (const FileDialogRequest& request, FileDialogResult onResult)
{
    // A set launcher takes the request and the callback in place of the system chooser, and none
    // of the code below runs.
    if (launchFileDialog)
    {
        launchFileDialog (request, std::move (onResult));
        return;
    }

    // The chooser is kept as a member because launchAsync returns at once and the chooser must
    // live until its callback runs; a new request replaces the previous chooser.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startFile, request.pattern, true);

    // JUCE's zenity launcher moves the whole process into the start folder; the host's working
    // directory is put back at once.
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();

    fileChooser->launchAsync (request.flags, [onResult = std::move (onResult)] (const juce::FileChooser& chooser)
    {
        onResult (chooser.getResult());
    });

    if (juce::File::getCurrentWorkingDirectory() != workingDirectory)
        workingDirectory.setAsCurrentWorkingDirectory();
}
