#pragma once

#include <juce_graphics/juce_graphics.h>

// The interface's named colours, read by every painter. Constants from load on, readable from any
// thread. Everything is defined here, inline, so that no static initialiser in another file can
// read a colour before it holds its value.
namespace orvik::theme
{

// Pulls a raw colour 70 % of the way toward the base's hue and saturation at the raw colour's own
// lightness and alpha. Uses JUCE's 8-bit HSL functions, whose rounding the derived values below
// carry bit for bit.
inline const juce::Colour base { 0xff1a1b1e };

inline juce::Colour tinted (juce::Colour rawColour) noexcept
{
    const auto target = juce::Colour::fromHSL (base.getHue(), base.getSaturationHSL(),
                                               rawColour.getLightness(), rawColour.getFloatAlpha());
    return rawColour.interpolatedWith (target, 0.7f);
}

namespace raw
{
    inline const juce::Colour surface    { 0xff172036 };
    inline const juce::Colour deep       { 0xff0e1424 };
    inline const juce::Colour panel      { 0xff222d48 };
    inline const juce::Colour edge       { 0xff323e5c };
    inline const juce::Colour text       { 0xfff4f1ea };
    inline const juce::Colour textMuted  { 0xffb3b9c6 };
    inline const juce::Colour textSoft   { 0xff8c95a8 };
    inline const juce::Colour textFaint  { 0xff68728a };
    inline const juce::Colour textLight  { 0xffd5d8df };
    inline const juce::Colour textBright { 0xffebecef };
    inline const juce::Colour edgeSoft   { 0xff4a5672 };
}

// tinted() of the raw colour of the same name, written out so that no painter depends on the
// order of static initialisation (the kit's tests derive each one again).
inline const juce::Colour surface    { 0xff20232c };
inline const juce::Colour deep       { 0xff14161d };
inline const juce::Colour panel      { 0xff2c313d };
inline const juce::Colour edge       { 0xff3d4250 };
inline const juce::Colour text       { 0xffefeeee };
inline const juce::Colour textMuted  { 0xffb6b9c2 };
inline const juce::Colour textSoft   { 0xff9095a3 };
inline const juce::Colour textFaint  { 0xff6d7484 };
inline const juce::Colour textLight  { 0xffd6d8dd };
inline const juce::Colour textBright { 0xffebecee };
inline const juce::Colour edgeSoft   { 0xff535968 };

inline const juce::Colour glassHighlight    { 0xffe6e4df };
inline const juce::Colour accent            { 0xffe4a43c };
inline const juce::Colour accentLight       { 0xfff5deae };
inline const juce::Colour tooltipBackground { 0xfff3ead3 };
inline const juce::Colour tooltipText       { 0xff1d1a10 };
inline const juce::Colour panelCream        { 0xffe9e1cf };
inline const juce::Colour panelInk          { 0xff151617 };
inline const juce::Colour panelRed          { 0xffc8202a };
inline const juce::Colour panelRedBright    { 0xffe2453a };
inline const juce::Colour chipCleanFill     { 0xff3a3d42 };
inline const juce::Colour chipHotText       { 0xfffff1ec };

} // namespace orvik::theme
