// Times the console panel's painting on one core and prints the image cache's memory:
//   caldris_panel_bench           200 frames per figure
//   caldris_panel_bench --short   10 frames per figure, to prove the program runs
// A full paint, a timer tick with audio (the tick plus painting what it invalidated) and an idle
// tick, at 100 % and 200 %, with images and in vectors. Targets at 200 %: full paint <= 8 ms,
// tick with audio <= 4 ms, idle tick paints nothing. Without embedded artwork, image mode runs on
// plain images of about the artwork's sizes.

#include "bench/BenchClock.h"
#include "editor/ImageCache.h"
#include "editor/PanelImages.h"
#include "tests/support/PanelScenes.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

using caldris::bench::median;
using caldris::bench::threadSeconds;

// Bytes of decoded pixels the cache holds for the images a paint at this scale asked for.
double cacheMegabytes (bool is2x)
{
    juce::StringArray names { "bg" };

    for (const auto& part : quarvel::ui::partTable())
        if (! part.onScreen)
        {
            names.addIfNotAlreadyThere (part.image);
            if (part.kind == quarvel::ui::PartKind::knob)
                names.add (juce::String (part.image) + "_shadow");
        }

    double bytes = 0.0;

    for (const auto& name : names)
    {
        const auto image = quarvel::ui::loadPanelImage (name, name == "bg" ? "jpg" : "png", is2x);

        if (image.isValid())
        {
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
            bytes += (double) data.lineStride * image.getHeight();
        }
    }

    return bytes / (1024.0 * 1024.0);
}

struct Figures
{
    double fullMs, audioTickMs, idleTickMs;
    int idleRegions;
    double cacheMb;
};

enum class Mode { images, plainImages, vectors };

Figures measure (Mode mode, float scale, int frames)
{
    caldris::review::PanelScene scene;
    // Seeded after the scene: the last processor to go empties the image cache.
    caldris::review::SeededArtwork artwork;

    if (mode == Mode::plainImages)
        artwork.seedWholePanel();
    else if (mode == Mode::vectors)
        quarvel::ui::replaceLayout ({});

    juce::RectangleList<int> invalidated;
    scene.panel->onInvalidate = [&] (juce::Rectangle<int> area) { invalidated.add (area); };
    caldris::review::makeBusy (scene);
    auto frame = scene.render (scale); // decodes and caches what this scale needs

    std::vector<double> full, tick, idle;

    for (int i = 0; i < frames; ++i)
    {
        const auto start = threadSeconds();
        scene.paintOnto (frame, scale, {});
        full.push_back (threadSeconds() - start);
    }

    scene.panel->setLearnState ({}, {});
    scene.panel->findControl ("hf_freq")->mouseExit (scene.mouseEvent (*scene.panel, {}));
    scene.panel->setAnalyserMode (quarvel::ui::CaldrisPanel::AnalyserMode::fast);

    for (int i = 0; i < frames; ++i)
    {
        // Audio arrives between ticks; only the tick and its paint are timed.
        scene.play (1000.0f + 10.0f * (float) i, 0.5f);
        invalidated.clear();

        const auto start = threadSeconds();
        scene.tick();
        scene.paintOnto (frame, scale, invalidated);
        tick.push_back (threadSeconds() - start);
    }

    scene.tick (300); // let the display, meters and dim come to rest
    int idleRegions = 0;

    for (int i = 0; i < frames; ++i)
    {
        invalidated.clear();
        const auto start = threadSeconds();
        scene.tick();

        if (! invalidated.isEmpty())
            scene.paintOnto (frame, scale, invalidated);

        idle.push_back (threadSeconds() - start);
        idleRegions += invalidated.getNumRectangles();
    }

    return { 1000.0 * median (full), 1000.0 * median (tick), 1000.0 * median (idle), idleRegions,
             mode == Mode::vectors ? 0.0 : cacheMegabytes (scale > 1.5f) };
}

} // namespace

int main (int argc, char** argv)
{
    const bool isShort = argc > 1 && std::strcmp (argv[1], "--short") == 0;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int frames = isShort ? 10 : 200;

    std::printf ("console panel paint, median of %d frames, CPU time of one thread\n", frames);
    std::printf ("%-8s %-7s %12s %14s %14s %13s %11s\n", "mode", "scale", "full ms", "audio tick ms", "idle tick ms",
                 "idle repaints", "cache MB");

    const bool hasArtwork = quarvel::ui::isLayoutObject (quarvel::ui::layoutParts())
                         && quarvel::ui::loadPanelImage ("bg", "jpg", false).isValid();

    for (const auto mode : { hasArtwork ? Mode::images : Mode::plainImages, Mode::vectors })
        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto f = measure (mode, scale, frames);
            std::printf ("%-8s %-7s %12.2f %14.2f %14.3f %13d %11.1f\n",
                         mode == Mode::images ? "images" : mode == Mode::plainImages ? "plain" : "vectors",
                         scale > 1.5f ? "200 %" : "100 %", f.fullMs, f.audioTickMs, f.idleTickMs, f.idleRegions, f.cacheMb);
        }

    return 0;
}
