#include "kit/OrvikLookAndFeel.h"

#include "kit/Theme.h"

namespace orvik
{

OrvikLookAndFeel::OrvikLookAndFeel()
{
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    setColourScheme (Scheme (theme::raw::surface, theme::raw::panel, theme::raw::deep, theme::raw::edge,
                             theme::raw::text, theme::raw::edge, theme::raw::deep, theme::accent,
                             theme::raw::text));

    setColour (juce::Slider::thumbColourId, theme::accent);
    setColour (juce::Slider::trackColourId, theme::accent.withAlpha ((juce::uint8) 0x99));
    setColour (juce::Slider::rotarySliderFillColourId, theme::accent);
    setColour (juce::ToggleButton::tickColourId, theme::accent);
    setColour (juce::TooltipWindow::backgroundColourId, theme::tooltipBackground);
    setColour (juce::TooltipWindow::textColourId, theme::tooltipText);
    setColour (juce::TooltipWindow::outlineColourId, juce::Colours::transparentBlack);
}

} // namespace orvik
