// The scripts scene: a user preset named in Latin, Greek, Cyrillic, Chinese/Japanese, Korean and a
// symbol, where the editor shows the name: the top bar, the preset list (its row, the row menu's
// header), the save plate and the rename dialog. Characters the embedded faces lack come from an
// installed font; without one they are boxes.

#include "browser/PresetBrowser.h"
#include "browser/PresetMetaPlate.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "state/Settings.h"
#include "tests/support/ReviewOutput.h"
#include "tests/support/ScriptNames.h"
#include "tools/review/Review.h"

#include <cstdio>

namespace
{

using caldris::review::runMessages;

bool save (const juce::Image& image, const juce::File& folder, const juce::String& name, float scale)
{
    const auto file = folder.getChildFile (caldris::review::pngName (name, scale));
    const auto ok = image.isValid() && caldris::review::savePng (image, file);
    std::printf ("%s%s\n", file.getFullPathName().toRawUTF8(), ok ? "" : ": FAILED");
    return ok;
}

} // namespace

bool caldris::review::scriptsScene (const juce::File& folder)
{
    orvik::settings::setBool ("quickStartSeen", true);
    orvik::settings::setBool ("checkForUpdates", false);

    if (const auto why = caldris::test::whyNoInstalledFontFor (caldris::test::everyScriptName()); why.isNotEmpty())
        std::printf ("scripts: %s; the pictures show boxes\n", why.toRawUTF8());

    const auto name = caldris::test::everyScriptName();
    bool ok = true;

    CaldrisProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    quarvel::presets::PresetMeta meta;
    meta.category = "Bass";
    meta.description = name;
    ok = processor.getPlatform().saveUserPreset (name, meta, true) == 0 && ok;
    ok = processor.getPlatform().loadUserPreset (name) && ok;

    auto editor = std::make_unique<CaldrisEditor> (processor);
    runMessages (200);

    const auto snapshot = [&] (juce::Component& c, float scale)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    };

    // The top bar and the preset list with the row selected.
    editor->showPresetBrowser (true);
    runMessages (300);

    for (const auto scale : { 1.0f, 2.0f })
        ok = save (snapshot (*editor, scale), folder, "editor-list", scale) && ok;

    // The rename dialog over the list.
    if (auto* browser = editor->getPresetBrowser())
    {
        for (const auto& item : browser->model().items)
        {
            if (item.name != name)
                continue;

            const auto menu = browser->rowMenu (item);

            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().text == "Rename..." && it.getItem().action)
                    it.getItem().action();
        }

        runMessages (100);

        if (auto* alert = caldris::test::currentAlert())
        {
            for (const auto scale : { 1.0f, 2.0f })
                ok = save (snapshot (*alert, scale), folder, "rename-dialog", scale) && ok;

            alert->exitModalState (0);
            runMessages (50);
        }
        else
        {
            std::printf ("scripts: the rename dialog did not open\n");
            ok = false;
        }
    }

    // The save plate with the name.
    editor->showPresetBrowser (false);
    runMessages (300);
    editor->showSaveAs();
    runMessages (300);

    for (const auto scale : { 1.0f, 2.0f })
        ok = save (snapshot (*editor, scale), folder, "save-plate", scale) && ok;

    editor.reset();
    runMessages (50);
    return ok;
}
