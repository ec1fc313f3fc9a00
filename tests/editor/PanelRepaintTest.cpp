/*
 * Checks that the panel's partial repaints match its full repaints, and that it invalidates only
 * what changes. runScript keeps one frame and runs each scripted step in turn. For each step it
 * collects every rectangle the panel reports through onInvalidate, repaints just those rectangles
 * onto the kept frame and compares the result pixel by pixel with a fresh full render. This runs
 * at scales 1 and 2, with vector drawing, with images seeded over the whole panel and, when
 * present, with the embedded artwork. Further tests count invalidations directly: a settled panel
 * must report none, learning must touch only its control, and audio only the screen and meter
 * regions.
 */
#include <gtest/gtest.h>

#include "editor/PanelGeometry.h"
#include "tests/editor/PanelFixture.h"

namespace
{

using namespace caldris::test;

// Pixels that differ between two pictures of the same size, and the first of them.
struct Difference
{
    int count = 0;
    juce::Point<int> first;
    // Bounding box of every differing pixel; it stays empty while count is zero.
    juce::Rectangle<int> area;
};

// Walks every pixel of a, so b must be at least as large. The first mismatch in row-major order
// becomes first, and each later one widens the box by a 1x1 union.
Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
            {
                // The post-increment tests the old count, so only the first mismatch sets first.
                if (d.count++ == 0)
                    d.first = { x, y };
                // The first mismatch starts the box as a 1x1 rectangle instead of joining it with
                // the empty default.
                d.area = d.area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.area.getUnion ({ x, y, 1, 1 });
            }

    return d;
}

// One scripted action, named for failure messages; act changes the scene, and the runner then
// judges the repaint that change caused.
struct Step
{
    const char* name;
    std::function<void (PanelScene&)> act;
};

// Builds a mouse event on c with the pointer dy pixels below its centre (above for negative dy)
// and the press position left at the centre. The default modifiers hold the left button, so a
// negative dy reads as a drag upward.
juce::MouseEvent at (PanelScene& scene, juce::Component& c, float dy = 0.0f, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    return scene.mouseEvent (c, centre.translated (0.0f, dy), mods, centre);
}

// Steps run in order on one scene, so each starts from the state the earlier ones left. The drag
// is split into press, move and release so each stage is checked on its own, and learn, hold and
// bypass are each switched on, ticked and switched off. The three audio steps repeat the same tick
// so the screen and meters keep changing.
std::vector<Step> script()
{
    const auto audio = [] (PanelScene& s) { s.playTick (1000.0f, 0.5f); };
    return {
        { "audio 1", audio }, { "audio 2", audio }, { "audio 3", audio },
        { "automation of a knob", [] (PanelScene& s) { s.set ("lfGain", 9.0f); s.tick(); } },
        { "automation of a lamp", [] (PanelScene& s) { s.set ("lfChan", 2.0f); s.set ("transfo", 1.0f); s.tick(); } },
        { "automation without a tick", [] (PanelScene& s) { s.set ("hfGain", -6.0f); s.panel->repaintChanged(); } },
        { "drag press", [] (PanelScene& s) { auto& c = *s.panel->findControl ("hmf_gain"); c.mouseDown (at (s, c)); } },
        { "drag move", [] (PanelScene& s) { auto& c = *s.panel->findControl ("hmf_gain"); c.mouseDrag (at (s, c, -30.0f)); } },
        { "drag release", [] (PanelScene& s) { auto& c = *s.panel->findControl ("hmf_gain"); c.mouseUp (at (s, c)); } },
        { "screen drag", [] (PanelScene& s) { auto& c = *s.panel->findControl ("scr_mix"); c.mouseDown (at (s, c)); c.mouseDrag (at (s, c, 10.0f)); } },
        { "screen release", [] (PanelScene& s) { auto& c = *s.panel->findControl ("scr_mix"); c.mouseUp (at (s, c)); s.tick(); } },
        { "hover", [] (PanelScene& s) { s.hover ("lf_freq"); } },
        { "wheel while hovered", [] (PanelScene& s)
          {
              auto& c = *s.panel->findControl ("lf_freq");
              // Empty modifiers mean no button is held; the wheel details give a vertical delta of
              // 0.5 with no reversal, smoothing or inertia.
              c.mouseWheelMove (at (s, c, 0.0f, {}), juce::MouseWheelDetails { 0.0f, 0.5f, false, false, false });
          } },
        { "hover ends", [] (PanelScene& s) { auto& c = *s.panel->findControl ("lf_freq"); c.mouseExit (at (s, c)); } },
        { "dynamic HMF", [] (PanelScene& s) { s.set ("hmfDyn", -30.0f); s.playTick (3000.0f, 0.9f); } },
        { "auto gain", [] (PanelScene& s) { s.set ("autoGain", 1.0f); s.playTick (200.0f, 0.2f); } },
        { "learn armed", [] (PanelScene& s) { s.panel->setLearnState ("lmfGain", { { 74, "lfGain" }, { 3, "step" } }); } },
        { "learn blink 1", [] (PanelScene& s) { s.tick(); } },
        { "learn blink 2", [] (PanelScene& s) { s.tick(); } },
        { "learn moves", [] (PanelScene& s) { s.panel->setLearnState ("lfChan", { { 74, "lfGain" }, { 9, "hmfFreq" } }); s.tick(); } },
        { "learn off", [] (PanelScene& s) { s.panel->setLearnState ({}, {}); } },
        { "hold", [] (PanelScene& s) { s.panel->setAnalyserMode (quarvel::ui::CaldrisPanel::AnalyserMode::hold); } },
        { "bypass on", [] (PanelScene& s) { s.set ("bypass", 1.0f); s.tick(); } },
        { "bypass eases", [] (PanelScene& s) { s.tick (3); } },
        { "drive lamp off", [] (PanelScene& s) { s.set ("drive", 0.0f); s.tick(); } },
        { "bypass off", [] (PanelScene& s) { s.set ("bypass", 0.0f); s.tick (2); } },
        { "fast again", [] (PanelScene& s) { s.panel->setAnalyserMode (quarvel::ui::CaldrisPanel::AnalyserMode::fast); s.tick(); } },
        { "silence", [] (PanelScene& s) { s.tick (10); } },
    };
}

// Chooses what runScript draws with: embedded keeps the built-in artwork, plain seeds images over
// the whole panel, and none replaces the layout with an empty one so everything is drawn as
// vectors.
enum class Artwork { embedded, plain, none };

void runScript (float scale, Artwork artwork)
{
    PanelScene scene;
    // Seeded after the scene: the last processor to go empties the image cache.
    SeededArtwork art;

    if (artwork == Artwork::plain)
        art.seedWholePanel();
    else if (artwork == Artwork::none)
        quarvel::ui::replaceLayout ({});

    // Gathers every rectangle the panel asks to repaint; it is cleared before each step so that
    // only that step's requests count.
    juce::RectangleList<int> invalidated;
    scene.panel->onInvalidate = [&] (juce::Rectangle<int> area) { invalidated.add (area); };
    // One tick before the first full render, so the baseline frame already shows the panel after a
    // timer update.
    scene.tick();
    auto frame = scene.render (scale);

    for (const auto& step : script())
    {
        invalidated.clear();
        step.act (scene);

        // Only the gathered rectangles are painted onto the kept frame. Any area that changed
        // without being invalidated keeps its old pixels and shows up as a difference against the
        // full render.
        scene.paintOnto (frame, scale, invalidated);
        const auto full = scene.render (scale);
        const auto d = compare (frame, full);
        EXPECT_EQ (d.count, 0) << step.name << " at " << scale << "x" << (artwork == Artwork::none ? " in vectors" : " with images")
                               << ": " << d.count << " differences in " << d.area.toString() << ", first at " << d.first.toString() << " "
                               << frame.getPixelAt (d.first.x, d.first.y).toDisplayString (true) << " vs "
                               << full.getPixelAt (d.first.x, d.first.y).toDisplayString (true);

        // After a mismatch the frame is resynced to the full render, so one missed invalidation
        // does not fail every later step.
        if (d.count != 0)
            frame = full;
    }
}

TEST (PanelRepaint, PartialEqualsFullInVectors)
{
    runScript (1.0f, Artwork::none);
    runScript (2.0f, Artwork::none);
}

TEST (PanelRepaint, PartialEqualsFullWithImages)
{
    runScript (1.0f, Artwork::plain);
    runScript (2.0f, Artwork::plain);
}

TEST (PanelRepaint, PartialEqualsFullWithTheEmbeddedArtwork)
{
    // Skips when layoutParts holds no layout object, since there is then no embedded artwork to
    // draw.
    if (! quarvel::ui::isLayoutObject (quarvel::ui::layoutParts()))
        GTEST_SKIP() << "no artwork embedded";

    runScript (1.0f, Artwork::embedded);
    runScript (2.0f, Artwork::embedded);
}

TEST (PanelRepaint, IdlePanelRepaintsNothing)
{
    PanelScene scene;
    juce::RectangleList<int> invalidated;
    scene.panel->onInvalidate = [&] (juce::Rectangle<int> area) { invalidated.add (area); };

    // Ten audio ticks give the display and meters levels to fall from before the bypass.
    for (int i = 0; i < 10; ++i)
        scene.playTick (1000.0f, 0.5f);

    scene.set ("bypass", 1.0f);
    scene.tick (300); // the display, meters and dim all come to rest
    invalidated.clear();
    // Once settled, thirty more ticks must request no repaint at all.
    scene.tick (30);
    EXPECT_TRUE (invalidated.isEmpty()) << invalidated.getBounds().toString();

    // Learning blinks only the armed control.
    scene.panel->setLearnState ("drive", {});
    invalidated.clear();
    // Over three ticks, the union of requests must cover the drive control yet touch neither the
    // screen nor the meters.
    scene.tick (3);
    const auto driveArea = scene.panel->findControl ("drive")->getBounds();
    EXPECT_FALSE (invalidated.isEmpty());
    EXPECT_TRUE (invalidated.getBounds().contains (driveArea));
    EXPECT_FALSE (invalidated.intersects (quarvel::ui::panel::screenRegion));
    EXPECT_FALSE (invalidated.intersects (quarvel::ui::panel::meterRegion));
}

TEST (PanelRepaint, AudioRepaintsOnlyScreenAndMeters)
{
    PanelScene scene;
    juce::RectangleList<int> invalidated;
    scene.panel->onInvalidate = [&] (juce::Rectangle<int> area) { invalidated.add (area); };
    // The first audio tick's requests are dropped, so only the second, steady tick is judged.
    scene.playTick (1000.0f, 0.5f);
    invalidated.clear();
    scene.playTick (1000.0f, 0.5f);

    juce::RectangleList<int> expected (quarvel::ui::panel::screenRegion);
    expected.add (quarvel::ui::panel::meterRegion);
    // When both regions are invalidated, their bounding box spans the gap between them and is not
    // contained in the list, so a box equal to the list's bounds is accepted too. The loop then
    // requires each request to be exactly one of the two regions.
    EXPECT_TRUE (expected.containsRectangle (invalidated.getBounds()) || invalidated.getBounds() == expected.getBounds())
        << invalidated.getBounds().toString();
    for (const auto& area : invalidated)
        EXPECT_TRUE (area == quarvel::ui::panel::screenRegion || area == quarvel::ui::panel::meterRegion) << area.toString();
}

} // namespace
