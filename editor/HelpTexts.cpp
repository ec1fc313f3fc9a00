/*
 * Builds the help texts for parameters and the plain-text setup summary. A single map is filled on
 * first use and then only read: it holds the global parameters' texts plus, for every band in the
 * band table, one text per band control. The summary joins system info, a line of current key
 * parameter values and the paths.
 */
#include "editor/HelpTexts.h"

#include "engine/BandTable.h"
#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"

#include <map>

namespace quarvel::ui
{
namespace
{
    using TooltipTable = std::map<juce::String, juce::String>;

    TooltipTable makeTooltipTable()
    {
        struct Entry { const char* key; const char* title; const char* text; };

        // Keys are parameter IDs. Titles and texts are joined with joinTitleAndText when the table
        // is built.
        static constexpr Entry globalEntries[] {
            { "drive", "DRIVE", "how hard the preamp is hit: more colour at the same loudness (level compensated)" },
            { "interact", "INTERACT", "0: clean, independent bands. 100: the console, bands lean on each other. 150: exaggerated" },
            { "hpf", "HPF", "high-pass: fully left is off, turn right up to 250 Hz" },
            { "lpf", "LPF", "low-pass: fully left is off, turn right down to 3 kHz" },
            { "preamp", "PREAMP", "CLEAN: a clean line amp. WARM: the console's even colour. HOT: pushed harder" },
            { "transfo", "TRANSFO", "output transformer, OFF / NICKEL / IRON: weight and saturation in the lows only" },
            { "autoGain", "AUTO", "matches the measured loudness to the input, for a fair comparison" },
            { "eqIn", "EQ IN", "lit: the bands and filters are in. Off: the preamp and transformer stay in the path" },
            { "scale", "SCALE", "scales every band gain at once, 0 to 100 %; the filters are not touched" },
            { "output", "OUTPUT", "output level, -12 to +12 dB" },
            { "bypass", "BYPASS", "CALDRIS EQ out of the path, click-free" },
            { "step", "STEP", "ORIG: the frequency knobs snap to the four original positions. FINE: continuous" },
            { "delta", "DELTA", "listen to only what CALDRIS EQ adds and takes away" },
            { "mix", "MIX", "blend the dry signal back in (parallel EQ), phase aligned" },
            { "tolerance", "TOLERANCE", "component spread between the two sides: 0 is ideal, more feels wider" },
            { "hmfDyn", "DYNAMIC HMF", "the HMF band dips only when that range gets loud: drag down to set the threshold, top is Off" },
            { "os", "OS", "2x oversampling for the EQ core and the colour: analog curves up to 20 kHz, cleaner drive" },
        };

        // Keys and titles here are suffixes. Titles start with a space so they read after the
        // band's word.
        static constexpr Entry bandEntries[] {
            { "Gain", " GAIN", "boost or cut, -15 to +15 dB" },
            { "Freq", " FREQ", "the screen shows the real corner or centre this knob sets" },
            { "On", " ON", "the band in or out" },
            { "Chan", " M / S", "M lit: the band works on the mid only. S lit: the side only. Both dark: stereo" },
        };

        TooltipTable table;

        for (const auto& entry : globalEntries)
            table[entry.key] = joinTitleAndText (entry.title, entry.text);

        // A band with idPrefix P and word W gets the key P + "Gain" and the title W + " GAIN". The
        // same key appearing twice keeps the later text.
        for (const auto& band : caldris::bandTable)
            for (const auto& entry : bandEntries)
                table[juce::String (band.idPrefix) + entry.key]
                    = joinTitleAndText (juce::String (band.word) + entry.title, entry.text);

        return table;
    }
}

juce::String controlTooltip (const juce::String& paramID)
{
    // Static local initialisation runs once and is thread-safe in C++11 and later.
    static const TooltipTable table = makeTooltipTable();

    const auto found = table.find (paramID);
    // An unknown ID gives an empty string. The control menu then skips its help line.
    return found != table.end() ? found->second : juce::String();
}

juce::String joinTitleAndText (const juce::String& title, const juce::String& text)
{
    // A space, U+00B7 MIDDLE DOT and a space; JUCE asserts on non-ASCII in a plain char pointer.
    static const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    return title + separator + text;
}

int buildNumber() noexcept
{
    // Passed to the system info lines of setupSummaryText.
    return 45;
}

juce::String parameterValueText (CaldrisProcessor& processor, const juce::String& paramID)
{
    if (auto* parameter = processor.getParameters().getParameter (paramID))
        return parameter->getCurrentValueAsText();

    return "?";
}

juce::String setupLine (CaldrisProcessor& processor)
{
    // Each value goes through parameterValueText, so a missing ID shows as "?" and does not break
    // the line.
    const auto text = [&processor] (const char* id) { return parameterValueText (processor, id); };

    return "Setup: preamp " + text ("preamp")
         + ", transfo " + text ("transfo")
         + ", EQ " + text ("eqIn")
         + ", interact " + text ("interact")
         + ", step " + text ("step")
         + ", OS " + text ("os")
         + ", drive " + text ("drive");
}

juce::String setupSummaryText (CaldrisProcessor& processor)
{
    // Order of lines: the system info lines, the setup line, then the paths.
    auto lines = orvik::diag::systemInfoLines (processor, buildNumber());
    lines.add (setupLine (processor));
    lines.addArray (orvik::diag::pathLines());
    return lines.joinIntoString ("\n");
}

} // namespace quarvel::ui
