/*
 * Maps panel quantities to panel pixels: frequency on a log axis, dB to screen and meter y, knob
 * values to pointer angles, plus first-order smoothing, readout text and placement, and alpha
 * bytes. Only curveY reads state, from the processor.
 */
#include "editor/PanelGeometry.h"

#include "engine/CaldrisProcessor.h"

#include <cmath>

namespace quarvel::ui
{

float frequencyToX (double frequencyHz) noexcept
{
    // log base 1000 of f / 20: 20 Hz gives 78, 20 kHz gives 850, 1 kHz about 515.
    return (float) (78.0 + 772.0 * std::log (frequencyHz / 20.0) / std::log (1000.0));
}

float dbToScreenY (double db) noexcept
{
    // +10 dB gives 145 - 52.5 = 92.5.
    return (float) (panel::zeroDbY - db * panel::pixelsPer20Db / 20.0);
}

float curveY (CaldrisProcessor& processor, double frequencyHz)
{
    return juce::jlimit (panel::curveTop, panel::curveBottom, dbToScreenY (processor.getResponseDb (frequencyHz)));
}

float meterDbToY (float db) noexcept
{
    // -20 dB gives 0.5 * 218 + 42 = 151; any positive dB clamps to 42.
    return juce::jlimit (0.0f, 1.0f, -db / 40.0f) * 218.0f + 42.0f;
}

juce::Rectangle<float> screenTabBounds (int tab) noexcept
{
    // Tab 0 starts at x 397; each next tab is 56 px further, leaving 10 px between 46 px tabs.
    return { 397.0f + 56.0f * (float) tab, 253.0f, 46.0f, 12.0f };
}

float smoothTowards (float current, float target, double dt, double timeConstantSeconds) noexcept
{
    // The floor on tau keeps the exponent finite; with dt 1/30 and tau 0.06 one step covers about
    // 43% of the gap.
    const auto tau = std::max (timeConstantSeconds, 0.0001);
    return current + (target - current) * (float) (1.0 - std::exp (-dt / tau));
}

juce::String frequencyReadout (double frequencyHz)
{
    // 2500 gives "2.50k", 12000 gives "12.0k"; 999.6 stays below this branch and reads "1000".
    if (frequencyHz >= 1000.0)
        return juce::String (frequencyHz / 1000.0, frequencyHz < 10000.0 ? 2 : 1) + "k";

    return juce::String (juce::roundToInt (frequencyHz));
}

std::array<float, 4> readoutTops (const std::array<float, 4>& xs, const std::array<float, 4>& ys) noexcept
{
    std::array<float, 4> tops {};
    bool isAbove = false;
    float previousX = -1000.0f;

    // The first marker always goes above, since previousX starts 1000 px left; xs 300, 320, 340
    // give above, below, above, and any marker 44 px or more from the one before resets to above.
    for (size_t i = 0; i < xs.size(); ++i)
    {
        if (std::abs (xs[i] - previousX) >= panel::readoutSpacing)
            isAbove = true;
        else
            isAbove = ! isAbove;

        tops[i] = isAbove ? ys[i] - 21.0f : ys[i] + 10.0f;
        previousX = xs[i];
    }

    return tops;
}

float knobAngle (float displayedValue) noexcept
{
    // 0 gives -135 degrees, 0.5 straight up, 1 gives +135; values outside 0 to 1 clamp.
    return juce::degreesToRadians (juce::jlimit (0.0f, 1.0f, displayedValue) * 270.0f - 135.0f);
}

juce::uint8 alphaByte (float fraction) noexcept
{
    if (fraction <= 0.0f)
        return 0;
    if (fraction >= 1.0f)
        return 255;
    // Under the default rounding mode 0.5 gives 127.5, which rounds to the even 128.
    return (juce::uint8) std::nearbyint (fraction * 255.0f);
}

} // namespace quarvel::ui
