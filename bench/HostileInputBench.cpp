// Feeds every hostile shape of outside input (tests/support/HostileShapes.h, the table the tests
// read) through each reader (host state, settings file, preset file, the preset folder's listing,
// update feed). Prints the slowest of several runs in ms of this thread's CPU time, and the most
// memory the process took above what it held before a run; every one should stay under 200 ms
// and 64 MB. A listing that refuses a folder of damaged presets is timed on the wall clock too,
// since it waits for the disk to take its log.
//   caldris_hostile_bench            5 runs of each
//   caldris_hostile_bench --short    1 run of each, to prove the program runs (bounds not judged)
//   caldris_hostile_bench --runs N   N runs of each

#include "bench/BenchClock.h"
#include "engine/CaldrisProcessor.h"
#include "online/SignedFeed.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"
#include "state/UserPresetFolder.h"
#include "tests/support/HostileShapes.h"
#include "tests/support/ReviewOutput.h"

#include <juce_events/juce_events.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

using caldris::bench::threadMs;
namespace hostile = caldris::test::hostile;

constexpr double targetMs = 200.0;
constexpr double targetMb = 64.0;

// A field of the kernel's account of this process, in kB ("VmRSS", "VmHWM").
double statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const auto prefix = std::string (field) + ":";

    while (std::getline (status, line))
        if (line.rfind (prefix, 0) == 0)
            return std::atof (line.c_str() + prefix.size());

    return 0.0;
}

// Memory in use at its peak while `run` ran, above what was in use before: the kernel's
// high-water mark, set back to the present first, once the allocator gave back what it could.
double peakMbWhile (const std::function<void()>& run)
{
    ::malloc_trim (0);
    std::ofstream ("/proc/self/clear_refs") << "5";
    const auto before = statusKb ("VmRSS");
    run();
    return std::max (0.0, statusKb ("VmHWM") - before) / 1024.0;
}

struct Measured
{
    double ms = 0.0, mb = 0.0;
};

// The slowest of `runs` runs and the most memory one took; `prepare`, when given, runs untimed
// before each.
Measured slowest (int runs, const std::function<void()>& run, const std::function<void()>& prepare = {})
{
    Measured worst;

    for (int i = 0; i < runs; ++i)
    {
        if (prepare)
            prepare();

        double ms = 0.0;
        const auto mb = peakMbWhile ([&]
        {
            const auto start = threadMs();
            run();
            ms = threadMs() - start;
        });

        worst.ms = std::max (worst.ms, ms);
        worst.mb = std::max (worst.mb, mb);
    }

    return worst;
}

bool report (const char* reader, const char* shape, Measured m)
{
    const auto isWithin = m.ms <= targetMs && m.mb <= targetMb;
    std::printf ("  %-12s %-58s %9.2f ms %7.1f MB%s\n", reader, shape, m.ms, m.mb, isWithin ? "" : "   OVER");
    return isWithin;
}

std::string described (const hostile::Shape& shape, bool keepsText)
{
    return std::string (shape.name) + (shape.isReadBy (keepsText) ? "" : " (refused)");
}

} // namespace

int main (int argc, char** argv)
{
    int runs = 5;
    bool isShort = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--short") == 0)
            isShort = true, runs = 1;
        else if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
    }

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

        std::printf ("Hostile input, slowest of %d runs: ms of this thread's CPU time and MB of memory at the peak"
                     " (targets %.0f ms and %.0f MB each)\n", runs, targetMs, targetMb);

        for (const auto& shape : hostile::shapes)
        {
            if (shape.xml == nullptr)
                continue;

            const auto name = described (shape, false);
            const auto state = hostile::hostState (shape.xml ("CALDRIS", "presetName=\"Bench\"", orvik::limits::hostState));
            allWithin &= report ("host state", name.c_str(), slowest (runs, [&]
            {
                processor.restoreState (state.getData(), (int) state.getSize());
            }));

            const auto settings = shape.xml ("PROPERTIES", "", orvik::limits::settingsFile);
            allWithin &= report ("settings", described (shape, true).c_str(), slowest (runs, []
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
            allWithin &= report ("preset file", name.c_str(), slowest (runs, [&]
            {
                quarvel::presets::readPresetFile (presetFile);
            }));

            allWithin &= report ("preset list", name.c_str(), slowest (runs, []
            {
                quarvel::presets::readUserPresetFolder();
            }, []
            {
                quarvel::presets::forgetUserPresetFolder();
            }));

            presetFile.deleteFile();
        }

        for (const auto& shape : hostile::shapes)
        {
            if (shape.json == nullptr)
                continue;

            const auto name = described (shape, false);
            const juce::String feedText (shape.json());
            allWithin &= report ("update feed", name.c_str(), slowest (runs, [&]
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
        allWithin &= report ("settings", "list read, file at the cap, unchanged", slowest (runs, []
        {
            quarvel::presets::favourites();
        }));

        orvik::settings::release();

        // A folder of damaged presets, each refused and logged on every first listing.
        const auto folder = presetFile.getParentDirectory();
        const auto damaged = isShort ? 200 : 3516;

        for (int i = 0; i < damaged; ++i)
            folder.getChildFile ("Damaged " + juce::String (i) + ".caldris").replaceWithText ("<CALDRISPRESET lfGain=\"1\"");

        double wallMs = 0.0;
        const auto listing = slowest (runs, [&]
        {
            const auto start = std::chrono::steady_clock::now();
            quarvel::presets::readUserPresetFolder();
            wallMs = std::max (wallMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }, []
        {
            quarvel::presets::forgetUserPresetFolder();
        });

        const auto row = std::to_string (damaged) + " damaged files, " + std::to_string ((int) wallMs) + " ms on the wall clock";
        allWithin &= report ("preset list", row.c_str(), listing) && wallMs <= targetMs;
    }

    juce::File (home).deleteRecursively();
    std::printf (allWithin ? "All within %.0f ms and %.0f MB.\n" : "Some readers took longer than %.0f ms or more than %.0f MB.\n",
                 targetMs, targetMb);
    return 0;
}
