/*
 * Draws two-state lamp and button filmstrips with juce::Graphics under a 2x transform.
 * drawLampStrip clips to each frame's band, moves the origin there, and passes to drawLed for
 * indicator parts or to drawButton for all others. Only frame 1 is drawn lit, so every other frame
 * shows the off state. All geometry is in panel units relative to the entry's box, and the scale
 * transform doubles it into image pixels.
 */
#include "tools/artwork/LampArt.h"

#include "tools/artwork/Text.h"

namespace artwork
{

namespace
{
    using quarvel::ui::LayoutEntry;
    using quarvel::ui::Part;
    using quarvel::ui::PartKind;

    const juce::Colour panelRed (0xffc8202a);
    const juce::Colour panelRedBright (0xffe2453a);
    const juce::Colour lampOff (0xff2a2b2d);
    const juce::Colour ledOff (0xff3a1416);

    // Glow: rings of falling alpha around the shape, ending inside the frame.
    void drawGlow (juce::Graphics& g, juce::Rectangle<float> lamp, float corner, float reach, juce::Colour colour)
    {
        // Twelve expanding rounded rectangles are drawn outermost first. Alpha rises from about
        // 0.012 at the outer ring to about 0.054 at the innermost, and the overlaps add up, so the
        // glow is densest against the lamp.
        constexpr int steps = 12;

        for (int i = steps; i >= 1; --i)
        {
            const auto t = (float) i / (float) steps;
            const auto grow = reach * t;
            g.setColour (colour.withAlpha (0.05f * (1.0f - t) * (1.0f - t) + 0.012f));
            g.fillRoundedRectangle (lamp.expanded (grow), corner + grow);
        }
    }

    void drawButton (juce::Graphics& g, const Part& part, juce::Point<float> centre, bool on)
    {
        const auto w = part.width;
        const auto h = part.height;
        // Inset by half a unit and one unit smaller, so the one-unit outline at the end, centred
        // on this edge, stays within the part's width and height; jmax keeps tiny parts from
        // getting a negative size.
        const juce::Rectangle<float> lamp (centre.x - w / 2.0f + 0.5f, centre.y - h / 2.0f + 0.5f,
                                           juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));

        if (on)
            drawGlow (g, lamp, 2.0f, 4.0f, panelRedBright);

        // Seat: the dark gap the button sits in.
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        // The seat reaches half a unit beyond the lamp, leaving a dark rim around the face.
        g.fillRoundedRectangle (lamp.expanded (0.5f), 2.5f);

        const auto top = on ? panelRedBright.brighter (0.1f) : lampOff.brighter (0.25f);
        const auto bottom = on ? panelRed.darker (0.35f) : lampOff.darker (0.35f);
        // A vertical gradient from top to bottom of the face.
        g.setGradientFill (juce::ColourGradient (top, lamp.getX(), lamp.getY(), bottom, lamp.getX(), lamp.getBottom(), false));
        g.fillRoundedRectangle (lamp, 2.0f);

        if (on)
        {
            // The light behind the lens, brightest in the middle.
            juce::ColourGradient hot (juce::Colour (0xffff7a66).withAlpha (0.55f), lamp.getCentreX(), lamp.getCentreY(),
                                      panelRed.withAlpha (0.0f), lamp.getCentreX() + lamp.getWidth() * 0.55f, lamp.getCentreY(), true);
            g.setGradientFill (hot);
            g.fillRoundedRectangle (lamp, 2.0f);
        }

        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (lamp, 2.0f, 1.0f);

        // Top edge catching the light.
        g.setColour (juce::Colours::white.withAlpha (on ? 0.28f : 0.09f));
        // y is snapped to a whole panel unit so the thin highlight line starts on a pixel boundary
        // at 2x.
        g.fillRect (lamp.getX() + 2.0f, (float) juce::roundToInt (lamp.getY()) + 1.0f, lamp.getWidth() - 4.0f, 0.75f);

        // Taller buttons (17 units or more) get the larger label size.
        g.setFont (font (Face::bold, h >= 17.0f ? 8.5f : 7.5f, 0.06f));

        // Lit labels get a faint reddish halo just below; unlit ones get a dark shadow down and to
        // the left. The main label is then drawn over either.
        if (on)
        {
            g.setColour (juce::Colour (0xffff9a8a).withAlpha (0.35f));
            g.drawText (part.label, lamp.translated (0.0f, 0.4f), juce::Justification::centred, true);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawText (part.label, lamp.translated (-0.4f, 0.4f), juce::Justification::centred, true);
        }

        g.setColour (on ? juce::Colour (0xfffff1ec) : juce::Colour (0xffa9a49a));
        g.drawText (part.label, lamp, juce::Justification::centred, true);
    }

    void drawLed (juce::Graphics& g, const Part& part, juce::Point<float> centre, float frameHalf, bool on)
    {
        const auto r = part.radius;
        const auto dome = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre);

        if (on)
        {
            // The glow reaches just inside the frame half-size. The stop at r / reach holds 0.3
            // alpha at the dome's edge, e.g. r 4 and frameHalf 8 give a stop near 0.52.
            const auto reach = frameHalf - 0.25f;
            juce::ColourGradient glow (panelRedBright.withAlpha (0.42f), centre.x, centre.y,
                                       panelRedBright.withAlpha (0.0f), centre.x + reach, centre.y, true);
            glow.addColour (r / reach, panelRedBright.withAlpha (0.3f));
            g.setGradientFill (glow);
            g.fillEllipse (juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (centre));
        }

        // Chrome-dark bezel ring, then the lens.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5c60), centre.x + r, centre.y - r,
                                                 juce::Colour (0xff050505), centre.x - r, centre.y + r, false));
        g.fillEllipse (dome.expanded (1.1f));

        const auto core = on ? panelRedBright : ledOff;
        // The lens gradient is centred up and to the right of the dome, with the core colour at
        // 45% of the way out.
        juce::ColourGradient lens (on ? juce::Colour (0xffffc2b4) : ledOff.brighter (0.5f), centre.x + 0.3f * r, centre.y - 0.3f * r,
                                   on ? core.darker (0.2f) : ledOff.darker (0.5f), centre.x - r, centre.y + r, true);
        lens.addColour (0.45, core);
        g.setGradientFill (lens);
        g.fillEllipse (dome);

        g.setColour (juce::Colours::white.withAlpha (on ? 0.7f : 0.3f));
        // A small highlight ellipse offset up and to the right.
        g.fillEllipse (juce::Rectangle<float> (0.9f * r, 0.7f * r).withCentre (centre.translated (0.38f * r, -0.42f * r)));
    }
}

juce::Image drawLampStrip (const Part& part, const LayoutEntry& entry)
{
    const auto w = (int) entry.box.width();
    const auto h = (int) entry.box.height();
    juce::Image strip (juce::Image::ARGB, 2 * w, 2 * h * entry.frames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    g.addTransform (juce::AffineTransform::scale (2.0f));

    const juce::Point<float> centre (part.x - entry.box.x0, part.y - entry.box.y0);

    for (int frame = 0; frame < entry.frames; ++frame)
    {
        // Restores clip and origin on each pass, so band offsets never accumulate.
        juce::Graphics::ScopedSaveState state (g);
        // Coordinates pass through the 2x transform, so each band is h panel units, which is 2h
        // image pixels.
        g.reduceClipRegion (0, frame * h, w, h);
        g.setOrigin (0, frame * h);

        if (part.kind == PartKind::indicator)
            drawLed (g, part, centre, (float) juce::jmin (w, h) / 2.0f, frame == 1);
        else
            drawButton (g, part, centre, frame == 1);
    }

    return strip;
}

} // namespace artwork
