// Renders the seven typefaces and the glyphs drawn from DejaVu Sans into PNGs for review, at 100 %
// and at 200 % (drawn at twice the scale, not enlarged).
//   caldris_font_sheet <output folder>
// writes "font_sheet_1x.png" and "font_sheet_2x.png" there.

#include "kit/Theme.h"
#include "kit/Typefaces.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{

namespace theme = orvik::theme;

constexpr int width = 760;
constexpr int height = 410;

const char* const faceNames[orvik::typefaceCount] = {
    "0  Condensed Regular", "1  Condensed SemiBold", "2  Condensed Bold", "3  Condensed Black",
    "4  Regular", "5  SemiBold", "6  Bold",
};

void drawFontSheet (juce::Graphics& g)
{
    g.fillAll (theme::deep);

    const auto sample = juce::String::fromUTF8 ("CALDRIS EQ  Drive 12.5 dB  HPF 80 Hz  \xe2\x86\x92 \xe2\x96\xb8 \xe2\x98\x85");
    float y = 16.0f;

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
    y += 48.0f;

    // Every glyph that comes from DejaVu Sans, beside Barlow capitals for size and baseline.
    g.setColour (theme::textSoft);
    g.setFont (orvik::makeFont (4, 11.0f, 0.05f));
    g.drawText ("Glyphs Barlow lacks, drawn from DejaVu Sans on Barlow's size and baseline:",
                juce::Rectangle<float> (16.0f, y, 730.0f, 16.0f), juce::Justification::centredLeft, false);
    y += 20.0f;

    const auto glyphs = juce::String::fromUTF8 ("A \xe2\x86\x92 B   H\xe2\x96\xb8H   \xe2\x98\x85 \xe2\x98\x86 \xe2\x96\xbe \xe2\x87\xa5   "
                                                "\xe2\x9f\xb2 \xe2\x86\xb6 \xe2\x86\xb7 \xe2\x98\xb0");
    for (const auto index : { 2, 5 })
    {
        const auto font = orvik::makeFont (index, 32.0f);
        const auto baseline = y + font.getAscent() + 2.0f;

        g.setColour (theme::edge);
        g.drawHorizontalLine ((int) baseline, 16.0f, 744.0f);
        g.setColour (theme::text);
        g.setFont (font);
        g.drawSingleLineText (glyphs, 20, (int) baseline);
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

bool render (const juce::File& folder, int scale)
{
    juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        drawFontSheet (g);
    }

    const auto file = folder.getChildFile ("font_sheet_" + juce::String (scale) + "x.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }

    return true;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: caldris_font_sheet <output folder>\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    return render (folder, 1) && render (folder, 2) ? 0 : 1;
}
