/*
 * Works out the scale to show the editor canvas at, from a saved scale and the display's user
 * area.
 */
#include "editor/EditorScale.h"

#include <cmath>

namespace quarvel::ui
{

float fitScale (float scale, bool fitToScreen, std::optional<juce::Rectangle<int>> userArea)
{
    // NaN fails "> 0" as well.
    auto s = scale > 0.0f ? juce::jlimit (EditorScale::smallest, EditorScale::largest, scale) : 1.0f;

    if (! fitToScreen || s <= 1.0f)
        return s;

    const auto area = userArea.value_or (juce::Rectangle<int> (EditorScale::fallbackScreenWidth,
                                                               EditorScale::fallbackScreenHeight));

    const auto fits = [&area] (float v)
    {
        return (float) EditorScale::canvasWidth * v <= (float) (area.getWidth() - EditorScale::marginWidth)
            && (float) EditorScale::canvasHeight * v <= (float) (area.getHeight() - EditorScale::marginHeight);
    };

    if (fits (s))
        return s;

    auto best = EditorScale::smallest;

    // Example: saved 2.0 on the 1920 × 1040 fallback. 2000 > 1880 fails, steps up to 1.5 fit (1500
    // ≤ 1880, 780 ≤ 920), so the result is 1.5. The 1e-4 slack admits a step equal to s despite
    // float error.
    for (auto step : EditorScale::steps)
        if (step <= s + 1.0e-4f && fits (step))
            best = step;

    // Returns at least 1.0, even when 1.0 itself does not fit.
    return std::max (best, 1.0f);
}

} // namespace quarvel::ui
