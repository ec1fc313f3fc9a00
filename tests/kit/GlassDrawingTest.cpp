/*
 * Checks the kit's glass drawing functions pixel by pixel. Each test paints into an image through
 * paintToImage and reads alpha and channels back. Some tests change process-wide settings, the
 * accent colour and the glass tint opacity, and restore them: AccentGuard saves the accent when
 * built and writes it back when destroyed, while the tint is restored by hand. Expected values
 * come either from JUCE rounding and compositing, through overAlpha, or from the sheen formula
 * recomputed inside the test.
 */
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"
#include "kit/ToolKey.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using caldris::test::overAlpha;
using caldris::test::paintToImage;

namespace
{
    // Restores the process-wide accent after a test changes it.
    struct AccentGuard
    {
        // Captured when the guard is built, so the guard must exist before any setAccentColour
        // call.
        juce::Colour saved = orvik::accentColour();
        ~AccentGuard() { orvik::accentColour() = saved; }
    };

    // The smallest largest-channel difference between a pixel of the area and the colour.
    int closestTo (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        // Starts above any possible difference, which is at most 255, so an empty area returns
        // 1000.
        int best = 1000;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Takes the largest of the four channel differences, alpha included. The smallest
                // of these over the area is kept.
                best = juce::jmin (best, std::max ({ std::abs (p.getRed() - colour.getRed()), std::abs (p.getGreen() - colour.getGreen()),
                                                     std::abs (p.getBlue() - colour.getBlue()), std::abs (p.getAlpha() - colour.getAlpha()) }));
            }

        return best;
    }

    // The largest alpha inside a rectangle.
    int maxAlphaIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        // An empty area returns 0.
        int best = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());

        return best;
    }
}

TEST (GlassDrawing, AlphaFractionsRoundLikeJuce)
{
    // Each alpha is the fraction times 255, rounded to nearest. For example, 0.10 gives 25.5 and
    // rounds to 26, 0.16 gives 40.8 and rounds to 41, and 0.06 gives 15.3 and rounds to 15.
    EXPECT_EQ (orvik::highlightTint (0.10f).getAlpha(), 26);
    EXPECT_EQ (orvik::highlightTint (0.16f).getAlpha(), 41);
    EXPECT_EQ (orvik::highlightTint (0.32f).getAlpha(), 82);
    EXPECT_EQ (orvik::highlightTint (0.06f).getAlpha(), 15);
    EXPECT_EQ (orvik::highlightTint (0.18f).getAlpha(), 46);
    EXPECT_EQ (orvik::shadowTint (0.0f).getAlpha(), 0);
    EXPECT_EQ (orvik::shadowTint (1.0f).getAlpha(), 255);
    // The tint keeps the highlight colour's channels and changes only the alpha.
    EXPECT_EQ (orvik::highlightTint (0.5f).getRed(), orvik::theme::glassHighlight.getRed());
}

TEST (GlassDrawing, SettingsStartAmberAndClampTheTint)
{
    // Holds only if earlier tests restored the accent and tint they changed.
    EXPECT_EQ (orvik::accentColour(), orvik::theme::accent);
    EXPECT_FLOAT_EQ (orvik::glassTintOpacity, 0.55f);

    // The tint is a plain global, so it is saved and written back by hand.
    const auto saved = orvik::glassTintOpacity;
    // Values outside the 0 to 1 range clamp to its ends.
    orvik::setGlassTintOpacity (1.5f);
    EXPECT_EQ (orvik::glassTintOpacity, 1.0f);
    orvik::setGlassTintOpacity (-0.2f);
    EXPECT_EQ (orvik::glassTintOpacity, 0.0f);
    orvik::setGlassTintOpacity (0.86f);
    EXPECT_FLOAT_EQ (orvik::glassTintOpacity, 0.86f);
    orvik::glassTintOpacity = saved;

    AccentGuard guard;
    // Text on the starting accent is the deep colour. It turns white once the accent is the panel
    // red.
    EXPECT_EQ (orvik::accentTextColour(), orvik::theme::deep);
    orvik::setAccentColour (orvik::theme::panelRed);
    EXPECT_EQ (orvik::accentColour(), juce::Colour (0xffc8202a));
    EXPECT_EQ (orvik::accentTextColour(), juce::Colours::white);
}

TEST (GlassDrawing, KeyStatesOnATransparentImage)
{
    // The fill is sampled inside the key. The outline is read at the left edge, composited over
    // the fill. The text is read in the letter's stem. Fill and text colours are compared only for
    // accent keys.
    struct Case
    {
        const char* name;
        bool highlighted, down, enabled, accent, lit;
        juce::uint32 accentColour;
        int fillAlpha, outlineAlpha, textAlpha;
        juce::Colour fill;  // accent keys: the exact fill colour
        juce::Colour text;  // accent keys: the text colour
    };

    const auto amber = orvik::theme::accent;
    const auto red = orvik::theme::panelRed;
    // Glass keys use the tint alphas from the rounding test: 15 at rest, 26 on hover, 41 when lit,
    // all lower when disabled. Accent keys fill opaquely with the accent, brightened by 0.12 on
    // hover and then darkened by 0.15 when down. Disabled accent keys drop to alpha 102.
    const Case cases[] = {
        { "rest", false, false, true, false, false, 0, 15, 46, 224, {}, {} },
        { "hover", true, false, true, false, false, 0, 26, 46, 224, {}, {} },
        { "lit", false, false, true, false, true, 0, 41, 82, 255, {}, {} },
        { "lit and hovered", true, false, true, false, true, 0, 41, 82, 255, {}, {} },
        { "disabled", false, false, false, false, false, 0, 6, 18, 90, {}, {} },
        { "disabled hover", true, false, false, false, false, 0, 10, 18, 90, {}, {} },
        { "disabled lit", false, false, false, false, true, 0, 16, 33, 102, {}, {} },
        { "accent amber", false, false, true, true, false, amber.getARGB(), 255, 46, 255, amber, orvik::theme::deep },
        { "accent hover", true, false, true, true, false, amber.getARGB(), 255, 46, 255, amber.brighter (0.12f), orvik::theme::deep },
        { "accent down", false, true, true, true, false, amber.getARGB(), 255, 46, 255, amber.darker (0.15f), orvik::theme::deep },
        { "accent hover down", true, true, true, true, false, amber.getARGB(), 255, 46, 255, amber.brighter (0.12f).darker (0.15f), orvik::theme::deep },
        { "accent red", false, false, true, true, false, red.getARGB(), 255, 46, 255, red, juce::Colours::white },
        { "accent disabled", false, false, false, true, false, amber.getARGB(), 102, 18, 102, amber, orvik::theme::deep },
    };

    AccentGuard guard;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Only accent cases set the accent; the guard restores it after the loop.
        if (c.accent)
            orvik::setAccentColour (juce::Colour (c.accentColour));

        // A tall "I" leaves fully covered text pixels in its stem.
        const auto image = paintToImage (100, 70, [&] (juce::Graphics& g)
        {
            orvik::drawGlassKey (g, { 0.0f, 0.0f, 100.0f, 70.0f }, "I", c.highlighted, c.down, c.enabled, c.accent, c.lit, 56.0f);
        });

        // Sampled left of the letter and clear of the outline at x = 0.
        const auto fill = image.getPixelAt (12, 35);
        EXPECT_EQ (fill.getAlpha(), c.fillAlpha);
        // The edge pixel is outline over fill, so the expected alpha comes from overAlpha, with 1
        // of slack for rounding.
        EXPECT_NEAR (image.getPixelAt (0, 35).getAlpha(), overAlpha (c.outlineAlpha, c.fillAlpha), 1);

        if (c.accent)
        {
            // Premultiplied storage loses a little of a translucent fill's channels.
            const auto tolerance = c.fillAlpha == 255 ? 0 : 2;
            EXPECT_NEAR (fill.getRed(), c.fill.getRed(), tolerance);
            EXPECT_NEAR (fill.getGreen(), c.fill.getGreen(), tolerance);
            EXPECT_NEAR (fill.getBlue(), c.fill.getBlue(), tolerance);

            // Inside the stem, the text colour over the fill.
            const auto expected = c.fill.withAlpha ((juce::uint8) c.fillAlpha)
                                      .overlaidWith (c.text.withAlpha ((juce::uint8) c.textAlpha));
            // The closest stem pixel must be within 3 per channel of the text composited over the
            // fill.
            EXPECT_LE (closestTo (image, { 30, 10, 40, 50 }, expected), 3);
        }
        else
        {
            // For glass keys, the brightest alpha in the stem area is the text composited over the
            // fill.
            EXPECT_NEAR (maxAlphaIn (image, { 30, 10, 40, 50 }), overAlpha (c.textAlpha, c.fillAlpha), 1);
        }
    }
}

TEST (GlassDrawing, ToolKeyStates)
{
    struct Case
    {
        const char* name;
        bool toggle, on, enabled, highlighted;
        int cornerAlpha;  // the hover outline or the on-state face at (0, 12)
        int labelAlpha;
    };

    const Case cases[] = {
        { "rest", false, false, true, false, 0, 255 },
        { "hover outline", false, false, true, true, 255, 255 },
        { "on under the mouse: face only", true, true, true, true, 255, 255 },
        { "disabled: no outline, alpha 89", false, false, false, true, 0, 89 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        orvik::parts::ToolKey key ("k", c.toggle);
        key.setSize (60, 40);
        key.symbol = "\xe2\x96\x88";  // a full block: fully covered label pixels
        key.symbolSize = 30.0f;
        key.setToggleState (c.on, juce::dontSendNotification);
        key.setEnabled (c.enabled);

        const auto image = paintToImage (60, 40, [&] (juce::Graphics& g) { key.paintButton (g, c.highlighted, false); });
        // Alpha at the left edge, halfway down: 0 at rest and when disabled, 255 for the hover
        // outline or the on-state face.
        EXPECT_EQ (image.getPixelAt (0, 20).getAlpha(), c.cornerAlpha);

        if (c.on)
        {
            // An on key fills its face with the theme text colour and draws its label in the deep
            // colour.
            EXPECT_EQ (image.getPixelAt (0, 20), orvik::theme::text);
            EXPECT_EQ (image.getPixelAt (30, 20), orvik::theme::deep);
        }
        else
        {
            // Off keys draw the label at full alpha, or at 89 when disabled.
            EXPECT_EQ (image.getPixelAt (30, 20).getAlpha(), c.labelAlpha);
        }
    }

    // A disabled key does not move when pressed.
    orvik::parts::ToolKey key ("SAVE", false);
    key.setSize (40, 23);
    key.setEnabled (false);
    const auto rest = paintToImage (40, 23, [&] (juce::Graphics& g) { key.paintButton (g, false, false); });
    const auto down = paintToImage (40, 23, [&] (juce::Graphics& g) { key.paintButton (g, true, true); });
    // When disabled, a hovered and pressed paint must match the resting paint exactly.
    EXPECT_TRUE (caldris::test::sameImages (rest, down));
}

// A null symbol and an empty symbol must both leave the image fully transparent.
TEST (GlassDrawing, DrawSymbolWithoutTextDrawsNothing)
{
    const auto image = paintToImage (30, 30, [] (juce::Graphics& g)
    {
        orvik::drawSymbol (g, { 0.0f, 0.0f, 30.0f, 30.0f }, juce::Colours::white, nullptr, 20.0f);
        orvik::drawSymbol (g, { 0.0f, 0.0f, 30.0f, 30.0f }, juce::Colours::white, "", 20.0f);
    });

    EXPECT_EQ (maxAlphaIn (image, image.getBounds()), 0);
}

TEST (GlassDrawing, PanelScanlinesOnOddRowsAndNoneOnAOnePixelPanel)
{
    const auto image = paintToImage (80, 30, [] (juce::Graphics& g) { orvik::drawGlassPanel (g, { 0.0f, 0.0f, 80.0f, 30.0f }); });

    // Past the corner glow the rows alternate: scanlines at y = 1, 3, 5, ... are lighter.
    for (int y = 5; y < 25; y += 2)
    {
        SCOPED_TRACE (y);
        // Each odd row must be redder than both of its neighbours at x = 70.
        EXPECT_GT (image.getPixelAt (70, y).getRed(), image.getPixelAt (70, y + 1).getRed());
        EXPECT_GT (image.getPixelAt (70, y).getRed(), image.getPixelAt (70, y - 1).getRed());
    }

    // A 1-pixel panel clamps its inner sizes to 0: only the outer and inner outlines show.
    const auto thin = paintToImage (40, 3, [] (juce::Graphics& g) { orvik::drawGlassPanel (g, { 0.0f, 1.0f, 40.0f, 1.0f }); });
    // The reference draws an outer outline in the deep colour and an inner one in the highlight at
    // alpha 0x21. Each is 1 pixel wide, has zero height and sits on pixel centres, and the inner
    // radius is 1 smaller to match its inset.
    const auto outlines = paintToImage (40, 3, [] (juce::Graphics& g)
    {
        g.setColour (orvik::theme::deep);
        g.drawRoundedRectangle (0.5f, 1.5f, 39.0f, 0.0f, 6.5f, 1.0f);
        g.setColour (orvik::theme::glassHighlight.withAlpha ((juce::uint8) 0x21));
        g.drawRoundedRectangle (1.5f, 2.5f, 37.0f, 0.0f, 5.5f, 1.0f);
    });
    EXPECT_TRUE (caldris::test::sameImages (thin, outlines));
}

TEST (GlassDrawing, ShadowsFillAtBlurHalfAndBlurAbove)
{
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 20.0f, 20.0f);
    const auto colour = juce::Colours::black.withAlpha ((juce::uint8) 200);

    for (const auto blur : { 0.5f, 0.6f })
    {
        SCOPED_TRACE (blur);
        // A blur of 0.5 counts as none and fills the shape crisply. Anything above it spreads the
        // edge.
        const auto isBlurred = blur > 0.5f;

        // The shadow is offset 2 right and 0 down.
        const auto drop = paintToImage (40, 40, [&] (juce::Graphics& g) { orvik::drawDropShadow (g, square, colour, 2.0f, 0.0f, blur); });
        // The centre pixel gets the colour's full alpha of 200 in both cases.
        EXPECT_EQ (drop.getPixelAt (20, 20).getAlpha(), 200);
        EXPECT_EQ (drop.getPixelAt (11, 20).getAlpha() > 0, isBlurred) << "the shape moved right by 2";
        // The shifted left edge at x = 12 is fully covered only without blur.
        EXPECT_EQ (drop.getPixelAt (12, 20).getAlpha() == 200, ! isBlurred) << "a crisp edge";
        // The shifted shape ends at x = 32, so pixel 32 is covered only by blur.
        EXPECT_EQ (drop.getPixelAt (32, 20).getAlpha() > 0, isBlurred) << "a radius-1 shadow spreads past the edge";

        // The frame moved right by 2 covers a band of 2 pixels inside the left edge.
        const auto inner = paintToImage (40, 40, [&] (juce::Graphics& g) { orvik::drawInnerShadow (g, square, colour, 2.0f, 0.0f, blur); });
        EXPECT_EQ (inner.getPixelAt (9, 20).getAlpha(), 0) << "nothing outside the shape";
        // The centre is beyond the 2-pixel band, so it stays clear.
        EXPECT_EQ (inner.getPixelAt (20, 20).getAlpha(), 0);
        // Pixel 12 lies just past the band, so only blur reaches it.
        EXPECT_EQ (inner.getPixelAt (12, 20).getAlpha() > 0, isBlurred);

        if (! isBlurred)
        {
            // Without blur, the band covers x = 10 and x = 11 at the full alpha of 200.
            EXPECT_EQ (inner.getPixelAt (10, 20).getAlpha(), 200);
            EXPECT_EQ (inner.getPixelAt (11, 20).getAlpha(), 200);
        }
    }
}

TEST (GlassDrawing, AnchoredTextEndsAtX)
{
    const auto font = juce::Font (20.0f);

    // Anchor 0 starts the text at x, 1 centres it on x, and 2 ends it at x, matching the start
    // computed below.
    for (const auto anchor : { 0, 1, 2 })
    {
        SCOPED_TRACE (anchor);
        const auto image = paintToImage (300, 30, [&] (juce::Graphics& g)
        {
            orvik::drawTextAnchored (g, "HMH", 150.0f, 0.0f, 30.0f, anchor, font, juce::Colours::white);
        });

        // Starts inverted so the scan narrows both to the covered columns; if nothing is covered
        // they stay inverted.
        int left = 300, right = -1;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 300; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                }

        const auto width = font.getStringWidthFloat ("HMH");
        const auto start = anchor == 0 ? 150.0f : (anchor == 1 ? 150.0f - width / 2.0f : 150.0f - width);
        // The left edge may sit up to 3 pixels from the computed start, to allow for glyph
        // spacing.
        EXPECT_NEAR ((float) left, start, 3.0f);
        EXPECT_LE ((float) right, start + width + 1.0f);

        if (anchor == 2)
        {
            // Right-anchored text must end at x or up to 4 pixels left of it.
            EXPECT_LE (right, 150);
            EXPECT_GE (right, 146);
        }
    }
}

TEST (GlassDrawing, SheenFollowsItsFormula)
{
    // Only the first 30 rows get the sheen; the rows below must stay unchanged.
    constexpr int width = 200, height = 40, rows = 30;
    const auto base = juce::Colour (100, 120, 140);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), base);
    image.clear ({ 150, 5, 4, 4 });  // transparent pixels stay so

    const auto original = image.createCopy();
    orvik::applyGlassSheen (image, rows);

    // A steep logistic step centred on 0. It is near 0 below zero and near 1 above, with a width
    // of about 0.012.
    const auto s = [] (double t) { return 1.0 / (1.0 + std::exp (-t / 0.012)); };

    // The sampled pixels cover the width and the sheen rows, including the last one, row 29.
    for (const auto& [i, j] : { std::pair { 10, 0 }, { 100, 10 }, { 145, 3 }, { 185, 29 }, { 199, 15 }, { 60, 20 } })
    {
        SCOPED_TRACE (juce::String (i) + "," + juce::String (j));
        // The pixel centre's horizontal position as a fraction of the width.
        const auto x = (i + 0.5) / width;
        const auto c = juce::jlimit (0.0, 1.0, (x - 0.3) / 0.7);
        // Two highlight bands, one near 0.66 to 0.80 of the width with height 0.20 and one near
        // 0.835 to 0.985 with height 0.26.
        const auto h1 = 0.20 * s (x - 0.66) * s (0.80 - x) + 0.26 * s (x - 0.835) * s (0.985 - x);
        // The base rises to the right through c and is negative towards the left. For example, at
        // x = 0.05 c is 0 and b is about -0.057, so that pixel darkens.
        const auto b = 0.08 * std::pow (c, 1.5) - 0.06 * (1.0 - x);
        // The row weight falls from about 0.996 at row 0 to about 0.754 at row 29.
        const auto weight = 0.75 + 0.25 * (1.0 - (j + 0.5) / rows);
        const auto h = 0.42 * (weight * h1 + b);

        const auto channel = [&] (int value, double k)
        {
            const auto v = value / 255.0;
            // A positive h screens the channel towards white, scaled by k. A negative h multiplies
            // the channel down.
            return 255.0 * (h > 0 ? 1.0 - (1.0 - v) * (1.0 - k * h) : v * (1.0 + h));
        };

        const auto pixel = image.getPixelAt (i, j);
        EXPECT_NEAR (pixel.getRed(), channel (base.getRed(), 1.0), 1.0);
        // Green and blue get 0.98 and 0.94 of the lift, so the highlight is slightly warm.
        EXPECT_NEAR (pixel.getGreen(), channel (base.getGreen(), 0.98), 1.0);
        EXPECT_NEAR (pixel.getBlue(), channel (base.getBlue(), 0.94), 1.0);
        // Opaque pixels stay opaque.
        EXPECT_EQ (pixel.getAlpha(), 255);
    }

    // The cleared square stays fully transparent, with every channel 0.
    EXPECT_EQ (image.getPixelAt (151, 6).getARGB(), 0u);
    EXPECT_EQ (image.getPixelAt (100, 35), original.getPixelAt (100, 35)) << "rows past the count stay";

    // No rows: nothing changes. More rows than the height: the whole image, as with -1.
    auto untouched = original.createCopy();
    orvik::applyGlassSheen (untouched, 0);
    EXPECT_TRUE (caldris::test::sameImages (untouched, original));

    auto all = original.createCopy(), whole = original.createCopy();
    // A count past the height and a count of -1 must both cover the whole image.
    orvik::applyGlassSheen (all, 1000);
    orvik::applyGlassSheen (whole, -1);
    EXPECT_TRUE (caldris::test::sameImages (all, whole));
    // Row 39 lies past the 30-row count used above, yet it now changes.
    EXPECT_NE (all.getPixelAt (100, 39), original.getPixelAt (100, 39));
}
