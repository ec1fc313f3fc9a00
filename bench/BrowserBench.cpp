// Times the preset browser over a large user library, painting at 100 % and 200 %: opening
// (records, items, refresh, first paint), the first opening in a process (nothing of the folder
// parsed yet), one search keystroke (text change, filter and the repaint it asks for), one mouse
// move over the list (hit test and the repaint it asks for), a full repaint, the refresh after a
// rename and after a delete, a favourite star clicked, and the opening of the quick-start panel.
// Prints the median of several runs in ms of this thread's CPU time, with the target beside it.
//   caldris_browser_bench            3000 user presets
//   caldris_browser_bench --short    200 presets, to prove the program runs (targets not judged)
//   caldris_browser_bench --presets N --runs N [text]   only the measures whose name holds the text

#include "bench/BenchClock.h"
#include "browser/BrowserAdapter.h"
#include "browser/PresetBrowser.h"
#include "browser/QuickStartTiles.h"
#include "engine/CaldrisProcessor.h"
#include "kit/Logos.h"
#include "state/PresetFiles.h"
#include "state/PresetValues.h"
#include "tests/support/BrowserCallbacks.h"
#include "tests/support/ReviewOutput.h"

// Built against a tree without the kept folder, the bench still runs: every opening is a first.
#if __has_include("state/UserPresetFolder.h")
 #include "state/UserPresetFolder.h"
 #define CALDRIS_BENCH_KEEPS_FOLDER 1
#else
 #define CALDRIS_BENCH_KEEPS_FOLDER 0
#endif

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using caldris::bench::median;
using caldris::bench::threadMs;

// A library that looks like a user's: names from words, a sentence and three tags each, and every
// value a saved preset holds.
void fillPresetFolder (int count, juce::AudioProcessorValueTreeState& parameters)
{
    static const char* const adjectives[] { "Warm", "Bright", "Dark", "Airy", "Punchy", "Smooth", "Gritty", "Wide",
                                            "Tight", "Vintage", "Modern", "Soft", "Hard", "Silky", "Crisp", "Fat" };
    static const char* const nouns[] { "Vocal", "Kick", "Snare", "Bass", "Guitar", "Piano", "Bus", "Master", "Synth",
                                       "Room", "Overheads", "Strings", "Pad", "Lead", "Toms", "Keys" };
    static const char* const tags[] { "vocal", "drums", "bass", "mix", "warm", "bright", "air", "punch", "glue",
                                      "lofi", "wide", "clean", "drive", "tape", "presence", "low end" };

    const auto folder = quarvel::presets::userPresetsDirectory();
    folder.createDirectory();
    const auto saved = quarvel::presets::currentValuesSnapshot (parameters);

    for (int i = 0; i < count; ++i)
    {
        quarvel::presets::Preset preset;
        preset.values = saved;
        const auto* adjective = adjectives[i % 16];
        const auto* noun = nouns[(i / 16) % 16];
        preset.name = juce::String (adjective) + " " + noun + " " + juce::String (i + 1).paddedLeft ('0', 4);
        preset.meta.category = i % 5 == 0 ? "User" : juce::StringArray { "Vocals", "Drums", "Bass", "Mix Bus" }[i % 4];
        preset.meta.tags = { tags[i % 16], tags[(i * 7 + 3) % 16], tags[(i * 11 + 5) % 16] };
        preset.meta.tags.removeDuplicates (false);
        preset.meta.description = juce::String (adjective) + " " + juce::String (noun).toLowerCase()
                                + " with a lift at the top and a softer low mid, take " + juce::String (i + 1) + ".";
        preset.values.set ("lfGain", (double) ((i % 13) - 6));
        preset.values.set ("hmfGain", (double) ((i % 7) - 3) * 1.5);
        preset.values.set ("hpf", 20.0 + (double) (i % 90));
        preset.values.set ("preamp", (double) (i % 3));
        preset.values.set ("drive", 2.0 + (double) (i % 5));
        quarvel::presets::writePresetFile (folder.getChildFile (preset.name + ".caldris"), preset);
    }

    // A user's library was not written in the last two seconds; files that fresh are parsed on
    // every read, since their times can't yet tell a later write from this one.
    std::this_thread::sleep_for (std::chrono::milliseconds (2100));
}

void forgetParsedFolder()
{
   #if CALDRIS_BENCH_KEEPS_FOLDER
    quarvel::presets::forgetUserPresetFolder();
   #endif
}

// Paints the browser with its children as the overlay would, at a scale, limited to an area.
void paintInto (juce::Image& image, juce::Component& browser, float scale, juce::Rectangle<int> area)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (area);
    browser.paintEntireComponent (g, true);
}

juce::TextEditor& searchBoxOf (juce::Component& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            return *editor;

    std::abort();
}

juce::Rectangle<int> listArea()
{
    using G = orvik::PresetBrowserGeometry;
    return { G::listX, G::firstRowTop, 1180 - G::listX, 560 - G::footer - G::firstRowTop };
}

juce::Rectangle<int> rowArea (int rowOnPage)
{
    using G = orvik::PresetBrowserGeometry;
    return { G::listX, G::firstRowTop + G::rowPitch * rowOnPage, G::rowWidth (1180), G::rowHeight };
}

struct Measure
{
    const char* what;
    double targetMs;
    std::function<void (float scale)> run;
    std::function<void()> setUp = [] {};     // before each run, not timed
};

} // namespace

int main (int argc, char** argv)
{
    int presets = 3000, runs = 7;
    bool isShort = false;
    juce::String only;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--short") == 0)
            isShort = true, presets = 200, runs = 3;
        else if (std::strcmp (argv[i], "--presets") == 0 && i + 1 < argc)
            presets = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else
            only = argv[i];
    }

    // Never the user's own settings or presets: a temporary home for the run.
    const auto home = caldris::review::useTemporaryHome ("/tmp/caldris-browser-bench-XXXXXX");

    if (home.empty())
        return 1;

    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        auto processor = std::make_unique<CaldrisProcessor>();
        fillPresetFolder (presets, processor->getParameters());
        std::unique_ptr<orvik::PresetBrowser> browser;

        const auto open = [&] (float scale)
        {
            browser.reset();
            browser = std::make_unique<orvik::PresetBrowser> (caldris::test::inertBrowserCallbacks (*processor));
            browser->setBounds (0, 0, 1180, 560);
            juce::Image image (juce::Image::ARGB, juce::roundToInt (1180 * scale), juce::roundToInt (560 * scale), true);
            paintInto (image, *browser, scale, browser->getLocalBounds());
        };

        std::vector<Measure> measures {
            // A process's first opening has no earlier browser to delete and nothing kept to forget.
            { "open, the first in the process (nothing parsed yet)", 120.0, open, [&]
              {
                  browser.reset();
                  forgetParsedFolder();
              } },
            { "open (records, items, refresh, first paint)", 120.0, open },
            { "  of which the items (listing and reading the user folder)", -1.0, [&] (float)
              {
                  caldris::test::inertBrowserCallbacks (*processor).items();
              } },
            { "search keystroke (text, filter, repaint of the list and the box)", 16.0, [&] (float scale)
              {
                  static int typed = 0;
                  juce::Image image (juce::Image::ARGB, juce::roundToInt (1180 * scale), juce::roundToInt (560 * scale), true);
                  auto& search = searchBoxOf (*browser);
                  search.setText (juce::String ("vocal").substring (0, 1 + typed++ % 5), false);
                  browser->textEditorTextChanged (search);
                  paintInto (image, *browser, scale, listArea().getUnion (search.getBounds()));
              } },
            { "full repaint (counts, list, keys)", -1.0, [&] (float scale)
              {
                  juce::Image image (juce::Image::ARGB, juce::roundToInt (1180 * scale), juce::roundToInt (560 * scale), true);
                  paintInto (image, *browser, scale, browser->getLocalBounds());
              } },
            { "mouse move over the list (hit test, repaint of what changed)", 4.0, [&] (float scale)
              {
                  static int row = 0;
                  const auto previous = row;
                  row = (row + 1) % 6;
                  juce::Image image (juce::Image::ARGB, juce::roundToInt (1180 * scale), juce::roundToInt (560 * scale), true);
                  const juce::Point<float> at (600.0f, 160.0f + 40.0f * (float) row);
                  browser->mouseMove (caldris::test::mouseAt (*browser, at, {}, 0));
                  paintInto (image, *browser, scale, rowArea (previous).getUnion (rowArea (row)));
              } },
            { "rename, refresh and repaint", 30.0, [&] (float scale)
              {
                  static int renamed = 0;
                  const auto item = browser->model().items.back();
                  caldris::test::inertBrowserCallbacks (*processor).rename (item, "Zz renamed " + juce::String (++renamed));
                  juce::Image image (juce::Image::ARGB, juce::roundToInt (1180 * scale), juce::roundToInt (560 * scale), true);
                  browser->refresh();
                  paintInto (image, *browser, scale, browser->getLocalBounds());
              } },
            { "delete (to the trash), refresh and repaint", 30.0, [&] (float scale)
              {
                  const auto item = browser->model().items.back();
                  caldris::test::inertBrowserCallbacks (*processor).remove (item);
                  juce::Image image (juce::Image::ARGB, juce::roundToInt (1180 * scale), juce::roundToInt (560 * scale), true);
                  browser->refresh();
                  paintInto (image, *browser, scale, browser->getLocalBounds());
              } },
            { "favourite star clicked and repaint", 30.0, [&] (float scale)
              {
                  using G = orvik::PresetBrowserGeometry;
                  juce::Image image (juce::Image::ARGB, juce::roundToInt (1180 * scale), juce::roundToInt (560 * scale), true);
                  const juce::Point<float> star ((float) G::listX + 10.0f, (float) G::firstRowTop + 10.0f);
                  browser->mouseDown (caldris::test::mouseAt (*browser, star));
                  paintInto (image, *browser, scale, browser->getLocalBounds());
              } },
            { "quick start opening (tiles, panel, first paint)", -1.0, [&] (float scale)
              {
                  auto tiles = quarvel::ui::quickStartTiles (processor->getParameters(), "Init");
                  quarvel::ui::QuickStartPanel panel (std::move (tiles.tiles), tiles.initial, {},
                                                      orvik::loadSvgDrawable ("wordmark-silver.svg"));
                  juce::Image image (juce::Image::ARGB, juce::roundToInt (1100 * scale), juce::roundToInt (470 * scale), true);
                  juce::Graphics g (image);
                  g.addTransform (juce::AffineTransform::scale (scale));
                  panel.paintEntireComponent (g, true);
              } },
        };

        std::printf ("preset browser over %d user presets (+ factory), median of %d runs, ms of thread CPU time\n",
                     presets, runs);

        for (auto scale : { 1.0f, 2.0f })
        {
            open (scale);

            for (const auto& m : measures)
            {
                if (only.isNotEmpty() && ! juce::String (m.what).contains (only))
                    continue;

                std::vector<double> times;

                for (int r = 0; r < runs; ++r)
                {
                    m.setUp();
                    const auto start = threadMs();
                    m.run (scale);
                    times.push_back (threadMs() - start);
                }

                const auto ms = median (times);
                const auto pass = m.targetMs < 0.0 || ms <= m.targetMs;

                if (m.targetMs < 0.0)
                    std::printf ("  %3d %%  %-62s %8.2f ms\n", (int) (scale * 100), m.what, ms);
                else
                    std::printf ("  %3d %%  %-62s %8.2f ms  (target %.0f ms)%s\n", (int) (scale * 100), m.what, ms, m.targetMs,
                                 pass ? "" : "  OVER");

                if (! pass && ! isShort)
                    result = 1;
            }
        }

        browser.reset();
        processor.reset();
    }

    juce::File (home).deleteRecursively();
    return result;
}
