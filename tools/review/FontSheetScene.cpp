// The font scene: the seven typefaces and the glyphs drawn from DejaVu Sans, at 100 % and at 200 %
// (drawn at twice the scale, not enlarged), as "font_sheet_1x.png" and "font_sheet_2x.png".

#include "kit/Theme.h"
#include "kit/Typefaces.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

#include <cstdio>

namespace
{

namespace theme = orvik::theme;

// The sheet's size in logical pixels. fontSheetScene paints it at scales 1 and 2, so the second
// image is drawn at 1520 × 820.
constexpr int width = 760;
constexpr int height = 410;

// Labels are indexed by the same number that the row loop passes to makeFont.
const char* const faceNames[orvik::typefaceCount] = {
    "0  Condensed Regular", "1  Condensed SemiBold", "2  Condensed Bold", "3  Condensed Black",
    "4  Regular", "5  SemiBold", "6  Bold",
};

// Draws from the top down, moving y after each block: seven sample rows, two lines of small panel
// text, two glyph rows on marked baselines, then one row in the symbol font.
void drawFontSheet (juce::Graphics& g)
{
    g.fillAll (theme::deep);

    const auto sample = juce::String::fromUTF8 ("CALDRIS EQ  Drive 12.5 dB  HPF 80 Hz  \xe2\x86\x92 \xe2\x96\xb8 \xe2\x98\x85");
    float y = 16.0f;

    // Rows are 30 apart from y = 16. The seventh row starts at 196, and y leaves the loop at 226.
    for (int index = 0; index < orvik::typefaceCount; ++index)
    {
        g.setColour (theme::textFaint);
        g.setFont (orvik::makeFont (4, 11.0f, 0.05f));
        g.drawText (faceNames[index], juce::Rectangle<float> (16.0f, y, 150.0f, 22.0f),
                    juce::Justification::centredLeft, false);

        g.setColour (theme::text);
        g.setFont (orvik::makeFont (index, 20.0f));
        g.drawText (sample, juce::Rectangle<float> (170.0f, y, 580.0f, 24.0f),
                    juce::Justification::centredLeft, false);
        // Each row is 30 tall while its text box is 24 tall, which leaves a 6-pixel gap between
        // rows.
        y += 30.0f;
    }

    // Small sizes as the panel uses them, with the tracking of engraved labels.
    g.setColour (theme::panelCream);
    g.setFont (orvik::makeFont (2, 11.5f, 0.12f));
    g.drawText ("PREAMP  TRANSFO  LF  LMF  HMF  HF  OUTPUT  INTERACT  AUTO GAIN",
                juce::Rectangle<float> (16.0f, y + 4.0f, 730.0f, 16.0f), juce::Justification::centredLeft, false);
    g.setColour (theme::textMuted);
    g.setFont (orvik::makeFont (4, 10.0f));
    g.drawText ("Barlow 10 px: the quick brown fox jumps over the lazy dog 0123456789 +-.,%",
                juce::Rectangle<float> (16.0f, y + 22.0f, 730.0f, 14.0f), juce::Justification::centredLeft, false);
    // The two small lines occupy y + 4 to y + 20 and y + 22 to y + 36, so stepping 48 leaves space
    // before the next heading.
    y += 48.0f;

    // Every glyph that comes from DejaVu Sans, beside Barlow capitals for size and baseline.
    g.setColour (theme::textSoft);
    g.setFont (orvik::makeFont (4, 11.0f, 0.05f));
    g.drawText ("Glyphs Barlow lacks, drawn from DejaVu Sans on Barlow's size and baseline:",
                juce::Rectangle<float> (16.0f, y, 730.0f, 16.0f), juce::Justification::centredLeft, false);
    y += 20.0f;

    const auto glyphs = juce::String::fromUTF8 ("A \xe2\x86\x92 B   H\xe2\x96\xb8H   \xe2\x98\x85 \xe2\x98\x86 \xe2\x96\xbe \xe2\x87\xa5   "
                                                "\xe2\x9f\xb2 \xe2\x86\xb6 \xe2\x86\xb7 \xe2\x98\xb0");
    // Faces 2 and 5 are the ones labelled "Condensed Bold" and "SemiBold" in faceNames.
    for (const auto index : { 2, 5 })
    {
        const auto font = orvik::makeFont (index, 32.0f);
        // The baseline sits at the font's ascent plus 2 below y, so the tallest glyphs start just
        // under the heading.
        const auto baseline = y + font.getAscent() + 2.0f;

        g.setColour (theme::edge);
        // Both this line and drawSingleLineText use the baseline cast to int, so glyphs and rule
        // stay on the same pixel row.
        g.drawHorizontalLine ((int) baseline, 16.0f, 744.0f);
        g.setColour (theme::text);
        g.setFont (font);
        g.drawSingleLineText (glyphs, 20, (int) baseline);
        // The step is the font's full height plus 12, so the second glyph row clears the
        // descenders of the first.
        y += font.getHeight() + 12.0f;
    }

    g.setColour (theme::textSoft);
    g.setFont (orvik::makeFont (4, 11.0f, 0.05f));
    g.drawText ("Key symbols (DejaVu Sans):", juce::Rectangle<float> (16.0f, y, 300.0f, 16.0f),
                juce::Justification::centredLeft, false);
    g.setColour (theme::accent);
    g.setFont (orvik::symbolFont (22.0f));
    g.drawText (juce::String::fromUTF8 ("\xe2\x86\xb6 \xe2\x86\xb7 \xe2\x98\x85 \xe2\x98\xb0 \xe2\x96\xbe \xe2\x87\xa5 \xe2\x9f\xb2"),
                juce::Rectangle<float> (200.0f, y - 4.0f, 400.0f, 26.0f), juce::Justification::centredLeft, false);
}

} // namespace

// Paints the sheet at scales 1 and 2 into font_sheet_1x.png and font_sheet_2x.png. A failed save
// is reported on stderr and makes the result false, but the other scale is still written.
bool caldris::review::fontSheetScene (const juce::File& folder)
{
    bool ok = true;

    for (const auto scale : { 1, 2 })
    {
        const auto image = caldris::test::paintToImage (width, height, drawFontSheet, (float) scale);
        const auto file = folder.getChildFile ("font_sheet_" + juce::String (scale) + "x.png");

        if (! savePng (image, file))
        {
            std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
            ok = false;
        }
    }

    return ok;
}
