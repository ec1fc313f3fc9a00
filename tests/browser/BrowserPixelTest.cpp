/*
 * Paints pieces of the preset browser into images and checks single pixels. The checks cover the
 * preamp chip fill, the selection, hover and favourite colours of a row, a hidden preset's dimmed
 * name, a focused input field's outline, and where the save plate puts its card. Row tests draw
 * one row at width 1180 through paintRow. Their coordinates come from PresetBrowserGeometry and
 * are multiplied and rounded at scale 2, because the image is twice as large. strongest and near
 * turn anti-aliased drawing into one comparable colour with a few levels of slack per channel.
 */
#include "tests/browser/BrowserFixture.h"
#include "tests/support/GuiTestSupport.h"

#include "browser/BrowserAdapter.h"
#include "browser/PresetBrowserPaint.h"
#include "browser/PresetMetaPlate.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

using namespace caldris::test;
using G = orvik::PresetBrowserGeometry;
namespace paint = orvik::browserPaint;

namespace
{
    constexpr int width = 1180, height = 560;

    juce::Image paintRow (const Item& item, const paint::RowState& state, float scale = 1.0f)
    {
        return paintToImage (width, height, [&] (juce::Graphics& g)
        {
            paint::row (g, item, 0, width, paint::columnsFor (width, true), state);
        }, scale);
    }

    // The most opaque pixel of an area: the core of a glyph drawn over nothing.
    juce::Colour strongest (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Starts fully transparent, so an area with nothing drawn returns alpha 0; ties keep the
        // first pixel found, scanning rows top to bottom.
        juce::Colour best (0u);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                    best = c;

        return best;
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        // Alpha is compared too, so a right colour at the wrong opacity fails.
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    juce::String describe (juce::Colour c) { return c.toDisplayString (true); }
}

TEST (BrowserPixels, ChipFillPerPreamp)
{
    const auto columns = paint::columnsFor (width, true);

    for (const auto* preamp : { "CLEAN", "WARM", "HOT" })
    {
        auto item = makeItem (Item::Kind::factory, "A", "Vocals", "", {}, -1, false, preamp);
        paint::RowState state;
        state.showsChip = true;
        // The chip look comes from the item's preamp, so each of the three preamps has its own
        // fill to compare against.
        state.chipLook = quarvel::ui::chipLookForPreamp (item);

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto image = paintRow (item, state, scale);
            // Inside the chip, left of its text.
            const auto x = juce::roundToInt ((columns.chipX + 3.0f) * scale);
            const auto y = juce::roundToInt ((G::firstRowTop + 19.0f) * scale);
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), state.chipLook->fill.getARGB()) << preamp << " at " << scale;
        }
    }

    // No chip label, no chip; an empty preamp, no chip.
    auto item = makeItem (Item::Kind::factory, "A", "Vocals", "", {}, -1, false, "HOT");
    paint::RowState state;
    // chipLook is set but showsChip is not, so the missing chip rests on showsChip alone.
    state.chipLook = quarvel::ui::chipLookForPreamp (item);
    EXPECT_EQ (paintRow (item, state).getPixelAt ((int) columns.chipX + 3, G::firstRowTop + 19).getAlpha(), 0);
    state.showsChip = true;
    // chipLook still holds the HOT look, so the empty preamp alone must suppress the chip.
    item.preamp = {};
    EXPECT_EQ (paintRow (item, state).getPixelAt ((int) columns.chipX + 3, G::firstRowTop + 19).getAlpha(), 0);
}

TEST (BrowserPixels, SelectedRowWashHoverAndStar)
{
    // accentColour() is global, so it stays panel red after this test.
    orvik::accentColour() = orvik::theme::panelRed;
    const auto item = makeItem (Item::Kind::factory, "A", "Vocals");
    // A point near the row's right end, at the same height as the chip sample above.
    const juce::Point<int> plain (G::listX + G::rowWidth (width) - 20, G::firstRowTop + 19);

    paint::RowState selected;
    selected.isSelected = true;
    selected.isHovered = true;
    // Selected and hovered together must show the selection wash, panel red at alpha 76, so
    // selection wins over hover.
    const auto wash = paintRow (item, selected).getPixelAt (plain.x, plain.y);
    EXPECT_TRUE (near (wash, orvik::theme::panelRed.withAlpha ((juce::uint8) 76), 4)) << describe (wash);

    paint::RowState hovered;
    hovered.isHovered = true;
    const auto hover = paintRow (item, hovered).getPixelAt (plain.x, plain.y);
    EXPECT_TRUE (near (hover, orvik::theme::glassHighlight.withAlpha (0.09f), 12)) << describe (hover);
    // With no state set, the row background stays transparent at this point.
    EXPECT_EQ (paintRow (item, {}).getPixelAt (plain.x, plain.y).getAlpha(), 0);

    const juce::Rectangle<int> starZone (G::listX, G::firstRowTop, G::starWidth, G::rowHeight);
    paint::RowState favourite;
    favourite.isFavourite = true;
    const auto star = strongest (paintRow (item, favourite), starZone);
    // A filled star's most opaque pixel must match theme::accent within 3 levels per channel.
    EXPECT_TRUE (near (star, orvik::theme::accent, 3)) << "amber, drawn: " << describe (star);

    const auto open = strongest (paintRow (item, {}), starZone);
    // An empty star is textSoft at partial opacity, with alpha above 120 and at most 205.
    EXPECT_TRUE (near (open.withAlpha (1.0f), orvik::theme::textSoft, 3)) << describe (open);
    EXPECT_LE (open.getAlpha(), 205);
    EXPECT_GT (open.getAlpha(), 120) << "a glyph, not the missing-glyph box outline";
}

TEST (BrowserPixels, HiddenNameAtHalfAlpha)
{
    const juce::Rectangle<int> nameArea (300, G::firstRowTop, 150, G::rowHeight);
    auto item = makeItem (Item::Kind::factory, "Hidden Preset", "Vocals");
    // Not hidden, the name's most opaque pixel is fully opaque.
    EXPECT_EQ (strongest (paintRow (item, {}), nameArea).getAlpha(), 255);

    item.hidden = true;
    const auto dimmed = strongest (paintRow (item, {}), nameArea);
    // Hidden, the most opaque pixel is exactly 0x80 alpha in the text colour, so the whole name is
    // drawn at half opacity rather than in a darker colour.
    EXPECT_EQ (dimmed.getAlpha(), 0x80) << describe (dimmed);
    EXPECT_TRUE (near (dimmed.withAlpha ((juce::uint8) 255), orvik::theme::text, 3)) << describe (dimmed);
}

TEST (BrowserPixels, FocusedFieldAmberOutline)
{
    const juce::Rectangle<float> field (20.0f, 20.0f, 250.0f, 30.0f);

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto image = [&] (bool highlighted)
        {
            return paintToImage (300, 80, [&] (juce::Graphics& g)
            {
                g.fillAll (orvik::theme::deep);
                orvik::drawInputField (g, field, highlighted);
            }, scale);
        };

        // The middle of the top edge, where the 1-pixel outline runs.
        const auto x = juce::roundToInt (145.0f * scale), y = juce::roundToInt (20.0f * scale);
        const auto lit = image (true).getPixelAt (x, y);
        const auto plain = image (false).getPixelAt (x, y);
        // Lit, red exceeds blue by more than 50; plain, red and blue stay within 20 of each other,
        // a neutral edge.
        EXPECT_GT (lit.getRed() - lit.getBlue(), 50) << describe (lit) << " at " << scale;
        EXPECT_LT (std::abs (plain.getRed() - plain.getBlue()), 20) << describe (plain) << " at " << scale;
    }
}

TEST (BrowserPixels, PlateCardPosition)
{
    installXErrorHandler();
    juce::Component view;
    view.setBounds (0, 0, 1000, 520);
    // The paint below is 900 by 468, the view's 1000 by 520 divided by this scale, and the
    // expected card bounds lie in that space.
    orvik::showPresetMetaPlate (view, "Save preset", true, { "Pad", "User", {}, "" }, {}, {}, 1.1111112f);
    runMessages();

    orvik::PresetMetaPlate* plate = nullptr;

    for (auto* child : view.getChildren())
        if (auto* p = dynamic_cast<orvik::PresetMetaPlate*> (child))
            plate = p;

    ASSERT_NE (plate, nullptr);
    // The card spans x 210 to 690 and y 86 to 382, centred horizontally on 450.
    ASSERT_EQ (plate->cardBounds(), juce::Rectangle<int> (210, 86, 480, 296));

    const auto image = paintToImage (900, 468, [&] (juce::Graphics& g) { plate->paintEntireComponent (g, true); });

    // Inside the card's left edge the light outline; just outside it the dark dim and shadow.
    const auto brightness = [&] (int x, int y) { return image.getPixelAt (x, y).getBrightness(); };
    // Halfway down the card: 86 + 296 / 2.
    const auto y = 86 + 148;
    // Each edge compares a pixel just inside the card (x 211, x 688, y 87) with one a few pixels
    // outside it (x 208, x 691, y 84).
    EXPECT_GT (brightness (211, y), brightness (208, y) + 0.05f);
    EXPECT_GT (brightness (688, y), brightness (691, y) + 0.05f);
    EXPECT_GT (brightness (450, 87), brightness (450, 84) + 0.05f);
    // Both points at y 40 lie above the card top at 86, so they must share the same background.
    EXPECT_NEAR (brightness (450, 40), brightness (100, 40), 0.01f) << "no card above it";

    // A screw head sits at the card's top-left corner.
    EXPECT_GT (brightness (210 + 17, 86 + 15), brightness (210 + 30, 86 + 15) + 0.2f);
}
