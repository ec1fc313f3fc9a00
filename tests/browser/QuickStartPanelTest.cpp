/*
 * Drives a QuickStartPanel on its own, with no editor, through its constructor, fixed layout, key
 * table, mouse handling, callbacks and painting. Recorder turns each callback into a string in a
 * list, so both which callbacks ran and their order can be compared. Geometry comes from
 * QuickStartGeometry, whose tileBounds and tileAt the panel's hit tests share. Painting checks
 * draw into images on a black ground and compare pixels with blends worked out from the same
 * colour constants, using near to allow for rounding.
 */
#include "tests/support/GuiTestSupport.h"

#include "browser/QuickStartPanel.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace caldris::test;
using quarvel::ui::QuickStartPanel;
using G = quarvel::ui::QuickStartGeometry;

namespace
{
    // Tile i gets preset name "Preset i", so a pick on tile 3 is recorded as "pick Preset 3".
    std::vector<QuickStartPanel::Tile> makeTiles (int n)
    {
        std::vector<QuickStartPanel::Tile> tiles;

        for (int i = 0; i < n; ++i)
            tiles.push_back ({ "Tile " + juce::String (i), "Description " + juce::String (i), "LF +1.0", "Preset " + juce::String (i) });

        return tiles;
    }

    // What the panel asked of its callbacks, in order.
    struct Recorder
    {
        juce::StringArray calls;
        bool startup = false;

        // With withStartup false both start-up callbacks stay empty, which lets a test see what
        // the panel does when no start-up setting is wired. The switch's initial state is read
        // from the startup field.
        QuickStartPanel::Callbacks callbacks (bool withStartup = true)
        {
            QuickStartPanel::Callbacks c;
            c.pick = [this] (const juce::String& name) { calls.add ("pick " + name); };
            c.browseAll = [this] { calls.add ("browseAll"); };
            c.close = [this] { calls.add ("close"); };

            if (withStartup)
            {
                c.showAtStartup = [this] { return startup; };
                c.setShowAtStartup = [this] (bool on) { calls.add (on ? "startup on" : "startup off"); };
            }

            return c;
        }
    };

    // Every channel, alpha included, must lie within the tolerance, which defaults to 2 to absorb
    // blending and antialiasing rounding.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }
}

TEST (QuickStartPanel, ConstructionClampsTheIndexAndSetsKeysAndSwitchQuietly)
{
    struct Case { int tiles; int initial; int expected; };

    // The initial index is clamped into 0 to tiles - 1: with six tiles, -4 gives 0 and 6 gives 5;
    // with four, 99 gives 3. With no tiles it is 0. Every panel is 1100 by 470 at the origin,
    // takes keyboard focus, has START accented, and has neither button lit.
    for (const auto& c : { Case { 6, -4, 0 }, Case { 6, 3, 3 }, Case { 6, 6, 5 }, Case { 4, 99, 3 }, Case { 0, 2, 0 } })
    {
        Recorder recorder;
        QuickStartPanel panel (makeTiles (c.tiles), c.initial, recorder.callbacks(), nullptr);
        EXPECT_EQ (panel.getSelected(), c.expected) << c.tiles << " tiles, initial " << c.initial;
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1100, 470));
        EXPECT_TRUE (panel.getStartButton().accent);
        EXPECT_FALSE (panel.getBrowseAllButton().accent);
        EXPECT_FALSE (panel.getStartButton().lit || panel.getBrowseAllButton().lit);
        EXPECT_TRUE (panel.getWantsKeyboardFocus());
    }

    // With a start-up callback the switch shows the stored value. Without one it starts on. Either
    // way, setting the initial state must not call setShowAtStartup.
    for (const auto& [withCallback, stored, expected] : { std::tuple { true, false, false }, std::tuple { true, true, true },
                                                          std::tuple { false, false, true } })
    {
        Recorder recorder;
        recorder.startup = stored;
        QuickStartPanel panel (makeTiles (6), 0, recorder.callbacks (withCallback), nullptr);
        EXPECT_EQ (panel.getStartupToggle().getToggleState(), expected) << "callback " << withCallback << " stored " << stored;
        EXPECT_EQ (panel.getStartupToggle().getButtonText(), "Show at start-up");
        EXPECT_TRUE (recorder.calls.isEmpty()) << "setting the switch notified: " << recorder.calls.joinIntoString (", ");
    }
}

TEST (QuickStartPanel, LayoutAndGrid)
{
    QuickStartPanel panel (makeTiles (6), 0, {}, nullptr);
    EXPECT_EQ (panel.getStartupToggle().getBounds(), juce::Rectangle<int> (26, 418, 200, 26));
    EXPECT_EQ (panel.getStartButton().getBounds(), juce::Rectangle<int> (960, 412, 110, 38));
    EXPECT_EQ (panel.getBrowseAllButton().getBounds(), juce::Rectangle<int> (796, 412, 152, 38));

    // Tiles are 334 by 128 in three columns with 18-pixel gaps from (30, 112). So tile 2 starts at
    // x = 30 + 2 × 352 = 734, and tile 4, in the second row and second column, starts at (382,
    // 258), since 112 + 128 + 18 = 258.
    EXPECT_EQ (G::tileBounds (0), juce::Rectangle<int> (30, 112, 334, 128));
    EXPECT_EQ (G::tileBounds (2), juce::Rectangle<int> (734, 112, 334, 128));
    EXPECT_EQ (G::tileBounds (4), juce::Rectangle<int> (382, 258, 334, 128));

    // tileAt gives -1 in the gaps and outside the grid. The last pixel of tile 0 is (30 + 333, 112
    // + 127) = (363, 239). With fewer tiles, the places of the missing ones also give -1.
    struct Hit { int x, y, tiles, expected; const char* what; };
    const Hit hits[] {
        { 30, 112, 6, 0, "top-left corner of tile 0" },
        { 363, 239, 6, 0, "last pixel of tile 0" },
        { 364, 150, 6, -1, "gap between columns" },
        { 381, 150, 6, -1, "last pixel of the column gap" },
        { 382, 150, 6, 1, "first pixel of tile 1" },
        { 200, 240, 6, -1, "gap between rows" },
        { 200, 257, 6, -1, "last pixel of the row gap" },
        { 200, 258, 6, 3, "tile 3" },
        { 1067, 385, 6, 5, "last pixel of tile 5" },
        { 1068, 385, 6, -1, "right of the grid" },
        { 29, 112, 6, -1, "left of the grid" },
        { 200, 111, 6, -1, "above the grid" },
        { 1000, 300, 4, -1, "where tile 5 would be, with four tiles" },
        { 200, 300, 4, 3, "tile 3 of four" },
        { 200, 150, 0, -1, "no tiles" },
    };

    for (const auto& h : hits)
        EXPECT_EQ (G::tileAt ({ h.x, h.y }, h.tiles), h.expected) << h.what;
}

TEST (QuickStartPanel, KeyTable)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
               alt = juce::ModifierKeys::altModifier;

    // Left and Right step by one and wrap. Up and Down both step by 3 modulo the tile count: from
    // 1 with six tiles, (1 + 3) mod 6 = 4. Any modifier makes an arrow or Return pass on, with no
    // change and no callbacks. With no tiles no key is used.
    struct Case { int tiles; int from; int key; int mods; bool used; int to; juce::StringArray calls; const char* what; };
    const Case cases[] {
        { 6, 5, K::rightKey, 0, true, 0, {}, "Right wraps to tile 0" },
        { 6, 0, K::leftKey, 0, true, 5, {}, "Left wraps to tile 5" },
        { 6, 2, K::rightKey, 0, true, 3, {}, "Right moves along" },
        { 6, 1, K::downKey, 0, true, 4, {}, "Down to the other row" },
        { 6, 4, K::upKey, 0, true, 1, {}, "Up to the other row" },
        { 6, 1, K::upKey, 0, true, 4, {}, "Up from the top row also goes to the other row" },
        { 4, 2, K::upKey, 0, true, 1, {}, "four tiles: Up is (2 + 3) mod 4" },
        { 4, 2, K::downKey, 0, true, 1, {}, "four tiles: Down is (2 + 3) mod 4" },
        { 4, 3, K::rightKey, 0, true, 0, {}, "four tiles: Right wraps" },
        { 4, 0, K::leftKey, 0, true, 3, {}, "four tiles: Left wraps" },
        { 6, 3, K::returnKey, 0, true, 3, { "pick Preset 3", "close" }, "Return chooses" },
        { 6, 3, K::returnKey, shift, false, 3, {}, "Shift+Return passes on" },
        { 6, 3, K::returnKey, ctrl, false, 3, {}, "Ctrl+Return passes on" },
        { 6, 3, K::rightKey, shift, false, 3, {}, "Shift+Right passes on" },
        { 6, 3, K::leftKey, alt, false, 3, {}, "Alt+Left passes on" },
        { 6, 3, K::downKey, ctrl, false, 3, {}, "Ctrl+Down passes on" },
        { 6, 3, K::upKey, alt, false, 3, {}, "Alt+Up passes on" },
        { 6, 3, K::spaceKey, 0, false, 3, {}, "Space is not the panel's" },
        { 6, 3, 'a', 0, false, 3, {}, "a letter is not the panel's" },
        { 0, 0, K::returnKey, 0, false, 0, {}, "no tiles: Return not used" },
        { 0, 0, K::rightKey, 0, false, 0, {}, "no tiles: Right not used" },
    };

    for (const auto& c : cases)
    {
        Recorder recorder;
        QuickStartPanel panel (makeTiles (c.tiles), c.from, recorder.callbacks(), nullptr);
        // The KeyPress carries no text character, so only the key code and modifiers decide.
        EXPECT_EQ (panel.keyPressed (K (c.key, juce::ModifierKeys (c.mods), 0)), c.used) << c.what;
        EXPECT_EQ (panel.getSelected(), c.to) << c.what;
        EXPECT_EQ (recorder.calls, c.calls) << c.what << ": " << recorder.calls.joinIntoString (", ");
    }
}

// Hovering and pressing select only over a tile. The point (373, 150) lies in a column gap and
// (200, 250) in the row gap, which spans y 240 to 257, so both keep the previous selection.
TEST (QuickStartPanel, HoverAndPressSelectADoubleClickOnATileChooses)
{
    Recorder recorder;
    QuickStartPanel panel (makeTiles (6), 0, recorder.callbacks(), nullptr);
    const auto centre = [] (int i) { return G::tileBounds (i).getCentre(); };

    panel.mouseMove (mouseAt (panel, centre (4)));
    EXPECT_EQ (panel.getSelected(), 4) << "hovering selects";
    panel.mouseMove (mouseAt (panel, { 373, 150 }));
    EXPECT_EQ (panel.getSelected(), 4) << "the gap keeps the selection";
    panel.mouseMove (mouseAt (panel, { 550, 440 }));
    EXPECT_EQ (panel.getSelected(), 4) << "leaving the grid keeps the selection";

    panel.mouseDown (mouseAt (panel, centre (2)));
    EXPECT_EQ (panel.getSelected(), 2) << "a press selects";
    panel.mouseDown (mouseAt (panel, { 200, 250 }));
    EXPECT_EQ (panel.getSelected(), 2) << "a press in a gap";

    panel.mouseDoubleClick (mouseAt (panel, { 200, 250 }, {}, 2));
    EXPECT_TRUE (recorder.calls.isEmpty()) << "a double-click on a gap does nothing";

    // A press comes before the double-click, as with a real double-click.
    panel.mouseDown (mouseAt (panel, centre (5)));
    panel.mouseDoubleClick (mouseAt (panel, centre (5), {}, 2));
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "pick Preset 5", "close" }));
}

TEST (QuickStartPanel, ChooseWithAndWithoutTilesAndCallbacks)
{
    {
        Recorder recorder;
        QuickStartPanel panel (makeTiles (6), 1, recorder.callbacks(), nullptr);
        // triggerClick delivers its click through the message loop, hence runMessages before the
        // calls are checked; keyPressed below acts at once.
        panel.getStartButton().triggerClick();
        runMessages (20);
        EXPECT_EQ (recorder.calls, juce::StringArray ({ "pick Preset 1", "close" })) << "START picks, then closes";
    }
    {
        Recorder recorder;
        // With no tiles there is nothing to pick, so START only reports close.
        QuickStartPanel panel ({}, 0, recorder.callbacks(), nullptr);
        panel.getStartButton().triggerClick();
        runMessages (20);
        EXPECT_EQ (recorder.calls, juce::StringArray ({ "close" })) << "no tiles: START only closes";
    }
    {
        Recorder recorder;
        auto callbacks = recorder.callbacks();
        // Without a pick callback Return is still used and the panel still asks to close.
        callbacks.pick = nullptr;
        QuickStartPanel panel (makeTiles (6), 1, callbacks, nullptr);
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_EQ (recorder.calls, juce::StringArray ({ "close" })) << "no pick: still closes";
    }
    {
        // Nothing set at all: every control is harmless.
        QuickStartPanel panel (makeTiles (6), 1, {}, nullptr);
        panel.getStartButton().triggerClick();
        panel.getBrowseAllButton().triggerClick();
        panel.getStartupToggle().triggerClick();
        runMessages (20);
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_FALSE (panel.getStartupToggle().getToggleState()) << "the switch still toggles";
    }
    {
        Recorder recorder;
        // The stored value starts false, so the first click turns the switch on and the second
        // turns it off, each reported.
        QuickStartPanel panel (makeTiles (6), 1, recorder.callbacks(), nullptr);
        panel.getBrowseAllButton().triggerClick();
        panel.getStartupToggle().triggerClick();
        panel.getStartupToggle().triggerClick();
        runMessages (20);
        EXPECT_EQ (recorder.calls, juce::StringArray ({ "browseAll", "startup on", "startup off" }))
            << "BROWSE ALL only reports; the switch writes each click";
    }
}

TEST (QuickStartPanel, TileFillsAndOutlines)
{
    const auto tiles = makeTiles (2);

    for (const auto selected : { true, false })
    {
        const auto bounds = G::tileBounds (0);
        const auto image = paintToImage (G::width, G::height, [&] (juce::Graphics& g)
        {
            g.fillAll (juce::Colours::black);
            quarvel::ui::quickStartPaint::tile (g, tiles[0], bounds, selected);
        });

        // The expected colours are the geometry's fill constants blended over black; the outline
        // is the panel red for a selected tile, and white at 12% alpha otherwise, laid over that
        // fill.
        const auto fill = juce::Colours::black.overlaidWith (juce::Colour (selected ? G::selectedFill : G::plainFill));
        const auto outline = selected ? fill.overlaidWith (orvik::theme::panelRed)
                                      : fill.overlaidWith (juce::Colours::white.withAlpha (0.12f));
        // Both samples are taken 70 pixels below the tile's top: one 10 pixels in from the left,
        // the other on the left edge's own column.
        const auto inside = image.getPixelAt (bounds.getX() + 10, bounds.getY() + 70);
        const auto edge = image.getPixelAt (bounds.getX(), bounds.getY() + 70);

        EXPECT_TRUE (near (inside, fill)) << selected << ": " << inside.toDisplayString (true) << " vs " << fill.toDisplayString (true);
        EXPECT_TRUE (near (edge, outline)) << selected << ": " << edge.toDisplayString (true) << " vs " << outline.toDisplayString (true);

        // The 1.5-pixel red outline also tints the pixel inside the edge; the plain one doesn't.
        const auto second = image.getPixelAt (bounds.getX() + 1, bounds.getY() + 70);
        EXPECT_EQ (near (second, fill), ! selected) << selected << ": " << second.toDisplayString (true);
    }
}

TEST (QuickStartPanel, TickBoxIsPanelRedWithAWhiteTick)
{
    // Each box is drawn at 20 by 20 on black, so margins and fills can be read against a known
    // ground.
    const auto paintBox = [] (bool ticked, bool highlighted)
    {
        return paintToImage (20, 20, [&] (juce::Graphics& g)
        {
            g.fillAll (juce::Colours::black);
            quarvel::ui::quickStartPaint::tickBox (g, { 0.0f, 0.0f, 20.0f, 20.0f }, ticked, highlighted);
        });
    };

    // A ticked box has a panel-red body, a bright tick through its middle, and leaves the outer
    // column black.
    const auto ticked = paintBox (true, false);
    EXPECT_TRUE (near (ticked.getPixelAt (3, 16), orvik::theme::panelRed)) << ticked.getPixelAt (3, 16).toDisplayString (true);
    EXPECT_GT (ticked.getPixelAt (7, 12).getBrightness(), 0.85f) << "the tick is white";
    EXPECT_TRUE (near (ticked.getPixelAt (0, 10), juce::Colours::black)) << "one pixel of margin";

    // An unticked box fills with white at 10% alpha, or 18% when highlighted; its outline makes
    // column 1 brighter than the centre.
    const auto plain = paintBox (false, false);
    const auto hover = paintBox (false, true);
    EXPECT_TRUE (near (plain.getPixelAt (10, 10), juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha (0.1f))));
    EXPECT_TRUE (near (hover.getPixelAt (10, 10), juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha (0.18f))));
    EXPECT_GT (plain.getPixelAt (1, 10).getBrightness(), plain.getPixelAt (10, 10).getBrightness() + 0.05f) << "the outline";

    // The switch draws its box with the panel's look, and lets go of it before the look goes.
    Recorder recorder;
    recorder.startup = true;
    // Kept on the heap so that reset can destroy the panel inside the test, while its switch still
    // holds the panel's look.
    auto panel = std::make_unique<QuickStartPanel> (makeTiles (6), 0, recorder.callbacks(), nullptr);
    auto& toggle = panel->getStartupToggle();
    EXPECT_NE (dynamic_cast<QuickStartPanel::Check*> (&toggle.getLookAndFeel()), nullptr);
    // Only the first 30 columns of the snapshot are searched for red, since the box is drawn at
    // the switch's left.
    const auto snapshot = toggle.createComponentSnapshot (toggle.getLocalBounds(), true, 1.0f);
    bool hasRed = false;

    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < 30; ++x)
            hasRed = hasRed || near (snapshot.getPixelAt (x, y), orvik::theme::panelRed);

    EXPECT_TRUE (hasRed) << "the ticked switch shows a panel-red box";
    panel.reset();
}
