/*
 * Draws the panel's generic pieces: screen buttons, engraved text, the screen and meter
 * backgrounds with their grids, and the vector knobs, knob scales, lamps and indicator LEDs that
 * the fallback panel paints. Positions come from each Part's fields and from the PanelGeometry
 * mappings; each function sets its own colour and font before drawing.
 */
#include "editor/PanelPainters.h"

#include "editor/PanelGeometry.h"
#include "kit/Typefaces.h"
#include "kit/Theme.h"

#include <cmath>

namespace quarvel::ui
{

namespace
{
    juce::Colour withAlpha (juce::uint32 argb, float fraction)
    {
        // The fraction goes through alphaByte, so values outside 0 to 1 clamp to 0 or 255.
        return juce::Colour (argb).withAlpha (alphaByte (fraction));
    }

    juce::Point<float> polar (float x, float y, float distance, float angle)
    {
        // Angle runs clockwise from straight up, as knobAngle gives it: 0 points to (x, y -
        // distance), pi / 2 to (x + distance, y).
        return { x + distance * std::sin (angle), y - distance * std::cos (angle) };
    }
}

void drawScreenButton (juce::Graphics& g, float brightness, juce::Rectangle<float> area, const juce::String& text, bool isLit)
{
    g.setColour (juce::Colour (panel::screenButton).withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (area, 2.0f);

    // A half-pixel inset keeps the 0.8 px outline inside the fill; width and height never drop
    // below 0.
    const juce::Rectangle<float> outline (area.getX() + 0.5f, area.getY() + 0.5f,
                                          juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f));
    // Brightness fades only the outline and text; the fill keeps its fixed alpha.
    g.setColour (withAlpha (isLit ? panel::screenAccent : panel::screenLine, brightness));
    g.drawRoundedRectangle (outline, 2.0f, 0.8f);

    g.setColour (withAlpha (isLit ? panel::screenLitText : panel::screenText, brightness));
    g.setFont (orvik::makeFont (2, 8.5f, 0.12f));
    g.drawText (text, area, juce::Justification::centred, true);
}

void drawPanelText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (orvik::makeFont (2, size, 0.12f));
    g.drawText (text, area, juce::Justification::centred, true);
}

void paintScreenBackground (juce::Graphics& g)
{
    g.setColour (juce::Colour (panel::bezel));
    g.fillRoundedRectangle (panel::screenBezel.toFloat(), 5.0f);
    g.setColour (juce::Colour (panel::display));
    g.fillRect (panel::screenArea);

    g.setColour (juce::Colour (panel::screenLine));

    // Vertical grid lines at 20 Hz to 20 kHz in 1-2-5 steps, each 242 px tall from y 24.
    for (const auto f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        g.fillRect (juce::roundToInt (frequencyToX (f)), 24, 1, 242);

    for (const auto db : { -20.0, -10.0, 0.0, 10.0, 20.0 })
    {
        // The 0 dB line is 0.9 px thick, the others 0.6 px, each centred on its y.
        const auto h = db == 0.0 ? 0.9f : 0.6f;
        g.fillRect (juce::Rectangle<float> (70.0f, dbToScreenY (db) - h / 2.0f, 788.0f, h));
    }

    g.setColour (juce::Colour (panel::screenText));
    g.setFont (orvik::makeFont (2, 8.0f, 0.02f));

    for (const auto& [f, text] : { std::pair<double, const char*> { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } })
        g.drawText (text, juce::Rectangle<float> (frequencyToX (f) + 3.0f, 25.0f, 30.0f, 10.0f),
                    juce::Justification::centredLeft, false);

    // Labels sit 11 px above their line: +10 at y 92.5 puts its text box top at 81.5.
    for (const auto& [db, text] : { std::pair<double, const char*> { 10.0, "+10" }, { -10.0, "-10" } })
        g.drawText (text, juce::Rectangle<float> (72.0f, dbToScreenY (db) - 11.0f, 30.0f, 10.0f),
                    juce::Justification::centredLeft, false);
}

void paintMeterBackground (juce::Graphics& g)
{
    g.setColour (juce::Colour (panel::bezel));
    g.fillRoundedRectangle (panel::meterBezel.toFloat(), 5.0f);
    g.setColour (juce::Colour (panel::display));
    g.fillRect (panel::meterInner);
    g.setColour (juce::Colour (panel::screenLine));

    // Two 10 px tracks centred on x 892 and 928, spanning y 42 to 260, the range meterDbToY maps
    // to.
    for (const auto x : panel::meterCentreX)
        g.fillRect (juce::Rectangle<float> (x - 5.0f, 42.0f, 10.0f, 218.0f));
}

void paintFallbackKnobScale (juce::Graphics& g, const Part& part)
{
    const auto r = part.radius;
    // Radius 20 or more gets 10 intervals, smaller knobs 6, so 11 or 7 ticks.
    const int n = r >= 20.0f ? 10 : 6;

    g.setColour (juce::Colour (panel::engravingSoft));

    for (int i = 0; i <= n; ++i)
    {
        const auto angle = juce::degreesToRadians ((float) i * 270.0f / (float) n - 135.0f);
        // Every n / 2-th tick is long: with n 10, ticks 0, 5 and 10 (both ends and the middle)
        // reach r + 7, the rest r + 5, all starting at r + 3.
        const auto outer = i % (n / 2) == 0 ? r + 7.0f : r + 5.0f;
        g.drawLine (juce::Line<float> (polar (part.x, part.y, r + 3.0f, angle), polar (part.x, part.y, outer, angle)), 1.0f);
    }

    const juce::String label (part.label);

    if (label == "HPF" || label == "LPF")
    {
        // HPF and LPF labels sit left of the knob, from x - r - 40 to x - r - 10, centred on its
        // y.
        drawPanelText (g, label, { part.x - r - 40.0f, part.y - 6.0f, 30.0f, 12.0f }, 8.0f, juce::Colour (panel::engraving));
        return;
    }

    const bool isLarge = r >= 16.0f;
    // Other labels sit below the knob, 9 px clear for radius 16 or more and 7 px otherwise; "FREQ"
    // uses the softer engraving.
    drawPanelText (g, label, { part.x - 30.0f, part.y + r + (isLarge ? 9.0f : 7.0f), 60.0f, 11.0f }, isLarge ? 9.5f : 8.0f,
                   juce::Colour (label == "FREQ" ? panel::engravingSoft : panel::engraving));
}

void paintFallbackKnob (juce::Graphics& g, const Part& part, float displayedValue)
{
    const auto r = part.radius;
    const auto x = part.x;
    const auto y = part.y;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    // The shadow is the knob's disc moved 1.5 px right and 2.5 px down in 40% black.
    g.fillEllipse (x - r + 1.5f, y - r + 2.5f, 2.0f * r, 2.0f * r);

    const auto body = juce::Colour (panel::knobBody);
    g.setGradientFill (juce::ColourGradient (body.brighter (0.35f), x - r, y - r, body.darker (0.4f), x + r, y + r, false));
    g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);

    // The cream cap covers 62% of the radius.
    const auto c = 0.62f * r;
    const auto cream = orvik::theme::panelCream;
    g.setGradientFill (juce::ColourGradient (cream.brighter (0.15f), x - c, y - c, cream.darker (0.25f), x + c, y + c, false));
    g.fillEllipse (x - c, y - c, 2.0f * c, 2.0f * c);

    const auto angle = knobAngle (displayedValue);
    // Knobs of radius 22 or more get a red pointer 2.4 px wide; the pointer runs from 15% to 95%
    // of the radius.
    const bool isLarge = r >= 22.0f;
    g.setColour (isLarge ? orvik::theme::panelRed : juce::Colour (panel::pointerInk));
    g.drawLine (juce::Line<float> (polar (x, y, 0.15f * r, angle), polar (x, y, 0.95f * r, angle)), isLarge ? 2.4f : 2.0f);
}

void paintFallbackLamp (juce::Graphics& g, const Part& part, bool isLit, float dim)
{
    // The lamp is centred on the part's point and inset by half a pixel so its 1 px outline falls
    // inside the part.
    const juce::Rectangle<float> area (part.x - part.width / 2.0f + 0.5f, part.y - part.height / 2.0f + 0.5f,
                                       juce::jmax (part.width - 1.0f, 0.0f), juce::jmax (part.height - 1.0f, 0.0f));
    const auto off = juce::Colour (panel::lampOff);

    // dim 1 gives full red, dim 0 the off colour; values between blend the two.
    g.setColour (isLit ? orvik::theme::panelRed.interpolatedWith (off, 1.0f - dim) : off);
    g.fillRoundedRectangle (area, 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (area, 2.0f, 1.0f);

    const auto highlightLength = area.getWidth() - 4.0f;

    // The 1 px highlight, one row below the rounded top, is drawn only when more than 4 px of
    // width remains.
    if (highlightLength > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (juce::Rectangle<float> (area.getX() + 2.0f, (float) juce::roundToInt (area.getY()) + 1.0f, highlightLength, 1.0f));
    }

    g.setColour (juce::Colour (isLit ? panel::lampLitText : panel::lampText));
    // Lamps 17 px or taller get 8.5 pt text, others 7.5 pt.
    g.setFont (orvik::makeFont (2, part.height >= 17.0f ? 8.5f : 7.5f, 0.06f));
    g.drawText (part.label, area, juce::Justification::centred, true);
}

void paintFallbackIndicator (juce::Graphics& g, const Part& part, bool isLit, float dim)
{
    const auto r = part.radius;

    // An unlit LED is a plain dark disc with no glow.
    if (! isLit)
    {
        g.setColour (juce::Colour (panel::ledOff));
        g.fillEllipse (part.x - r, part.y - r, 2.0f * r, 2.0f * r);
        return;
    }

    const auto colour = orvik::theme::panelRedBright.interpolatedWith (juce::Colour (panel::ledOff), 1.0f - dim);
    const auto glow = 2.2f * r;
    // The glow reaches 2.2 times the radius at a quarter of dim's alpha: dim 1 gives alpha 64.
    g.setColour (colour.withAlpha (alphaByte (dim * 0.25f)));
    g.fillEllipse (part.x - glow, part.y - glow, 2.0f * glow, 2.0f * glow);
    g.setColour (colour);
    g.fillEllipse (part.x - r, part.y - r, 2.0f * r, 2.0f * r);
}

} // namespace quarvel::ui
