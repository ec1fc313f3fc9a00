/*
 * Paints the flat keys of the top bar. A toggle key that is on is filled in the text colour and
 * its label switches to the deep colour. Other keys show a 1-pixel outline only while hovered and
 * enabled. The label is either a UTF-8 symbol glyph drawn with the symbol font or the button text.
 * Disabled keys dim the label and never draw the pressed offset.
 */
#include "kit/ToolKey.h"

#include "kit/Typefaces.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

namespace orvik
{

void drawSymbol (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, const char* utf8Text, float height)
{
    // A null pointer becomes an empty string, so it reaches the early return below as empty text
    // does.
    const auto text = utf8Text != nullptr ? juce::String (juce::CharPointer_UTF8 (utf8Text)) : juce::String();

    if (text.isEmpty())
        return;

    g.setColour (colour);
    g.setFont (symbolFont (height));
    g.drawText (text, area, juce::Justification::centred, false);
}

namespace parts
{

ToolKey::ToolKey (const juce::String& name, bool isToggleKey)
    : juce::Button (name),
      isToggle (isToggleKey)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ToolKey::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Only keys built as toggles can show the filled "on" state, whatever their toggle state
    // holds.
    const auto isOnState = isToggle && getToggleState();
    const auto isActive = isEnabled();

    if (isOnState)
    {
        g.setColour (theme::text);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    }
    else if (isHighlighted && isActive)
    {
        g.setColour (theme::edge);
        g.drawRoundedRectangle (halfPixelInset ({ 0.0f, 0.0f, w, h }), 3.0f, 1.0f);
    }

    auto labelColour = isOnState ? theme::deep : theme::textMuted;

    if (! isActive)
        labelColour = labelColour.withMultipliedAlpha (0.35f);

    // A pressed, enabled key moves its label 1 pixel down; a disabled key never moves.
    const auto offset = isDown && isActive ? 1.0f : 0.0f;

    // A null symbol falls back to the button text, which is how keys such as SAVE show their
    // words.
    if (symbol != nullptr)
        drawSymbol (g, { 0.0f, offset, w, h }, labelColour, symbol, symbolSize);
    else
        drawTextAnchored (g, getButtonText(), w / 2.0f, offset, h, 1, makeFont (1, 11.0f, 0.08f), labelColour);
}

} // namespace parts
} // namespace orvik
