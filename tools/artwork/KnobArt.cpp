/*
 * Renders knob filmstrips and their shadows by evaluating a shading function per sample at twice
 * the panel scale. drawKnobStrip builds a Look and a ring-noise table from the part, then for each
 * frame takes the pointer angle from knobFrameAngle and calls shade once or four times per pixel.
 * shade picks a surface normal by radial zone (knurled skirt, chamfer, top face, spun cap), lights
 * it against a fixed light and halfway vector, then paints the pointer over it. Because only the
 * ridges and pointer follow theta while the light stays put, highlights do not rotate with the
 * knob. drawKnobShadow stands apart and merges two radial falloffs into one alpha.
 */
#include "tools/artwork/KnobArt.h"

#include "tools/artwork/Raster.h"

#include <cmath>
#include <vector>

namespace artwork
{

namespace
{
    using quarvel::ui::LayoutEntry;
    using quarvel::ui::Part;

    constexpr float pi = juce::MathConstants<float>::pi;

    // Light from the upper right, 45 degrees above the panel; the viewer looks straight down.
    struct Vec3
    {
        float x, y, z;
    };

    Vec3 normalised (Vec3 v)
    {
        const auto len = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
        return { v.x / len, v.y / len, v.z / len };
    }

    float dot (Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    const Vec3 light = normalised ({ 0.5f, -0.5f, 0.707f });
    // Halfway vector between the light and the viewer at (0, 0, 1), used by specularOf for the
    // highlight.
    const Vec3 halfway = normalised ({ light.x, light.y, light.z + 1.0f });
    // Same convention as phi in shade (atan2 (dx, -dy)), so cos (phi - lightAzimuth) is 1 along
    // the upper-right direction.
    const float lightAzimuth = pi / 4.0f;   // clockwise from up

    struct Look
    {
        float radius;          // in image pixels
        int ridges;
        Rgba pointer;
        float pointerHalfWidth;
    };

    // The radius is doubled for the 2x art; the ridge count steps with panel radius, e.g.
    // part.radius 18 gives a 36 px look with 32 ridges. Images ending in "_gain" get a red, wider
    // pointer.
    Look lookFor (const Part& part)
    {
        const auto isGain = juce::String (part.image).endsWith ("_gain");
        const auto radius = 2.0f * part.radius;
        const auto ridges = part.radius >= 20.0f ? 40 : (part.radius >= 15.0f ? 32 : 28);
        return { radius, ridges,
                 toRgba (isGain ? juce::Colour (0xffc8202a) : juce::Colour (0xff141414)),
                 isGain ? 2.4f : 2.0f };
    }

    // Fine concentric rings of the spun cap: depend on the radius only, so they never turn.
    std::vector<float> spinRings (const juce::String& name, float radius)
    {
        // The seed depends only on the image name, so different knobs get different grain.
        Noise noise ((juce::uint32) name.hashCode() * 2654435761u);
        // Four entries per pixel of radius plus spares, e.g. radius 36 gives 152, so the clamp in
        // ringAt always leaves an i + 1.
        std::vector<float> rings ((size_t) (radius * 4.0f) + 8);
        float smooth = 0.0f;

        for (auto& ring : rings)
        {
            // One-pole smoothing: each ring keeps 55% of the previous value, so neighbouring rings
            // blend into soft bands.
            smooth = 0.55f * smooth + 0.45f * noise.nextSigned();
            ring = smooth;
        }

        return rings;
    }

    float ringAt (const std::vector<float>& rings, float r)
    {
        // Clamped to size - 2 so rings[i + 1] stays in range; r is linearly interpolated between
        // quarter-pixel rings.
        const auto pos = juce::jlimit (0.0f, (float) rings.size() - 2.0f, r * 4.0f);
        const auto i = (size_t) pos;
        const auto f = pos - (float) i;
        return rings[i] + (rings[i + 1] - rings[i]) * f;
    }

    const Rgba body = toRgba (juce::Colour (0xff1d1e20));
    const Rgba cream = toRgba (juce::Colour (0xffe9e1cf));
    const Rgba specular { 1.0f, 0.98f, 0.95f, 1.0f };

    Rgba lit (const Rgba& base, float gain, float shine)
    {
        // Alpha is forced to 1 here; shade replaces it with the edge coverage at the end.
        return { base.r * gain + specular.r * shine, base.g * gain + specular.g * shine,
                 base.b * gain + specular.b * shine, 1.0f };
    }

    // x to a small whole power by repeated squaring: the shaders run millions of times.
    float power (float x, int n)
    {
        // Binary exponentiation, e.g. n = 5 (binary 101) gives result = x * x^4 after three
        // passes.
        auto result = 1.0f;

        for (; n > 0; n >>= 1, x *= x)
            if ((n & 1) != 0)
                result *= x;

        return result;
    }

    float specularOf (Vec3 n, int exponent)
    {
        return power (juce::jmax (0.0f, dot (n, halfway)), exponent);
    }

    // One sample of the knob at (dx, dy) from its axis, the pointer at angle theta.
    Rgba shade (const Look& look, const std::vector<float>& rings, float dx, float dy, float theta)
    {
        const auto radius = look.radius;
        const auto r = std::sqrt (dx * dx + dy * dy);

        // The ridged edge never exceeds radius and coverage is zero beyond edge + 0.5, so anything
        // past radius + 1 is empty.
        if (r > radius + 1.0f)
            return {};

        const auto phi = std::atan2 (dx, -dy);
        // Unit radial vector, set to zero at the axis to avoid dividing by zero; (tx, ty) is the
        // tangent a quarter turn clockwise from it.
        const auto ux = r > 1.0e-4f ? dx / r : 0.0f;
        const auto uy = r > 1.0e-4f ? dy / r : 0.0f;
        const auto tx = -uy;
        const auto ty = ux;
        const auto rho = r / radius;

        // Measured from theta, so the knurling turns with the pointer.
        const auto ridgePhase = (phi - theta) * (float) look.ridges;
        const auto ridge = std::cos (ridgePhase);
        // Ridge valleys (ridge = -1) pull the rim in by 1.8% of the radius, e.g. 0.65 px at radius
        // 36, giving a scalloped outline.
        const auto edge = radius * (1.0f - 0.009f * (1.0f - ridge));
        // A one-pixel linear ramp across the edge: fully covered half a pixel inside, empty half a
        // pixel outside.
        const auto coverage = juce::jlimit (0.0f, 1.0f, edge - r + 0.5f);

        if (coverage <= 0.0f)
            return {};

        Vec3 n { 0.0f, 0.0f, 1.0f };
        Rgba colour;

        // Zones by rho: 0.78 and above skirt, 0.755 to 0.78 chamfer, 0.64 to 0.755 top face, below
        // that the cap.
        if (rho >= 0.78f)
        {
            // Knurled skirt: a cone falling outwards, its ridges tilting the surface sideways.
            const auto tilt = 0.6f * std::sin (ridgePhase);
            n = normalised ({ ux * 0.75f + tx * tilt, uy * 0.75f + ty * tilt, 1.0f });
            // Valleys darken to 62% and the outer 7% of the radius fades by up to a further 35%.
            const auto occlusion = (0.62f + 0.38f * (0.5f + 0.5f * ridge)) * (1.0f - 0.35f * smoothStep (0.93f, 1.0f, rho));
            colour = lit (body, (0.35f + 1.7f * juce::jmax (0.0f, dot (n, light))) * occlusion,
                          0.38f * specularOf (n, 28) * occlusion);
        }
        else if (rho >= 0.755f)
        {
            // Chamfer between skirt and top face: catches the light on the upper right.
            n = normalised ({ ux * 1.1f, uy * 1.1f, 1.0f });
            colour = lit (body, 0.4f + 2.0f * juce::jmax (0.0f, dot (n, light)), 0.55f * specularOf (n, 18));
        }
        else if (rho >= 0.64f)
        {
            // The top face is nearly flat, with only a slight outward tilt.
            n = normalised ({ ux * 0.16f, uy * 0.16f, 1.0f });
            colour = lit (body, 0.55f + 0.9f * juce::jmax (0.0f, dot (n, light)), 0.16f * specularOf (n, 50));
        }
        else
        {
            // Spun-metal cap with a rounded rim; its sheen follows the fixed light, not the knob.
            const auto bevel = 1.5f * smoothStep (0.55f, 0.635f, rho);
            n = normalised ({ ux * bevel, uy * bevel, 1.0f });
            const auto diffuse = juce::jmax (0.0f, dot (n, light));
            // A linear ramp across the cap, brighter toward the upper right, reaching about ±7% at
            // the rim.
            const auto across = 0.07f * (dx * 0.707f - dy * 0.707f) / radius;
            const auto c = std::cos (phi - lightAzimuth);
            // cos^10 of the angle from the light azimuth: a narrow streak along that line, on both
            // sides of the axis because c is squared, fading out between rho 0.5 and 0.6.
            const auto sheen = 0.16f * power (c * c, 5) * (1.0f - smoothStep (0.5f, 0.6f, rho));
            const auto grain = 0.045f * ringAt (rings, r);
            colour = lit (cream, 0.5f + 0.45f * diffuse + across + grain, sheen + 0.3f * specularOf (n, 40));

            // The seam where the cap sits in the body.
            colour = mix (colour, lit (body, 0.25f, 0.0f), smoothStep (0.6f, 0.64f, rho));
        }

        // Pointer: a painted line from 0.15 to 0.95 of the radius.
        const auto px = std::sin (theta);
        const auto py = -std::cos (theta);
        // Projection onto the pointer direction, clamped to the painted segment, so distance is
        // measured to the nearest point of a segment with rounded ends.
        const auto along = juce::jlimit (0.15f * radius, 0.95f * radius, dx * px + dy * py);
        const auto distance = std::hypot (dx - along * px, dy - along * py);
        // The same one-pixel ramp as the outline, here across the pointer's side edges.
        const auto pointerCover = juce::jlimit (0.0f, 1.0f, look.pointerHalfWidth - distance + 0.5f);

        if (pointerCover > 0.0f)
        {
            // Lit with the zone's normal, so the paint follows the shading of whatever surface it
            // crosses.
            const auto paint = lit (look.pointer, 0.7f + 0.45f * juce::jmax (0.0f, dot (n, light)),
                                    0.12f * specularOf (n, 30));
            colour = mix (colour, paint, pointerCover);
        }

        colour.a = coverage;
        return colour;
    }

    // A 2x2 grid of sample points at the quarter positions inside a pixel.
    constexpr float sampleOffsets[4][2] { { 0.25f, 0.25f }, { 0.75f, 0.25f }, { 0.25f, 0.75f }, { 0.75f, 0.75f } };
}

float knobFrameAngle (int frame, int frames)
{
    // The first frame maps to -135 and the last to +135, e.g. with 5 frames frame 2 gives 0
    // (straight up).
    return (float) frame / (float) (frames - 1) * 270.0f - 135.0f;
}

juce::Image drawKnobStrip (const Part& part, const LayoutEntry& entry)
{
    const auto look = lookFor (part);
    const auto rings = spinRings (part.image, look.radius);
    // Each frame is the box at twice its panel size; the axis is likewise offset from the box
    // origin at 2x.
    const auto w = 2 * (int) entry.box.width();
    const auto h = 2 * (int) entry.box.height();
    const auto axisX = 2.0f * (part.x - entry.box.x0);
    const auto axisY = 2.0f * (part.y - entry.box.y0);

    // Frames are stacked vertically, and the image starts cleared, so skipped pixels stay
    // transparent.
    juce::Image strip (juce::Image::ARGB, w, h * entry.frames, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (strip, juce::Image::BitmapData::readWrite);

    for (int frame = 0; frame < entry.frames; ++frame)
    {
        const auto theta = juce::degreesToRadians (knobFrameAngle (frame, entry.frames));

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const auto cx = (float) x + 0.5f - axisX;
                const auto cy = (float) y + 0.5f - axisY;

                // Pixels more than radius + 2 from the axis cannot be touched by shade and are
                // skipped.
                if (cx * cx + cy * cy > (look.radius + 2.0f) * (look.radius + 2.0f))
                    continue;

                // Four samples a pixel, averaged premultiplied, where edges or ridges pass; the
                // smooth inside of the cap takes one.
                const auto r = std::sqrt (cx * cx + cy * cy);
                // This proximity test uses the segment from 0 to the full radius plus a 1.5 px
                // margin, wider than the painted segment, so every pixel the pointer could reach
                // is supersampled.
                const auto along = juce::jlimit (0.0f, look.radius, cx * std::sin (theta) - cy * std::cos (theta));
                const auto nearPointer = std::hypot (cx - along * std::sin (theta), cy + along * std::cos (theta))
                                         < look.pointerHalfWidth + 1.5f;

                // The 0.73 cut lies inside the chamfer's start at 0.755, so the skirt, chamfer,
                // ridges and outline are always supersampled.
                if (r < 0.73f * look.radius && ! nearPointer)
                {
                    setPixel (data, x, frame * h + y, shade (look, rings, cx, cy, theta));
                    continue;
                }

                Rgba sum;

                // Colours are summed premultiplied so empty samples do not pull the result toward
                // black. E.g. two covered and two empty samples give alpha 0.5 and the average of
                // the two covered colours.
                for (const auto& o : sampleOffsets)
                {
                    const auto s = shade (look, rings, (float) x + o[0] - axisX, (float) y + o[1] - axisY, theta);
                    sum.r += s.r * s.a;
                    sum.g += s.g * s.a;
                    sum.b += s.b * s.a;
                    sum.a += s.a;
                }

                // All four samples empty: the pixel stays transparent, and the divisions below are
                // never reached with a zero total.
                if (sum.a <= 0.0f)
                    continue;

                setPixel (data, x, frame * h + y, { sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / 4.0f });
            }
        }
    }

    return strip;
}

juce::Image drawKnobShadow (const Part& part, const LayoutEntry& entry)
{
    const auto w = 2 * (int) entry.shadowBox.width();
    const auto h = 2 * (int) entry.shadowBox.height();
    const auto radius = 2.0f * part.radius;
    const auto axisX = 2.0f * (part.x - entry.shadowBox.x0);
    const auto axisY = 2.0f * (part.y - entry.shadowBox.y0);

    // A tight contact shadow all round and a soft cast shadow down-left. Both end a short way out,
    // so a shadow never darkens the neighbour drawn before it.
    const auto castX = axisX - 0.2f * radius;
    const auto castY = axisY + 0.13f * radius;

    juce::Image shadow (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (shadow, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto px = (float) x + 0.5f;
            const auto py = (float) y + 0.5f;
            // Contact alpha falls from 0.6 to 0 between 0.96 and 1.16 radius from the axis; the
            // cast shadow falls from 0.55 over a wider band.
            const auto contact = 0.6f * (1.0f - smoothStep (0.96f * radius, 1.16f * radius, std::hypot (px - axisX, py - axisY)));
            const auto cast = 0.55f * (1.0f - smoothStep (0.7f * radius, 1.35f * radius, std::hypot (px - castX, py - castY)));
            // Combined as two stacked layers, e.g. 0.6 and 0.55 give 1 - 0.4 * 0.45 = 0.82.
            const auto alpha = 1.0f - (1.0f - contact) * (1.0f - cast);

            // Zero-alpha pixels keep the cleared value.
            if (alpha > 0.0f)
                setPixel (data, x, y, { 0.0f, 0.0f, 0.0f, alpha });
        }
    }

    return shadow;
}

} // namespace artwork
