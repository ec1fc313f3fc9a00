/*
 * Turns the processor's analyser levels, EQ response and parameter values into a ScreenModel and a
 * MeterModel, then paints the screen and meters from those models. The same models are compared by
 * repaintChanged, so anything painted here has to be carried in a model or it will not trigger a
 * repaint when it changes. paintScreen draws the analyser fill, the response curve with its glow
 * and the band markers inside the screen clip, then the screen's buttons and readouts outside that
 * clip, and finally the meters, which test their own region. Positions are in panel coordinates,
 * with the plot running from x 78 to x 850.
 */
#include "editor/CaldrisPanel.h"

#include "editor/PanelGeometry.h"
#include "editor/PanelPainters.h"
#include "engine/BandTable.h"
#include "engine/CaldrisProcessor.h"
#include "kit/Typefaces.h"
#include "kit/Theme.h"

#include <cmath>

namespace quarvel::ui
{

namespace
{
    // Packs a colour from an ARGB value with its alpha replaced by the given fraction through
    // alphaByte.
    juce::Colour withAlpha (juce::uint32 argb, float fraction)
    {
        return juce::Colour (argb).withAlpha (alphaByte (fraction));
    }

    // Maps a knob's parameter id back to its band by matching each band's id prefix followed by
    // "Freq"; any other id gives -1.
    int bandOfFrequencyKnob (const char* paramId)
    {
        for (int band = 0; band < caldris::numBands; ++band)
            if (juce::String (caldris::bandTable[(size_t) band].idPrefix) + "Freq" == paramId)
                return band;

        return -1;
    }

    // Tab index doubles as the analyser mode value: paintScreenControls lights the tab whose index
    // equals model.analyserMode.
    constexpr std::array<const char*, 3> tabNames { "FAST", "SLOW", "HOLD" };
    constexpr std::array<double, 10> gridFrequencies { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
}

//==============================================================================
ScreenModel CaldrisPanel::makeScreenModel()
{
    ScreenModel model;
    // Keeps the curve visible when dimmed: dim 0 gives 0.25, dim 0.5 gives 0.625, dim 1 gives 1.
    model.curveAlpha = juce::jlimit (0.0f, 1.0f, 0.75f * dim + 0.25f);
    model.spectrumAlpha = juce::jlimit (0.0f, 1.0f, dim);
    // Buttons and labels never fade below 30 percent.
    model.controlAlpha = juce::jlimit (0.3f, 1.0f, dim);
    model.analyserMode = analyser.mode;

    // In hold mode the spectrum shows the held peaks instead of the running display levels.
    const auto& levels = getAnalyserMode() == AnalyserMode::hold ? analyser.peak : analyser.display;
    const auto top = (float) panel::screenArea.getY() + 4.0f;
    const auto bottom = (float) panel::screenArea.getBottom() - 6.0f;

    for (int i = 0; i < ScreenModel::spectrumPoints; ++i)
        model.spectrumY[(size_t) i] = juce::jlimit (top, bottom, dbToScreenY (levels[(size_t) i] + 30.0f));

    for (int i = 0; i < ScreenModel::curvePoints; ++i)
        model.curveY[(size_t) i] = curveY (processor, 20.0 * std::pow (1000.0, i / 240.0));

    const bool isEqIn = rawValue ("eqIn") >= 0.5f;
    // Step below 0.5 is the ORIG choice, index 0 in the part table; markers then sit on the
    // stepped frequency rather than the raw knob value.
    const bool isOrig = rawValue ("step") < 0.5f;
    std::array<float, 4> xs {}, ys {};

    for (int band = 0; band < caldris::numBands; ++band)
    {
        const juce::String prefix (caldris::bandTable[(size_t) band].idPrefix);
        // A band counts as active only when the EQ is in and the band's own switch is on; inactive
        // markers are drawn at 35 percent of the curve alpha.
        const bool isActive = isEqIn && rawValue ((prefix + "On").toRawUTF8()) >= 0.5f;
        auto frequency = rawValue ((prefix + "Freq").toRawUTF8());

        if (isOrig)
            frequency = caldris::snapFrequencyToStep (band, frequency, 0);

        const auto fc = caldris::calibratedFrequency (band, frequency);
        auto& marker = model.markers[(size_t) band];
        marker.x = frequencyToX (fc);
        // The marker sits on the processor's response at the calibrated frequency, clamped to the
        // curve's vertical band.
        marker.y = juce::jlimit (panel::curveTop, panel::curveBottom, dbToScreenY (processor.getResponseDb (fc)));
        marker.alpha = isActive ? model.curveAlpha : 0.35f * model.curveAlpha;
        marker.readout = frequencyReadout (fc);
        marker.number = juce::String (band + 1);
        xs[(size_t) band] = marker.x;
        ys[(size_t) band] = marker.y;
    }

    // readoutTops takes every marker position at once and returns one readout top per band.
    const auto tops = readoutTops (xs, ys);

    for (size_t band = 0; band < tops.size(); ++band)
        model.markers[band].readoutTop = tops[band];

    // Buttons are filled in the order on-screen controls appear; controls beyond the model's
    // capacity are skipped, and unused slots keep an empty area that paintScreenControls does not
    // draw.
    size_t button = 0;

    for (const auto& control : controls)
    {
        const auto& part = control->getPart();

        if (! part.onScreen || button >= model.buttons.size())
            continue;

        auto& shown = model.buttons[button++];
        // The part's x and y are its centre, so the area extends half its width and height either
        // side.
        shown.area = { part.x - part.width / 2.0f, part.y - part.height / 2.0f, part.width, part.height };

        // Choice and toggle parts show their label and are lit by isLit; only knobs get value
        // text.
        if (part.kind != PartKind::knob)
        {
            shown.text = part.label;
            shown.isLit = isLit (part, control->getParameter());
            continue;
        }

        const auto& parameter = control->getParameter();
        const auto id = juce::String (part.paramId);
        // Neutral means mix at full, tolerance at its bottom or HMF DYN off; every other knob is
        // never neutral and stays lit.
        const auto normalised = parameter.getValue();
        // HMF DYN is off, and reads "Off", above -0.5 dB.
        const bool isNeutral = id == "mix"       ? normalised >= 0.999f
                             : id == "hmfDyn"    ? parameterValue (parameter) > -0.5f
                             : id == "tolerance" ? normalised <= 0.001f
                                                 : false;

        // Spaces are removed from the value text, so a value such as "-3.0 dB" shows as "-3.0dB".
        shown.text = juce::String (part.label) + " " + parameter.getCurrentValueAsText().removeCharacters (" ");
        // A neutral knob still lights while it is being moved.
        shown.isLit = ! isNeutral || control->isMoved();

        if (id == "hmfDyn" && ! isNeutral)
        {
            const auto gainDb = processor.getEqEngine().getPublishedDynamicGainDb();
            model.showsDynamicGain = true;
            // Gains down to -0.05 dB read as unlit and display "0.0 dB"; for example -0.03 gives
            // an unlit "0.0 dB", -1.26 a lit "-1.3 dB".
            model.isDynamicGainLit = gainDb < -0.05f;
            model.dynamicGainText = juce::String (model.isDynamicGainLit ? (double) gainDb : 0.0, 1) + " dB";
            // Placed 4 pixels right of the HMF DYN button, at its height, 40 pixels wide.
            model.dynamicGainArea = { shown.area.getRight() + 4.0f, shown.area.getY(), 40.0f, shown.area.getHeight() };
        }
    }

    if (rawValue ("autoGain") >= 0.5f)
    {
        const auto gainDb = processor.getAutoGainDb();
        // Positive and zero gains get an explicit plus: 0.0 reads "AUTO +0.0 dB", -2.04 reads
        // "AUTO -2.0 dB".
        model.autoGainText = juce::String ("AUTO ") + (gainDb >= 0.0f ? "+" : "") + juce::String ((double) gainDb, 1) + " dB";
    }

    return model;
}

MeterModel CaldrisPanel::makeMeterModel() const
{
    MeterModel model;
    // Meters share the 30 percent floor of the screen controls.
    model.alpha = juce::jlimit (0.3f, 1.0f, dim);

    for (size_t c = 0; c < meters.size(); ++c)
    {
        const auto level = meters[c].level;
        const auto peak = meters[c].peakHold;
        auto& channel = model.channels[c];
        // Below -40 dB the bar sits at 260, which paintMeters treats as no bar; a peak below -40
        // dB gets y 0, which it treats as no peak line.
        channel.barY = level > -40.0f ? meterDbToY (level) : 260.0f;
        channel.peakY = peak > -40.0f ? meterDbToY (peak) : 0.0f;
        // At or below -99 dB the readout shows "-inf"; above -0.1 dB it is drawn in the accent
        // colour.
        channel.readout = peak <= -99.0f ? juce::String ("-inf") : juce::String ((double) peak, 1);
        channel.isReadoutAccent = peak > -0.1f;
    }

    return model;
}

juce::String CaldrisPanel::knobValueText (const Control& control) const
{
    const auto& parameter = control.getParameter();
    const auto band = bandOfFrequencyKnob (control.getPart().paramId);

    // In ORIG step a band's frequency knob shows the detent it will snap to, rendered through the
    // parameter's own text with at most 24 characters.
    if (band >= 0 && rawValue ("step") < 0.5f)
    {
        const auto detent = caldris::snapFrequencyToStep (band, parameterValue (parameter), 0);
        return parameter.getText (parameter.convertTo0to1 (detent), 24);
    }

    return parameter.getCurrentValueAsText();
}

//==============================================================================
void CaldrisPanel::paintScreen (juce::Graphics& g, bool withImages)
{
    // The screen is built and drawn only when the clip touches it; the meters are checked
    // separately below.
    if (g.clipRegionIntersects (panel::screenRegion))
    {
        const auto model = makeScreenModel();

        if (! withImages)
            paintScreenBackground (g);

        {
            juce::Graphics::ScopedSaveState state (g);
            // The analyser fill and the glow strokes of the curve are clipped to the screen's plot
            // area.
            g.reduceClipRegion (panel::screenClip);
            paintAnalyser (g, model);

            const auto t = model.curveAlpha;
            const auto curve = buildCurvePath (model);
            auto fill = curve;
            // Closing the curve along the 0 dB line between the plot's ends shades the area
            // between the curve and 0 dB.
            fill.lineTo (850.0f, panel::zeroDbY);
            fill.lineTo (78.0f, panel::zeroDbY);
            fill.closeSubPath();
            g.setColour (withAlpha (panel::screenAccent, 0.07f * t));
            g.fillPath (fill);

            // Widest and faintest first, ending with a 2-pixel line at full strength, building a
            // glow; at full alpha the layers are 0.05, 0.11, 0.22 and 1.0.
            const std::array<std::pair<float, float>, 4> strokes { { { 9.0f, 0.05f }, { 5.0f, 0.11f }, { 3.2f, 0.22f }, { 2.0f, 1.0f } } };

            for (const auto& [width, alpha] : strokes)
            {
                g.setColour (withAlpha (panel::screenAccent, alpha * t));
                g.strokePath (curve, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }

            const auto numberFont = orvik::makeFont (6, 9.0f, 0.0f);
            const auto readoutFont = orvik::makeFont (2, 8.5f, 0.02f);

            for (const auto& marker : model.markers)
            {
                const auto a = marker.alpha;
                g.setColour (withAlpha (panel::screenAccent, 0.9f * a));
                // A 15-pixel ring around a 12-pixel disc holding the band number, with the
                // frequency readout in a 44-pixel box at the computed top.
                g.drawEllipse (marker.x - 7.5f, marker.y - 7.5f, 15.0f, 15.0f, 1.6f);
                g.setColour (withAlpha (panel::markerDisc, a));
                g.fillEllipse (marker.x - 6.0f, marker.y - 6.0f, 12.0f, 12.0f);
                g.setColour (withAlpha (panel::markerText, a));
                g.setFont (numberFont);
                g.drawText (marker.number, juce::Rectangle<float> (marker.x - 6.0f, marker.y - 6.0f, 12.0f, 12.0f),
                            juce::Justification::centred, false);
                g.setColour (withAlpha (panel::screenText, a));
                g.setFont (readoutFont);
                g.drawText (marker.readout, juce::Rectangle<float> (marker.x - 22.0f, marker.readoutTop, 44.0f, 10.0f),
                            juce::Justification::centred, false);
            }
        }

        // Drawn after the saved state is restored, so buttons and readouts are not cut by the plot
        // clip.
        paintScreenControls (g, model);
    }

    // Called whether or not the screen was drawn, since the meters have their own region.
    paintMeters (g, withImages);
}

void CaldrisPanel::paintAnalyser (juce::Graphics& g, const ScreenModel& model)
{
    const auto area = panel::screenArea.toFloat();
    const auto bottom = area.getBottom() - 6.0f;

    juce::Path spectrum;
    // Reserves room for the starting corner, every spectrum point, the closing corner and the
    // close.
    spectrum.preallocateSpace (3 * (ScreenModel::spectrumPoints + 3));
    // Starting and ending on the bottom edge makes the closed path fill everything below the
    // spectrum line.
    spectrum.startNewSubPath (78.0f, bottom);

    for (int i = 0; i < ScreenModel::spectrumPoints; ++i)
        spectrum.lineTo (frequencyToX (caldris::SpectrumAnalyser::pointFrequency (i)), model.spectrumY[(size_t) i]);

    spectrum.lineTo (850.0f, bottom);
    spectrum.closeSubPath();

    const auto d = model.spectrumAlpha;
    // The fill fades from 55 percent at the screen top to 18 percent at the bottom edge, both
    // scaled by spectrumAlpha.
    g.setGradientFill (juce::ColourGradient (withAlpha (panel::screenFill, 0.55f * d), 0.0f, area.getY(),
                                             withAlpha (panel::screenFill, 0.18f * d), 0.0f, bottom, false));
    g.fillPath (spectrum);
}

juce::Path CaldrisPanel::buildCurvePath (const ScreenModel& model) const
{
    juce::Path curve;
    curve.preallocateSpace (3 * ScreenModel::curvePoints);

    for (int i = 0; i < ScreenModel::curvePoints; ++i)
    {
        const auto x = frequencyToX (20.0 * std::pow (1000.0, i / 240.0));

        if (i == 0)
            curve.startNewSubPath (x, model.curveY[0]);
        else
            curve.lineTo (x, model.curveY[(size_t) i]);
    }

    return curve;
}

void CaldrisPanel::paintScreenControls (juce::Graphics& g, const ScreenModel& model)
{
    const auto k = model.controlAlpha;
    g.setColour (withAlpha (panel::screenText, k));
    g.setFont (orvik::makeFont (2, 8.0f, 0.16f));
    // Sits just left of the ORIG button, whose left edge is at 116 - 34 / 2 = 99.
    g.drawText ("STEP", juce::Rectangle<float> (72.0f, 253.0f, 26.0f, 12.0f), juce::Justification::centredLeft, false);

    for (const auto& button : model.buttons)
        if (! button.area.isEmpty())
            drawScreenButton (g, k, button.area, button.text, button.isLit);

    if (model.showsDynamicGain)
    {
        g.setColour (withAlpha (model.isDynamicGainLit ? panel::screenLitText : panel::screenText, k));
        g.setFont (orvik::makeFont (2, 8.5f, 0.12f));
        g.drawText (model.dynamicGainText, model.dynamicGainArea, juce::Justification::centredLeft, false);
    }

    for (int tab = 0; tab < (int) tabNames.size(); ++tab)
        drawScreenButton (g, k, screenTabBounds (tab), tabNames[(size_t) tab], model.analyserMode == tab);

    if (model.autoGainText.isNotEmpty())
    {
        g.setColour (withAlpha (panel::screenText, k));
        g.setFont (orvik::makeFont (2, 8.5f, 0.12f));
        // Right-aligned in the box from x 760 to x 846.
        g.drawText (model.autoGainText, juce::Rectangle<float> (760.0f, 253.0f, 86.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }
}

void CaldrisPanel::paintMeters (juce::Graphics& g, bool withImages)
{
    if (! g.clipRegionIntersects (panel::meterRegion))
        return;

    const auto model = makeMeterModel();
    const auto k = model.alpha;

    if (! withImages)
        paintMeterBackground (g);

    const auto accent = juce::Colour (panel::screenAccent);
    // Each channel is scaled to 0.625 of the accent, so a channel of 200 becomes 125, for the
    // lower end of the bar gradient.
    const auto accentDark = juce::Colour ((juce::uint8) (accent.getRed() * 0.625), (juce::uint8) (accent.getGreen() * 0.625),
                                          (juce::uint8) (accent.getBlue() * 0.625));
    const auto readoutFont = orvik::makeFont (2, 8.0f, 0.0f);

    for (size_t c = 0; c < model.channels.size(); ++c)
    {
        const auto x = panel::meterCentreX[c];
        const auto& channel = model.channels[c];

        if (channel.barY < 260.0f)
        {
            g.setGradientFill (juce::ColourGradient (accent.withAlpha (alphaByte (k)), 0.0f, 42.0f,
                                                     accentDark.withAlpha (alphaByte (k)), 0.0f, 260.0f, false));
            // The bar grows up from the meter floor at y 260 to barY, 8 pixels wide around the
            // channel centre.
            g.fillRect (juce::Rectangle<float> (x - 4.0f, channel.barY, 8.0f, 260.0f - channel.barY));
        }

        if (channel.peakY > 0.0f)
        {
            g.setColour (withAlpha (panel::peakLine, k));
            // The peak line is 1.6 pixels thick and ends at peakY.
            g.fillRect (juce::Rectangle<float> (x - 4.0f, channel.peakY - 1.6f, 8.0f, 1.6f));
        }

        g.setColour (withAlpha (channel.isReadoutAccent ? panel::screenAccent : panel::screenText, k));
        g.setFont (readoutFont);
        g.drawText (channel.readout, juce::Rectangle<float> (x - 16.0f, 25.0f, 32.0f, 10.0f),
                    juce::Justification::centred, false);
    }
}

void CaldrisPanel::paintOverlay (juce::Graphics& g)
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& control = *controls[i];
        const auto& part = control.getPart();
        const auto bounds = control.getBounds();

        // Tests the region of the last shown model together with the stored region, the same area
        // repaintChanged invalidated, before building a fresh model.
        if (! g.clipRegionIntersects (controlRegion (control, shownControls[i].model).getUnion (shownControls[i].region)))
            continue;

        const auto model = makeControlModel (control);

        if (model.isLearnArmed)
        {
            g.setColour (orvik::theme::accent.withAlpha (alphaByte (model.learnAlpha)));

            // Off-screen knobs get a ring inside their bounds; every other control gets a rounded
            // frame just outside them.
            if (part.kind == PartKind::knob && ! part.onScreen)
                g.drawEllipse (bounds.toFloat().reduced (2.0f), 2.0f);
            else
                g.drawRoundedRectangle (bounds.toFloat().expanded (2.0f), 3.0f, 2.0f);
        }

        if (model.badges.isNotEmpty())
        {
            g.setColour (orvik::theme::panelRedBright);
            g.setFont (orvik::makeFont (1, 9.0f, 0.06f));

            // Each badge line is drawn in the 11-pixel strip that controlRegion adds below a knob.
            for (const auto& badge : juce::StringArray::fromLines (model.badges.trimEnd()))
                g.drawText (badge, juce::Rectangle<float> ((float) bounds.getX(), (float) bounds.getBottom() - 4.0f,
                                                           (float) bounds.getWidth(), 11.0f),
                            juce::Justification::centred, false);
        }

        if (model.bubbleText.isNotEmpty())
        {
            const auto font = orvik::makeFont (1, 11.0f, 0.04f);
            const auto width = font.getStringWidthFloat (model.bubbleText) + 12.0f;
            const juce::Rectangle<float> bubble ((float) bounds.getCentreX() - width / 2.0f, (float) bounds.getY() - 8.0f,
                                                 width, 15.0f);
            g.setColour (orvik::theme::deep.withAlpha ((juce::uint8) 0xeb));
            g.fillRoundedRectangle (bubble, 3.0f);
            g.setColour (orvik::theme::raw::text);
            g.setFont (font);
            g.drawText (model.bubbleText, bubble, juce::Justification::centred, false);
        }
    }
}

} // namespace quarvel::ui
