#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Vector drawables parsed from the embedded SVGs. Message thread. Each call parses anew and the
// caller owns the result; null when the file isn't embedded or doesn't parse.
namespace orvik
{

std::unique_ptr<juce::Drawable> loadSvgDrawable (const juce::String& fileName);

// The drawable of an SVG document's text; null when the text is no SVG.
std::unique_ptr<juce::Drawable> parseSvgDrawable (const juce::String& svgText);

std::unique_ptr<juce::Drawable> monogramDrawable();   // "monogram-silver.svg", view box 256 x 256
std::unique_ptr<juce::Drawable> wordmarkDrawable();   // "wordmark-silver.svg"
std::unique_ptr<juce::Drawable> makerLogoDrawable();  // "orvik-horizontal-reversed.svg"

} // namespace orvik
