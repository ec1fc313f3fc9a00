#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvik
{

// JUCE's V4 look in the interface's palette: the colour scheme first (which resets the single
// colours), then the slider, toggle and tooltip colours. Its alerts and keys write in the system's
// own faces at V4's sizes, so that a name in any script reads in them as it does on the panel
// (JUCE's own fonts would draw Chinese, Japanese and Korean as boxes). Message thread.
class OrvikLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvikLookAndFeel();

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvikLookAndFeel)
};

// The tooltip window's look: V4's, its text in the system's own face (a preset's description may be
// in any script); its owner sets the tooltip colours. Message thread.
class TooltipLook : public juce::LookAndFeel_V4
{
public:
    TooltipLook() = default;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipLook)
};

} // namespace orvik
