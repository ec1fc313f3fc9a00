// The panel scene: the console panel at defaults, busy, bypassed (once the dim has settled) and
// with the vector fallback.

#include "editor/PanelImages.h"
#include "tests/support/PanelScenes.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

#include <cstdio>

namespace
{

// Renders the scene at 1.0 and 2.0 into panel-<name>-100.png and panel-<name>-200.png, printing
// each path whether or not it was saved; returns false if either save failed.
bool renderBoth (const caldris::review::PanelScene& scene, const juce::File& folder, const juce::String& name)
{
    bool ok = true;

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto file = folder.getChildFile (caldris::review::pngName ("panel-" + name, scale));
        // savePng runs before the &&, so a failed 100 % file still leaves the 200 % one written.
        ok = caldris::review::savePng (scene.render (scale), file) && ok;
        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }

    return ok;
}

} // namespace

bool caldris::review::panelScene (const juce::File& folder)
{
    bool ok = true;
    const auto parts = quarvel::ui::layoutParts();
    // Only reported: every scene below renders with or without the layout.
    std::printf ("artwork: %s\n", parts.isObject() ? "layout found" : "no layout, vector console only");

    {
        caldris::review::PanelScene scene;
        scene.tick();
        ok = renderBoth (scene, folder, "defaults") && ok;
    }

    {
        caldris::review::PanelScene scene;
        caldris::review::makeBusy (scene);
        ok = renderBoth (scene, folder, "busy") && ok;
    }

    {
        caldris::review::PanelScene scene;
        scene.set ("bypass", 1.0f);
        // Thirty ticks let the bypass dim settle before the picture is taken.
        scene.tick (30);
        ok = renderBoth (scene, folder, "bypassed") && ok;
    }

    {
        // The current layout is kept and put back after the empty one forces the vector fallback,
        // so later scenes see the artwork again.
        const auto saved = quarvel::ui::layout();
        quarvel::ui::replaceLayout ({});
        caldris::review::PanelScene scene;
        caldris::review::makeBusy (scene);
        ok = renderBoth (scene, folder, "fallback-busy") && ok;
        // The busy scene is reused for the bypassed picture, so the control is first told the
        // mouse has left it.
        scene.panel->findControl ("hf_freq")->mouseExit (scene.mouseEvent (*scene.panel, {}));
        scene.set ("bypass", 1.0f);
        scene.tick (30);
        ok = renderBoth (scene, folder, "fallback-bypassed") && ok;
        quarvel::ui::replaceLayout (saved);
    }

    {
        const auto saved = quarvel::ui::layout();
        quarvel::ui::replaceLayout ({});
        caldris::review::PanelScene scene;
        scene.tick();
        ok = renderBoth (scene, folder, "fallback-defaults") && ok;
        quarvel::ui::replaceLayout (saved);
    }

    return ok;
}
