#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvik
{

// Draws one symbol text centred in the rectangle; a null text draws nothing.
void drawSymbol (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, const char* utf8Text, float height);

namespace parts
{

// The flat text or symbol key of the top bar. Message thread.
class ToolKey : public juce::Button
{
public:
    ToolKey (const juce::String& name, bool isToggleKey);

    // When set, the key shows this UTF-8 glyph text instead of its button text.
    const char* symbol = nullptr;
    float symbolSize = 15.0f;
    bool isToggle = false;

    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolKey)
};

} // namespace parts
} // namespace orvik
