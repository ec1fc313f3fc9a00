/*
 * Paints the panel background at twice panel size (2000 x 960 for a 1000 x 480 panel) in three
 * stages. First, brushMetal writes every pixel directly from seeded noise. Next, a Graphics scaled
 * by 2 draws in panel coordinates: door, screen grid and bezels, grooves, screws, logos, knob
 * scales and labels, engraved words. Last, an unscaled Graphics copies frame 0 of each lamp strip
 * pixel for pixel. screenButtonAreas also feeds the grid drawing, so grid lines stop short of
 * every place the panel later draws a button or readout.
 */
#include "tools/artwork/PanelArt.h"

#include "tools/artwork/Raster.h"
#include "tools/artwork/Text.h"
#include "editor/PartTable.h"

#include <cmath>

namespace artwork
{

namespace
{
    using quarvel::ui::Part;
    using quarvel::ui::PartKind;

    const juce::Colour panelInk (0xff151617);
    const juce::Colour cream (0xffe9e1cf);
    const juce::Colour creamSoft (0x99e9e1cf);
    const juce::Colour bezel (0xff050506);
    const juce::Colour display (0xff0c0d0e);
    const juce::Colour screenText (0xff8c96a2);
    const juce::Colour screenLine (0xff2a2f35);

    // Log axis over three decades: 20 Hz gives 78, 20 kHz gives 78 + 772 = 850, and 1 kHz gives 78
    // + 772 * log(50) / log(1000), about 515.
    float frequencyToX (float hz) { return 78.0f + 772.0f * std::log (hz / 20.0f) / std::log (1000.0f); }
    // Linear, 105 units per 20 dB around 145: +20 dB gives 40, 0 dB gives 145, -20 dB gives 250.
    float dbToY (float db) { return 145.0f - db * 105.0f / 20.0f; }

    // Brushed metal in the panel ink: fine horizontal streaks over the vertical light fall-off.
    void brushMetal (juce::Image& image)
    {
        const auto w = image.getWidth();
        const auto h = image.getHeight();
        const auto top = toRgba (panelInk.brighter (0.1f));
        const auto bottom = toRgba (panelInk.darker (0.25f));

        // Fixed seed, and the noise is drawn in one strict order (row offset, knots, then grain
        // per pixel), so every run gives the same texture.
        Noise noise (0x5eedca1d);
        // One knot per 48 pixels plus spares: at w = 2000 that is 44 knots, and the last pixel
        // (pos 41.6) reads knots 41 and 42, still inside.
        std::vector<float> knots ((size_t) (w / 48 + 3));
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
        {
            // Pixel-centre sampling of the top-to-bottom fall-off, so row 0 is already slightly
            // toward bottom and the last row never reaches it exactly.
            const auto base = mix (top, bottom, ((float) y + 0.5f) / (float) h);
            const auto row = 0.012f * noise.nextSigned();

            // Fresh knots on every row: along a row the streak varies smoothly, while neighbouring
            // rows are unrelated, which gives the horizontal grain.
            for (auto& k : knots)
                k = noise.nextSigned();

            for (int x = 0; x < w; ++x)
            {
                const auto pos = (float) x / 48.0f;
                const auto i = (size_t) pos;
                const auto f = smoothStep (0.0f, 1.0f, pos - (float) i);
                // Smooth-stepped interpolation between the two knots around x, so streak
                // brightness changes with no kinks at knot boundaries.
                const auto streak = 0.016f * (knots[i] + (knots[i + 1] - knots[i]) * f);
                const auto grain = 0.006f * noise.nextSigned();
                const auto v = row + streak + grain;
                // Blue takes a little more of the variation; setPixel clamps each channel, so
                // values pushed outside 0..1 are harmless.
                setPixel (data, x, y, { base.r + v, base.g + v, base.b + v * 1.1f, 1.0f });
            }
        }
    }

    // The raised door around screen and meters: a lighter plate with an edge lit from the upper right.
    void drawDoor (juce::Graphics& g)
    {
        const auto door = juce::Rectangle<float> (44.0f, 5.0f, 912.0f, 280.0f);

        // Four copies shifted 0.6 further left and down each time, each at alpha 0.07, build a
        // shadow that is darkest next to the door.
        for (int i = 4; i >= 1; --i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.07f));
            g.fillRoundedRectangle (door.translated (-0.6f * (float) i, 0.6f * (float) i), 6.0f);
        }

        // Gradient from the top-right corner to the bottom-left, so the plate is brightest where
        // the edge is lit.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.045f), door.getRight(), door.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), door.getX(), door.getBottom(), false));
        g.fillRoundedRectangle (door, 6.0f);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawRoundedRectangle (door.reduced (0.5f), 6.0f, 1.0f);

        // Highlight path along the top edge, round the top-right corner and down the right side
        // only.
        juce::Path lit;
        lit.startNewSubPath (door.getX() + 8.0f, door.getY() + 1.5f);
        lit.lineTo (door.getRight() - 6.0f, door.getY() + 1.5f);
        lit.quadraticTo (door.getRight() - 1.5f, door.getY() + 1.5f, door.getRight() - 1.5f, door.getY() + 6.0f);
        lit.lineTo (door.getRight() - 1.5f, door.getBottom() - 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.strokePath (lit, juce::PathStrokeType (0.8f));
    }

    // Bezel and display in the vector console's colours, with a thin lit lip on the bezel.
    void drawBezel (juce::Graphics& g, juce::Rectangle<float> outer)
    {
        g.setColour (bezel);
        g.fillRoundedRectangle (outer, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawRoundedRectangle (outer.reduced (0.5f), 5.0f, 0.7f);
        g.setColour (display);
        // Display face inset 6 units inside the bezel, which leaves the rim visible.
        g.fillRect (outer.reduced (6.0f));
    }

    void drawScreen (juce::Graphics& g)
    {
        // Screen bezel; its inner display spans 66..862 by 20..270, which holds the grid below.
        drawBezel (g, { 60.0f, 14.0f, 808.0f, 262.0f });

        const auto buttons = screenButtonAreas();

        // Each piece of r left after removing every button area grown by 1, so a grid line breaks
        // with a 1-unit gap around buttons.
        auto clearOfButtons = [&] (juce::Rectangle<float> r)
        {
            juce::RectangleList<float> left (r);

            for (const auto& b : buttons)
                left.subtract (b.expanded (1.0f));

            return left;
        };

        g.setColour (screenLine);

        // Vertical lines snapped to whole panel units, which at 2x lands them on exact pixel
        // pairs.
        for (auto hz : { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
            for (const auto& r : clearOfButtons ({ (float) juce::roundToInt (frequencyToX (hz)), 24.0f, 1.0f, 242.0f }))
                g.fillRect (r);

        for (auto db : { -20.0f, -10.0f, 0.0f, 10.0f, 20.0f })
        {
            // The 0 dB line is drawn 0.9 thick and the others 0.6, centred on their dbToY
            // position.
            const auto height = db == 0.0f ? 0.9f : 0.6f;
            g.fillRect (juce::Rectangle<float> (70.0f, dbToY (db) - height / 2.0f, 788.0f, height));
        }

        g.setColour (screenText);
        g.setFont (font (Face::bold, 8.0f, 0.02f));

        // Frequency labels sit 3 units right of their grid line, at the top of the grid.
        for (auto [hz, text] : { std::pair { 100.0f, "100" }, { 1000.0f, "1k" }, { 10000.0f, "10k" } })
            g.drawText (text, juce::Rectangle<float> (frequencyToX (hz) + 3.0f, 25.0f, 30.0f, 10.0f), juce::Justification::centredLeft, true);

        for (auto [db, text] : { std::pair { 10.0f, "+10" }, { -10.0f, "-10" } })
            g.drawText (text, juce::Rectangle<float> (72.0f, dbToY (db) - 11.0f, 30.0f, 10.0f), juce::Justification::centredLeft, true);

        // Meters: bezel, inner area, one track per channel.
        drawBezel (g, { 872.0f, 14.0f, 76.0f, 262.0f });
        g.setColour (screenLine);

        // One 10-wide track centred on each channel x inside the meter bezel.
        for (auto x : { 892.0f, 928.0f })
            g.fillRect (x - 5.0f, 42.0f, 10.0f, 218.0f);
    }

    void drawScale (juce::Graphics& g, const Part& p)
    {
        // Radius 20 and above: 10 steps with a long tick every 5, giving 11 ticks, long at 0, 5
        // and 10; smaller knobs get 6 steps, long ticks at 0, 3 and 6.
        const auto n = p.radius >= 20.0f ? 10 : 6;
        const auto every = p.radius >= 20.0f ? 5 : 3;

        for (int pass = 0; pass < 2; ++pass)
        {
            // Pass 0 lays a dark copy shifted left and down, and pass 1 the cream ticks over it,
            // an engraved look.
            g.setColour (pass == 0 ? juce::Colours::black.withAlpha (0.5f) : creamSoft);
            const auto shift = pass == 0 ? juce::Point<float> (-0.5f, 0.5f) : juce::Point<float>();

            for (int i = 0; i <= n; ++i)
            {
                // Ticks sweep from -135 to +135 degrees; with x = sin and y = -cos, zero degrees
                // points straight up.
                const auto a = juce::degreesToRadians ((float) i * 270.0f / (float) n - 135.0f);
                const auto inner = p.radius + 3.0f;
                const auto outer = p.radius + (i % every == 0 ? 7.0f : 5.0f);
                const juce::Point<float> c (p.x + shift.x, p.y + shift.y);
                g.drawLine ({ c.translated (inner * std::sin (a), -inner * std::cos (a)),
                              c.translated (outer * std::sin (a), -outer * std::cos (a)) }, 1.0f);
            }
        }
    }

    void drawKnobLabel (juce::Graphics& g, const Part& p)
    {
        const auto label = juce::String (p.label);

        // Filter knobs take their label to the left, vertically centred on the knob, not
        // underneath it.
        if (label == "HPF" || label == "LPF")
        {
            drawEngraved (g, label, { p.x - p.radius - 40.0f, p.y - 6.0f, 30.0f, 12.0f }, 8.0f, cream);
            return;
        }

        // Other labels go under the knob, lower and larger for radius 16 and above; FREQ uses the
        // softer cream.
        const auto large = p.radius >= 16.0f;
        drawEngraved (g, label, { p.x - 30.0f, p.y + p.radius + (large ? 9.0f : 7.0f), 60.0f, 11.0f },
                      large ? 9.5f : 8.0f, label == "FREQ" ? creamSoft : cream);
    }

    // Channel strips: a fine groove between the sections below the door.
    void drawDividers (juce::Graphics& g)
    {
        // Each groove is a 1-wide dark line with a 0.5-wide light line just left of it.
        for (auto x : { 286.0f, 409.5f, 533.0f, 656.5f, 780.0f })
        {
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            g.fillRect (x - 0.5f, 300.0f, 1.0f, 168.0f);
            g.setColour (juce::Colours::white.withAlpha (0.06f));
            g.fillRect (x - 1.0f, 300.0f, 0.5f, 168.0f);
        }
    }

    void drawScrew (juce::Graphics& g, juce::Point<float> c)
    {
        const auto r = 4.0f;
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // Shadow 1 unit wider than the head, offset down and left.
        g.fillEllipse (juce::Rectangle<float> (2.0f * r + 1.0f, 2.0f * r + 1.0f).withCentre (c.translated (-0.7f, 0.7f)));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a8d92), c.x + r, c.y - r, juce::Colour (0xff2a2c30), c.x - r, c.y + r, false));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));
        juce::Path slot;
        // Slot built around the origin, then rotated by 0.6 rad and moved to the screw centre.
        slot.addRectangle (-r + 1.0f, -0.55f, 2.0f * r - 2.0f, 1.1f);
        slot.applyTransform (juce::AffineTransform::rotation (0.6f).translated (c));
        g.setColour (juce::Colour (0xff101113));
        g.fillPath (slot);
    }
}

// Button rectangles come from each onScreen part's centre and size; Review's composePanelPreview
// draws its buttons and STEP text on these same rectangles.
juce::Array<juce::Rectangle<float>> screenButtonAreas()
{
    juce::Array<juce::Rectangle<float>> areas;

    for (const auto& p : quarvel::ui::partTable())
    {
        if (! p.onScreen)
            continue;

        const juce::Rectangle<float> r (p.x - p.width / 2.0f, p.y - p.height / 2.0f, p.width, p.height);
        areas.add (r);

        // The dynamic gain readout sits right of its button.
        if (juce::String (p.paramId) == "hmfDyn")
            areas.add ({ r.getRight() + 4.0f, r.getY(), 40.0f, r.getHeight() });
    }

    // Three 46 x 12 boxes, 56 apart at x = 397, 453 and 509, which Review labels FAST, SLOW and
    // HOLD.
    for (int i = 0; i < 3; ++i)
        areas.add ({ 397.0f + 56.0f * (float) i, 253.0f, 46.0f, 12.0f });

    areas.add ({ 72.0f, 253.0f, 26.0f, 12.0f });    // "STEP"
    areas.add ({ 760.0f, 253.0f, 86.0f, 12.0f });   // auto-gain readout
    return areas;
}

juce::Image drawBackground (const std::map<juce::String, juce::Image>& lampStrips, const Logo& monogram, const Logo& wordmark)
{
    // Cleared ARGB at 2000 x 960; every pixel is then overwritten by brushMetal.
    juce::Image image (juce::Image::ARGB, 2000, 960, true, juce::SoftwareImageType());
    brushMetal (image);

    {
        // Scoped so this scaled Graphics is gone before the unscaled one below paints the lamp
        // frames in raw pixels.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));

        drawDoor (g);
        drawScreen (g);

        // Dark line at y 289 and light line at 290 mark the step from the door down to the lower
        // panel.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
        g.fillRect (0, 289, 1000, 1);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (0, 290, 1000, 1);

        drawDividers (g);

        for (auto c : { juce::Point<float> (22.0f, 22.0f), { 978.0f, 22.0f }, { 22.0f, 458.0f }, { 978.0f, 458.0f } })
            drawScrew (g, c);

        drawLogo (g, monogram, { 60.0f, 308.0f, 34.0f, 34.0f }, juce::RectanglePlacement::centred);
        drawLogo (g, wordmark, { 100.0f, 316.0f, 118.0f, 18.0f }, juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);

        // Only knobs off the screen get scales and labels; on-screen parts are drawn by the panel
        // itself.
        for (const auto& p : quarvel::ui::partTable())
        {
            if (p.kind == PartKind::knob && ! p.onScreen)
            {
                drawScale (g, p);
                drawKnobLabel (g, p);
            }
        }

        drawEngraved (g, "PREAMP", { 790.0f, 303.0f, 40.0f, 10.0f }, 7.5f, cream);
        drawEngraved (g, "TRANSFO", { 832.0f, 303.0f, 44.0f, 10.0f }, 7.5f, cream);
        drawEngraved (g, "ORVIK DSP", { 880.0f, 445.0f, 76.0f, 12.0f }, 9.0f, creamSoft);
    }

    // Every lamp as the panel shows it unlit: frame 0 of its own strip, pixel for pixel.
    juce::Graphics g (image);

    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        if (entry.kind != quarvel::ui::LayoutKind::lamp)
            continue;

        // A lamp entry with no strip in the map is skipped and leaves the metal showing.
        const auto found = lampStrips.find (entry.image);

        if (found == lampStrips.end())
            continue;

        const auto& strip = found->second;
        // Frame 0 is the top slice, drawn unscaled at twice the box origin; the origin is
        // truncated before doubling, so box.x0 = 100.5 lands at 200, not 201.
        const auto frameHeight = strip.getHeight() / entry.frames;
        g.drawImage (strip, 2 * (int) entry.box.x0, 2 * (int) entry.box.y0, strip.getWidth(), frameHeight,
                     0, 0, strip.getWidth(), frameHeight);
    }

    // The background is written as JPEG by the caller, so alpha is dropped here.
    return image.convertedToFormat (juce::Image::RGB);
}

} // namespace artwork
