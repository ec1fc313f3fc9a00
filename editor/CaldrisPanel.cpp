/*
 * Builds and paints the console. The constructor walks the part table, keeping indicators for
 * painting only and making a Control child for each other part whose parameter exists. A timer
 * computes a clamped time step from a replaceable clock and uses it to smooth the bypass dim, the
 * analyser and both peak meters before repainting what changed. Painting uses the background
 * photograph and image strips when both the image and its layout are available, and otherwise a
 * vector console cached per pixel scale; the overlay is painted last either way.
 */
#include "editor/CaldrisPanel.h"

#include "editor/PanelGeometry.h"
#include "editor/PanelImages.h"
#include "editor/PanelPainters.h"
#include "engine/CaldrisProcessor.h"
#include "kit/Logos.h"

namespace quarvel::ui
{

CaldrisPanel::CaldrisPanel (CaldrisProcessor& processorToShow, std::function<juce::String (const juce::String&)> helpText)
    : processor (processorToShow),
      clock ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; })
{
    setOpaque (true);
    setSize (panel::width, panel::height);

    for (const auto& part : partTable())
    {
        if (part.kind == PartKind::indicator)
        {
            // Indicators get no child component; paintImageParts lights them straight from their
            // parameter.
            shownIndicators.push_back ({ &part, {} });
            continue;
        }

        auto* parameter = processor.getParameters().getParameter (part.paramId);
        jassert (parameter != nullptr);

        // A missing parameter asserts in debug builds and is skipped otherwise, so controls can
        // hold fewer entries than the table has non-indicator parts.
        if (parameter == nullptr)
            continue;

        const auto tooltip = helpText != nullptr ? helpText (part.paramId) : juce::String();
        controls.push_back (std::make_unique<Control> (*this, part, *parameter, tooltip));
        addAndMakeVisible (*controls.back());
    }

    // Sized to match controls, one entry per created control.
    shownControls.resize (controls.size());
    monogram = orvik::loadSvgDrawable ("monogram-silver.svg");
    wordmark = orvik::loadSvgDrawable ("wordmark-silver.svg");
    startTimer (panel::timerMs);
}

CaldrisPanel::~CaldrisPanel()
{
    stopTimer();
    // The timer is stopped first, so no tick runs while the drawables and controls are released.
    valueEditor.reset();
    wordmark.reset();
    monogram.reset();
    controls.clear();
}

void CaldrisPanel::setClock (std::function<double()> secondsNow)
{
    clock = std::move (secondsNow);
}

void CaldrisPanel::setLearnState (const juce::String& pendingParamId, std::vector<LearnMapping> mappings)
{
    // Runs while the editor is built, which a VST3 host on Linux may do on its own thread, holding
    // the message lock.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    learnParamId = pendingParamId;
    learnMappings = std::move (mappings);
    repaintChanged();
}

CaldrisPanel::Control* CaldrisPanel::findControl (const juce::String& image) const
{
    for (const auto& control : controls)
        if (image == control->getPart().image)
            return control.get();

    return nullptr;
}

void CaldrisPanel::setAnalyserMode (AnalyserMode mode)
{
    // Hold restarts from what is shown now.
    if (mode == AnalyserMode::hold && getAnalyserMode() != AnalyserMode::hold)
        analyser.peak = analyser.display;

    analyser.mode = (int) mode;
    repaintChanged();
}

void CaldrisPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (panel::logoArea.contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                              : juce::MouseCursor::NormalCursor);
}

void CaldrisPanel::mouseDown (const juce::MouseEvent& e)
{
    // A right click on the logo is not a logo click; it falls through to the tab test.
    if (panel::logoArea.contains (e.getPosition()) && ! e.mods.isRightButtonDown() && onLogoClick != nullptr)
    {
        onLogoClick();
        return;
    }

    // Tabs 0 to 2 are cast straight to AnalyserMode, so the enum's order must follow the tabs'
    // order.
    for (int tab = 0; tab < 3; ++tab)
        if (screenTabBounds (tab).contains (e.position))
            setAnalyserMode ((AnalyserMode) tab);
}

void CaldrisPanel::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto now = clock();
    // The first tick uses a fixed step; later steps are clamped to 0..longestTickSeconds, so a
    // stall cannot cause a jump and a clock running backwards cannot give a negative step.
    const auto dt = lastTickTime == 0.0 ? panel::firstTickSeconds
                                        : juce::jlimit (0.0, panel::longestTickSeconds, now - lastTickTime);
    lastTickTime = now;

    // Bypass on eases the console toward panel::dimBypassed, bypass off back toward full
    // brightness.
    const auto target = rawValue ("bypass") >= 0.5f ? panel::dimBypassed : 1.0f;
    dim = smoothTowards (dim, target, dt, panel::dimTimeConstant);

    auto& fifo = processor.getAnalyser();
    analyser.update (fifo, processor.getHostSampleRate(), dt);
    // Meter 0 takes the left peak and meter 1 the right.
    meters[0].update (fifo.takePeakLeft(), dt);
    meters[1].update (fifo.takePeakRight(), dt);

    ++tick;
    repaintChanged();
}

float CaldrisPanel::parameterValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

float CaldrisPanel::rawValue (const char* paramId) const
{
    const auto* value = processor.getParameters().getRawParameterValue (paramId);
    // An unknown id reads as 0, which for bypass means not bypassed.
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

bool CaldrisPanel::isLit (const Part& part, const juce::RangedAudioParameter& parameter) const
{
    switch (part.kind)
    {
        case PartKind::toggle:
            // Toggles light from their normalised value, at 0.5 and above.
            return parameter.getValue() >= 0.5f;
        case PartKind::choice:
        case PartKind::channel:
        {
            const auto& range = parameter.getNormalisableRange();
            // The normalised value is clamped, mapped into its range and snapped, so a choice
            // lights only the part whose index it rounds to: with a 0..3 range in steps of 1, a
            // normalised 0.7 maps to 2.1 and lights the part of index 2.
            return juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue()))))
                == part.index;
        }
        case PartKind::indicator:
            return parameterValue (parameter) > 0.0f;
        case PartKind::knob:
            break;
    }

    return false;
}

bool CaldrisPanel::imagesAvailable (juce::Graphics& g) const
{
    // Needs both the background image at the painting scale and a layout object; lacking either,
    // paint takes the vector path.
    return loadPanelImage ("bg", "jpg", isPaintingAt2x (g)).isValid() && isLayoutObject (layoutParts());
}

void CaldrisPanel::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto is2x = isPaintingAt2x (g);

    if (imagesAvailable (g))
    {
        const auto background = loadPanelImage ("bg", "jpg", is2x);
        g.setOpacity (1.0f);
        // Drawn at the panel's height even if the component is taller.
        g.drawImage (background, getLocalBounds().withHeight (panel::height).toFloat());
        paintScreen (g, true);
        paintImageParts (g);
    }
    else
    {
        paintVectorBackground (g);
        paintScreen (g, true);
        paintFallbackControls (g);
    }

    paintOverlay (g);
}

void CaldrisPanel::paintVectorBackground (juce::Graphics& g)
{
    // The vector console's unchanging parts are drawn once per scale and then copied, as the
    // background photograph is.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Redrawn only when missing or when the physical pixel scale has changed, for example when the
    // window moves from a 1x to a 2x display.
    if (! vectorBackground.isValid() || vectorBackgroundScale != scale)
    {
        vectorBackground = juce::Image (juce::Image::RGB, juce::roundToInt ((float) panel::width * scale),
                                        juce::roundToInt ((float) panel::height * scale), false);
        juce::Graphics background (vectorBackground);
        background.addTransform (juce::AffineTransform::scale (scale));
        paintFallbackPanel (background);
        paintScreenBackground (background);
        paintMeterBackground (background);
        vectorBackgroundScale = scale;
    }

    g.setOpacity (1.0f);
    // Scaled down by 1/scale, so a cache made at 2x fills the panel at one cache pixel per
    // physical pixel.
    g.drawImageTransformed (vectorBackground, juce::AffineTransform::scale (1.0f / scale));
}

void CaldrisPanel::paintImageParts (juce::Graphics& g)
{
    const auto parts = layoutParts();

    for (const auto& [part, shown] : shownIndicators)
    {
        juce::ignoreUnused (shown);

        // An indicator is drawn only when lit and when its region meets the clip, so a partial
        // repaint skips the rest; frame 1 of its strip is the lit frame.
        if (auto* parameter = processor.getParameters().getParameter (part->paramId);
            parameter != nullptr && isLit (*part, *parameter) && g.clipRegionIntersects (indicatorRegion (*part)))
            drawFilmstripFrame (g, part->image, 1, dim);
    }

    for (const auto& control : controls)
    {
        const auto& part = control->getPart();

        // Parts marked onScreen are skipped here.
        if (part.onScreen)
            continue;

        const auto entry = parts[juce::Identifier (part.image)];

        if (part.kind == PartKind::knob)
        {
            // A knob with no layout entry is not drawn at all, shadow included.
            if (! isLayoutObject (entry))
                continue;

            // A shadow is a strip of one frame, drawn as the knob's frames are.
            drawImageFrame (g, juce::String (part.image) + "_shadow", 1, 0, readLayoutRect (entry["shadowBox"]), 1.0f);

            const auto frames = (int) entry["frames"];
            // The frame is the displayed value's share of the strip: with 64 frames a value of
            // 0.25 gives 63 x 0.25 = 15.75, frame 16.
            drawFilmstripFrame (g, part.image, juce::roundToInt ((float) (frames - 1) * control->displayedValue()), 1.0f);
        }
        else if (isLit (part, control->getParameter()))
        {
            // Lit toggles and choices take the same bypass dim as the indicators, while knobs are
            // always drawn at full opacity.
            drawFilmstripFrame (g, part.image, 1, dim);
        }
    }
}

} // namespace quarvel::ui
