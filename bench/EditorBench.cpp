// Times the whole editor on one core and prints the memory it adds:
//   caldris_editor_bench           50 repaints per figure
//   caldris_editor_bench --short   5 repaints per figure, to prove the program runs
// Opening to the first full paint (the first of the process decodes the images), a full repaint at
// 200 %, and an idle tick. Openings print the message thread's CPU time and the wall time. Targets: first opening <= 500 ms, later ones <= 100 ms, full repaint at
// 200 % <= 10 ms, an idle tick paints nothing.

#include "bench/BenchClock.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "state/Settings.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

namespace
{
using caldris::bench::median;
using caldris::bench::threadSeconds;

double heapMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Pages really in memory: a filmstrip's image is allocated whole but holds pages only for the
// frames drawn so far.
double residentMegabytes()
{
    long pages = 0, resident = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (statm);
    }

    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

juce::Image paintWhole (CaldrisEditor& editor, float scale)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

struct Opening
{
    double threadMs = 0;   // the message thread's CPU time
    double wallMs = 0;     // what the user waits for, work on other threads included
};

// Opening and the first full paint at this display scale.
Opening openAndPaint (CaldrisProcessor& processor, float scale)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const auto start = threadSeconds();
    auto editor = std::make_unique<CaldrisEditor> (processor);
    paintWhole (*editor, scale);
    const Opening opening { 1000.0 * (threadSeconds() - start),
                            std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - wallStart).count() };
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return opening;
}

void printOpening (const char* label, Opening opening, const char* target)
{
    std::printf ("  open + first paint, %-30s %8.1f ms thread, %8.1f ms wall%s\n", label, opening.threadMs, opening.wallMs, target);
}

} // namespace

int main (int argc, char** argv)
{
    const auto isShort = argc > 1 && std::strcmp (argv[1], "--short") == 0;
    const int repaints = isShort ? 5 : 50;

    char home[] = "/tmp/caldris-editor-bench-XXXXXX";

    if (::mkdtemp (home) == nullptr)
        return 1;

    ::setenv ("HOME", home, 1);
    ::setenv ("XDG_CONFIG_HOME", (juce::String (home) + "/.config").toRawUTF8(), 1);

    const juce::ScopedJuceInitialiser_GUI juce;
    orvik::settings::setBool ("quickStartSeen", true);
    orvik::settings::setBool ("checkForUpdates", false);

    {
        CaldrisProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        std::printf ("editor bench (thread CPU time of the message thread; wall time where work may run elsewhere)\n");
        const auto residentAtStart = residentMegabytes();
        printOpening ("first of the process, 200 %:", openAndPaint (processor, 2.0f), "  (target <= 500)");
        std::printf ("  resident memory the images of that opening keep:  %6.2f MB\n", residentMegabytes() - residentAtStart);
        printOpening ("first at 100 %:", openAndPaint (processor, 1.0f), "");

        std::vector<double> later100, later200, laterWall100, laterWall200;

        for (int i = 0; i < (isShort ? 2 : 10); ++i)
        {
            const auto at100 = openAndPaint (processor, 1.0f);
            const auto at200 = openAndPaint (processor, 2.0f);
            later100.push_back (at100.threadMs);
            laterWall100.push_back (at100.wallMs);
            later200.push_back (at200.threadMs);
            laterWall200.push_back (at200.wallMs);
        }

        printOpening ("later, 100 % (median):", { median (later100), median (laterWall100) }, "  (target <= 100)");
        printOpening ("later, 200 % (median):", { median (later200), median (laterWall200) }, "  (target <= 100)");

        const auto heapBefore = heapMegabytes();
        auto editor = std::make_unique<CaldrisEditor> (processor);
        paintWhole (*editor, 2.0f);
        std::printf ("  heap an open editor adds (images already decoded): %6.2f MB\n", heapMegabytes() - heapBefore);

        std::vector<double> full;

        for (int i = 0; i < repaints; ++i)
        {
            const auto start = threadSeconds();
            paintWhole (*editor, 2.0f);
            full.push_back (1000.0 * (threadSeconds() - start));
        }

        std::printf ("  full repaint at 200 %%:                          %8.2f ms  (target <= 10)\n", median (full));

        // Idle ticks: the editor's and the panel's timers with no audio and nothing changing.
        int invalidated = 0;
        auto& panel = editor->getPanel();
        panel.onInvalidate = [&invalidated] (juce::Rectangle<int>) { ++invalidated; };

        for (int i = 0; i < 10; ++i)
            panel.timerCallback();

        invalidated = 0;

        for (int i = 0; i < 100; ++i)
        {
            editor->timerCallback();
            panel.timerCallback();
        }

        std::printf ("  idle ticks: %d, regions repainted: %d  (target 0)\n", 100, invalidated);
        panel.onInvalidate = nullptr;
    }

    orvik::settings::release();
    juce::File (home).deleteRecursively();
    return 0;
}
