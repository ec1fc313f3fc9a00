/*
 * Sets up the kit's two look-and-feels. The base one feeds the theme's raw colours into V4's
 * colour scheme, then overrides single component colours and takes its alert and button fonts from
 * makeFont. The tooltip one builds its text layout through one shared helper for both measuring
 * and drawing, so the bounds it measures fit the text it draws.
 */
#include "kit/OrvikLookAndFeel.h"

#include "kit/Theme.h"
#include "kit/Typefaces.h"

namespace orvik
{

OrvikLookAndFeel::OrvikLookAndFeel()
{
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    // The scheme takes the raw, untinted colours; the single colours set after it use the theme's
    // tinted and accent values.
    setColourScheme (Scheme (theme::raw::surface, theme::raw::panel, theme::raw::deep, theme::raw::edge,
                             theme::raw::text, theme::raw::edge, theme::raw::deep, theme::accent,
                             theme::raw::text));

    setColour (juce::Slider::thumbColourId, theme::accent);
    setColour (juce::Slider::trackColourId, theme::accent.withAlpha ((juce::uint8) 0x99));
    setColour (juce::Slider::rotarySliderFillColourId, theme::accent);
    setColour (juce::ToggleButton::tickColourId, theme::accent);
    setColour (juce::TooltipWindow::backgroundColourId, theme::tooltipBackground);
    setColour (juce::TooltipWindow::textColourId, theme::tooltipText);
    // Transparent, so the outline that drawTooltip still strokes draws nothing visible.
    setColour (juce::TooltipWindow::outlineColourId, juce::Colours::transparentBlack);
}

// V4's sizes: title 18 bold, message 16, other text 14; keys at 0.6 of their height, 16 at most.
juce::Font OrvikLookAndFeel::getAlertWindowTitleFont()   { return makeFont (6, 18.0f); }
juce::Font OrvikLookAndFeel::getAlertWindowMessageFont() { return makeFont (4, 16.0f); }
juce::Font OrvikLookAndFeel::getAlertWindowFont()        { return makeFont (4, 14.0f); }

juce::Font OrvikLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // E.g. a 24-pixel button gives 14.4; a button 27 pixels or taller is capped at 16.
    return makeFont (4, juce::jmin (16.0f, (float) buttonHeight * 0.6f));
}

namespace
{
    // V4's tooltip layout: 13 bold, centred, lines balanced within 400 pixels.
    juce::TextLayout layoutTip (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::centred);
        s.append (text, makeFont (6, 13.0f), colour);

        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (s, 400.0f);
        return layout;
    }
}

juce::Rectangle<int> TooltipLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    // Laid out in black only to be measured; the colour does not change the size.
    const auto layout = layoutTip (tipText, juce::Colours::black);
    // Padding of 14 across and 6 down, truncated to int; e.g. a 100 x 15 layout gives a 114 x 21
    // tip.
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // Placed on the side of the pointer that faces the centre of parentArea: right of centre puts
    // the tip's right edge 12 pixels left of the pointer, otherwise its left edge 24 pixels to the
    // right; below centre puts it 6 pixels above, otherwise 6 below. Then it is clamped inside
    // parentArea.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6,
                                 w, h)
        .constrainedWithin (parentArea);
}

void TooltipLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    constexpr auto cornerSize = 5.0f;

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // Reduced by half a pixel so the 1-pixel stroke lies inside the bounds instead of being half
    // clipped.
    g.drawRoundedRectangle (bounds.reduced (0.5f), cornerSize, 1.0f);

    // The same layout that getTooltipBounds measured, now in the text colour, so the text fits its
    // box.
    layoutTip (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds);
}

} // namespace orvik
