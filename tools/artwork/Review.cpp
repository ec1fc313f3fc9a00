/*
 * Decodes the files just encoded and builds review images from them, so the images show the bytes
 * that ship rather than the images in memory. composePanelPreview layers the background JPEG, the
 * screen buttons, lit lamps, and knob shadows with knobs at fixed preview values. drawContactSheet
 * lays out knob frames, knob-over-shadow pairs, both lamp states and freshly drawn logos. Both
 * images are laid out in panel units and scaled to 1x or 2x by a transform.
 */
#include "tools/artwork/Review.h"

#include "tools/artwork/Logos.h"
#include "tools/artwork/Text.h"
#include "editor/PartTable.h"

namespace artwork
{

namespace
{
    using quarvel::ui::LayoutEntry;
    using quarvel::ui::Part;
    using quarvel::ui::PartKind;

    // A name missing from files gives an invalid image, which drawFrame ignores.
    juce::Image decode (const EncodedFiles& files, const juce::String& name)
    {
        const auto found = files.find (name);

        if (found == files.end())
            return {};

        return juce::ImageFileFormat::loadFrom (found->second.getData(), found->second.getSize());
    }

    juce::String scaled (const juce::String& stem, bool is2x, const juce::String& extension)
    {
        return stem + (is2x ? "_2x." : "_1x.") + extension;
    }

    void drawFrame (juce::Graphics& g, const juce::Image& strip, const LayoutEntry& entry, int frame, juce::Rectangle<float> box)
    {
        if (! strip.isValid())
            return;

        // Frame height is strip height divided by the entry's frame count, and the requested frame
        // is clamped into 0..frames - 1.
        const auto frameHeight = strip.getHeight() / entry.frames;
        const auto f = juce::jlimit (0, entry.frames - 1, frame);
        // The destination box is rounded to whole units, so a frame never starts on a fractional
        // position.
        g.drawImage (strip, juce::roundToInt (box.getX()), juce::roundToInt (box.getY()), juce::roundToInt (box.getWidth()),
                     juce::roundToInt (box.getHeight()), 0, f * frameHeight, strip.getWidth(), frameHeight);
    }

    juce::Rectangle<float> toRect (const quarvel::ui::LayoutRect& r)
    {
        return { r.x0, r.y0, r.width(), r.height() };
    }

    // As the panel's screen buttons look at rest, so the preview shows what sits over the background.
    void drawScreenButton (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool lit)
    {
        g.setColour (juce::Colour (0xff15171a).withAlpha ((juce::uint8) 0xe6));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (lit ? juce::Colour (0xffff4a3d) : juce::Colour (0xff2a2f35));
        g.drawRoundedRectangle (r.reduced (0.5f), 2.0f, 0.8f);
        g.setColour (lit ? juce::Colour (0xffffd9d2) : juce::Colour (0xff8c96a2));
        g.setFont (font (Face::bold, 8.5f, 0.12f));
        g.drawText (text, r, juce::Justification::centred, true);
    }

    // A plausible session: the preview's knob positions (0..1) and lit lamps.
    float previewValue (const Part& p)
    {
        const juce::String id (p.paramId);

        // Gains are picked by band prefix, and gains with none of these prefixes get 0.7.
        if (id.endsWith ("Gain"))
            return id.startsWith ("lf") ? 0.62f : id.startsWith ("lmf") ? 0.42f : id.startsWith ("hmf") ? 0.5f : 0.7f;

        // Frequencies are spread by name length: a six-letter id gives 0.3 + 0.12 * 2 = 0.54.
        if (id.endsWith ("Freq"))
            return 0.3f + 0.12f * (float) (id.length() % 4);

        if (id == "drive") return 0.35f;
        if (id == "interact") return 0.5f;
        if (id == "hpf") return 0.2f;
        if (id == "lpf") return 0.1f;
        if (id == "scale") return 1.0f;
        return 0.5f;
    }

    bool previewLit (const Part& p)
    {
        const juce::String image (p.image);
        // Lamps counted as lit are every image ending in _on plus the named ones; all the rest
        // stay at the background's frame 0.
        return image.endsWith ("_on") || image == "lmf_m" || image == "hf_s" || image == "pre1" || image == "trf0"
            || image == "power" || image == "driveled";
    }
}

juce::Image composePanelPreview (const EncodedFiles& files, bool is2x)
{
    const auto scale = is2x ? 2 : 1;
    // Opaque RGB at 1000 x 480 panel units times scale; the transform below lets all drawing use
    // panel units.
    juce::Image image (juce::Image::RGB, 1000 * scale, 480 * scale, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto background = decode (files, scaled ("bg", is2x, "jpg"));
    g.drawImage (background, { 0.0f, 0.0f, 1000.0f, 480.0f });

    g.setColour (juce::Colour (0xff8c96a2));
    g.setFont (font (Face::bold, 8.0f, 0.16f));
    g.drawText ("STEP", juce::Rectangle<float> (72.0f, 253.0f, 26.0f, 12.0f), juce::Justification::centredLeft, true);

    for (const auto& p : quarvel::ui::partTable())
        if (p.onScreen)
            drawScreenButton (g, { p.x - p.width / 2.0f, p.y - p.height / 2.0f, p.width, p.height }, p.label,
                              juce::String (p.paramId) == "step" && p.index == 1);

    // FAST is drawn lit and SLOW and HOLD at rest, at the same boxes screenButtonAreas keeps
    // clear.
    for (int i = 0; i < 3; ++i)
        drawScreenButton (g, { 397.0f + 56.0f * (float) i, 253.0f, 46.0f, 12.0f }, juce::StringArray { "FAST", "SLOW", "HOLD" }[i], i == 0);

    // Lit indicators first, then every control in table order: a knob's shadow just before it.
    for (const auto& p : quarvel::ui::partTable())
        if (p.kind == PartKind::indicator && previewLit (p))
            if (const auto* entry = quarvel::ui::findLayoutEntry (p.image))
                drawFrame (g, decode (files, scaled (p.image, is2x, "png")), *entry, 1, toRect (entry->box));

    // Skips on-screen parts, indicators (already drawn above) and parts with no layout entry.
    for (const auto& p : quarvel::ui::partTable())
    {
        const auto* entry = quarvel::ui::findLayoutEntry (p.image);

        if (p.onScreen || p.kind == PartKind::indicator || entry == nullptr)
            continue;

        if (p.kind == PartKind::knob)
        {
            g.drawImage (decode (files, scaled (juce::String (p.image) + "_shadow", is2x, "png")), toRect (entry->shadowBox));
            const auto value = previewValue (p);
            // Value to frame: with 128 frames, 0.35 gives round(44.45) = 44, and inverted (0.65)
            // gives round(82.55) = 83.
            const auto frame = juce::roundToInt ((float) (entry->frames - 1) * (p.invert ? 1.0f - value : value));
            drawFrame (g, decode (files, scaled (p.image, is2x, "png")), *entry, frame, toRect (entry->box));
        }
        else if (previewLit (p))
        {
            // Other lit parts show frame 1; unlit ones are not drawn, since the background already
            // holds their frame 0.
            drawFrame (g, decode (files, scaled (p.image, is2x, "png")), *entry, 1, toRect (entry->box));
        }
    }

    return image;
}

juce::Image drawContactSheet (const EncodedFiles& files, bool is2x)
{
    const auto scale = is2x ? 2 : 1;
    // Five sample frames per knob, first to 127, so a strip with fewer frames is clamped by
    // drawFrame.
    const int frameColumns[] { 0, 32, 64, 96, 127 };
    constexpr int rowHeight = 132;
    constexpr int labelWidth = 70;
    constexpr int cell = 64;

    // Fixed row counts set the sheet size: 70 + 320 + 180 = 570 wide and 14 * 132 + 11 * 64 + 300
    // = 2852 tall.
    const auto knobRows = 14;
    const auto lampRows = 11;
    const auto width = labelWidth + 5 * cell + 140 + 40;
    const auto height = knobRows * rowHeight + lampRows * 64 + 300;

    juce::Image image (juce::Image::RGB, width * scale, height * scale, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    g.fillAll (juce::Colour (0xff151617));
    g.setFont (font (Face::bold, 11.0f, 0.06f));

    int row = 0;
    int lampIndex = 0;

    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        const auto strip = decode (files, scaled (entry.image, is2x, "png"));
        const auto w = entry.box.width();
        const auto h = entry.box.height();

        if (entry.kind == quarvel::ui::LayoutKind::knob)
        {
            // Each knob takes a 132-unit row: the name, then frames 20 units below it.
            const auto y = (float) (row++ * rowHeight + 10);
            g.setColour (juce::Colour (0xffe9e1cf));
            g.drawText (entry.image, juce::Rectangle<float> (6.0f, y, (float) labelWidth, 14.0f), juce::Justification::centredLeft);

            for (int c = 0; c < 5; ++c)
                drawFrame (g, strip, entry, frameColumns[c], { (float) (labelWidth + c * cell), y + 20.0f, w, h });

            // Shadow and knob together, as the panel stacks them.
            const auto sx = (float) (labelWidth + 5 * cell + 10);
            // Moves the shadow box to (sx, y) and the knob box by the same offset, so the pair
            // keeps the spacing the panel uses.
            const auto dx = sx - entry.shadowBox.x0;
            const auto dy = y - entry.shadowBox.y0;
            g.drawImage (decode (files, scaled (juce::String (entry.image) + "_shadow", is2x, "png")),
                         toRect (entry.shadowBox).translated (dx, dy));
            drawFrame (g, strip, entry, 64, toRect (entry.box).translated (dx, dy));
        }
        else
        {
            // Lamps go two per row, 300 apart, in 64-unit rows below the last knob row.
            const auto y = (float) (knobRows * rowHeight + (lampIndex / 2) * 64 + 10);
            const auto x = (float) ((lampIndex % 2) * 300 + 6);
            ++lampIndex;
            g.setColour (juce::Colour (0xffe9e1cf));
            g.drawText (entry.image, juce::Rectangle<float> (x, y, 70.0f, 14.0f), juce::Justification::centredLeft);
            drawFrame (g, strip, entry, 0, { x + 80.0f, y, w, h });
            drawFrame (g, strip, entry, 1, { x + 150.0f, y, w, h });
        }
    }

    // Logos are drawn from their vector paths, not decoded, under the lamp rows.
    const auto y = (float) (knobRows * rowHeight + lampRows * 64 + 20);
    drawLogo (g, monogramLogo(), { 10.0f, y, 128.0f, 128.0f }, juce::RectanglePlacement::centred);
    drawLogo (g, wordmarkLogo(), { 150.0f, y + 20.0f, 330.0f, 60.0f }, juce::RectanglePlacement::centred);
    drawLogo (g, makerLogo(), { 150.0f, y + 150.0f, 330.0f, 80.0f }, juce::RectanglePlacement::centred);
    return image;
}

} // namespace artwork
