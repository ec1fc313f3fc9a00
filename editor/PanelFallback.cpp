/*
 * Paints the console panel when its artwork is not drawn: a vertical gradient, a dark and a light
 * row across the panel, the monogram and wordmark when loaded, scales for knobs whose part is not
 * on screen, and fixed engraved labels. A second pass draws the indicator LEDs, then the knobs and
 * lamps whose parts have onScreen false. Both passes test the clip region first, so a partial
 * repaint draws only the parts it touches.
 */
#include "editor/CaldrisPanel.h"

#include "editor/PanelGeometry.h"
#include "editor/PanelPainters.h"
#include "kit/Theme.h"

namespace quarvel::ui
{

void CaldrisPanel::paintFallbackPanel (juce::Graphics& g)
{
    const auto ink = orvik::theme::panelInk;
    g.setGradientFill (juce::ColourGradient (ink.brighter (0.1f), 0.0f, 0.0f, ink.darker (0.25f), 0.0f, (float) panel::height, false));
    g.fillRect (getLocalBounds());

    // A dark row at y 289 directly over a light row at y 290.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    g.fillRect (0, 289, panel::width, 1);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    g.fillRect (0, 290, panel::width, 1);

    if (monogram != nullptr)
        monogram->drawWithin (g, { 60.0f, 308.0f, 34.0f, 34.0f }, juce::RectanglePlacement::centred, 1.0f);

    if (wordmark != nullptr)
        wordmark->drawWithin (g, { 100.0f, 316.0f, 118.0f, 18.0f },
                              juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);

    for (const auto& part : partTable())
    {
        // The 50 px margin holds the ticks (out to r + 7) and the labels (down to y + r + 20, or
        // out to x - r - 40 for HPF and LPF); a knob of radius 20 is tested against a 140 px
        // square.
        const auto reach = part.radius + 50.0f;

        if (part.kind == PartKind::knob && ! part.onScreen
            && g.clipRegionIntersects (juce::Rectangle<float> (part.x - reach, part.y - reach, 2.0f * reach, 2.0f * reach)
                                           .getSmallestIntegerContainer()))
            paintFallbackKnobScale (g, part);
    }

    drawPanelText (g, "PREAMP", { 790.0f, 303.0f, 40.0f, 10.0f }, 7.5f, juce::Colour (panel::engraving));
    drawPanelText (g, "TRANSFO", { 832.0f, 303.0f, 44.0f, 10.0f }, 7.5f, juce::Colour (panel::engraving));
    drawPanelText (g, "ORVIK DSP", { 880.0f, 445.0f, 76.0f, 12.0f }, 9.0f, juce::Colour (panel::engravingSoft));
}

void CaldrisPanel::paintFallbackControls (juce::Graphics& g)
{
    // Each indicator is drawn from a freshly built model; the stored shown value is not read.
    for (const auto& [part, shown] : shownIndicators)
    {
        juce::ignoreUnused (shown);

        if (g.clipRegionIntersects (indicatorRegion (*part)))
            paintFallbackIndicator (g, *part, makeIndicatorModel (*part).isLit, dim);
    }

    for (const auto& control : controls)
    {
        const auto& part = control->getPart();

        // The 4 px margin also catches repaints that touch only the rim just outside the control's
        // bounds, where the knob's shadow reaches.
        if (part.onScreen || ! g.clipRegionIntersects (control->getBounds().expanded (4)))
            continue;

        if (part.kind == PartKind::knob)
            paintFallbackKnob (g, part, control->displayedValue());
        else
            paintFallbackLamp (g, part, isLit (part, control->getParameter()), dim);
    }
}

} // namespace quarvel::ui
