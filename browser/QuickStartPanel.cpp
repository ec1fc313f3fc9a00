/*
 * Draws and runs the quick-start panel: a grid of preset tiles under a header, a footer line, a
 * start button, a browse-all button and a show-at-startup switch. QuickStartGeometry maps tile
 * indices to fixed rectangles and points back to indices. The mouse and arrow keys move the
 * selection, and choose hands the selected tile's preset name to the pick callback, then asks to
 * close. Each callback is optional and is checked before it is called.
 */
#include "browser/QuickStartPanel.h"

#include "kit/Theme.h"
#include "kit/Typefaces.h"

namespace quarvel::ui
{

// Tiles run row by row: if columns is 3, index 4 is column 1, row 1, so it sits at tileX +
// columnStep, tileY + rowStep.
juce::Rectangle<int> QuickStartGeometry::tileBounds (int index) noexcept
{
    return { tileX + columnStep * (index % columns), tileY + rowStep * (index / columns), tileWidth, tileHeight };
}

// Searches the first tileCount tiles in order and returns -1 for a point outside all of them, or
// when tileCount is zero or less.
int QuickStartGeometry::tileAt (juce::Point<int> position, int tileCount) noexcept
{
    for (int i = 0; i < tileCount; ++i)
        if (tileBounds (i).contains (position))
            return i;

    return -1;
}

namespace quickStartPaint
{
    namespace
    {
        // One line at its own width plus 4, centred-left, never shortened.
        void plainText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                        float x, float y, float height)
        {
            g.setFont (font);
            g.setColour (colour);
            g.drawText (text, juce::Rectangle<float> (x, y, font.getStringWidthFloat (text) + 4.0f, height),
                        juce::Justification::centredLeft, false);
        }
    }

    // Keeps the text on one line, squeezing it to 90% width before it is truncated, in whatever
    // font and colour the caller set.
    void fittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
    {
        g.drawFittedText (text, area, juce::Justification::centredLeft, 1, 0.9f);
    }

    void header (juce::Graphics& g, const juce::Drawable* logo)
    {
        // A vertical fade of the panel red from 16% alpha at the top to nothing at y = 60, the
        // height of the strip filled below.
        g.setGradientFill (juce::ColourGradient (orvik::theme::panelRed.withAlpha (0.16f), 550.0f, 0.0f,
                                                 orvik::theme::panelRed.withAlpha (0.0f), 550.0f, 60.0f, false));
        g.fillRect (0, 0, QuickStartGeometry::width, 60);

        // Without a logo drawable, the product name is drawn as text in its place.
        if (logo != nullptr)
            logo->drawWithin (g, QuickStartGeometry::logo(),
                              juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);
        else
            plainText (g, "CALDRIS EQ", orvik::makeFont (2, 34.0f, 0.04f), orvik::theme::panelCream, 30.0f, 22.0f, 40.0f);

        plainText (g, "QUICK START", orvik::makeFont (1, 22.0f, 0.18f), orvik::theme::text, 176.0f, 26.0f, 32.0f);
        plainText (g, "Pick a starting point. Every tile is a factory preset you can tweak and save.",
                   orvik::makeFont (5, 14.0f, 0.0f), orvik::theme::textLight, 30.0f, 72.0f, 24.0f);
    }

    void tile (juce::Graphics& g, const QuickStartPanel::Tile& tile, juce::Rectangle<int> bounds, bool isSelected)
    {
        const auto x = bounds.getX(), y = bounds.getY();

        g.setColour (juce::Colour (isSelected ? QuickStartGeometry::selectedFill : QuickStartGeometry::plainFill));
        g.fillRoundedRectangle (bounds.toFloat(), 6.0f);

        // Inset by half a unit so the stroke sits on pixel centres; its 333 × 127 size is fixed
        // and is not taken from bounds.
        const juce::Rectangle<float> outline ((float) x + 0.5f, (float) y + 0.5f, 333.0f, 127.0f);

        if (isSelected)
        {
            g.setColour (orvik::theme::panelRed);
            g.drawRoundedRectangle (outline, 6.0f, 1.5f);
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        }

        plainText (g, tile.title, orvik::makeFont (1, 21.0f, 0.1f), orvik::theme::text,
                   (float) x + 22.0f, (float) y + 18.0f, 30.0f);

        g.setFont (orvik::makeFont (5, 14.0f, 0.0f));
        g.setColour (orvik::theme::text.withAlpha (0.85f));
        // Description and summary share one text column, 22 in from the tile's left edge and 294
        // wide.
        fittedLine (g, tile.description, { x + 22, y + 52, 294, 22 });

        g.setFont (orvik::makeFont (5, 12.0f, 0.02f));
        g.setColour (isSelected ? orvik::theme::panelCream : orvik::theme::textSoft);
        fittedLine (g, tile.summary, { x + 22, y + 86, 294, 20 });
    }

    void footer (juce::Graphics& g)
    {
        const juce::String text = juce::String ("Click the ") + "CALDRIS EQ" + " logo to open this again";
        const auto font = orvik::makeFont (5, 12.0f, 0.02f);
        // Centred on footerCentreX by measuring the text and starting half its width to the left.
        const auto w = font.getStringWidthFloat (text);
        plainText (g, text, font, orvik::theme::textSoft, QuickStartGeometry::footerCentreX - w / 2.0f, 419.0f, 24.0f);
    }

    void tickBox (juce::Graphics& g, juce::Rectangle<float> area, bool ticked, bool isHighlighted)
    {
        // Inset by one unit on each side, clamped so a box under 2 units across gets zero size
        // rather than a negative one.
        const juce::Rectangle<float> r (area.getX() + 1.0f, area.getY() + 1.0f,
                                        juce::jmax (0.0f, area.getWidth() - 2.0f), juce::jmax (0.0f, area.getHeight() - 2.0f));

        g.setColour (ticked ? orvik::theme::panelRed : juce::Colours::white.withAlpha (isHighlighted ? 0.18f : 0.1f));
        g.fillRoundedRectangle (r, 3.0f);

        if (! ticked)
        {
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.drawRoundedRectangle (r, 3.0f, 1.0f);
            return;
        }

        // Two strokes in fractions of the box: from 24% across and halfway down, to 43% across and
        // 73% down, then up to 80% across and 27% down.
        juce::Path tick;
        tick.startNewSubPath (r.getX() + 0.24f * r.getWidth(), r.getY() + 0.5f * r.getHeight());
        tick.lineTo (r.getX() + 0.43f * r.getWidth(), r.getY() + r.getHeight() - 0.27f * r.getHeight());
        tick.lineTo (r.getX() + r.getWidth() - 0.2f * r.getWidth(), r.getY() + 0.27f * r.getHeight());

        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace quickStartPaint

// The look-and-feel hook for the switch; it ignores the component and the enabled and down flags.
void QuickStartPanel::Check::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                          bool ticked, bool, bool isHighlighted, bool)
{
    quickStartPaint::tickBox (g, { x, y, w, h }, ticked, isHighlighted);
}

// The initial index is clamped to the tile range, so 9 with six tiles becomes 5 and -1 becomes 0;
// with no tiles it is 0 even though no tile exists.
QuickStartPanel::QuickStartPanel (std::vector<Tile> tilesToShow, int initialIndex, Callbacks callbacksToUse,
                                  std::unique_ptr<juce::Drawable> logoToDraw)
    : tiles (std::move (tilesToShow)),
      selected (juce::jlimit (0, juce::jmax (0, (int) tiles.size() - 1), initialIndex)),
      callbacks (std::move (callbacksToUse)),
      logo (std::move (logoToDraw))
{
    startButton.accent = true;

    startupToggle.setClickingTogglesState (true);
    startupToggle.setLookAndFeel (&check);
    startupToggle.setColour (juce::ToggleButton::textColourId, orvik::theme::text);
    // Without a getter the switch starts ticked; dontSendNotification keeps this first setting
    // from calling setShowAtStartup.
    startupToggle.setToggleState (callbacks.showAtStartup ? callbacks.showAtStartup() : true, juce::dontSendNotification);

    startupToggle.onClick = [this]
    {
        if (callbacks.setShowAtStartup)
            callbacks.setShowAtStartup (startupToggle.getToggleState());
    };
    browseAllButton.onClick = [this]
    {
        if (callbacks.browseAll)
            callbacks.browseAll();
    };
    startButton.onClick = [this] { choose(); };

    addAndMakeVisible (browseAllButton);
    addAndMakeVisible (startButton);
    addAndMakeVisible (startupToggle);
    // Takes the focus so the arrow and return keys reach keyPressed.
    setWantsKeyboardFocus (true);
    setSize (QuickStartGeometry::width, QuickStartGeometry::height);
}

QuickStartPanel::~QuickStartPanel()
{
    // `check` goes before the switch that uses it.
    startupToggle.setLookAndFeel (nullptr);
}

// Picks only when selected names a real tile, but still closes, so Start on an empty panel just
// dismisses it.
void QuickStartPanel::choose()
{
    if (juce::isPositiveAndBelow (selected, (int) tiles.size()) && callbacks.pick)
        callbacks.pick (tiles[(size_t) selected].presetName);

    if (callbacks.close)
        callbacks.close();
}

// Selecting the current tile again repaints nothing.
void QuickStartPanel::select (int index)
{
    if (index == selected)
        return;

    // The selected outline reaches a little past the tile.
    repaint (QuickStartGeometry::tileBounds (selected).expanded (2));
    selected = index;
    repaint (QuickStartGeometry::tileBounds (selected).expanded (2));
}

// Hovering alone moves the selection; over a gap it stays where it was.
void QuickStartPanel::mouseMove (const juce::MouseEvent& e)
{
    if (const auto i = QuickStartGeometry::tileAt (e.getPosition(), (int) tiles.size()); i >= 0)
        select (i);
}

void QuickStartPanel::mouseDown (const juce::MouseEvent& e)
{
    if (const auto i = QuickStartGeometry::tileAt (e.getPosition(), (int) tiles.size()); i >= 0)
        select (i);
}

// The first click's mouseDown has already selected the tile, so choose takes the tile under the
// pointer.
void QuickStartPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (QuickStartGeometry::tileAt (e.getPosition(), (int) tiles.size()) >= 0)
        choose();
}

bool QuickStartPanel::keyPressed (const juce::KeyPress& key)
{
    const auto n = (int) tiles.size();
    const auto mods = key.getModifiers();

    // An empty panel passes every key on, which also keeps the modulo below from dividing by zero;
    // any of Shift, Ctrl or Alt passes the key on too.
    if (n == 0 || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::returnKey)
    {
        choose();
        return true;
    }

    // Left and right wrap around, so with six tiles, left from 0 goes to 5 and right from 5 goes
    // to 0.
    if (code == juce::KeyPress::leftKey)
        select ((selected + n - 1) % n);
    else if (code == juce::KeyPress::rightKey)
        select ((selected + 1) % n);
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        select ((selected + 3) % n);    // two rows of three: either key goes to the other row
    else
        return false;

    return true;
}

// Each control gets a fixed rectangle from QuickStartGeometry, whatever size the panel is.
void QuickStartPanel::resized()
{
    startupToggle.setBounds (QuickStartGeometry::startupToggle());
    startButton.setBounds (QuickStartGeometry::start());
    browseAllButton.setBounds (QuickStartGeometry::browseAll());
}

void QuickStartPanel::paint (juce::Graphics& g)
{
    quickStartPaint::header (g, logo.get());

    for (int i = 0; i < (int) tiles.size(); ++i)
    {
        const auto bounds = QuickStartGeometry::tileBounds (i);

        // Skips tiles whose outline-grown bounds miss the clip, so the two small repaints in
        // select redraw only the tiles involved.
        if (g.clipRegionIntersects (bounds.expanded (2)))
            quickStartPaint::tile (g, tiles[(size_t) i], bounds, i == selected);
    }

    quickStartPaint::footer (g);
}

} // namespace quarvel::ui
