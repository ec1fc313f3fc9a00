// Renders the console panel headless into PNGs for review, at 100 % and 200 %:
//   caldris_panel_render [output folder]     (default: build/review/panel)
// defaults, busy, bypassed (once the dim has settled) and the vector fallback.

#include "editor/PanelImages.h"
#include "tests/support/ReviewOutput.h"
#include "tests/support/PanelScenes.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{

bool renderBoth (const caldris::review::PanelScene& scene, const juce::File& folder, const juce::String& name)
{
    bool ok = true;

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto file = folder.getChildFile ("panel-" + name + (scale > 1.5f ? "-200.png" : "-100.png"));
        ok = caldris::review::savePng (scene.render (scale), file) && ok;
        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }

    return ok;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "build/review/panel");

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    bool ok = true;
    const auto parts = quarvel::ui::layoutParts();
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
        scene.tick (30);
        ok = renderBoth (scene, folder, "bypassed") && ok;
    }

    {
        const auto saved = quarvel::ui::layout();
        quarvel::ui::replaceLayout ({});
        caldris::review::PanelScene scene;
        caldris::review::makeBusy (scene);
        ok = renderBoth (scene, folder, "fallback-busy") && ok;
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

    return ok ? 0 : 1;
}
