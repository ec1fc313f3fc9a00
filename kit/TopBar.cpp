/*
 * Draws and lays out the editor's top strip: a cached background image with the logos and the sunk
 * name field, the eleven tool keys, the preset name, its source label and an optional badge. The
 * constructor wires each key from one table, and every key action goes out through a std::function
 * member that is read at click time. Setters change the shown state and repaint only the name
 * area, which also contains the badge. The background is rebuilt on the next paint when the logos,
 * the physical pixel scale or the width change. Clicks and hover on the name field and badge are
 * handled by the bar itself.
 */
#include "kit/TopBar.h"

#include "kit/Typefaces.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

namespace orvik
{

namespace
{
    // Reads the bytes as UTF-8, so escaped multi-byte sequences become single characters.
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

    juce::String tip (const char* title, const char* text)
    {
        // Joins a tooltip title and text with a separator character given as UTF-8 bytes.
        return juce::String (title) + utf8 (" \xc2\xb7 ") + utf8 (text);
    }

    // Shared by the arrow keys and the name field, so both show the same hint.
    const char* const presetsTip = "Click the name for the list; the arrows step through.";

    // Each channel times k, truncated; the alpha kept.
    juce::Colour scaled (juce::Colour c, float k)
    {
        // Example: a red of 200 scaled by 0.625 gives 125; the float result is truncated, not
        // rounded.
        return juce::Colour ((juce::uint8) ((float) c.getRed() * k), (juce::uint8) ((float) c.getGreen() * k),
                             (juce::uint8) ((float) c.getBlue() * k), c.getAlpha());
    }

    // Two closed polygons on a 256-unit square: an octagonal ring (its inner edge runs the other way,
    // so it leaves a hole) and a bar through it.
    const juce::Path& fallbackMonogram()
    {
        // Built once on the first call and reused on every later paint.
        static const juce::Path path = []
        {
            juce::Path p;
            // The outer octagon fills 8 to 248 on both axes.
            p.startNewSubPath (80, 8);
            p.lineTo (176, 8);
            p.lineTo (248, 80);
            p.lineTo (248, 176);
            p.lineTo (176, 248);
            p.lineTo (80, 248);
            p.lineTo (8, 176);
            p.lineTo (8, 80);
            p.closeSubPath();
            // The inner octagon's points run counter to the outer ones, so the non-zero fill
            // leaves it empty.
            p.startNewSubPath (98, 52);
            p.lineTo (52, 98);
            p.lineTo (52, 158);
            p.lineTo (98, 204);
            p.lineTo (158, 204);
            p.lineTo (204, 158);
            p.lineTo (204, 98);
            p.lineTo (158, 52);
            p.closeSubPath();
            return p;
        }();

        return path;
    }

    // Draws an image made for `scale` over `area`: at whole scales a pixel-for-pixel blit.
    void blit (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
    {
        // An image of 2000 by 80 pixels drawn over a 1000 by 40 area is scaled by 0.5 on both axes
        // and placed at the area's origin.
        g.drawImageTransformed (image, juce::AffineTransform::scale (area.getWidth() / (float) image.getWidth(),
                                                                     area.getHeight() / (float) image.getHeight())
                                           .translated (area.getX(), area.getY()));
    }
}

TopBar::TopBar (const juce::String& titleText)
    : title (titleText)
{
    // Ties each key to its glyph, glyph size, tooltip and click action, so the loop below can set
    // every key the same way.
    struct KeySetup
    {
        parts::ToolKey& key;
        const char* symbol;
        float symbolSize;
        juce::String tooltip;
        std::function<void()> action;
    };

    // Captures a pointer to the callback member rather than its current value, so an owner can
    // assign onPrev and the rest after construction; an empty callback makes the click do nothing.
    const auto call = [this] (std::function<void()> TopBar::* member)
    {
        return [this, member] { if (this->*member) (this->*member)(); };
    };

    // A null symbol keeps the key's button text as its label.
    const KeySetup setups[] = {
        { prev, "\xe2\x80\xb9", 17.0f, tip ("PRESETS", presetsTip), call (&TopBar::onPrev) },
        { next, "\xe2\x80\xba", 17.0f, tip ("PRESETS", presetsTip), call (&TopBar::onNext) },
        { defaultKey, "\xe2\x9f\xb2", 14.0f, tip ("LOAD DEFAULT", "Back to the default preset."), call (&TopBar::onDefault) },
        { save, nullptr, 15.0f, tip ("SAVE", "Save over your user preset, or as a new one."), call (&TopBar::onSave) },
        { saveAs, nullptr, 15.0f, tip ("SAVE AS", "Save the current settings as a new user preset."), call (&TopBar::onSaveAs) },
        { undo, "\xe2\x86\xb6", 15.0f, tip ("UNDO", "Undo the last change (Ctrl/Cmd+Z)."), call (&TopBar::onUndo) },
        { redo, "\xe2\x86\xb7", 15.0f, tip ("REDO", "Redo the last undone change (Ctrl/Cmd+Y)."), call (&TopBar::onRedo) },
        { a, nullptr, 15.0f, tip ("A", "Settings slot A. Click to switch."), [this] { if (onSlot) onSlot (0); } },
        { b, nullptr, 15.0f, tip ("B", "Settings slot B. Click to switch."), [this] { if (onSlot) onSlot (1); } },
        { copy, nullptr, 15.0f, tip ("COPY", "Copy the current settings to the other slot."), call (&TopBar::onCopy) },
        { menu, "\xe2\x98\xb0", 15.0f, tip ("MENU", "Window size, presets, MIDI, tooltips and more."), call (&TopBar::onMenu) },
    };

    // Each key gets its label, tooltip and action, and is then added as a visible child.
    for (const auto& setup : setups)
    {
        setup.key.symbol = setup.symbol;
        setup.key.symbolSize = setup.symbolSize;
        setup.key.setTooltip (setup.tooltip);
        setup.key.onClick = setup.action;
        addAndMakeVisible (setup.key);
    }

    // Starts on slot A with a copy label given as UTF-8 bytes. setSize then runs resized, so the
    // keys are placed before the first paint.
    setSlot (0, utf8 ("A \xe2\x86\x92 B"));
    setSize (1000, 40);
}

TopBar::~TopBar() = default;

// The order must match keyPlaces, because resized pairs the two arrays by index.
std::array<parts::ToolKey*, TopBar::numKeys> TopBar::keys() noexcept
{
    return { &prev, &next, &defaultKey, &save, &saveAs, &undo, &redo, &a, &b, &copy, &menu };
}

void TopBar::repaintNameArea()
{
    // Rounds the float area outwards, for example 141.9 to 417.9 becomes 141 to 418, so no edge
    // pixel is left stale.
    repaint (nameArea().getSmallestIntegerContainer());
}

void TopBar::setPresetName (const juce::String& name, const juce::String& sourceLabel)
{
    // Unchanged text skips the repaint.
    if (name == presetName && sourceLabel == source)
        return;

    presetName = name;
    source = sourceLabel;
    repaintNameArea();
}

// The badge sits inside the name area: it ends at 412.9 and lies between y 11.5 and 27.5. So
// repainting the name area covers it.
void TopBar::setBadge (const juce::String& text)
{
    if (text == badge)
        return;

    badge = text;
    repaintNameArea();
}

// A slot other than 0 or 1 leaves both A and B off.
void TopBar::setSlot (int newSlot, const juce::String& newCopyLabel)
{
    slot = newSlot;
    // dontSendNotification stops these state changes from calling onClick, so setting the slot
    // from state does not call onSlot again.
    a.setToggleState (slot == 0, juce::dontSendNotification);
    b.setToggleState (slot == 1, juce::dontSendNotification);
    copyLabel = newCopyLabel;

    // A "COPIED" notice keeps the key until its one-shot puts the label back.
    if (copy.getButtonText() != "COPIED")
        copy.setButtonText (copyLabel);
}

// Disabled keys ignore clicks and are painted with a dimmed label.
void TopBar::setUndoRedoEnabled (bool canUndo, bool canRedo)
{
    undo.setEnabled (canUndo);
    redo.setEnabled (canRedo);
}

void TopBar::setLogos (std::unique_ptr<juce::Drawable> newMonogram, std::unique_ptr<juce::Drawable> newWordmark)
{
    monogram = std::move (newMonogram);
    wordmark = std::move (newWordmark);
    // Clearing the image makes the next paint rebuild it, since the logos are baked into it.
    background = {};
    repaint();
}

void TopBar::showCopied()
{
    copy.setButtonText ("COPIED");

    // The SafePointer turns the callback into a no-op if the bar is deleted within the 900 ms. The
    // label put back is copyLabel as it stands at that moment, so a setSlot made meanwhile shows
    // then.
    juce::Timer::callAfterDelay (900, [bar = juce::Component::SafePointer<TopBar> (this)]
    {
        if (bar != nullptr)
            bar->copy.setButtonText (bar->copyLabel);
    });
}

juce::Rectangle<float> TopBar::badgeBounds() const
{
    // An empty rectangle contains no point, so clicks, tooltips and paint all skip a missing
    // badge.
    if (badge.isEmpty())
        return {};

    // Example: a text 40 pixels wide gives a badge 56 wide, starting at 412.9 - 56 = 356.9.
    const auto width = makeFont (2, 10.0f, 0.12f).getStringWidthFloat (badge) + 16.0f;
    return { badgeRight - width, 11.5f, width, 16.0f };
}

juce::String TopBar::tooltipAt (juce::Point<int> position) const
{
    const auto p = position.toFloat();

    // The badge is tested before the name area because it lies inside it.
    if (badgeBounds().contains (p))
        return tip ("UPDATE", "A newer version is available: what is new, and the download link.");

    if (nameArea().contains (p))
        return tip ("PRESETS", presetsTip);

    return {};
}

juce::String TopBar::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

void TopBar::updateHover (juce::Point<float> position)
{
    const auto isInside = nameArea().contains (position);
    // The cursor is set on every move, but a repaint happens only when the hover state flips.
    setMouseCursor (isInside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    if (isInside != hover)
    {
        hover = isInside;
        repaintNameArea();
    }
}

void TopBar::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.position);
}

void TopBar::mouseExit (const juce::MouseEvent&)
{
    // (-1, -1) lies outside the name area, so leaving the bar always clears the hover.
    updateHover ({ -1.0f, -1.0f });
}

void TopBar::mouseUp (const juce::MouseEvent& e)
{
    // Right clicks and drags trigger nothing; only a plain click acts.
    if (e.mods.isPopupMenu() || e.mouseWasDraggedSinceMouseDown())
        return;

    // Badge first, because the badge lies inside the name area.
    if (badgeBounds().contains (e.position))
    {
        if (onBadge)
            onBadge();
    }
    else if (nameArea().contains (e.position))
    {
        if (onName)
            onName();
    }
}

void TopBar::resized()
{
    // Right-hand keys keep their distance from the right edge. At width 1000, x0 is 100, so A sits
    // at 839.4, which rounds to 839.
    const auto x0 = (float) getWidth() - rightKeysOffset;
    auto keyList = keys();

    for (size_t i = 0; i < keyList.size(); ++i)
    {
        const auto& place = keyPlaces[i];
        const auto x = place.fromRight ? x0 + place.x : place.x;
        keyList[i]->setBounds (juce::roundToInt (x), place.y, place.width, place.height);
    }
}

void TopBar::rebuildBackground (float scale)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    backgroundScale = scale;

    // The image is sized in physical pixels, for example 2000 by 80 at scale 2. jmax keeps a
    // zero-sized bar from making an empty image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (w * scale)), juce::jmax (1, juce::roundToInt (h * scale)),
                       true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // The gradient ends at y 39; the part below that row is filled with a darker flat strip.
        g.setGradientFill (juce::ColourGradient (theme::surface, 0.0f, 0.0f, theme::deep, 0.0f, 39.0f, false));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));
        g.setColour (scaled (theme::deep, 0.625f));
        g.fillRect (juce::Rectangle<float> (0.0f, 39.0f, w, h - 39.0f));
    }

    // The sheen is applied to image rows, so the 39-unit boundary is passed in physical pixels.
    applyGlassSheen (image, juce::roundToInt (39.0f * scale));

    // What never changes until the logos do is drawn once with the background; none of it
    // overlaps another part of the bar, so the pixels are those of drawing it on every paint.
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintLogos (g);
        paintNameWell (g);
    }

    background = image;
}

void TopBar::paintLogos (juce::Graphics& g)
{
    if (monogram != nullptr)
    {
        monogram->drawWithin (g, { 12.0f, 7.5f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        g.setColour (theme::text);
        // 0.078125 is 24/256, which maps the 256-unit monogram onto 24 units placed at (14, 9.5).
        g.fillPath (fallbackMonogram(), juce::AffineTransform::scale (0.078125f).translated (14.0f, 9.5f));
    }

    // Uses prev's position, so it depends on the layout set by resized. Example: 114 - 6 - 44
    // gives 64 units for the wordmark or title.
    const auto room = (float) prev.getX() - 6.0f - 44.0f;

    if (wordmark != nullptr)
    {
        wordmark->drawWithin (g, { 44.0f, 11.0f, juce::jmax (0.0f, room), 17.0f },
                              juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
    }
    else
    {
        g.setColour (theme::text);
        g.setFont (makeFont (2, 16.0f, 0.08f));
        // The title is squeezed horizontally to as little as 0.7 of its width before it is cut
        // off.
        g.drawFittedText (title, 44, 8, juce::roundToInt (room), 23, juce::Justification::centredLeft, 1, 0.7f);
    }
}

// The name field, sunk into the bar (its outline follows the hover and is drawn on each paint).
void TopBar::paintNameWell (juce::Graphics& g)
{
    juce::Path field;
    field.addRoundedRectangle (nameArea(), 3.0f);
    // Two thirds of each channel of the deep colour, with its alpha kept.
    g.setColour (scaled (theme::deep, 2.0f / 3.0f));
    g.fillPath (field);
    drawInnerShadow (g, field, juce::Colours::black, 0.0f, 1.0f, 3.0f);
}

void TopBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The rebuild condition covers three cases: no image yet, a new physical pixel scale (for
    // example when the window moves to another display), or a width that no longer matches the
    // image.
    if (! background.isValid() || ! juce::approximatelyEqual (scale, backgroundScale)
        || background.getWidth() != juce::roundToInt (w * scale))
        rebuildBackground (scale);

    blit (g, background, { 0.0f, 0.0f, w, h });

    // Drawn on each paint rather than baked, because it changes with hover.
    g.setColour (hover ? theme::edge : theme::panel);
    g.drawRoundedRectangle (142.4f, 7.0f, 275.0f, 25.0f, 3.0f, 1.0f);

    const auto badgeArea = badgeBounds();
    const auto hasBadge = badgeArea.getWidth() > 0.0f && badgeArea.getHeight() > 0.0f;
    // With a badge, the source label ends 8 units left of it; without one it ends at a fixed
    // 407.9.
    const auto right = hasBadge ? badgeArea.getX() - 8.0f : sourceRightWithoutBadge;

    const auto sourceFont = makeFont (1, 10.0f, 0.12f);
    // 8 units of padding are added to the source width; an empty source takes no room.
    const auto sourceWidth = source.isNotEmpty() ? sourceFont.getStringWidthFloat (source) + 8.0f : 0.0f;
    g.setColour (theme::textFaint);
    g.setFont (sourceFont);
    g.drawText (source, juce::Rectangle<float> (right - sourceWidth, 6.5f, sourceWidth, 26.0f), juce::Justification::centredRight, false);

    g.setColour (theme::text);
    g.setFont (makeFont (1, 12.5f, 0.06f));
    // Example: no badge and a source 50 wide gives 407.9 - 50 - 158.9 = 199 units. A longer name
    // is cut off with an ellipsis.
    g.drawText (presetName, juce::Rectangle<float> (154.9f, 6.5f, juce::jmax (0.0f, right - sourceWidth - 158.9f), 26.0f),
                juce::Justification::centredLeft, true);

    if (hasBadge)
    {
        // The fill uses a much lower alpha than the outline below, so the badge reads as a faint
        // tint with a stronger edge.
        g.setColour (theme::accent.withAlpha ((juce::uint8) 0x29));
        g.fillRoundedRectangle (badgeArea, 4.0f);
        g.setColour (theme::accent.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (halfPixelInset (badgeArea), 4.0f, 1.0f);

        const auto badgeFont = makeFont (2, 10.0f, 0.12f);
        const auto textWidth = badgeFont.getStringWidthFloat (badge);
        g.setColour (theme::accentLight);
        g.setFont (badgeFont);
        // The text is centred by hand on its measured width, with 4 units of slack so the last
        // glyph is not clipped.
        g.drawText (badge, juce::Rectangle<float> (badgeArea.getCentreX() - textWidth / 2.0f, badgeArea.getY(), textWidth + 4.0f, badgeArea.getHeight()),
                    juce::Justification::centredLeft, false);
    }

}

} // namespace orvik
