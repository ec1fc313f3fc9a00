/*
 * Paints a button as a glass key through drawGlassKey, passing its text, hover, press and enabled
 * state, and its accent and lit flags.
 */
#include "kit/GlassButton.h"

#include "kit/GlassDrawing.h"

namespace orvik
{

GlassButton::GlassButton (const juce::String& name)
    : juce::Button (name)
{
}

void GlassButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // Insets the face by 1 px on every side, with width and height clamped at 0 for buttons under
    // 2 px.
    const juce::Rectangle<float> face (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0), (float) juce::jmax (getHeight() - 2, 0));
    drawGlassKey (g, face, getButtonText(), isHighlighted, isDown, isEnabled(), accent, lit, 14.0f);
}

} // namespace orvik
