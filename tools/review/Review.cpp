// Renders the system's windows and widgets for review, each scene at 100 % and 200 %:
//
//   caldris_review [scene…] OUT_DIR
//
// with no scene named, all of them. A scene writes into OUT_DIR/<scene>, the font sheet straight
// into OUT_DIR. Run under a virtual X server (xvfb-run): real windows, menus and alerts are shown;
// the font sheet alone needs no display.

#include "kit/GlassDrawing.h"
#include "state/Settings.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

struct Scene
{
    const char* name;
    const char* folder; // under OUT_DIR; empty for OUT_DIR itself
    bool (*render) (const juce::File&);
};

const Scene scenes[] {
    { "fonts", "", caldris::review::fontSheetScene },
    { "panel", "panel", caldris::review::panelScene },
    { "kit", "kit", caldris::review::kitScene },
    { "browser", "browser", caldris::review::browserScene },
    { "side-panels", "side-panels", caldris::review::sidePanelsScene },
    { "editor", "editor", caldris::review::editorScene },
    { "popups", "popups", caldris::review::popupsScene },
    { "scripts", "scripts", caldris::review::scriptsScene },
};

int usage()
{
    std::fprintf (stderr, "usage: caldris_review [scene...] OUT_DIR\nscenes:");

    for (const auto& scene : scenes)
        std::fprintf (stderr, " %s", scene.name);

    std::fprintf (stderr, "\n");
    return 2;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    std::vector<const Scene*> chosen;

    for (int i = 1; i < argc - 1; ++i)
    {
        const Scene* found = nullptr;

        for (const auto& scene : scenes)
            if (std::strcmp (scene.name, argv[i]) == 0)
                found = &scene;

        if (found == nullptr)
            return usage();

        chosen.push_back (found);
    }

    if (chosen.empty())
        for (const auto& scene : scenes)
            chosen.push_back (&scene);

    caldris::review::installXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI juceInit;

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]);
    const auto accent = orvik::accentColour();
    const auto tint = orvik::glassTintOpacity;
    bool ok = true;

    for (const auto* scene : chosen)
    {
        // Each scene from the same start: a home of its own, so that no real settings or presets
        // are read or written and none that another scene left are seen, and the kit's own look
        // (the editor changes the accent and the glass tint).
        const auto home = caldris::review::useTemporaryHome ("/tmp/caldris-review-XXXXXX");
        const auto folder = *scene->folder != 0 ? out.getChildFile (scene->folder) : out;

        if (home.empty() || ! folder.createDirectory())
        {
            std::fprintf (stderr, "%s: cannot make its folders\n", scene->name);
            ok = false;
            continue;
        }

        orvik::setAccentColour (accent);
        orvik::setGlassTintOpacity (tint);

        // No scene reaches the network: an editor opened with the check on would start one on a
        // thread of its own, racing the scene and the next one's change of home.
        orvik::settings::setBool ("checkForUpdates", false);

        if (! scene->render (folder))
        {
            std::fprintf (stderr, "%s: FAILED\n", scene->name);
            ok = false;
        }

        orvik::settings::release();
        juce::File (home).deleteRecursively();
    }

    // One-shot timers a scene left (a key's "COPIED" falls back after 900 ms) fire before JUCE
    // shuts down, which would leave them pending.
    caldris::review::runMessages (1000);

    return ok ? 0 : 1;
}
