/*
 * Shared painting helpers for the glass look. They cover a process-wide accent colour, key, card
 * and panel painters, engraved and anchored text, path shadows, a sheen pass over an image's
 * pixels, and text-editor styling. Colours come from theme and fonts from makeFont. The accent
 * lives in one function-local static, so setAccentColour changes every later paint that reads
 * accentColour; nothing here repaints.
 */
#include "kit/GlassDrawing.h"

#include "kit/Typefaces.h"
#include "kit/Theme.h"

#include <cmath>
#include <vector>

namespace orvik
{

juce::Colour& accentColour()
{
    // Initialised from theme::accent on the first call; every caller shares this one object.
    static juce::Colour accent = theme::accent;
    return accent;
}

void setAccentColour (juce::Colour colour)
{
    accentColour() = colour;
}

void setGlassTintOpacity (float opacity)
{
    // The value is clamped to [0, 1].
    glassTintOpacity = juce::jlimit (0.0f, 1.0f, opacity);
}

juce::Colour accentTextColour()
{
    const auto accent = accentColour();
    const auto r = accent.getFloatRed(), gr = accent.getFloatGreen(), b = accent.getFloatBlue();
    // Weighted brightness decides the text colour. Yellow (1,1,0) gives 0.965 and takes the deep
    // colour; pure blue gives 0.26 and takes white.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
    return brightness > 0.55f ? theme::deep : juce::Colours::white;
}

juce::Colour shadowTint (float alpha)
{
    return juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

juce::Colour highlightTint (float alpha)
{
    return theme::glassHighlight.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

juce::Rectangle<float> halfPixelInset (juce::Rectangle<float> r)
{
    // Shifts by half a pixel and shrinks by one, so a 1 px stroke falls on pixel centres inside
    // the bounds.
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
             juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}

void drawGlassKey (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text,
                   bool isHighlighted, bool isDown, bool isEnabled, bool isAccent, bool isLit,
                   float fontSize)
{
    // A disabled key draws its fill, rim and text at 40% alpha.
    const auto k = isEnabled ? 1.0f : 0.4f;
    juce::Colour textColour;

    if (isAccent)
    {
        // Hover brightens before press darkens, so a pressed hovered key applies both in that order.
        auto fill = accentColour();

        if (isHighlighted)
            fill = fill.brighter (0.12f);

        if (isDown)
            fill = fill.darker (0.15f);

        g.setColour (fill.withMultipliedAlpha (k));
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (highlightTint (0.18f * k));
        g.drawRoundedRectangle (halfPixelInset (bounds), 6.0f, 1.0f);
        textColour = accentTextColour();
    }
    else
    {
        // Lit outranks hover: 0.16 lit, 0.10 hovered, 0.06 otherwise, each times k.
        const auto fillAlpha = isLit ? 0.16f : (isHighlighted ? 0.10f : 0.06f);
        g.setColour (highlightTint (fillAlpha * k));
        g.fillRoundedRectangle (bounds, 6.0f);
        g.setColour (highlightTint ((isLit ? 0.32f : 0.18f) * k));
        g.drawRoundedRectangle (halfPixelInset (bounds), 6.0f, 1.0f);
        // An unlit key's text is drawn at 224/255 alpha.
        textColour = isLit ? theme::text : theme::text.withAlpha ((juce::uint8) 224);
    }

    g.setColour (textColour.withMultipliedAlpha (k));
    g.setFont (makeFont (2, fontSize, 0.08f));
    // Pressed text drops 1 px.
    g.drawText (text, bounds.translated (0.0f, isDown ? 1.0f : 0.0f), juce::Justification::centred, false);
}

void drawGlassCard (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // Alpha 0x8c is about 55%.
    g.setColour (theme::deep.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x1a));
    g.drawRoundedRectangle (halfPixelInset (bounds), 6.0f, 1.0f);
}

void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // The panel is layered inside a rounded clip inset by 1 px: gradient, scan lines, corner glow,
    // top highlight. The dark outer rim and inner highlight go outside the clip.
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    {
        juce::Path clip;
        clip.addRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 6.0f);
        // Restores the clip when the block ends, so the rims below are drawn unclipped.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (clip);

        g.setGradientFill (juce::ColourGradient (theme::panel.withAlpha ((juce::uint8) 0xd9), 0.0f, y,
                                                 theme::surface.withAlpha ((juce::uint8) 0xe6), 0.0f, y + h, false));
        g.fillRect (bounds);

        g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 6));

        // Draws 1 px lines every 2 px, starting at y + 1.
        for (auto line = y + 1.0f; line < y + h; line += 2.0f)
            g.fillRect (juce::Rectangle<float> (x, line, w, 1.0f));

        juce::ColourGradient glow (theme::glassHighlight.withAlpha ((juce::uint8) 20), x, y,
                                   theme::glassHighlight.withAlpha ((juce::uint8) 0), x + 0.4f * w, y + 0.28f * w, false);
        glow.addColour (0.55, theme::glassHighlight.withAlpha ((juce::uint8) 5));
        g.setGradientFill (glow);
        g.fillRect (bounds);

        g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x54));
        // A 1 px highlight along the top, inset 4 px from each side.
        g.fillRect (juce::Rectangle<float> (x + 4.0f, y + 1.0f, w - 8.0f, 1.0f));
    }

    g.setColour (theme::deep);
    g.drawRoundedRectangle (halfPixelInset (bounds), 6.5f, 1.0f);
    g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x21));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 5.5f, 1.0f);
}

void drawEngravedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> bounds,
                       juce::Justification justification, juce::Colour colour, float size)
{
    const auto upper = text.toUpperCase();
    g.setFont (makeFont (2, size, 0.12f));
    // The shadow copy sits 1 px above, at 55% of the text colour's alpha, and is drawn first so
    // the text covers it.
    g.setColour (juce::Colours::black.withAlpha (colour.getFloatAlpha() * 0.55f));
    g.drawText (upper, bounds.translated (0.0f, -1.0f), justification, true);
    g.setColour (colour);
    g.drawText (upper, bounds, justification, true);
}

namespace
{
    void fillOrShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float blur)
    {
        // Blur of 0.5 or less gives a hard fill instead of a DropShadow.
        if (blur <= 0.5f)
        {
            g.setColour (colour);
            g.fillPath (path);
            return;
        }

        // The offset is zero because the caller has already moved the path.
        juce::DropShadow (colour, juce::roundToInt (blur), {}).drawForPath (g, path);
    }
}

void drawDropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float dx, float dy, float blur)
{
    auto moved = path;
    moved.applyTransform (juce::AffineTransform::translation (dx, dy));
    fillOrShadow (g, moved, colour, blur);
}

void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float dx, float dy, float blur)
{
    // The frame reaches beyond the path by the offset plus twice the blur plus 4, so its outer
    // edge never shows inside. For example, dx 2, dy 3 and blur 4 give 17.
    const auto grow = std::abs (dx) + 2.0f * blur + std::abs (dy) + 4.0f;
    const auto outer = path.getBounds().expanded (grow);

    juce::Path frame;
    frame.addRectangle (outer.getX(), outer.getY(), juce::jmax (outer.getWidth(), 0.0f), juce::jmax (outer.getHeight(), 0.0f));
    frame.addPath (path);
    // Even-odd winding turns the frame into a rectangle with a path-shaped hole. Only the blur
    // that spills into the hole shows once the clip is applied.
    frame.setUsingNonZeroWinding (false);
    frame.applyTransform (juce::AffineTransform::translation (dx, dy));

    const juce::Graphics::ScopedSaveState state (g);
    // Clips to the unmoved path, so the shadow appears only inside the original shape.
    g.reduceClipRegion (path);
    fillOrShadow (g, frame, colour, blur);
}

void drawTextAnchored (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                       int anchor, const juce::Font& font, juce::Colour colour)
{
    const auto width = font.getStringWidthFloat (text);

    // Anchor 1 centres the text on x and 2 right-aligns it; any other value leaves it
    // left-aligned. For example, width 40, x 100 and anchor 1 start the text at 80.
    if (anchor == 1)
        x -= width * 0.5f;
    else if (anchor == 2)
        x -= width;

    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, juce::Rectangle<float> (x, y, width + 4.0f, height), juce::Justification::centredLeft, false);
}

void applyGlassSheen (juce::Image& image, int rows)
{
    const auto width = image.getWidth();
    // A negative rows value covers the whole image; otherwise at most the image height is used.
    const auto n = rows < 0 ? image.getHeight() : juce::jmin (rows, image.getHeight());

    if (width <= 0 || n <= 0)
        return;

    // A steep logistic step, so s(x - a) * s(b - x) is close to 1 only for a < x < b. This gives
    // bands at 0.66..0.80 (weight 0.20) and 0.835..0.985 (weight 0.26).
    const auto s = [] (double t) { return 1.0 / (1.0 + std::exp (-t / 0.012)); };
    std::vector<float> highlight ((size_t) width), baseShade ((size_t) width);

    for (int i = 0; i < width; ++i)
    {
        const auto x = (i + 0.5) / width;
        // c ramps from 0 at x = 0.3 to 1 at the right edge. baseShade runs from about -0.06 at the
        // left to +0.08 at the right.
        const auto c = juce::jlimit (0.0, 1.0, (x - 0.3) / 0.7);
        highlight[(size_t) i] = (float) (0.20 * s (x - 0.66) * s (0.80 - x) + 0.26 * s (x - 0.835) * s (0.985 - x));
        baseShade[(size_t) i] = (float) (0.08 * std::pow (c, 1.5) - 0.06 * (1.0 - x));
    }

    const juce::Image::BitmapData data (image, 0, 0, width, n, juce::Image::BitmapData::readWrite);

    for (int j = 0; j < n; ++j)
    {
        // Row weight falls from about 1.0 at the top to 0.75 at the bottom.
        const auto weight = 0.75f + 0.25f * (1.0f - ((float) j + 0.5f) / (float) n);

        for (int i = 0; i < width; ++i)
        {
            const auto h = 0.42f * (weight * highlight[(size_t) i] + baseShade[(size_t) i]);
            const auto pixel = data.getPixelColour (i, j);

            // Skips changes too small to matter and fully transparent pixels.
            if (std::abs (h) < 0.0001f || pixel.getAlpha() == 0)
                continue;

            auto r = pixel.getFloatRed(), gr = pixel.getFloatGreen(), b = pixel.getFloatBlue();

            // Positive h screens toward white, slightly less for green and blue. For example, r
            // 0.5 with h 0.1 becomes 0.55. Negative h scales all three channels down.
            if (h > 0.0f)
            {
                r = 1.0f - (1.0f - r) * (1.0f - h);
                gr = 1.0f - (1.0f - gr) * (1.0f - 0.98f * h);
                b = 1.0f - (1.0f - b) * (1.0f - 0.94f * h);
            }
            else
            {
                r *= 1.0f + h;
                gr *= 1.0f + h;
                b *= 1.0f + h;
            }

            // Keeps the pixel's original alpha.
            data.setPixelColour (i, j, juce::Colour::fromFloatRGBA (r, gr, b, pixel.getFloatAlpha()));
        }
    }
}

void styleGlassTextEditor (juce::TextEditor& editor, const juce::String& placeholder, bool wideIndent)
{
    const auto font = makeFont (1, 15.0f, 0.02f);
    editor.setFont (font);
    // setFont affects only text typed later; this also restyles any existing text.
    editor.applyFontToAllText (font);
    editor.setTextToShowWhenEmpty (placeholder, theme::textSoft);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, theme::text);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, theme::glassHighlight.withAlpha ((juce::uint8) 0x33));
    editor.setColour (juce::CaretComponent::caretColourId, theme::text);
    // Left indent is 32 with wideIndent, otherwise 10; the top indent is 7.
    editor.setIndents (wideIndent ? 32 : 10, 7);
}

} // namespace orvik
