// What the checked XML writer (state/XmlWriter) costs on documents at their readers' bounds: the
// writer alone against the framework's own writing of the same element, then the whole save of
// a host state (the settings file's change is measured with its merge elsewhere). Prints the slowest of several runs in ms of this
// thread's CPU time.
//   caldris_writer_bench            5 runs of each
//   caldris_writer_bench --short    1 run of each, to prove the program runs (times not judged)

#include "bench/BenchClock.h"
#include "engine/CaldrisProcessor.h"
#include "state/InputShape.h"
#include "state/XmlWriter.h"
#include "tests/support/ReviewOutput.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>

namespace
{

using caldris::bench::threadMs;

double slowestMs (int runs, const std::function<void()>& run)
{
    double slowest = 0.0;

    for (int i = 0; i < runs; ++i)
    {
        const auto start = threadMs();
        run();
        slowest = std::max (slowest, threadMs() - start);
    }

    return slowest;
}

// A state of as many unknown entries as the reader takes, and a settings file of 4000 values
// of some 230 bytes, half of them beyond ASCII.
juce::String stateText()
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CALDRIS presetName=\"Bench\" presetBank=\"user\">");

    for (int i = 0; i < (orvik::limits::hostState.maxNames - 2) / 2; ++i)
        text << "<PARAM id=\"later" << i << "\" value=\"1\"/>";

    return text + "</CALDRIS>";
}

std::unique_ptr<juce::XmlElement> settingsDocument()
{
    auto document = std::make_unique<juce::XmlElement> ("PROPERTIES");
    const auto wide = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x4e2d), 40);

    for (int i = 0; i < 4000; ++i)
    {
        auto* value = document->createNewChildElement ("VALUE");
        value->setAttribute ("name", "key" + juce::String (i));
        value->setAttribute ("val", (i % 2 == 0 ? wide : juce::String::repeatedString ("x", 120)) + juce::String (i));
    }

    return document;
}

void report (const char* what, double ms)
{
    std::printf ("  %-64s %9.2f ms\n", what, ms);
}

} // namespace

int main (int argc, char** argv)
{
    const auto runs = caldris::bench::runsOfEach (argc, argv, 5);

    // Never the user's own settings: a temporary home for the run.
    const auto home = caldris::review::useTemporaryHome ("/tmp/caldris-writer-bench-XXXXXX");

    if (home.empty())
        return 1;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto settings = settingsDocument();

        std::printf ("Settings document of 4000 values:\n");
        report ("the framework's writing alone", slowestMs (runs, [&]
        {
            juce::MemoryOutputStream out;
            settings->writeTo (out, {});
        }));
        report ("the checked writer (reduced, UTF-8, read back)", slowestMs (runs, [&]
        {
            [[maybe_unused]] const auto written = orvik::writeXml (*settings, {}, orvik::limits::settingsFile);
        }));

        std::printf ("Host state of %d unknown entries:\n", (orvik::limits::hostState.maxNames - 2) / 2);
        CaldrisProcessor processor;
        const auto text = stateText();
        const auto xml = juce::parseXML (text);
        report ("the framework's writing alone", slowestMs (runs, [&]
        {
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
        }));

        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        report ("the whole save, after a load (entries past the bounds dropped)", slowestMs (runs, [&]
        {
            processor.setStateInformation (state.getData(), (int) state.getSize());
            juce::MemoryBlock written;
            processor.getStateInformation (written);
        }));
        report ("the whole save of a state as it was saved", slowestMs (runs, [&]
        {
            juce::MemoryBlock written;
            processor.getStateInformation (written);
        }));

        CaldrisProcessor plain;
        report ("the whole save of a state without unknown entries", slowestMs (runs, [&]
        {
            juce::MemoryBlock written;
            plain.getStateInformation (written);
        }));
    }

    juce::File (home).deleteRecursively();
    return 0;
}
