/*
 * Paints each part of the preset browser with a separate free function that takes a Graphics and
 * the browser's size, in the browser's own pixels. Positions come from the PresetBrowserGeometry
 * constants, so the hit-testing that reads the same numbers lines up with what is drawn.
 * columnsFor splits the list width after the star column into name, category, chip and settings
 * spans. headings and row both take those Columns, so each heading sits over its row text. A row's
 * look beyond the item comes from RowState. The functions share only the theme colours and fonts,
 * and backdrop fills the panel behind the others, so it is painted before them.
 */
#include "browser/PresetBrowserPaint.h"

#include "kit/Typefaces.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

namespace orvik::browserPaint
{

namespace
{
    using G = PresetBrowserGeometry;

    // Star glyphs for the favourite column, picked per row by RowState::isFavourite.
    const juce::String starOn = juce::String::fromUTF8 ("\xe2\x98\x85");
    const juce::String starOff = juce::String::fromUTF8 ("\xe2\x98\x86");
    const juce::String middleDot = juce::String::fromUTF8 (" \xc2\xb7 ");

    juce::Colour highlight (float alpha) { return theme::glassHighlight.withAlpha (alpha); }

    // Sets font and colour before every draw, so no call depends on state left by an earlier one.
    void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, const juce::Font& font,
               juce::Colour colour, juce::Justification justification, bool useEllipsis)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (s, area, justification, useEllipsis);
    }
}

// Fractions for the four columns. Example at width 1000 with the chip column: c = 700 - 34 = 666,
// name 226.44, category 119.88, chip 93.24, settings 0.34 of c = 226.44, and categoryX = 296 +
// 226.44 = 522.44. Without the chip column the chip width is 0 and chipX equals settingsX.
Columns columnsFor (int width, bool hasChipColumn)
{
    // Below 334 px of width this goes negative and so does every column width; row and headings
    // clamp them with jmax.
    const auto c = (float) (G::rowWidth (width) - G::starWidth);
    const float name = hasChipColumn ? 0.34f : 0.40f;
    const float category = hasChipColumn ? 0.18f : 0.20f;
    const float chip = hasChipColumn ? 0.14f : 0.0f;
    const float settings = 1.0f - name - category - chip;

    Columns columns;
    columns.nameX = (float) G::columnX;
    columns.nameWidth = c * name;
    columns.categoryX = (float) G::columnX + c * name;
    columns.categoryWidth = c * category;
    columns.chipX = (float) G::columnX + c * (name + category);
    columns.chipWidth = c * chip;
    columns.settingsX = (float) G::columnX + c * (name + category + chip);
    columns.settingsWidth = c * settings;
    return columns;
}

void backdrop (juce::Graphics& g, int width, int height)
{
    // Insets 18 px at each side; the panel runs from y 98 down to 70 px above the bottom (98 +
    // height - 168).
    const juce::Rectangle<float> area (18.0f, 98.0f, (float) width - 36.0f, (float) height - 168.0f);

    g.setColour (theme::deep.withAlpha (0.76f));
    g.fillRoundedRectangle (area, 8.0f);

    // Below 218 the sheen is fully transparent: only its band is filled.
    {
        // Restores the clip when the block ends, so the outline and hairline below are not
        // confined to the sheen band.
        juce::Graphics::ScopedSaveState saved (g);
        // The clip spans y 98 to 218, the same span as the gradient, so only the top band of the
        // rounded panel is filled.
        g.reduceClipRegion (juce::Rectangle<int> (0, 98, width, 120));
        g.setGradientFill (juce::ColourGradient::vertical (highlight (0.04f), 98.0f, highlight (0.0f), 218.0f));
        g.fillRoundedRectangle (area, 8.0f);
    }

    g.setColour (highlight (0.08f));
    // Half-pixel offsets put the 1 px stroke on pixel centres, and the size is one less than the
    // fill's. jmax keeps the size from going negative on very small windows.
    g.drawRoundedRectangle (18.5f, 98.5f, (float) juce::jmax (0, width - 37), (float) juce::jmax (0, height - 169), 8.0f, 1.0f);

    g.setColour (highlight (0.10f));
    // Starts 8 px in from the panel's sides (26 = 18 + 8), which keeps the hairline clear of the 8
    // px corners.
    g.fillRect (juce::Rectangle<float> (26.0f, 98.5f, (float) width - 52.0f, 1.0f));
}

void title (juce::Graphics& g)
{
    text (g, "PRESETS", { 28.0f, 22.0f, 300.0f, 22.0f }, makeFont (2, 16.0f, 0.3f), theme::textMuted,
          juce::Justification::centredLeft, false);
}

void searchField (juce::Graphics& g, juce::Rectangle<int> box)
{
    drawGlassCard (g, box.toFloat());

    // Magnifier centre: 17 px in from the box's left and 1 px above its middle; the handle runs
    // diagonally down-right from the ring.
    const auto cx = (float) box.getX() + 17.0f;
    const auto cy = (float) box.getY() + (float) box.getHeight() / 2.0f - 1.0f;
    g.setColour (theme::textSoft);
    g.drawEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f, 1.6f);
    g.drawLine (cx + 4.3f, cy + 4.3f, cx + 8.5f, cy + 8.5f, 1.8f);
}

void sidebarEntry (juce::Graphics& g, int index, const juce::String& label, int count, bool isChosen, bool isHovered)
{
    // Each entry is 31 px below the last and 29 px tall, leaving a 2 px gap. Example: index 2
    // starts at 108 + 62 = 170.
    const auto top = (float) (G::header + G::sidebarPitch * index);
    const auto h = (float) G::sidebarRowHeight;

    if (isChosen || isHovered)
    {
        // Chosen takes precedence over hover and gets the stronger fill.
        g.setColour (highlight (isChosen ? 0.14f : 0.08f));
        g.fillRoundedRectangle ({ (float) G::sidebarX, top, (float) G::sidebarWidth, h }, 6.0f);
    }

    // The label starts at x 40, 12 px inside the highlight. The count below is right-aligned in a
    // 198 px span from sidebarX, so it ends at x 226.
    text (g, label, { 40.0f, top, 198.0f, h }, makeFont (1, 18.0f, 0.03f),
          isChosen ? theme::text : theme::text.withAlpha (0.92f), juce::Justification::centredLeft, false);
    text (g, juce::String (count), { (float) G::sidebarX, top, 198.0f, h }, makeFont (1, 16.0f, 0.0f),
          theme::textMuted.withAlpha (0.8f), juce::Justification::centredRight, false);
}

void divider (juce::Graphics& g, int height)
{
    g.setColour (highlight (0.08f));
    // x 250 lies between the sidebar's right edge (238) and the list (262). The line runs from the
    // header down to height - 72, where the footer band begins.
    g.fillRect (juce::Rectangle<float> (250.0f, (float) G::header, 1.0f, (float) (height - 180)));
}

void headings (juce::Graphics& g, const Columns& columns, int width, const juce::String& chipLabel)
{
    const auto font = makeFont (2, 14.0f, 0.2f);
    const auto colour = theme::textMuted.withAlpha (0.85f);
    const auto y = (float) G::header;
    const auto heading = [&] (const juce::String& s, float x, float w)
    {
        // Every heading is 26 px tall at the header's top; a negative column width is drawn as
        // zero.
        text (g, s, { x, y, juce::jmax (0.0f, w), 26.0f }, font, colour, juce::Justification::centredLeft, false);
    };

    // NAME starts at x 300, as the row names do, 4 px right of columnX; the 4 px taken off the
    // width keeps its end at the category column.
    heading ("NAME", 300.0f, columns.nameWidth - 4.0f);
    heading ("CATEGORY", columns.categoryX, columns.categoryWidth);

    if (chipLabel.isNotEmpty())
        heading (chipLabel, columns.chipX, columns.chipWidth);

    heading ("SETTINGS", columns.settingsX, columns.settingsWidth);

    g.setColour (highlight (0.08f));
    // The rule sits at y 136, inside the heading band (108 to 140), just above the first row.
    g.fillRect (juce::Rectangle<float> ((float) G::listX, 136.0f, (float) G::rowWidth (width), 1.0f));
}

void row (juce::Graphics& g, const PresetBrowserItem& item, int rowOnPage, int width, const Columns& columns,
          const RowState& state)
{
    const auto r = (float) G::rowWidth (width);
    // rowOnPage counts from the top of the page, not of the list. Example: rowOnPage 3 gives 140 +
    // 120 = 260, and the row is 38 px tall in a 40 px pitch.
    const auto top = (float) (G::firstRowTop + G::rowPitch * rowOnPage);
    const auto h = (float) G::rowHeight;
    const juce::Rectangle<float> area ((float) G::listX, top, r, h);

    // A selected row ignores hover.
    if (state.isSelected)
    {
        g.setColour (accentColour().withAlpha (0.3f));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (accentColour().withAlpha (0.85f));
        // Half-pixel inset outline; its height 37 is one less than rowHeight.
        g.drawRoundedRectangle ((float) G::listX + 0.5f, top + 0.5f, juce::jmax (0.0f, r - 1.0f), 37.0f, 6.0f, 1.0f);
    }
    else if (state.isHovered)
    {
        g.setColour (highlight (0.09f));
        g.fillRoundedRectangle (area, 6.0f);
    }

    // jmin keeps the star cell inside the row when the row is narrower than the star column.
    text (g, state.isFavourite ? starOn : starOff, { (float) G::listX, top, juce::jmin (r, (float) G::starWidth), h },
          makeFont (2, 19.0f, 0.0f), state.isFavourite ? theme::accent : theme::textSoft.withAlpha (0.8f),
          juce::Justification::centred, false);

    // Hidden presets are drawn at half alpha, and long names end in an ellipsis.
    text (g, item.name, { 300.0f, top, juce::jmax (0.0f, columns.nameWidth - 4.0f), h }, makeFont (1, 19.0f, 0.02f),
          item.hidden ? theme::text.withAlpha ((juce::uint8) 0x80) : theme::text, juce::Justification::centredLeft, true);

    text (g, item.category, { columns.categoryX, top, juce::jmax (0.0f, columns.categoryWidth), h },
          makeFont (1, 17.0f, 0.03f), theme::textLight, juce::Justification::centredLeft, true);

    // Drawn only when the chip column is on and the item has a preamp; with no chipLook a faint
    // highlight fill and the normal text colour are used.
    if (state.showsChip && item.preamp.isNotEmpty())
    {
        const auto look = state.chipLook.value_or (PresetBrowserChipLook { highlight (0.12f), theme::text });
        const auto font = makeFont (2, 12.5f, 0.12f);
        // The chip hugs its text with 7 px each side but stays 4 px short of the column. Example:
        // text 50 px wide in a 93 px column gives min(89, 64) = 64.
        const auto w = juce::jmin (juce::jmax (0.0f, columns.chipWidth) - 4.0f, font.getStringWidthFloat (item.preamp) + 14.0f);
        // 9 px from the top with a height of 20 centres the chip in the 38 px row.
        const juce::Rectangle<float> chip (columns.chipX, top + 9.0f, w, 20.0f);

        g.setColour (look.fill);
        g.fillRoundedRectangle (chip, 4.0f);
        text (g, item.preamp, chip, font, look.text, juce::Justification::centred, false);
    }

    text (g, item.summary, { columns.settingsX, top, juce::jmax (0.0f, columns.settingsWidth - 8.0f), h },
          makeFont (1, 17.0f, 0.03f), theme::textLight.withAlpha ((juce::uint8) 0xe6), juce::Justification::centredLeft, true);
}

juce::String emptyListText (const juce::String& filter)
{
    // Only these three filter names get their own message; "All", categories and a failed search
    // all get the generic one.
    if (filter == "Favourites")
        return "Click a star to add favourites";

    if (filter == "User")
        return "Save a preset to see it here";

    if (filter == "Recent")
        return "Presets you load show up here";

    return "No presets match";
}

void emptyList (juce::Graphics& g, int width, const juce::String& filter)
{
    // The message fills an 80 px band at the top of the list area.
    text (g, emptyListText (filter), { (float) G::listX, (float) G::firstRowTop, (float) G::rowWidth (width), 80.0f },
          makeFont (1, 17.0f, 0.0f), theme::textMuted, juce::Justification::centred, false);
}

void scrollBar (juce::Graphics& g, int width, int visibleCount, int rowsShown, int scrollRow)
{
    // No bar when every row fits on the page.
    if (visibleCount <= rowsShown)
        return;

    const auto track = (float) (G::rowPitch * rowsShown);
    // The thumb gets rowsShown / visibleCount of the track, but never less than 24 px. Example: 10
    // rows shown of 40 gives a 400 px track and a 100 px thumb; scrollRow 15 of a possible 30 puts
    // its top at 140 + 300 × 0.5 = 290.
    const auto thumb = juce::jmax (24.0f, (float) rowsShown * track / (float) visibleCount);
    const auto thumbTop = (float) G::firstRowTop
                        + (track - thumb) * (float) scrollRow / (float) juce::jmax (1, visibleCount - rowsShown);

    g.setColour (highlight (0.18f));
    // A 3 px bar placed 32 px in from the right edge.
    g.fillRoundedRectangle ({ (float) width - 32.0f, thumbTop, 3.0f, thumb }, 1.5f);
}

juce::String footerTags (const juce::StringArray& tags)
{
    juce::StringArray shown;

    // Tags are trimmed and lower-cased, and empty ones are dropped; duplicates are kept. Example:
    // {" Warm", "", "Bass "} gives "#warm  #bass".
    for (const auto& tag : tags)
        if (const auto t = tag.trim().toLowerCase(); t.isNotEmpty())
            shown.add ("#" + t);

    return shown.joinIntoString ("  ");
}

void footer (juce::Graphics& g, int width, int height, int textWidth, const PresetBrowserItem* selected,
             int factoryCount, int userCount)
{
    // Hairline 68 px above the bottom, 4 px inside the footer band.
    g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x14));
    g.fillRect (juce::Rectangle<float> (28.0f, (float) height - 68.0f, (float) width - 56.0f, 1.0f));

    const auto s = (float) textWidth;
    const auto h = (float) height;

    // The details view needs a description or at least one tag; when only tags exist, the name
    // takes the description's place. The two texts meet near height - 33, one bottom-aligned and
    // one top-aligned.
    if (selected != nullptr && (selected->description.isNotEmpty() || ! selected->tags.isEmpty()))
    {
        text (g, selected->description.isNotEmpty() ? selected->description : selected->name, { 28.0f, h - 66.0f, s, 34.0f },
              makeFont (1, 16.0f, 0.03f), theme::text.withAlpha ((juce::uint8) 0xd9), juce::Justification::bottomLeft, true);
        text (g, footerTags (selected->tags), { 28.0f, h - 34.0f, s, 34.0f }, makeFont (1, 14.0f, 0.04f), theme::textMuted,
              juce::Justification::topLeft, true);
        return;
    }

    // Otherwise the counts line, e.g. 12 and 3 give "12 factory", "3 user" and the load hint,
    // joined by middleDot.
    text (g, juce::String (factoryCount) + " factory" + middleDot + juce::String (userCount) + " user" + middleDot
                 + "Double-click to load",
          { 28.0f, h - 68.0f, s, 68.0f }, makeFont (1, 16.0f, 0.03f), theme::textMuted, juce::Justification::centredLeft, false);
}

} // namespace orvik::browserPaint
