#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

class CaldrisProcessor;

namespace quarvel::ui
{

// Positions and colours of the console panel, in panel pixels (1000 x 480). Painters and tests
// read them from here.
namespace panel
{
    inline constexpr int width = 1000;
    inline constexpr int height = 480;

    inline constexpr juce::uint32 screenText = 0xff8c96a2;
    inline constexpr juce::uint32 screenAccent = 0xffff4a3d;
    inline constexpr juce::uint32 screenButton = 0xff15171a;
    inline constexpr juce::uint32 screenLine = 0xff2a2f35;
    inline constexpr juce::uint32 screenFill = 0xff3d434b;
    inline constexpr juce::uint32 knobBody = 0xff1d1e20;
    inline constexpr juce::uint32 screenLitText = 0xffffd9d2;

    inline constexpr juce::uint32 bezel = 0xff050506;
    inline constexpr juce::uint32 display = 0xff0c0d0e;
    inline constexpr juce::uint32 markerDisc = 0xfff2f0ea;
    inline constexpr juce::uint32 markerText = 0xff141414;
    inline constexpr juce::uint32 peakLine = 0xffffe6a0;
    inline constexpr juce::uint32 engraving = 0xffe9e1cf;
    inline constexpr juce::uint32 engravingSoft = 0x99e9e1cf;
    inline constexpr juce::uint32 lampOff = 0xff2a2b2d;
    inline constexpr juce::uint32 ledOff = 0xff3a1416;
    inline constexpr juce::uint32 lampLitText = 0xfffff1ec;
    inline constexpr juce::uint32 lampText = 0xffa9a49a;
    inline constexpr juce::uint32 pointerInk = 0xff141414;

    inline const juce::Rectangle<int> screenBezel { 60, 14, 808, 262 };
    inline const juce::Rectangle<int> screenArea { 66, 20, 796, 250 };
    inline const juce::Rectangle<int> screenClip { 67, 21, 794, 248 };
    inline const juce::Rectangle<int> meterBezel { 872, 14, 76, 262 };
    inline const juce::Rectangle<int> meterInner { 878, 20, 64, 250 };
    // What a change of the screen or the meters repaints: their bezels with a margin, so that no
    // repaint edge cuts through a bezel's antialiased rim.
    inline const juce::Rectangle<int> screenRegion { 58, 12, 812, 266 };
    inline const juce::Rectangle<int> meterRegion { 870, 12, 80, 266 };
    inline constexpr std::array<float, 2> meterCentreX { 892.0f, 928.0f };
    inline const juce::Rectangle<int> logoArea { 58, 295, 162, 60 };

    inline constexpr float zeroDbY = 145.0f;
    inline constexpr float pixelsPer20Db = 105.0f;
    inline constexpr float curveTop = 22.0f;
    inline constexpr float curveBottom = 268.0f;
    inline constexpr int curvePoints = 241;
    inline constexpr float readoutSpacing = 44.0f;

    inline constexpr float dimBypassed = 0.15f;
    inline constexpr double dimTimeConstant = 0.06;
    inline constexpr double firstTickSeconds = 1.0 / 30.0;
    inline constexpr double longestTickSeconds = 0.1;
    inline constexpr int timerMs = 33;
} // namespace panel

// Screen mapping: 20 Hz at x 78, 20 kHz at x 850.
float frequencyToX (double frequencyHz) noexcept;

// 0 dB at y 145, +20 dB at y 40, unclamped.
float dbToScreenY (double db) noexcept;

// The curve's y for a frequency: the processor's analog response, clamped to the screen.
float curveY (CaldrisProcessor& processor, double frequencyHz);

// 0 dB at y 42, -40 dB and below at y 260.
float meterDbToY (float db) noexcept;

juce::Rectangle<float> screenTabBounds (int tab) noexcept;

// One step of a first-order approach towards target.
float smoothTowards (float current, float target, double dt, double timeConstantSeconds) noexcept;

// A band marker's frequency readout: "80", "2.50k", "12.0k".
juce::String frequencyReadout (double frequencyHz);

// Tops of the band readouts: above a marker (y - 21) or below it (y + 10), alternating while
// neighbours lie closer than 44 px.
std::array<float, 4> readoutTops (const std::array<float, 4>& xs, const std::array<float, 4>& ys) noexcept;

// Pointer angle in radians, clockwise from straight up: -135 to +135 degrees.
float knobAngle (float displayedValue) noexcept;

// Alpha of a fraction as 8 bits: 0 at or below 0, 255 at or above 1, else rounded half to even.
juce::uint8 alphaByte (float fraction) noexcept;

} // namespace quarvel::ui
