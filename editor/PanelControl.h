#pragma once

#include "editor/CaldrisPanel.h"

namespace quarvel::ui
{

// One touchable part of the console: owns its hit area, cursor and tooltip and turns the mouse
// into parameter changes, each inside one change gesture. Paints nothing. Message thread.
class CaldrisPanel::Control : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    Control (CaldrisPanel& panel, const Part& part, juce::RangedAudioParameter& parameter, const juce::String& tooltip);
    ~Control() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool hitTest (int x, int y) override;

    // Tells the host only when the value really moves; the panel repaints what changed.
    void setValue (float normalisedValue);

    float displayedValue() const;
    int choiceIndex() const;

    const Part& getPart() const noexcept { return part; }
    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }
    bool isDragging() const noexcept { return dragging; }
    bool isMoved() const noexcept { return moved; }
    bool isHover() const noexcept { return hover; }

    static juce::Rectangle<int> boundsFor (const Part& part);

private:
    bool isKnob() const noexcept { return part.kind == PartKind::knob; }
    float toParameter (float displayed) const noexcept { return part.invert ? 1.0f - displayed : displayed; }
    float normalisedIndex (int index) const;
    // A change of its own gesture, or of the drag's when one is open.
    void setInGesture (float normalisedValue);
    void endDrag();

    CaldrisPanel& panel;
    juce::RangedAudioParameter& parameter;
    const Part& part;
    bool dragging = false;
    bool moved = false;
    bool hover = false;
    float startValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Control)
};

} // namespace quarvel::ui
