/*
 * Drives the panel's controls with synthetic mouse events and checks the parameter values, host
 * gestures and undo steps that result. Mouse wraps one control and builds each event through
 * PanelScene at the control's centre, so each gesture-table case is a short script of presses,
 * drags, wheel moves and clicks. Each case runs in a fresh scene: set-up values are copied into
 * the state tree, the undo history is cleared, a GestureCounter watches begins, ends and nesting,
 * and a closing transaction lets the undo steps be counted. Further tests cover the reversed
 * wheel, the per-band M and S buttons, right-click routing, destroying the panel mid-drag, the
 * host-notification threshold and the layout.
 */
#include <gtest/gtest.h>

#include "editor/PanelGeometry.h"
#include "tests/editor/PanelFixture.h"

#include <cmath>

namespace
{

using namespace caldris::test;
using Control = quarvel::ui::CaldrisPanel::Control;

// Modifier sets for the mouse events; every pressed set except right includes the left button.
const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto leftShift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

struct Mouse
{
    // The scene builds the events and the control receives them; both must outlive the Mouse.
    PanelScene& scene;
    Control& control;

    juce::Point<float> centre() const { return control.getLocalBounds().getCentre().toFloat(); }

    // Every event sets the press point to the centre, so a drag's offset from the press point is
    // exactly dy.
    void down (juce::ModifierKeys mods = left) { control.mouseDown (scene.mouseEvent (control, centre(), mods, centre())); }
    void drag (float dy, juce::ModifierKeys mods = left)
    {
        control.mouseDrag (scene.mouseEvent (control, centre().translated (0.0f, dy), mods, centre()));
    }
    void up() { control.mouseUp (scene.mouseEvent (control, centre(), {}, centre())); }
    void click (juce::ModifierKeys mods = left) { down (mods); up(); }
    // Sends two drag events, to half then full distance, both measured from the press point.
    void dragBy (float dy, juce::ModifierKeys mods = left) { down (mods); drag (dy / 2.0f, mods); drag (dy, mods); up(); }

    void wheel (float dx, float dy, bool reversed = false, juce::ModifierKeys mods = {})
    {
        // The fields are deltaX, deltaY, isReversed, and isSmooth and isInertial, both false.
        juce::MouseWheelDetails details { dx, dy, reversed, false, false };
        control.mouseWheelMove (scene.mouseEvent (control, centre(), mods, centre()), details);
    }

    // JUCE 7 calls it after the second release.
    void doubleClick() { control.mouseDoubleClick (scene.mouseEvent (control, centre(), {}, centre(), 2)); }
};

// One row of the gesture table: the control found by image, a set-up, a mouse script, and the
// parameter with its expected normalised value, gesture count and undo-step count.
struct GestureCase
{
    const char* name;
    const char* image;
    std::function<void (PanelScene&)> setUp;
    std::function<void (Mouse&)> act;
    const char* paramId;
    float expectedNormalised; // < 0: unchanged
    int gestures;
    int undoSteps;
};

// Returns the parameter's normalised 0 to 1 value.
float normalised (PanelScene& scene, const char* id)
{
    return scene.processor->getParameters().getParameter (id)->getValue();
}

TEST (PanelControl, GestureTable)
{
    const auto none = [] (PanelScene&) {};
    // Set-up makers that write lfGain in dB and lfChan as a mode number, in plain units.
    const auto lfGainAt = [] (float db) { return [db] (PanelScene& s) { s.set ("lfGain", db); }; };
    const auto lfChanAt = [] (float v) { return [v] (PanelScene& s) { s.set ("lfChan", v); }; };

    // Rates the cases fix, starting from lfGain at 0.5 (0 dB). A drag moves 0.005 per pixel: 100
    // px up reaches 1.0, 60 px down reaches 0.2, and Shift moves a fifth as much. Each wheel event
    // moves 0.02 whatever its size, or 0.004 with Shift, and reversed or leftward events go the
    // other way. A change too small to move the value still opens a gesture but leaves no undo
    // step. The lfChan modes 0, 1 and 2 read as 0, 0.5 and 1.0. In the last case, 0.7 is 0.5 plus
    // the final 40 px from the press point, so the wheel's step does not remain.
    const GestureCase cases[] {
        { "drag 100 px up", "lf_gain", none, [] (Mouse& m) { m.dragBy (-100.0f); }, "lfGain", 1.0f, 1, 1 },
        { "drag 100 px up with Shift", "lf_gain", none, [] (Mouse& m) { m.dragBy (-100.0f, leftShift); }, "lfGain", 0.6f, 1, 1 },
        { "drag 60 px down", "lf_gain", none, [] (Mouse& m) { m.dragBy (60.0f); }, "lfGain", 0.2f, 1, 1 },
        { "drag past the top", "lf_gain", none, [] (Mouse& m) { m.dragBy (-400.0f); }, "lfGain", 1.0f, 1, 1 },
        { "drag past the bottom", "lf_gain", none, [] (Mouse& m) { m.dragBy (400.0f); }, "lfGain", 0.0f, 1, 1 },
        { "drag 0.4 px rounds to nothing", "lf_gain", none, [] (Mouse& m) { m.dragBy (-0.4f); }, "lfGain", -1.0f, 1, 0 },
        { "press without drag", "lf_gain", none, [] (Mouse& m) { m.click(); }, "lfGain", -1.0f, 1, 0 },
        { "LPF drag up lowers it", "lpf", none, [] (Mouse& m) { m.dragBy (-40.0f); }, "lpf", 0.8f, 1, 1 },
        { "LPF wheel up lowers it", "lpf", none, [] (Mouse& m) { m.wheel (0.0f, 0.1f); }, "lpf", 0.98f, 1, 1 },
        { "wheel up", "lf_gain", none, [] (Mouse& m) { m.wheel (0.0f, 0.1f); }, "lfGain", 0.52f, 1, 1 },
        { "wheel up with Shift", "lf_gain", none, [] (Mouse& m) { m.wheel (0.0f, 0.1f, false, juce::ModifierKeys::shiftModifier); }, "lfGain", 0.504f, 1, 1 },
        { "wheel zero", "lf_gain", none, [] (Mouse& m) { m.wheel (0.0f, 0.0f); }, "lfGain", -1.0f, 0, 0 },
        { "wheel huge", "lf_gain", none, [] (Mouse& m) { m.wheel (0.0f, 40.0f); }, "lfGain", 0.52f, 1, 1 },
        { "wheel reversed", "lf_gain", none, [] (Mouse& m) { m.wheel (0.0f, 0.1f, true); }, "lfGain", 0.48f, 1, 1 },
        { "wheel horizontal only", "lf_gain", none, [] (Mouse& m) { m.wheel (-0.3f, 0.0f); }, "lfGain", 0.48f, 1, 1 },
        { "wheel past the top", "lf_gain", lfGainAt (15.0f), [] (Mouse& m) { m.wheel (0.0f, 0.1f); }, "lfGain", -1.0f, 1, 0 },
        { "wheel on a lamp", "lf_on", none, [] (Mouse& m) { m.wheel (0.0f, 0.1f); }, "lfOn", -1.0f, 0, 0 },
        { "Alt-click resets", "lf_gain", lfGainAt (6.0f), [] (Mouse& m) { m.click (alt); }, "lfGain", 0.5f, 1, 1 },
        { "Ctrl-click opens typed entry", "lf_gain", lfGainAt (6.0f), [] (Mouse& m) { m.click (ctrl); }, "lfGain", -1.0f, 0, 0 },
        { "Ctrl+Alt-click opens typed entry", "lf_gain", lfGainAt (6.0f), [] (Mouse& m) { m.click (ctrl.withFlags (juce::ModifierKeys::altModifier)); }, "lfGain", -1.0f, 0, 0 },
        { "right-click without callback", "lf_gain", lfGainAt (6.0f), [] (Mouse& m) { m.click (right); }, "lfGain", -1.0f, 0, 0 },
        { "right-click on a lamp", "lf_on", none, [] (Mouse& m) { m.click (right); }, "lfOn", -1.0f, 0, 0 },
        { "Ctrl-click on a lamp toggles", "lf_on", none, [] (Mouse& m) { m.click (ctrl); }, "lfOn", 0.0f, 1, 1 },
        { "Alt-click on a lamp toggles", "lf_on", none, [] (Mouse& m) { m.click (alt); }, "lfOn", 0.0f, 1, 1 },
        { "toggle", "lf_on", none, [] (Mouse& m) { m.click(); }, "lfOn", 0.0f, 1, 1 },
        { "choice", "pre0", none, [] (Mouse& m) { m.click(); }, "preamp", 1.0f, 1, 1 },
        { "lit choice pressed again", "pre1", none, [] (Mouse& m) { m.click(); }, "preamp", -1.0f, 1, 0 },
        { "M on Stereo", "lf_m", none, [] (Mouse& m) { m.click(); }, "lfChan", 0.5f, 1, 1 },
        { "S on Mid selects Side", "lf_s", lfChanAt (1.0f), [] (Mouse& m) { m.click(); }, "lfChan", 1.0f, 1, 1 },
        { "lit S returns to Stereo", "lf_s", lfChanAt (2.0f), [] (Mouse& m) { m.click(); }, "lfChan", 0.0f, 1, 1 },
        { "ORIG on the screen", "scr_orig", none, [] (Mouse& m) { m.click(); }, "step", 0.0f, 1, 1 },
        { "DELTA on the screen", "scr_delta", none, [] (Mouse& m) { m.click(); }, "delta", 1.0f, 1, 1 },
        { "MIX drags over its rectangle", "scr_mix", none, [] (Mouse& m) { m.dragBy (40.0f); }, "mix", 0.8f, 1, 1 },
        { "double-click resets", "lf_gain", lfGainAt (6.0f), [] (Mouse& m) { m.doubleClick(); }, "lfGain", 0.5f, 1, 1 },
        { "double-click with its two clicks", "lf_gain", lfGainAt (6.0f), [] (Mouse& m) { m.click(); m.click(); m.doubleClick(); }, "lfGain", 0.5f, 3, 1 },
        { "wheel during a drag joins it", "lf_gain", none,
          [] (Mouse& m) { m.down(); m.drag (-20.0f); m.wheel (0.0f, 0.1f); m.drag (-40.0f); m.up(); }, "lfGain", 0.7f, 1, 1 },
    };

    // Each case gets a fresh scene, so values and undo history never carry over from one case to
    // the next.
    for (const auto& c : cases)
    {
        PanelScene scene;
        c.setUp (scene);
        auto& undo = scene.processor->getUndoManager();
        scene.processor->getParameters().copyState(); // the tree takes the set-up's values now
        // Cleared after the set-up, so the set-up's changes are not counted.
        undo.clearUndoHistory();
        const auto before = normalised (scene, c.paramId);

        auto* control = scene.panel->findControl (c.image);
        ASSERT_NE (control, nullptr) << c.name;
        Mouse mouse { scene, *control };

        {
            // maxOpen records the most gestures open at once, so a begin before the previous end
            // shows up as a value above 1.
            GestureCounter counter (*scene.processor);
            c.act (mouse);
            EXPECT_EQ (counter.begins, c.gestures) << c.name;
            EXPECT_EQ (counter.ends, counter.begins) << c.name << ": a gesture stayed open";
            EXPECT_LE (counter.maxOpen, 1) << c.name << ": gestures nested";
        }

        const auto after = normalised (scene, c.paramId);

        if (c.expectedNormalised < 0.0f)
            EXPECT_FLOAT_EQ (after, before) << c.name;
        else
            EXPECT_NEAR (after, c.expectedNormalised, 1.0e-4f) << c.name;

        // Closes the open transaction so that the case's change is counted as a finished step.
        undo.beginNewTransaction();
        EXPECT_EQ (countUndoSteps (undo), c.undoSteps) << c.name;
    }
}

// A reversed wheel (natural scrolling) turns every knob the other way: the same gesture with the
// flag set undoes the plain one, on knobs whose display runs against their value (LPF) too.
TEST (PanelControl, ReversedWheelTurnsEveryKnobTheOtherWay)
{
    // plainStep is the normalised change from one plain upward wheel step; it is -0.02 for LPF.
    struct Case { const char* image; const char* paramId; float startDb; float plainStep; };
    const Case cases[] {
        { "lf_gain", "lfGain", 0.0f, 0.02f },
        { "hmf_freq", "hmfFreq", 3000.0f, 0.02f },
        { "drive", "drive", 2.0f, 0.02f },
        { "lpf", "lpf", 8000.0f, -0.02f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.image);
        PanelScene scene;
        scene.set (c.paramId, c.startDb);
        auto* control = scene.panel->findControl (c.image);
        ASSERT_NE (control, nullptr);
        Mouse mouse { scene, *control };
        const auto start = normalised (scene, c.paramId);

        mouse.wheel (0.0f, 0.1f, true);
        EXPECT_NEAR (normalised (scene, c.paramId) - start, -c.plainStep, 2.0e-3f) << "reversed wheel up";
        mouse.wheel (0.0f, 0.1f);
        EXPECT_NEAR (normalised (scene, c.paramId), start, 2.0e-3f) << "plain wheel up undoes it";
        // A reversed move to the left must equal a plain upward move, and a delta twice the size
        // still gives one step.
        mouse.wheel (-0.2f, 0.0f, true);
        EXPECT_NEAR (normalised (scene, c.paramId) - start, c.plainStep, 2.0e-3f) << "reversed horizontal left";
    }
}

// The M and S buttons of each band: one click one mode, a lit button back to Stereo, each click
// one gesture and one undo step, the other bands untouched.
TEST (PanelControl, ChannelButtonsOfEveryBand)
{
    for (const auto* band : { "lf", "lmf", "hmf", "hf" })
    {
        SCOPED_TRACE (band);
        PanelScene scene;
        const auto chan = juce::String (band) + "Chan";
        auto& undo = scene.processor->getUndoManager();
        undo.clearUndoHistory();
        auto* m = scene.panel->findControl ((juce::String (band) + "_m").toRawUTF8());
        auto* s = scene.panel->findControl ((juce::String (band) + "_s").toRawUTF8());
        ASSERT_NE (m, nullptr);
        ASSERT_NE (s, nullptr);
        Mouse mid { scene, *m }, side { scene, *s };
        // The mode as an integer: 0 Stereo, 1 Mid, 2 Side.
        const auto mode = [&] { return juce::roundToInt (scene.get (chan.toRawUTF8())); };

        struct Step { Mouse& button; int mode; };
        // M from Stereo gives Mid, S then gives Side, and a lit S returns to Stereo; six clicks in
        // all, ending in Stereo.
        const Step steps[] { { mid, 1 }, { side, 2 }, { side, 0 }, { side, 2 }, { mid, 1 }, { mid, 0 } };
        GestureCounter counter (*scene.processor);

        for (const auto& step : steps)
        {
            // A new transaction before each click makes each click its own undo step.
            undo.beginNewTransaction();
            step.button.click();
            EXPECT_EQ (mode(), step.mode);
        }

        EXPECT_EQ (counter.begins, 6);
        EXPECT_EQ (counter.ends, 6);

        // Only this band's channel mode may change.
        for (const auto* other : { "lfChan", "lmfChan", "hmfChan", "hfChan" })
        {
            if (chan != other)
            {
                EXPECT_EQ (juce::roundToInt (scene.get (other)), 0) << other;
            }
        }

        // Undone step by step, back through every mode to Stereo.
        for (const auto expected : { 1, 2, 0, 2, 1, 0 })
        {
            // Each undo restores the mode from before a click, last click first: undoing the final
            // Mid-to-Stereo click gives 1.
            ASSERT_TRUE (undo.undo());
            EXPECT_EQ (mode(), expected);
        }
    }
}

TEST (PanelControl, RightClickAndCtrlClickReachThePanel)
{
    PanelScene scene;
    juce::StringArray menus;
    // Records the id that each right-click reports.
    scene.panel->onControlMenu = [&] (const juce::String& id) { menus.add (id); };

    auto& knob = *scene.panel->findControl ("hmf_freq");
    auto& lamp = *scene.panel->findControl ("hmf_s");
    GestureCounter counter (*scene.processor);
    // Right-clicks on a knob and on a lamp both reach the panel with the parameter id, not the
    // image name, and start no gesture.
    Mouse { scene, knob }.click (right);
    Mouse { scene, lamp }.click (right);

    EXPECT_EQ (menus, juce::StringArray ({ "hmfFreq", "hmfChan" }));
    EXPECT_EQ (counter.begins, 0);
}

TEST (PanelControl, PanelDestroyedMidDragEndsTheGesture)
{
    PanelScene scene;
    scene.processor->getUndoManager().clearUndoHistory();
    GestureCounter counter (*scene.processor);

    auto* control = scene.panel->findControl ("drive");
    Mouse mouse { scene, *control };
    mouse.down();
    mouse.drag (-50.0f);
    // Destroying the panel with the button still down must close the open gesture and keep the
    // value reached, 0.45, as one undo step.
    scene.panel.reset();

    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_NEAR (scene.processor->getParameters().getParameter ("drive")->getValue(), 0.45f, 1.0e-4f);
    scene.processor->getUndoManager().beginNewTransaction();
    EXPECT_EQ (countUndoSteps (scene.processor->getUndoManager()), 1);
}

TEST (PanelControl, SetValueTellsTheHostOnlyBeyondTheThreshold)
{
    PanelScene scene;
    auto& control = *scene.panel->findControl ("output");
    const auto start = control.getParameter().getValue();
    GestureCounter counter (*scene.processor);

    // 0.5e-7 stays below the threshold and reaches no host change; 0.01 goes above it and makes
    // exactly one.
    control.setValue (start + 0.5e-7f);
    EXPECT_EQ (counter.changes, 0);
    control.setValue (start + 0.01f);
    EXPECT_EQ (counter.changes, 1);
}

TEST (PanelControl, Geometry)
{
    PanelScene scene;
    const auto& controls = scene.panel->getControls();
    // 41 parts but 40 controls, so one part in the table, the indicator, has no control.
    ASSERT_EQ (controls.size(), 40u);
    ASSERT_EQ (quarvel::ui::partTable().size(), 41u);

    // Table order, later ones above: child index follows the table.
    size_t next = 0;
    for (const auto& part : quarvel::ui::partTable())
    {
        if (part.kind == quarvel::ui::PartKind::indicator)
            continue;
        ASSERT_EQ (&controls[next]->getPart(), &part);
        EXPECT_EQ (scene.panel->getIndexOfChildComponent (controls[next].get()), (int) next);
        ++next;
    }

    auto& drive = *scene.panel->findControl ("drive");
    EXPECT_EQ (drive.getBounds(), juce::Rectangle<int> (66, 375, 56, 56));
    EXPECT_EQ (scene.panel->findControl ("lf_on")->getBounds(), juce::Rectangle<int> (293, 306, 23, 14));
    EXPECT_EQ (scene.panel->findControl ("scr_dyn")->getBounds(), juce::Rectangle<int> (569, 253, 74, 12));

    // The knob hits like a circle: the centre (28, 28) and top middle (28, 1) hit, while the
    // corners (3, 3) and (54, 54) of its 56 x 56 bounds miss. The MIX area and the lamp do take
    // their corner.
    EXPECT_TRUE (drive.hitTest (28, 28));
    EXPECT_TRUE (drive.hitTest (28, 1));
    EXPECT_FALSE (drive.hitTest (3, 3));
    EXPECT_FALSE (drive.hitTest (54, 54));
    auto& mix = *scene.panel->findControl ("scr_mix");
    EXPECT_TRUE (mix.hitTest (0, 0));
    auto& lamp = *scene.panel->findControl ("pre0");
    EXPECT_TRUE (lamp.hitTest (0, 0));
    // The panel must be visible for getComponentAt to answer; a point in the knob's corner falls
    // through to the panel itself.
    scene.panel->setVisible (true);
    EXPECT_EQ (scene.panel->getComponentAt (drive.getBounds().getTopLeft().translated (3, 3)), scene.panel.get());
    EXPECT_EQ (scene.panel->getComponentAt (drive.getBounds().getCentre()), &drive);
}

TEST (PanelControl, EveryLayoutCentreEqualsItsPart)
{
    const auto parts = quarvel::ui::layoutParts();

    // Skipped when the build carries no layout data.
    if (! parts.isObject())
        GTEST_SKIP() << "no layout file embedded";

    int entries = 0;

    for (const auto& part : quarvel::ui::partTable())
    {
        const auto entry = parts[juce::Identifier (part.image)];

        // Parts drawn on the screen must have no layout entry; every other part must have one with
        // the same centre.
        if (part.onScreen)
        {
            EXPECT_FALSE (entry.isObject()) << part.image;
            continue;
        }

        ASSERT_TRUE (entry.isObject()) << part.image;
        // The JSON value holds a double, which is cast to float before comparing with the part's
        // coordinates.
        EXPECT_FLOAT_EQ ((float) (double) entry["centre"][0], part.x) << part.image;
        EXPECT_FLOAT_EQ ((float) (double) entry["centre"][1], part.y) << part.image;
        ++entries;
    }

    // 35 entries out of 41 parts, so six parts are on the screen.
    EXPECT_EQ (entries, 35);
}

} // namespace
