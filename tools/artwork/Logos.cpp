/*
 * Builds three logos as lists of path layers, each filled with its own linear gradient, inside a
 * fixed viewBox. toSvg writes a logo as SVG and drawLogo paints it into a juce::Graphics. Both
 * read the same Logo data. Text is turned into glyph paths by textPath and placed with fitted.
 * Each path's winding flag becomes the SVG fill-rule.
 */
#include "tools/artwork/Logos.h"

#include "tools/artwork/Text.h"

namespace artwork
{

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::ColourGradient silver (float x1, float y1, float x2, float y2)
    {
        // Light at both ends with a dark band between the 0.46 and 0.54 stops, which gives the
        // metallic look.
        juce::ColourGradient g (juce::Colour (0xfff7f7f5), x1, y1, juce::Colour (0xffd9dbde), x2, y2, false);
        g.addColour (0.46, juce::Colour (0xffb4b8be));
        g.addColour (0.54, juce::Colour (0xff878b92));
        g.addColour (0.8, juce::Colour (0xffc9ccd1));
        return g;
    }

    juce::ColourGradient solid (juce::Colour c)
    {
        // One colour as a two-stop gradient, so toSvg and drawLogo can treat every layer the same
        // way.
        return juce::ColourGradient (c, 0.0f, 0.0f, c, 1.0f, 0.0f, false);
    }

    juce::Path textPath (const juce::String& text, Face face, float height, float kerning)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font (face, height, kerning), text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    }

    // Fits a path into an area, keeping its proportions.
    juce::Path fitted (juce::Path path, juce::Rectangle<float> area, juce::RectanglePlacement placement)
    {
        path.applyTransform (placement.getTransformToFit (path.getBounds(), area));
        return path;
    }

    // The C with an EQ bell in its opening, inside a ring: three shapes, each filled on its own
    // so that overlaps inside one never cut holes.
    std::vector<juce::Path> monogramMark (juce::Point<float> c, float size)
    {
        // Geometry is written on a 256-unit grid and scaled by s.
        const auto s = size / 256.0f;
        juce::Path ring;
        // Even-odd filling lets the inner ellipse cut a hole, leaving a ring 14 units wide.
        ring.setUsingNonZeroWinding (false);
        ring.addEllipse (c.x - 122 * s, c.y - 122 * s, 244 * s, 244 * s);
        ring.addEllipse (c.x - 108 * s, c.y - 108 * s, 216 * s, 216 * s);

        juce::Path letter;
        const auto gap = 0.9f;
        // JUCE measures these angles clockwise from 12 o'clock, so the C opens at 3 o'clock with
        // 0.9 rad on either side. The 0.64 inner proportion makes it a band about 30 units wide.
        letter.addPieSegment (c.x - 84 * s, c.y - 84 * s, 168 * s, 168 * s, pi / 2 + gap, pi / 2 + 2 * pi - gap, 0.64f);

        juce::Path bell;
        bell.startNewSubPath (c.x - 30 * s, c.y + 22 * s);

        for (int i = 1; i <= 48; ++i)
        {
            const auto t = (float) i / 48.0f;
            const auto x = -30.0f + 128.0f * t;
            // A Gaussian bump over x from -30 to 98: the baseline at y 22 rises by 52 units at t
            // 0.55 (upward, since y grows downward).
            const auto y = 22.0f - 52.0f * std::exp (-std::pow ((t - 0.55f) / 0.17f, 2.0f));
            bell.lineTo (c.x + x * s, c.y + y * s);
        }

        juce::Path stroke;
        // The curve is turned into a filled outline 13 units wide with rounded ends; nonzero
        // winding fills any self-overlap of that outline.
        juce::PathStrokeType (13.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, bell);
        stroke.setUsingNonZeroWinding (true);
        return { ring, letter, stroke };
    }

    juce::String number (float v)
    {
        auto text = juce::String (v, 2);

        // Trailing zeros and a bare point are dropped, e.g. "12.50" becomes "12.5" and "3.00"
        // becomes "3". A value that rounds to "-0.00" ends as "-0" and is mapped to "0".
        while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
            text = text.dropLastCharacters (1);

        return text == "-0" ? juce::String ("0") : text;
    }

    juce::String pathData (const juce::Path& path)
    {
        juce::StringArray parts;
        juce::Path::Iterator it (path);

        while (it.next())
        {
            switch (it.elementType)
            {
                case juce::Path::Iterator::startNewSubPath: parts.add ("M" + number (it.x1) + " " + number (it.y1)); break;
                case juce::Path::Iterator::lineTo: parts.add ("L" + number (it.x1) + " " + number (it.y1)); break;
                case juce::Path::Iterator::quadraticTo:
                    parts.add ("Q" + number (it.x1) + " " + number (it.y1) + " " + number (it.x2) + " " + number (it.y2));
                    break;
                case juce::Path::Iterator::cubicTo:
                    parts.add ("C" + number (it.x1) + " " + number (it.y1) + " " + number (it.x2) + " " + number (it.y2)
                               + " " + number (it.x3) + " " + number (it.y3));
                    break;
                case juce::Path::Iterator::closePath: parts.add ("Z"); break;
                default: break;
            }
        }

        return parts.joinIntoString ("");
    }

    juce::String hex (juce::Colour c)
    {
        // toDisplayString (false) leaves out alpha, so only RGB reaches the SVG.
        return "#" + c.toDisplayString (false).toLowerCase();
    }
}

Logo monogramLogo()
{
    Logo logo { "monogram-silver.svg", { 0.0f, 0.0f, 256.0f, 256.0f }, {} };
    for (auto& shape : monogramMark ({ 128.0f, 128.0f }, 256.0f))
        logo.layers.push_back ({ shape, silver (216.0f, 24.0f, 40.0f, 232.0f) });
    return logo;
}

Logo wordmarkLogo()
{
    Logo logo { "wordmark-silver.svg", { 0.0f, 0.0f, 663.3f, 119.1f }, {} };
    auto word = fitted (textPath ("CALDRIS", Face::black, 160.0f, 0.14f), logo.viewBox.reduced (2.0f, 4.0f),
                        juce::RectanglePlacement::centred);
    word.setUsingNonZeroWinding (true);
    logo.layers.push_back ({ word, silver (0.0f, 4.0f, 0.0f, 115.0f) });
    return logo;
}

Logo makerLogo()
{
    Logo logo { "orvik-horizontal-reversed.svg", { 0.0f, 0.0f, 1062.0f, 256.0f }, {} };

    // The mark: a ring cut by a bar, in the reversed (light) colours for dark grounds.
    juce::Path mark;
    // Even-odd filling again: where the bar crosses the ring the two cancel into gaps, while
    // inside the hole the bar is filled.
    mark.setUsingNonZeroWinding (false);
    mark.addEllipse (28.0f, 28.0f, 200.0f, 200.0f);
    mark.addEllipse (62.0f, 62.0f, 132.0f, 132.0f);
    juce::Path bar;
    bar.addRoundedRectangle (112.0f, 14.0f, 32.0f, 228.0f, 6.0f);
    // Rotated 45 degrees about the mark's centre.
    bar.applyTransform (juce::AffineTransform::rotation (pi / 4.0f, 128.0f, 128.0f));
    mark.addPath (bar);
    logo.layers.push_back ({ mark, silver (228.0f, 28.0f, 28.0f, 228.0f) });

    auto name = fitted (textPath ("ORVIK", Face::black, 200.0f, 0.06f), { 280.0f, 40.0f, 560.0f, 176.0f },
                        juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    name.setUsingNonZeroWinding (true);
    logo.layers.push_back ({ name, solid (juce::Colour (0xfff2f0ea)) });

    // DSP starts 36 units after the fitted ORVIK, so it moves whenever the name's fit changes.
    auto dsp = fitted (textPath ("DSP", Face::bold, 120.0f, 0.2f), { name.getBounds().getRight() + 36.0f, 96.0f, 200.0f, 64.0f },
                       juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
    dsp.setUsingNonZeroWinding (true);
    logo.layers.push_back ({ dsp, solid (juce::Colour (0xffe2453a)) });
    return logo;
}

juce::String toSvg (const Logo& logo)
{
    const auto& box = logo.viewBox;
    juce::String svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << number (box.getX()) << " " << number (box.getY())
        << " " << number (box.getWidth()) << " " << number (box.getHeight()) << "\" width=\"" << number (box.getWidth())
        << "\" height=\"" << number (box.getHeight()) << "\" preserveAspectRatio=\"xMidYMid meet\">\n<defs>\n";

    for (size_t i = 0; i < logo.layers.size(); ++i)
    {
        const auto& fill = logo.layers[i].fill;
        // userSpaceOnUse puts the gradient points in viewBox units, like the ColourGradient
        // points; the ids g0, g1… are matched by index when the paths are written.
        svg << "<linearGradient id=\"g" << (int) i << "\" gradientUnits=\"userSpaceOnUse\" x1=\"" << number (fill.point1.x)
            << "\" y1=\"" << number (fill.point1.y) << "\" x2=\"" << number (fill.point2.x) << "\" y2=\""
            << number (fill.point2.y) << "\">";

        for (int s = 0; s < fill.getNumColours(); ++s)
            svg << "<stop offset=\"" << number ((float) fill.getColourPosition (s)) << "\" stop-color=\""
                << hex (fill.getColour (s)) << "\"/>";

        svg << "</linearGradient>\n";
    }

    svg << "</defs>\n";

    for (size_t i = 0; i < logo.layers.size(); ++i)
    {
        const auto& path = logo.layers[i].path;
        svg << "<path fill=\"url(#g" << (int) i << ")\" fill-rule=\"" << (path.isUsingNonZeroWinding() ? "nonzero" : "evenodd")
            << "\" d=\"" << pathData (path) << "\"/>\n";
    }

    svg << "</svg>\n";
    return svg;
}

void drawLogo (juce::Graphics& g, const Logo& logo, juce::Rectangle<float> area, juce::RectanglePlacement placement)
{
    // One viewBox-to-area transform is applied to both the path and the gradient end points, so
    // each fill stays aligned with its shape.
    const auto transform = placement.getTransformToFit (logo.viewBox, area);

    for (const auto& layer : logo.layers)
    {
        auto fill = layer.fill;
        fill.point1 = fill.point1.transformedBy (transform);
        fill.point2 = fill.point2.transformedBy (transform);
        g.setGradientFill (fill);
        g.fillPath (layer.path, transform);
    }
}

} // namespace artwork
