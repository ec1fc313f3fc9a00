#pragma once

#include <juce_core/juce_core.h>

class CaldrisProcessor;

namespace quarvel::ui
{

// One help text per reachable parameter, "TITLE · explanation": the Controls' tooltips, the last
// line of a control menu and the tips of the main menu's sound entries. Message thread; the table
// is built once, thread-safely, on first use.
juce::String controlTooltip (const juce::String& paramID);

// title + " · " + text.
juce::String joinTitleAndText (const juce::String& title, const juce::String& text);

int buildNumber() noexcept;

// The parameter's current value text, or "?" when the processor has no such parameter.
juce::String parameterValueText (CaldrisProcessor& processor, const juce::String& paramID);

// "Setup: preamp …, transfo …, EQ …, interact …, step …, OS …, drive …".
juce::String setupLine (CaldrisProcessor& processor);

// What "Copy system info" puts on the clipboard: the system information, the setup line and the
// paths, one per line.
juce::String setupSummaryText (CaldrisProcessor& processor);

} // namespace quarvel::ui
