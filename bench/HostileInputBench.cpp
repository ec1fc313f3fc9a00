// Feeds every hostile shape of outside input (tests/support/HostileShapes.h, the table the tests
// read) through each reader (host state, settings file, preset file, update feed). Prints
// the slowest of several runs in ms of this thread's CPU time; every one should stay under 200 ms.
//   caldris_hostile_bench            5 runs of each
//   caldris_hostile_bench --short    1 run of each, to prove the program runs (times not judged)

#include "bench/BenchClock.h"
#include "engine/CaldrisProcessor.h"
#include "online/SignedFeed.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"
#include "tests/support/HostileShapes.h"
#include "tests/support/ReviewOutput.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using caldris::bench::threadMs;
namespace hostile = caldris::test::hostile;

constexpr double targetMs = 200.0;

// The slowest of `runs` runs; `prepare`, when given, runs untimed before each.
double slowestMs (int runs, const std::function<void()>& run, const std::function<void()>& prepare = {})
{
    double slowest = 0.0;

    for (int i = 0; i < runs; ++i)
    {
        if (prepare)
            prepare();

        const auto start = threadMs();
        run();
        slowest = std::max (slowest, threadMs() - start);
    }

    return slowest;
}

bool report (const char* reader, const char* shape, double ms)
{
    const auto isWithin = ms <= targetMs;
    std::printf ("  %-12s %-56s %9.2f ms%s\n", reader, shape, ms, isWithin ? "" : "   OVER 200 ms");
    return isWithin;
}

} // namespace

int main (int argc, char** argv)
{
    int runs = 5;

    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--short") == 0)
            runs = 1;

    // Never the user's own settings or presets: a temporary home for the run.
    const auto home = caldris::review::useTemporaryHome ("/tmp/caldris-hostile-bench-XXXXXX");

    if (home.empty())
        return 1;

    bool allWithin = true;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        CaldrisProcessor processor;
        const auto settingsFile = orvik::settings::defaultFile();
        const auto presetFile = quarvel::presets::userPresetFile ("Hostile");
        presetFile.getParentDirectory().createDirectory();
        const juce::RSAKey key ("11,abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

        std::printf ("Hostile input, slowest of %d runs, ms of this thread's CPU time (target %.0f ms each)\n", runs, targetMs);

        for (const auto& shape : hostile::shapes)
        {
            if (shape.xml == nullptr)
                continue;

            const auto name = std::string (shape.name) + (shape.isRead ? "" : " (refused)");
            const auto state = hostile::hostState (shape.xml ("CALDRIS", "presetName=\"Bench\"", orvik::limits::hostState));
            allWithin &= report ("host state", name.c_str(), slowestMs (runs, [&]
            {
                processor.restoreState (state.getData(), (int) state.getSize());
            }));

            const auto settings = shape.xml ("PROPERTIES", "", orvik::limits::settingsFile);
            allWithin &= report ("settings", name.c_str(), slowestMs (runs, []
            {
                quarvel::presets::favourites();
            }, [&]
            {
                orvik::settings::release();
                settingsFile.getParentDirectory().deleteRecursively();
                settingsFile.getParentDirectory().createDirectory();
                settingsFile.replaceWithData (settings.data(), settings.size());
            }));

            const auto preset = shape.xml ("CALDRISPRESET", "lfGain=\"3.0\"", orvik::limits::presetFile);
            presetFile.getParentDirectory().createDirectory();
            presetFile.replaceWithData (preset.data(), preset.size());
            allWithin &= report ("preset file", name.c_str(), slowestMs (runs, [&]
            {
                quarvel::presets::readPresetFile (presetFile);
            }));
        }

        for (const auto& shape : hostile::shapes)
        {
            if (shape.json == nullptr)
                continue;

            const auto name = std::string (shape.name) + (shape.isRead ? "" : " (refused)");
            const juce::String feedText (shape.json());
            allWithin &= report ("update feed", name.c_str(), slowestMs (runs, [&]
            {
                orvik::online::parseVerifiedJson (feedText, key);
            }));
        }

        // A list read with a settings file at the cap, unchanged on disk between reads.
        orvik::settings::release();
        const auto full = hostile::withAttributes ("PROPERTIES", "", 0, "<VALUE name=\"favourites\" val=\""
                                          + std::string ((size_t) orvik::limits::settingsFile.maxBytes - 512, 'f') + "\"/>");
        settingsFile.replaceWithData (full.data(), full.size());
        quarvel::presets::favourites();
        allWithin &= report ("settings", "list read, file at the cap, unchanged", slowestMs (runs, []
        {
            quarvel::presets::favourites();
        }));

        orvik::settings::release();
    }

    juce::File (home).deleteRecursively();
    std::printf (allWithin ? "All within %.0f ms.\n" : "Some readers took longer than %.0f ms.\n", targetMs);
    return 0;
}
