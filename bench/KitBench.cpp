// Paint and construction times of the glass overlay and the top bar, in thread CPU time (what one
// core spends), as the median of many runs.
//   caldris_kit_bench           200 runs a figure
//   caldris_kit_bench --short   5 runs, to prove the program runs
// Needs a display (run under xvfb-run).

#include "bench/BenchClock.h"
#include "kit/GlassOverlay.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"
#include "kit/TopBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

using caldris::bench::threadMs;

double medianMs (int runs, const std::function<void()>& work)
{
    std::vector<double> times;

    for (int i = 0; i < runs; ++i)
    {
        const auto start = threadMs();
        work();
        times.push_back (threadMs() - start);
    }

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

void report (const char* what, double ms, double targetMs)
{
    std::printf ("%-58s %8.3f ms", what, ms);

    if (targetMs > 0.0)
        std::printf ("   target < %.0f ms: %s", targetMs, ms < targetMs ? "met" : "MISSED");

    std::printf ("\n");
}

// The editor's canvas as the overlay sees it: one opaque picture.
struct Canvas : juce::Component
{
    Canvas()
    {
        // The image is not cleared on creation because the gradient fillAll below covers every
        // pixel anyway.
        picture = juce::Image (juce::Image::RGB, 1000, 520, false);
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (orvik::theme::panelInk, 0.0f, 0.0f, orvik::theme::surface, 1000.0f, 520.0f, false));
        g.fillAll();

        // Forty rings in a 10 by 4 grid: i = 13 gives column 3 and row 1, so a ring at x 315, y
        // 160.
        for (int i = 0; i < 40; ++i)
        {
            g.setColour (orvik::theme::panelCream.withAlpha (0.6f));
            g.drawEllipse ((float) (i % 10) * 100.0f + 15.0f, (float) (i / 10) * 120.0f + 40.0f, 70.0f, 70.0f, 3.0f);
        }

        // Declares that the canvas fills its whole bounds, which drawing the full 1000 x 520
        // picture does.
        setOpaque (true);
        setSize (1000, 520);
    }

    void paint (juce::Graphics& g) override { g.drawImageAt (picture, 0, 0); }

    juce::Image picture;
};

// Returns a cleared ARGB image scaled and rounded from logical size: 1000 x 520 at 2.0 gives 2000
// x 1040, and 1000 x 40 at 1.5 gives 1500 x 60.
juce::Image target (int width, int height, float scale)
{
    return juce::Image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
}

} // namespace

int main (int argc, char** argv)
{
    // Only the first argument is checked, so "--short" anywhere else still gives 200 runs.
    const auto runs = argc > 1 && std::strcmp (argv[1], "--short") == 0 ? 5 : 200;
    // Declared before every component and image, so it is destroyed after all of them.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    orvik::setGlassTintOpacity (0.86f);

    Canvas canvas;

    // Each run builds and destroys a whole overlay, a 760 x 420 card over the canvas.
    report ("overlay construction from a 1000 x 520 parent", medianMs (runs, [&]
    {
        orvik::GlassOverlay overlay (canvas, std::make_unique<juce::Component>(), { 760, 420 }, [] {});
    }), 5.0);

    // Kept as a child covering the canvas, so painting the canvas also paints the overlay over it.
    orvik::GlassOverlay overlay (canvas, std::make_unique<juce::Component>(), { 760, 420 }, [] {});
    canvas.addAndMakeVisible (overlay);
    overlay.setBounds (canvas.getLocalBounds());

    // The clip is given after the scale transform, so it is in component coordinates, not in
    // pixels of the 2x image.
    auto image = target (1000, 520, 2.0f);
    const auto paintAt2x = [&] (juce::Rectangle<int> clip)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.reduceClipRegion (clip);
        canvas.paintEntireComponent (g, false);
    };

    {
        // Timed once rather than as a median, because only this first paint of a card this size
        // pays for building it.
        const auto start = threadMs();
        paintAt2x (canvas.getLocalBounds());
        report ("overlay first paint at 200 %, first card of its size", threadMs() - start, 0.0);
    }

    {
        // Opening another overlay of that size: the shadow is made already.
        orvik::GlassOverlay again (canvas, std::make_unique<juce::Component>(), { 760, 420 }, [] {});
        again.setBounds (canvas.getLocalBounds());
        auto other = target (1000, 520, 2.0f);
        juce::Graphics g (other);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        const auto start = threadMs();
        again.paintEntireComponent (g, false);
        report ("overlay first paint at 200 %, card size seen before", threadMs() - start, 0.0);
    }

    // Paints the overlay alone into the same image, which is not cleared between runs.
    report ("overlay full repaint at 200 %", medianMs (runs, [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        overlay.paintEntireComponent (g, false);
    }), 8.0);
    report ("  the same with the canvas behind it (where the card lets it)", medianMs (runs, [&] { paintAt2x (canvas.getLocalBounds()); }), 0.0);

    const auto card = overlay.getCardBounds();
    // A strip inset 24 px on each side, 120 px below the card's top and 34 px tall: a 760-wide
    // card gives a 712-wide row. It is timed over five times as many runs.
    const juce::Rectangle<int> row (card.getX() + 24, card.getY() + 120, card.getWidth() - 48, 34);
    report ("overlay repaint of one browser row at 200 %", medianMs (runs * 5, [&] { paintAt2x (row); }), 1.0);

    canvas.removeChildComponent (&overlay);

    orvik::TopBar bar ("CALDRIS EQ");
    bar.setPresetName ("Warm Bus Glue", "FACTORY");
    bar.setBadge ("UPDATE 1.2.0");
    // 2000 x 80 pixels, reused by every bar paint below.
    auto barImage = target (1000, 40, 2.0f);
    const auto paintBar = [&]
    {
        juce::Graphics g (barImage);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        bar.paintEntireComponent (g, false);
    };

    {
        const auto start = threadMs();
        paintBar();
        report ("top bar first paint at 200 % (typefaces made, background built)", threadMs() - start, 0.0);
    }

    report ("top bar repaint at 200 % with its cached background", medianMs (runs, paintBar), 2.0);

    // A scale change rebuilds the background (the first paint above also made the typefaces).
    report ("top bar repaint after a change of scale (background rebuilt)", medianMs (juce::jmax (3, runs / 10), [&]
    {
        // Each run paints at 150 % and then at 200 %, so the background is rebuilt twice, hence
        // the division by two. jmax (3, runs / 10) gives 20 runs, or 3 with --short, where 5 / 10
        // is 0.
        auto small = target (1000, 40, 1.5f);
        {
            juce::Graphics g (small);
            g.addTransform (juce::AffineTransform::scale (1.5f));
            bar.paintEntireComponent (g, false);
        }
        paintBar();
    }) / 2.0, 0.0);

    // Rounds the name field's rectangle outward to whole pixels for use as a clip.
    const auto nameArea = orvik::TopBar::nameArea().getSmallestIntegerContainer();
    report ("top bar name-field repaint at 200 %", medianMs (runs, [&]
    {
        juce::Graphics g (barImage);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.reduceClipRegion (nameArea);
        bar.paintEntireComponent (g, false);
    }), 0.0);

    // A missed target only prints MISSED; the exit code stays 0.
    return 0;
}
