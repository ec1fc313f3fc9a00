// A change and a star with a long settings file: every change is merged with the file on disk
// and saved at once, on the message thread. Prints the slowest of several runs in ms, of this
// thread's CPU time and of the wall clock (which adds the file's sync); each should stay well
// under 50 ms with 10 000 favourites among 4000 keys. A file of a dozen keys is the baseline.
//   caldris_settings_bench            5 runs of each
//   caldris_settings_bench --short    1 run of each, to prove the program runs (times not judged)

#include "bench/BenchClock.h"
#include "state/PresetLists.h"
#include "state/Settings.h"
#include "tests/support/ReviewOutput.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace
{

using caldris::bench::threadMs;

constexpr double targetMs = 50.0;

struct Times
{
    double cpuMs = 0.0, wallMs = 0.0;
};

// `prepare`, when given, runs untimed before each run.
Times slowest (int runs, const std::function<void (int)>& run, const std::function<void (int)>& prepare = {})
{
    Times times;

    for (int i = 0; i < runs; ++i)
    {
        if (prepare)
            prepare (i);

        const auto cpu = threadMs();
        const auto wall = juce::Time::getMillisecondCounterHiRes();
        run (i);
        times.cpuMs = std::max (times.cpuMs, threadMs() - cpu);
        times.wallMs = std::max (times.wallMs, juce::Time::getMillisecondCounterHiRes() - wall);
    }

    return times;
}

bool report (const char* file, const char* what, Times t, bool isJudged)
{
    const auto isWithin = ! isJudged || t.wallMs <= targetMs;
    std::printf ("  %-34s %-22s %9.2f ms CPU %9.2f ms wall%s\n", file, what, t.cpuMs, t.wallMs,
                 isWithin ? "" : "   OVER 50 ms");
    return isWithin;
}

// A settings file as the framework writes it: `favourites` favourites and `keys` keys in all.
std::string settingsText (int favourites, int keys, const std::string& changed = "v")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"favourites\" val=\"";

    for (int i = 0; i < favourites; ++i)
        text += (i > 0 ? "&#10;" : "") + std::string ("U:A favourite preset ") + std::to_string (100000 + i);

    text += "\"/>\n";

    for (int i = 1; i < keys; ++i)
        text += "  <VALUE name=\"criticalShown_1.1." + std::to_string (10000 + i) + "\" val=\"" + (i == 1 ? changed : std::string()) + std::string (104, 'v') + "\"/>\n";

    return text + "</PROPERTIES>\n";
}

} // namespace

int main (int argc, char** argv)
{
    const auto runs = caldris::bench::runsOfEach (argc, argv, 5);

    // Never the user's own settings: a temporary home for the run.
    const auto home = caldris::review::useTemporaryHome ("/tmp/caldris-settings-bench-XXXXXX");

    if (home.empty())
        return 1;

    bool allWithin = true;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto file = orvik::settings::defaultFile();

        struct Size
        {
            const char* name;
            int favourites, keys;
            bool isJudged;
        };

        std::printf ("Settings changes, slowest of %d runs (target %.0f ms wall each for the long file)\n", runs, targetMs);

        for (const auto& size : { Size { "a dozen keys (baseline)", 10, 12, false },
                                  Size { "10 000 favourites, 4000 keys", 10000, 4000, true } })
        {
            orvik::settings::release();
            file.getParentDirectory().deleteRecursively();
            file.getParentDirectory().createDirectory();
            const auto text = settingsText (size.favourites, size.keys);
            file.replaceWithData (text.data(), text.size());

            const auto label = std::string (size.name) + ", " + std::to_string (text.size() / 1024) + " KB";
            quarvel::presets::favourites();

            allWithin &= report (label.c_str(), "one change", slowest (runs, [] (int i)
            {
                orvik::settings::setBool ("presetKeepOpen", i % 2 == 0);
            }), size.isJudged);

            allWithin &= report (label.c_str(), "one star", slowest (runs, [] (int i)
            {
                quarvel::presets::setFavourite ("U:Starred " + juce::String (i), true);
            }), size.isJudged);

            // Another process wrote the file meanwhile: it is read and merged.
            allWithin &= report (label.c_str(), "one change, file changed", slowest (runs, [] (int i)
            {
                orvik::settings::setBool ("tooltips", i % 2 == 0);
            }, [&] (int i)
            {
                const auto other = settingsText (size.favourites, size.keys, std::to_string (i));
                file.replaceWithData (other.data(), other.size());
            }), size.isJudged);

            // The other process's file, merged last, holds the favourites without the stars.
            if (quarvel::presets::favourites().size() != size.favourites)
            {
                std::printf ("FAILED: the favourites did not read back\n");
                allWithin = false;
            }
        }

        orvik::settings::release();
    }

    juce::File (home).deleteRecursively();
    std::printf (allWithin ? "All within %.0f ms.\n" : "Some changes took longer than %.0f ms.\n", targetMs);
    return 0;
}
