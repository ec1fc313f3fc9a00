#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvik
{

// JUCE's V4 look in the interface's palette: the colour scheme first (which resets the single
// colours), then the slider, toggle and tooltip colours. Message thread.
class OrvikLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvikLookAndFeel();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvikLookAndFeel)
};

// The tooltip window's look: V4's defaults; its owner sets the tooltip colours. Message thread.
class TooltipLook : public juce::LookAndFeel_V4
{
public:
    TooltipLook() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipLook)
};

} // namespace orvik
