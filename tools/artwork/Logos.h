#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The three vector logos: filled paths with linear gradients, written as SVG (no filters, no
// text) and drawn straight onto the background from the same paths. Main thread only.
namespace artwork
{

struct LogoLayer
{
    juce::Path path;
    juce::ColourGradient fill;   // linear, in view-box coordinates
};

struct Logo
{
    juce::String fileName;
    juce::Rectangle<float> viewBox;
    std::vector<LogoLayer> layers;
};

Logo monogramLogo();
Logo wordmarkLogo();
Logo makerLogo();

juce::String toSvg (const Logo& logo);

void drawLogo (juce::Graphics& g, const Logo& logo, juce::Rectangle<float> area, juce::RectanglePlacement placement);

} // namespace artwork
