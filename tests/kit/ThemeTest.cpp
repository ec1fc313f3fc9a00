/*
 * Checks the colour theme. Each raw colour passed through theme::tinted must equal, bit for bit,
 * both a fixed ARGB value and its stored derived constant. Tinting must keep the alpha of
 * translucent input, and the base colour must have the designed hue and saturation. Colours
 * outside the derivation keep fixed values.
 */
#include "kit/Theme.h"

#include <gtest/gtest.h>

namespace
{
    using juce::Colour;

    // One row per derived colour: references to the raw input and to the stored result, plus the
    // ARGB that both must match.
    struct Derivation
    {
        const char* name;
        const Colour& raw;
        const Colour& derived;
        juce::uint32 expected;
    };

    namespace theme = orvik::theme;

    const Derivation derivations[] = {
        { "surface",    theme::raw::surface,    theme::surface,    0xff20232c },
        { "deep",       theme::raw::deep,       theme::deep,       0xff14161d },
        { "panel",      theme::raw::panel,      theme::panel,      0xff2c313d },
        { "edge",       theme::raw::edge,       theme::edge,       0xff3d4250 },
        { "text",       theme::raw::text,       theme::text,       0xffefeeee },
        { "textMuted",  theme::raw::textMuted,  theme::textMuted,  0xffb6b9c2 },
        { "textSoft",   theme::raw::textSoft,   theme::textSoft,   0xff9095a3 },
        { "textFaint",  theme::raw::textFaint,  theme::textFaint,  0xff6d7484 },
        { "textLight",  theme::raw::textLight,  theme::textLight,  0xffd6d8dd },
        { "textBright", theme::raw::textBright, theme::textBright, 0xffebecee },
        { "edgeSoft",   theme::raw::edgeSoft,   theme::edgeSoft,   0xff535968 },
    };
}

TEST (Theme, TintingEachRawColourGivesItsDerivedColourBitForBit)
{
    for (const auto& d : derivations)
    {
        // The function and the stored constant are checked separately, so a constant computed some
        // other way is caught.
        EXPECT_EQ (theme::tinted (d.raw).getARGB(), d.expected) << d.name;
        EXPECT_EQ (d.derived.getARGB(), d.expected) << d.name;
    }
}

TEST (Theme, TintingKeepsAlpha)
{
    // The list covers both extremes, 0 and 0xff, and values between, so alpha must pass through
    // unchanged however much of the colour a premultiplied blend keeps.
    for (const juce::uint8 alpha : { juce::uint8 (0), juce::uint8 (1), juce::uint8 (0x80), juce::uint8 (0xc3), juce::uint8 (0xff) })
    {
        const auto translucent = theme::raw::panel.withAlpha (alpha);
        EXPECT_EQ (theme::tinted (translucent).getAlpha(), alpha) << int (alpha);
    }

    // A translucent colour is blended as a premultiplied pixel; it still lands on the opaque result.
    const auto half = theme::tinted (theme::raw::edge.withAlpha (juce::uint8 (0x80)));
    // The tolerance of 2 allows for rounding when a half-alpha premultiplied pixel is turned back
    // into plain channels.
    EXPECT_NEAR (half.getRed(), theme::edge.getRed(), 2);
    EXPECT_NEAR (half.getBlue(), theme::edge.getBlue(), 2);
}

TEST (Theme, BaseHueAndSaturationAreTheDesignedOnes)
{
    // Hue is 0.625 of the circle. The HSL saturation is 1/14, within 1e-6 for float rounding.
    EXPECT_FLOAT_EQ (theme::base.getHue(), 0.625f);
    EXPECT_NEAR (theme::base.getSaturationHSL(), 1.0f / 14.0f, 1.0e-6f);
}

TEST (Theme, PlainColoursKeepTheirDesignedValues)
{
    const std::pair<const Colour&, juce::uint32> plain[] = {
        { theme::glassHighlight, 0xffe6e4df }, { theme::accent, 0xffe4a43c },
        { theme::accentLight, 0xfff5deae },    { theme::tooltipBackground, 0xfff3ead3 },
        { theme::tooltipText, 0xff1d1a10 },    { theme::panelCream, 0xffe9e1cf },
        { theme::panelInk, 0xff151617 },       { theme::panelRed, 0xffc8202a },
        { theme::panelRedBright, 0xffe2453a }, { theme::chipCleanFill, 0xff3a3d42 },
        { theme::chipHotText, 0xfffff1ec },
    };

    // The hex message names the expected value when one drifts.
    for (const auto& [colour, value] : plain)
        EXPECT_EQ (colour.getARGB(), value) << juce::String::toHexString ((int) value);
}
