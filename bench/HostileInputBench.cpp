// Feeds the worst shapes of outside input through each reader (host state, settings file, preset
// file, update feed): the deepest nesting allowed and far past it, the most character references
// allowed and a cap full of them, the most names allowed, and the largest plain document. Prints
// the slowest of several runs in ms of this thread's CPU time; every one should stay under 200 ms.
//   caldris_hostile_bench            5 runs of each
//   caldris_hostile_bench --short    1 run of each, to prove the program runs (times not judged)

#include "bench/BenchClock.h"
#include "engine/CaldrisProcessor.h"
#include "online/SignedFeed.h"
#include "state/InputShape.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/Settings.h"
#include "tests/support/HostileShapes.h"
#include "tests/support/ReviewOutput.h"

#include <juce_events/juce_events.h>

#include <cmath>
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

struct Shape
{
    const char* name;
    std::function<std::string (const std::string& tag, const std::string& attributes, const orvik::InputLimits&)> make;
};

// One attribute of references whose copies come just within the bound: n references copy about
// n * n / 2 characters.
int referencesWithinCopyBound()
{
    return (int) std::sqrt (2.0 * (double) orvik::maxReferenceCopyWork) - 2;
}

std::string withAttributes (const std::string& tag, const std::string& attributes, int count, const std::string& body)
{
    std::string text = "<" + tag + " " + attributes;

    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";

    return text + ">" + body + "</" + tag + ">";
}

const Shape shapes[] {
    { "nesting at the bound", [] (auto& t, auto& a, auto&) { return hostile::nested (t, a, orvik::maxNestingDepth); } },
    { "nesting 40000 deep (refused)", [] (auto& t, auto& a, auto&) { return hostile::nested (t, a, 40000); } },
    { "references at the copy bound, one value", [] (auto& t, auto& a, auto&)
      {
          return hostile::referenceHeavy (t, a, 5 * referencesWithinCopyBound());
      } },
    { "references in text, as many as fit", [] (auto& t, auto& a, auto& limits)
      {
          const auto count = std::min<juce::int64> (orvik::maxCharacterReferences - 8, (limits.maxBytes - 256) / 5);
          std::string body;

          for (juce::int64 i = 0; i < count; ++i)
              body += "&#10;";

          return withAttributes (t, a, 0, body);
      } },
    { "references filling the cap (refused)", [] (auto& t, auto& a, auto& limits)
      {
          return hostile::referenceHeavy (t, a, (int) limits.maxBytes - 1024);
      } },
    { "names at the bound", [] (auto& t, auto& a, auto& limits)
      {
          return withAttributes (t, a, limits.maxNames - 8, {});
      } },
    { "elements at the bound, each with its own names", [] (auto& t, auto& a, auto& limits)
      {
          std::string body;

          for (int i = 0; i < std::min (limits.maxElements, limits.maxNames / 2) - 8; ++i)
              body += "<x n" + std::to_string (i) + "=\"1\" m" + std::to_string (i) + "=\"2\"/>";

          return withAttributes (t, a, 0, body);
      } },
    { "elements filling the cap (refused)", [] (auto& t, auto& a, auto& limits)
      {
          std::string body;

          while ((juce::int64) body.size() < limits.maxBytes - 256)
              body += "<x/>";

          return withAttributes (t, a, 0, body);
      } },
    { "plain text filling the cap", [] (auto& t, auto& a, auto& limits)
      {
          return withAttributes (t, a, 0, std::string ((size_t) (limits.maxBytes - 256), 'x'));
      } },
};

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
    std::printf ("  %-12s %-44s %9.2f ms%s\n", reader, shape, ms, isWithin ? "" : "   OVER 200 ms");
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

        for (const auto& shape : shapes)
        {
            const auto state = hostile::hostState (shape.make ("CALDRIS", "presetName=\"Bench\"", orvik::limits::hostState));
            allWithin &= report ("host state", shape.name, slowestMs (runs, [&]
            {
                processor.restoreState (state.getData(), (int) state.getSize());
            }));

            const auto settings = shape.make ("PROPERTIES", "", orvik::limits::settingsFile);
            allWithin &= report ("settings", shape.name, slowestMs (runs, []
            {
                quarvel::presets::favourites();
            }, [&]
            {
                orvik::settings::release();
                settingsFile.getParentDirectory().deleteRecursively();
                settingsFile.getParentDirectory().createDirectory();
                settingsFile.replaceWithData (settings.data(), settings.size());
            }));

            const auto preset = shape.make ("CALDRISPRESET", "lfGain=\"3.0\"", orvik::limits::presetFile);
            presetFile.getParentDirectory().createDirectory();
            presetFile.replaceWithData (preset.data(), preset.size());
            allWithin &= report ("preset file", shape.name, slowestMs (runs, [&]
            {
                quarvel::presets::readPresetFile (presetFile);
            }));
        }

        const std::pair<const char*, std::string> feeds[] {
            { "nesting at the bound", hostile::nestedJson (orvik::maxNestingDepth) },
            { "nesting 100000 deep (refused)", hostile::nestedJson (100000) },
            { "members at the bound", [] {
                  std::string text = "{";
                  for (int i = 0; i < orvik::limits::updateFeed.maxNames - 1; ++i)
                      text += "\"m" + std::to_string (i) + "\": 1, ";
                  return text + "\"sig\": \"1\"}";
              }() },
            { "a string filling the cap", "{\"notes\": \"" + std::string ((size_t) orvik::limits::updateFeed.maxBytes - 64, 'x') + "\"}" },
        };

        for (const auto& [name, text] : feeds)
            allWithin &= report ("update feed", name, slowestMs (runs, [&, &feedText = text]
            {
                orvik::online::parseVerifiedJson (feedText, key);
            }));

        // A list read with a settings file at the cap, unchanged on disk between reads.
        orvik::settings::release();
        const auto full = withAttributes ("PROPERTIES", "", 0, "<VALUE name=\"favourites\" val=\""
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
