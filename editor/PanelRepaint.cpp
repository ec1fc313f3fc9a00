/*
 * Builds small value models of what each control, indicator, the screen and the meters currently
 * show, and repaints only the areas whose model differs from the one last shown. repaintChanged
 * pairs each control with the entry of shownControls at the same index, so shownControls must hold
 * at least one entry per control. A changed control invalidates the union of its new and
 * previously stored regions, so the old drawing is erased as well as the new one drawn. Every
 * repaint goes through invalidate, which clips to the component and calls onInvalidate before the
 * component's own repaint.
 */
#include "editor/CaldrisPanel.h"

#include "editor/PanelGeometry.h"
#include "editor/PanelImages.h"
#include "engine/CaldrisProcessor.h"
#include "kit/Typefaces.h"

#include <cmath>

// What each area of the panel shows, and repainting the areas whose look changed.

namespace quarvel::ui
{

ControlModel CaldrisPanel::makeControlModel (const Control& control) const
{
    const auto& part = control.getPart();
    ControlModel model;
    model.displayedValue = control.displayedValue();
    // Knobs are never lit; other kinds ask isLit with the control's parameter.
    model.isLit = part.kind != PartKind::knob && isLit (part, control.getParameter());
    // Follows dim only while lit, so a change of dim repaints lit controls and leaves unlit ones
    // alone.
    model.litOpacity = model.isLit ? dim : 0.0f;
    model.hover = control.isHover();
    model.isLearnArmed = learnParamId.isNotEmpty() && learnParamId == part.paramId;
    // While armed the pulse runs between 0.10 and 0.80 with tick (0.45 at tick 0), so the model
    // differs on most ticks and the control keeps repainting.
    model.learnAlpha = model.isLearnArmed ? 0.45f + 0.35f * std::sin (0.3f * (float) tick) : 0.0f;

    if (part.kind == PartKind::knob)
    {
        // One "CC n" line per mapping of this parameter, so a parameter mapped twice gets two
        // lines.
        for (const auto& mapping : learnMappings)
            if (mapping.paramId == part.paramId)
                model.badges << "CC " << mapping.cc << "\n";

        // The value bubble appears only for knobs off the screen, while hovered or being moved.
        if (! part.onScreen && (control.isHover() || control.isMoved()))
            model.bubbleText = knobValueText (control);
    }

    return model;
}

IndicatorModel CaldrisPanel::makeIndicatorModel (const Part& part) const
{
    // An unknown parameter id reads as unlit rather than failing.
    const auto* parameter = processor.getParameters().getParameter (part.paramId);
    return { parameter != nullptr && isLit (part, *parameter), dim };
}

juce::Rectangle<int> CaldrisPanel::indicatorRegion (const Part& part)
{
    // The fallback's glow reaches 2.2 radii; the lamp image's box lies inside.
    const auto reach = 2.2f * part.radius + 1.0f;
    auto area = juce::Rectangle<float> (part.x - reach, part.y - reach, 2.0f * reach, 2.0f * reach);
    const auto entry = layoutParts()[juce::Identifier (part.image)];

    if (isLayoutObject (entry))
        area = area.getUnion (readLayoutRect (entry["box"]));

    // Rounds outward to whole pixels and adds one pixel of margin on each side.
    return area.getSmallestIntegerContainer().expanded (1);
}

juce::Rectangle<int> CaldrisPanel::controlRegion (const Control& control, const ControlModel& model) const
{
    const auto& part = control.getPart();
    const auto bounds = control.getBounds();
    auto area = bounds.expanded (4);

    if (part.kind == PartKind::knob)
        area = area.getUnion ({ bounds.getX(), bounds.getBottom() - 4, bounds.getWidth(), 11 });

    if (model.bubbleText.isNotEmpty())
    {
        // Same font, width padding and 15-pixel height as the bubble paintOverlay draws, so the
        // region covers it exactly.
        const auto width = orvik::makeFont (1, 11.0f, 0.04f).getStringWidthFloat (model.bubbleText) + 12.0f;
        const auto bubble = juce::Rectangle<float> ((float) bounds.getCentreX() - width / 2.0f, (float) bounds.getY() - 8.0f,
                                                    width, 15.0f);
        area = area.getUnion (bubble.getSmallestIntegerContainer());
    }

    if (! part.onScreen)
    {
        // Off-screen parts are drawn from an image whose layout box, and for knobs its shadow box,
        // can reach past the component bounds.
        const auto entry = layoutParts()[juce::Identifier (part.image)];

        if (isLayoutObject (entry))
        {
            area = area.getUnion (readLayoutRect (entry["box"]).getSmallestIntegerContainer());

            if (part.kind == PartKind::knob)
                area = area.getUnion (readLayoutRect (entry["shadowBox"]).getSmallestIntegerContainer());
        }
    }

    return area.expanded (1);
}

void CaldrisPanel::invalidate (juce::Rectangle<int> area)
{
    // An area wholly outside the component is dropped: neither onInvalidate nor repaint is called.
    area = area.getIntersection (getLocalBounds());

    if (area.isEmpty())
        return;

    if (onInvalidate != nullptr)
        onInvalidate (area);

    repaint (area);
}

void CaldrisPanel::repaintChanged()
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        auto model = makeControlModel (*controls[i]);
        auto& shown = shownControls[i];

        if (shown.isValid && shown.model == model)
            continue;

        const auto region = controlRegion (*controls[i], model);
        // Includes the previously stored region so that a shrinking bubble or moved badge leaves
        // nothing stale behind.
        invalidate (shown.isValid ? region.getUnion (shown.region) : region);
        shown = { std::move (model), region, true };
    }

    for (auto& [part, shown] : shownIndicators)
    {
        const auto model = makeIndicatorModel (*part);

        // Indicators have no stored region; their region is recomputed from the part each time.
        if (model != shown)
            invalidate (indicatorRegion (*part));

        shown = model;
    }

    auto screen = makeScreenModel();

    // The first pass always invalidates the screen, since nothing has been shown yet.
    if (! isScreenShown || screen != shownScreen)
    {
        invalidate (panel::screenRegion);
        shownScreen = std::move (screen);
        isScreenShown = true;
    }

    auto meterModel = makeMeterModel();

    if (! areMetersShown || meterModel != shownMeters)
    {
        invalidate (panel::meterRegion);
        shownMeters = std::move (meterModel);
        areMetersShown = true;
    }
}

} // namespace quarvel::ui
