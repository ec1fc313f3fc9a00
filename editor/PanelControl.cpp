/*
 * Turns mouse input on one panel part into changes of one parameter, wrapped in host gestures. A
 * plain press begins a gesture and sets toggles, choices and channels at once; dragging then moves
 * knobs. A release, a new press or destruction ends the gesture. Wheel steps, double-clicks and
 * alt-clicks use one-shot gestures unless a drag is already open, and every change asks the panel
 * to repaint.
 */
#include "editor/PanelControl.h"

#include "editor/ParameterGesture.h"

#include <cmath>

namespace quarvel::ui
{

CaldrisPanel::Control::Control (CaldrisPanel& owner, const Part& partToShow, juce::RangedAudioParameter& parameterToChange,
                                const juce::String& tooltip)
    : panel (owner), parameter (parameterToChange), part (partToShow)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (tooltip);
    setBounds (boundsFor (part));
}

CaldrisPanel::Control::~Control()
{
    // A host left inside a gesture stays in touch mode.
    if (dragging)
        parameter.endChangeGesture();
}

// A knob not drawn on screen gets a square 2.6 radii wide around its centre; e.g. radius 20 at
// (100, 50) gives (74, 24, 52, 52). Other parts use their own width and height, centred on x and
// y.
juce::Rectangle<int> CaldrisPanel::Control::boundsFor (const Part& part)
{
    juce::Rectangle<float> area;

    if (part.kind != PartKind::knob || part.onScreen)
        area = { part.x - part.width / 2.0f, part.y - part.height / 2.0f, part.width, part.height };
    else
        area = { part.x - 1.3f * part.radius, part.y - 1.3f * part.radius, 2.6f * part.radius, 2.6f * part.radius };

    return area.getSmallestIntegerContainer();
}

float CaldrisPanel::Control::displayedValue() const
{
    return toParameter (parameter.getValue());
}

// Clamps, converts and snaps the normalised value to a plain index; e.g. a 0–4 range at 0.5 gives
// 2.
int CaldrisPanel::Control::choiceIndex() const
{
    const auto& range = parameter.getNormalisableRange();
    return juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue()))));
}

float CaldrisPanel::Control::normalisedIndex (int index) const
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue ((float) index));
}

// Skips the host call when the value hasn't changed by more than 1e-7, but repaints either way.
void CaldrisPanel::Control::setValue (float normalisedValue)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (std::abs (normalisedValue - parameter.getValue()) > 1.0e-7f)
        parameter.setValueNotifyingHost (normalisedValue);

    panel.repaintChanged();
}

void CaldrisPanel::Control::setInGesture (float normalisedValue)
{
    // A wheel step during a drag belongs to the drag's gesture: gestures never nest.
    if (dragging)
    {
        setValue (normalisedValue);
        return;
    }

    quarvel::ui::setInGesture (parameter, normalisedValue);
    panel.repaintChanged();
}

void CaldrisPanel::Control::endDrag()
{
    if (! dragging)
        return;

    dragging = false;
    moved = false;
    parameter.endChangeGesture();
}

void CaldrisPanel::Control::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    panel.repaintChanged();
}

void CaldrisPanel::Control::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    panel.repaintChanged();
}

void CaldrisPanel::Control::mouseDown (const juce::MouseEvent& e)
{
    // Closes any gesture still open from an earlier press, so a new one never nests inside it.
    endDrag();

    if (e.mods.isRightButtonDown())
    {
        if (panel.onControlMenu != nullptr)
            panel.onControlMenu (part.paramId);
        return;
    }

    if (isKnob() && e.mods.isCommandDown())
    {
        panel.showValueEditor (part.paramId);
        return;
    }

    if (isKnob() && e.mods.isAltDown())
    {
        setInGesture (parameter.getDefaultValue());
        return;
    }

    // The gesture stays open through drag and release, even for parts that are set right here.
    parameter.beginChangeGesture();
    dragging = true;
    startValue = displayedValue();

    switch (part.kind)
    {
        case PartKind::toggle:
            setValue (parameter.getValue() >= 0.5f ? 0.0f : 1.0f);
            break;
        case PartKind::choice:
            setValue (normalisedIndex (part.index));
            break;
        case PartKind::channel:
            // Clicking the selected channel sends it back to index 0. E.g. with part.index 2, a
            // current index of 2 gives 0 and a current index of 1 gives 2.
            setValue (normalisedIndex (choiceIndex() == part.index ? 0 : part.index));
            break;
        case PartKind::knob:
        case PartKind::indicator:
            break;
    }
}

void CaldrisPanel::Control::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || ! isKnob())
        return;

    moved = true;
    // The full range takes 200 pixels, or 1000 with shift, and upward motion raises the value;
    // e.g. from 0.5, 40 pixels down gives 0.3.
    const auto dy = (float) juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const auto value = juce::jlimit (0.0f, 1.0f, startValue - dy / (e.mods.isShiftDown() ? 1000.0f : 200.0f));
    setValue (toParameter (value));
}

void CaldrisPanel::Control::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    endDrag();
    panel.repaintChanged();
}

void CaldrisPanel::Control::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isKnob() && ! e.mods.isRightButtonDown())
        setInGesture (parameter.getDefaultValue());
}

void CaldrisPanel::Control::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isKnob())
        return;

    // A horizontal delta counts when there is no vertical one. Reversed wheels are flipped so that
    // up always raises.
    auto delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;

    if (wheel.isReversed)
        delta = -delta;

    if (delta == 0.0f)
        return;

    // One step per event: wheels and trackpads report wildly different sizes.
    const auto size = e.mods.isShiftDown() ? 0.004f : 0.02f;
    // E.g. 0.5 becomes 0.52, or 0.504 with shift, clamped to 0–1.
    const auto value = juce::jlimit (0.0f, 1.0f, displayedValue() + (delta > 0.0f ? size : -size));
    setInGesture (toParameter (value));
}

// A knob not drawn on screen takes clicks only inside the circle inscribed in its square bounds;
// every other part takes its whole rectangle.
bool CaldrisPanel::Control::hitTest (int x, int y)
{
    if (! isKnob() || part.onScreen)
        return true;

    const auto half = (float) getWidth() / 2.0f;
    return std::hypot (half - (float) x, (float) getHeight() / 2.0f - (float) y) <= half;
}

} // namespace quarvel::ui
