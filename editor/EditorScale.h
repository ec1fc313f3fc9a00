#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace quarvel::ui
{

// The editor's canvas and the scales it may be shown at.
struct EditorScale
{
    static constexpr int canvasWidth = 1000;
    static constexpr int canvasHeight = 520;
    static constexpr float smallest = 0.75f;
    static constexpr float largest = 2.0f;
    static constexpr std::array<float, 5> steps { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    static constexpr int marginWidth = 40;
    static constexpr int marginHeight = 120;
    static constexpr float changeTolerance = 1.0e-4f;

    // The screen assumed when no display is known.
    static constexpr int fallbackScreenWidth = 1920;
    static constexpr int fallbackScreenHeight = 1040;
};

// The scale to show the canvas at: a saved scale clamped to 0.75 .. 2 (unset, negative or NaN
// gives 1.0); when fitting, a scale above 1 that does not fit the display's user area drops to
// the largest preset step that fits, never below 1.0. No user area: 1920 x 1040.
float fitScale (float scale, bool fitToScreen, std::optional<juce::Rectangle<int>> userArea);

} // namespace quarvel::ui
