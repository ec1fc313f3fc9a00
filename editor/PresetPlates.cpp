/*
 * Opens the metadata plate for Save As and for editing an existing user preset, both times with
 * the same options built by plateOptions. Save As fills the plate from presetForSaving and hands
 * the answer to saveAsWith. Editing reads the stored file and writes only the category, tags and
 * description back under the same name. Both callbacks hold a SafePointer and stop once the editor
 * is gone.
 */
#include "editor/PresetPlates.h"

#include "editor/CaldrisEditor.h"

#include "editor/EditorActions.h"
#include "engine/CaldrisProcessor.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"

namespace
{
    // The plate is drawn a ninth larger than the canvas it covers.
    constexpr float plateScale = 10.0f / 9.0f;
}

namespace quarvel::ui
{

orvik::PresetMetaPlate::Options plateOptions()
{
    orvik::PresetMetaPlate::Options options;
    // "User" goes first, ahead of the factory categories in the order factoryCategories gives
    // them.
    options.categories.add ("User");
    options.categories.addArray (presets::factoryCategories());
    // Tags typed in the plate are split by the same rule the preset store uses.
    options.parseTags = [] (const juce::String& text) { return presets::parsePresetTags (text); };

    // Each distinct tag once, the first spelling kept, then in case-insensitive order.
    for (const auto& preset : presets::allFactoryPresets())
        for (const auto& tag : preset.tags)
            if (! options.knownTags.contains (tag))
                options.knownTags.add (tag);

    options.knownTags.sort (true);
    return options;
}

} // namespace quarvel::ui

void CaldrisEditor::showSaveAs()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto preset = processor.getPlatform().presetForSaving();
    // The plate starts from the preset the platform would save now, with its name and metadata.
    const orvik::PresetMetaPlate::Values values { preset.name, preset.meta.category, preset.meta.tags, preset.meta.description };

    orvik::showPresetMetaPlate (view, "Save preset", true, values, quarvel::ui::plateOptions(),
                                [safe = juce::Component::SafePointer<CaldrisEditor> (this)] (const orvik::PresetMetaPlate::Values& v)
                                {
                                    // Overwrite is off, so an existing name leads to the replace
                                    // question in saveAsWith.
                                    if (safe != nullptr)
                                        safe->saveAsWith (v.name, v.category, v.tags, v.description, false);
                                },
                                plateScale);
}

void CaldrisEditor::showEditMeta (const juce::String& presetName)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto stored = quarvel::presets::readPresetFile (quarvel::presets::userPresetFile (presetName));

    // Without a readable stored file there is nothing to edit, and no plate opens.
    if (! stored.has_value())
        return;

    const orvik::PresetMetaPlate::Values values { presetName, stored->meta.category, stored->meta.tags, stored->meta.description };

    // Editing never renames: the name given here is the one written, whatever the plate's field says.
    orvik::showPresetMetaPlate (view, "Edit preset", false, values, quarvel::ui::plateOptions(),
                                [safe = juce::Component::SafePointer<CaldrisEditor> (this), presetName] (const orvik::PresetMetaPlate::Values& v)
                                {
                                    if (safe == nullptr)
                                        return;

                                    quarvel::presets::PresetMeta meta;
                                    meta.category = v.category;
                                    meta.tags = v.tags;
                                    meta.description = v.description;

                                    // A failed update shows the message; the browser is refreshed
                                    // in either case.
                                    if (! safe->processor.getPlatform().updatePresetMetadata (presetName, meta))
                                        quarvel::ui::showMessage (safe, "The preset could not be saved: the presets folder is not writable.");

                                    safe->refreshPresetBrowser();
                                },
                                plateScale);
}
