#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace quarvel::ui
{

// What the panel's areas show, computed from the processor and the panel's state. Painting draws
// these; the repaint check compares them with what was last shown. Message thread.

struct ScreenButtonModel
{
    juce::Rectangle<float> area;
    juce::String text;
    bool isLit = false;

    bool operator== (const ScreenButtonModel& o) const { return area == o.area && text == o.text && isLit == o.isLit; }
};

struct MarkerModel
{
    float x = 0.0f, y = 0.0f, alpha = 0.0f, readoutTop = 0.0f;
    juce::String readout;
    juce::String number;

    bool operator== (const MarkerModel& o) const
    {
        return x == o.x && y == o.y && alpha == o.alpha && readoutTop == o.readoutTop && readout == o.readout;
    }
};

struct ScreenModel
{
    static constexpr int spectrumPoints = 256;
    static constexpr int curvePoints = 241;

    std::array<float, spectrumPoints> spectrumY {};
    std::array<float, curvePoints> curveY {};
    std::array<MarkerModel, 4> markers;
    std::array<ScreenButtonModel, 6> buttons;
    int analyserMode = 0;
    bool showsDynamicGain = false;
    bool isDynamicGainLit = false;
    juce::String dynamicGainText;
    juce::Rectangle<float> dynamicGainArea;
    juce::String autoGainText; // empty when auto-gain is off
    float curveAlpha = 1.0f;    // t
    float spectrumAlpha = 1.0f; // d
    float controlAlpha = 1.0f;  // k

    bool operator== (const ScreenModel& o) const
    {
        return spectrumY == o.spectrumY && curveY == o.curveY && markers == o.markers && buttons == o.buttons
            && analyserMode == o.analyserMode && showsDynamicGain == o.showsDynamicGain
            && isDynamicGainLit == o.isDynamicGainLit && dynamicGainText == o.dynamicGainText
            && autoGainText == o.autoGainText && curveAlpha == o.curveAlpha && spectrumAlpha == o.spectrumAlpha
            && controlAlpha == o.controlAlpha;
    }
    bool operator!= (const ScreenModel& o) const { return ! operator== (o); }
};

struct MeterChannelModel
{
    float barY = 0.0f;  // top of the bar; 260 when there is none
    float peakY = 0.0f; // y of the peak line; 0 when there is none
    juce::String readout;
    bool isReadoutAccent = false;

    bool operator== (const MeterChannelModel& o) const
    {
        return barY == o.barY && peakY == o.peakY && readout == o.readout && isReadoutAccent == o.isReadoutAccent;
    }
};

struct MeterModel
{
    std::array<MeterChannelModel, 2> channels;
    float alpha = 1.0f; // k

    bool operator== (const MeterModel& o) const { return channels == o.channels && alpha == o.alpha; }
    bool operator!= (const MeterModel& o) const { return ! operator== (o); }
};

struct ControlModel
{
    float displayedValue = 0.0f;
    bool isLit = false;
    float litOpacity = 0.0f; // dim while lit, else 0
    bool hover = false;
    bool isLearnArmed = false;
    float learnAlpha = 0.0f;
    juce::String badges;     // "CC n" texts of the knob's mappings, joined
    juce::String bubbleText; // empty when no bubble shows

    bool operator== (const ControlModel& o) const
    {
        return displayedValue == o.displayedValue && isLit == o.isLit && litOpacity == o.litOpacity && hover == o.hover
            && isLearnArmed == o.isLearnArmed && learnAlpha == o.learnAlpha && badges == o.badges
            && bubbleText == o.bubbleText;
    }
    bool operator!= (const ControlModel& o) const { return ! operator== (o); }
};

struct IndicatorModel
{
    bool isLit = false;
    float dim = 1.0f;

    bool operator== (const IndicatorModel& o) const { return isLit == o.isLit && (! isLit || dim == o.dim); }
    bool operator!= (const IndicatorModel& o) const { return ! operator== (o); }
};

} // namespace quarvel::ui
