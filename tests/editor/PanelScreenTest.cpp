/*
 * Tests the panel's screen and meter drawing models, its timer and its mouse handling. Pure
 * mappings are checked against fixed numbers: frequency to x on a log axis, meter dB to y, tab
 * bounds, and readout text and placement. The model tests build a PanelScene, set parameters or
 * play audio through the processor, tick the panel's timer and read makeScreenModel or
 * makeMeterModel. They compare the curve with the processor's response, each meter with its own
 * channel's level, and the buttons with their parameters. Timer tests trace the bypass dim and the
 * meter fall per tick, and the mouse tests press the logo and the analyser tabs.
 */
#include <gtest/gtest.h>

#include "editor/PanelGeometry.h"
#include "engine/EqDesign.h"
#include "tests/editor/PanelFixture.h"

#include <cmath>

namespace
{

using namespace caldris::test;
using quarvel::ui::CaldrisPanel;

TEST (PanelScreen, Mappings)
{
    struct Case { double hz; float x; };
    // The x axis is logarithmic, from 78 at 20 Hz to 850 at 20 kHz: 1 kHz sits at 78 +
    // 772·log(50)/log(1000) ≈ 515.20.
    for (const auto& c : { Case { 20.0, 78.0f }, Case { 1000.0, 515.20f }, Case { 20000.0, 850.0f } })
        EXPECT_NEAR (quarvel::ui::frequencyToX (c.hz), c.x, 0.005f) << c.hz << " Hz";

    struct MeterCase { float db; float y; };
    // 0 dB maps to 42 and −40 dB to 260, linear in between at 5.45 px per dB, so −20 dB lands at
    // 151. Values outside that range clamp: −90 to 260 and +6 to 42.
    for (const auto& c : { MeterCase { 0.0f, 42.0f }, MeterCase { -40.0f, 260.0f }, MeterCase { -20.0f, 151.0f },
                           MeterCase { -90.0f, 260.0f }, MeterCase { 6.0f, 42.0f } })
        EXPECT_FLOAT_EQ (quarvel::ui::meterDbToY (c.db), c.y) << c.db << " dB";

    // This box holds the point (530, 258) that TabsAndLogo presses to select hold.
    EXPECT_EQ (quarvel::ui::screenTabBounds (2), juce::Rectangle<float> (509.0f, 253.0f, 46.0f, 12.0f));
}

TEST (PanelScreen, ReadoutTextsAndPlacement)
{
    struct Case { double hz; const char* text; };
    // Readouts keep three significant figures and switch to a k suffix from 1 kHz. 999.6 rounds to
    // "1000" below the switch, while 1000 itself reads "1.00k".
    for (const auto& c : { Case { 2500.0, "2.50k" }, Case { 12000.0, "12.0k" }, Case { 80.0, "80" }, Case { 999.6, "1000" },
                           Case { 1000.0, "1.00k" } })
        EXPECT_EQ (quarvel::ui::frequencyReadout (c.hz), c.text) << c.hz;

    // Three close markers alternate above, below, above; a far one starts above again.
    const auto tops = quarvel::ui::readoutTops ({ 300.0f, 330.0f, 360.0f, 600.0f }, { 100.0f, 100.0f, 100.0f, 100.0f });
    // A readout top sits 21 px above its marker's y (100 → 79) or 10 px below it (100 → 110). The
    // marker at 330 is 30 px from 300 and drops below, and 360 is 30 px from 330.
    EXPECT_EQ (tops[0], 79.0f);
    EXPECT_EQ (tops[1], 110.0f);
    EXPECT_EQ (tops[2], 79.0f);
    EXPECT_EQ (tops[3], 79.0f);

    // With differing heights: 144 is exactly 44 px from 100, counts as apart and goes above at 60
    // − 21 = 39. 187.9 is 43.9 px from 144 and goes below at 70 + 10 = 80.
    const auto apart = quarvel::ui::readoutTops ({ 100.0f, 144.0f, 187.9f, 400.0f }, { 50.0f, 60.0f, 70.0f, 80.0f });
    EXPECT_EQ (apart[0], 29.0f);
    EXPECT_EQ (apart[1], 39.0f) << "exactly 44 px apart goes above";
    EXPECT_EQ (apart[2], 80.0f);
}

TEST (PanelScreen, CurveFollowsTheResponse)
{
    PanelScene scene;
    scene.set ("lmfGain", 12.0f);
    scene.set ("hfGain", -15.0f);
    scene.set ("hpf", 100.0f);
    const auto model = scene.panel->makeScreenModel();

    // Samples every 20th of the 241 curve points, which span 20 Hz to 20 kHz logarithmically, with
    // point i at 20·1000^(i/240) Hz.
    for (int i = 0; i < 241; i += 20)
    {
        const auto f = 20.0 * std::pow (1000.0, i / 240.0);
        // The curve maps 0 dB to y 145 at 105 px per 20 dB and clamps to 22..268. −12 dB gives 145
        // + 63 = 208, and anything below about −23.4 dB pins to 268.
        const auto expected = juce::jlimit (22.0f, 268.0f, 145.0f - scene.processor->getResponseDb (f) * 105.0f / 20.0f);
        EXPECT_NEAR (model.curveY[(size_t) i], expected, 1.0e-3f) << f << " Hz";
    }

    EXPECT_EQ (model.curveY[0], 268.0f) << "the high-pass drops below the screen and clamps";
}

// One control moved alone, from a setting where every band acts: the drawn curve moves where that
// control acts, and channel modes and tolerance, which the curve leaves out, move nothing.
TEST (PanelScreen, CurveFollowsEachControlAlone)
{
    // none marks a skipped check. A case whose changesAtHz is none must leave the curve identical,
    // and a keepsAtHz of none skips the check at an untouched point.
    constexpr float none = 0.0f;
    struct Case { const char* id; float from, to; float changesAtHz, keepsAtHz; };
    const Case cases[] {
        { "lpf", 22000.0f, 4000.0f, 15000.0f, 100.0f },
        { "hpf", 15.0f, 200.0f, 40.0f, 5000.0f },
        { "lfGain", 6.0f, -6.0f, 30.0f, none },
        { "lfFreq", 80.0f, 200.0f, 150.0f, none },
        { "lfOn", 1.0f, 0.0f, 30.0f, none },
        { "lmfGain", -6.0f, 6.0f, 500.0f, none },
        { "lmfFreq", 500.0f, 1500.0f, 500.0f, none },
        { "lmfOn", 1.0f, 0.0f, 500.0f, none },
        { "hmfGain", 6.0f, -6.0f, 3000.0f, none },
        { "hmfFreq", 3000.0f, 6000.0f, 6000.0f, none },
        { "hmfOn", 1.0f, 0.0f, 3000.0f, none },
        { "hfGain", 6.0f, -6.0f, 18000.0f, none },
        { "hfFreq", 6000.0f, 18000.0f, 5000.0f, none },
        { "hfOn", 1.0f, 0.0f, 18000.0f, none },
        { "interact", 100.0f, 0.0f, 250.0f, none },
        { "eqIn", 1.0f, 0.0f, 3000.0f, none },
        { "lfChan", 0.0f, 1.0f, none, none },
        { "lmfChan", 0.0f, 2.0f, none, none },
        { "hmfChan", 0.0f, 1.0f, none, none },
        { "hfChan", 0.0f, 2.0f, none, none },
        { "tolerance", 0.0f, 100.0f, none, none },
    };

    // Inverse of the curve's sampling: 3000 Hz gives 240·log(150)/log(1000) ≈ 174.1, which is
    // point 174; 20 Hz gives 0 and 20 kHz gives 240.
    const auto pointAt = [] (double hz) { return (size_t) juce::roundToInt (240.0 * std::log (hz / 20.0) / std::log (1000.0)); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // A fresh scene per case keeps one case's settings out of the next; c.from is set after
        // the band gains, so a gain case overrides its own band's starting value.
        PanelScene scene;
        scene.set ("lfGain", 6.0f);
        scene.set ("lmfGain", -6.0f);
        scene.set ("hmfGain", 6.0f);
        scene.set ("hfGain", 6.0f);
        scene.set (c.id, c.from);
        const auto before = scene.panel->makeScreenModel().curveY;
        scene.set (c.id, c.to);
        const auto after = scene.panel->makeScreenModel().curveY;

        if (c.changesAtHz == none)
        {
            EXPECT_EQ (before, after);
            continue;
        }

        // Demands more than 3 px of movement where the control acts, and under 0.5 px at the far
        // point when one is given.
        EXPECT_GT (std::abs (after[pointAt (c.changesAtHz)] - before[pointAt (c.changesAtHz)]), 3.0f) << c.changesAtHz << " Hz";

        if (c.keepsAtHz != none)
        {
            EXPECT_NEAR (after[pointAt (c.keepsAtHz)], before[pointAt (c.keepsAtHz)], 0.5f) << c.keepsAtHz << " Hz";
        }
    }
}

// The dynamic bell is drawn as the HMF band acts on the music; its threshold turned off takes it
// from the curve at once, without waiting for more audio.
TEST (PanelScreen, CurveFollowsTheDynamicThreshold)
{
    PanelScene scene;
    // Curve point for 3 kHz, which is 174 by the same mapping as pointAt above.
    const auto hmf = (size_t) juce::roundToInt (240.0 * std::log (3000.0 / 20.0) / std::log (1000.0));
    const auto flat = scene.panel->makeScreenModel().curveY;

    scene.set ("hmfDyn", -30.0f);

    // Thirty blocks of a loud 3 kHz tone give the dynamic band something to act on.
    for (int i = 0; i < 30; ++i)
        scene.play (3000.0f, 0.9f);

    const auto acting = scene.panel->makeScreenModel().curveY;
    // A cut moves the curve down to larger y, so acting minus flat is positive.
    EXPECT_GT (acting[hmf] - flat[hmf], 3.0f) << "the bell cuts at 3 kHz";
    EXPECT_NEAR (acting[0], flat[0], 0.1f) << "and leaves 20 Hz alone";

    scene.set ("hmfDyn", 0.0f);
    // Exact equality: the bell leaves the curve with no further audio or tick.
    EXPECT_EQ (scene.panel->makeScreenModel().curveY, flat);
}

TEST (PanelScreen, OrigMarkerAndBubbleUseTheDetent)
{
    PanelScene scene;
    // step 0 is the Orig button. There, lfFreq 90 is drawn at the 100 detent, so the marker x and
    // the readout both come from calibratedFrequency of 100.
    scene.set ("step", 0.0f);
    scene.set ("lfFreq", 90.0f);
    const auto model = scene.panel->makeScreenModel();
    const auto fc = caldris::calibratedFrequency (0, 100.0);

    EXPECT_FLOAT_EQ (model.markers[0].x, quarvel::ui::frequencyToX (fc));
    EXPECT_EQ (model.markers[0].readout, "100");

    auto& knob = *scene.panel->findControl ("lf_freq");
    // The knob's text must be the parameter's own text for 100 at 24 characters, and so must
    // differ from its current text for 90.
    EXPECT_EQ (scene.panel->knobValueText (knob), knob.getParameter().getText (knob.getParameter().convertTo0to1 (100.0f), 24));
    EXPECT_NE (scene.panel->knobValueText (knob), knob.getParameter().getCurrentValueAsText());

    // step 1 is Fine: the knob shows the current value, and the readout rounds the calibrated
    // frequency for 90.
    scene.set ("step", 1.0f);
    EXPECT_EQ (scene.panel->knobValueText (knob), knob.getParameter().getCurrentValueAsText()) << "Fine shows the value";
    EXPECT_EQ (scene.panel->makeScreenModel().markers[0].readout, juce::String (juce::roundToInt (caldris::calibratedFrequency (0, 90.0))));
}

TEST (PanelScreen, ScreenButtons)
{
    PanelScene scene;
    const auto button = [&] (int i) { return scene.panel->makeScreenModel().buttons[(size_t) i]; };
    // Indices into model.buttons used below.
    constexpr int orig = 0, fine = 1, delta = 2, mix = 3, tol = 4, dyn = 5;

    // Defaults: Fine is lit; mix at 100 %, tolerance at 0 % and the dynamic band are all unlit.
    EXPECT_TRUE (button (fine).isLit);
    EXPECT_FALSE (button (orig).isLit);
    EXPECT_FALSE (button (delta).isLit);
    EXPECT_EQ (button (mix).text, "MIX 100%");
    EXPECT_FALSE (button (mix).isLit);
    EXPECT_EQ (button (tol).text, "TOL 0%");
    EXPECT_FALSE (button (tol).isLit);
    EXPECT_EQ (button (dyn).text, "HMF DYN Off");
    EXPECT_FALSE (button (dyn).isLit);

    auto& mixParameter = *scene.processor->getParameters().getParameter ("mix");
    // A normalised 0.998 lights MIX; setting 1.0 restores the default before the drag check.
    mixParameter.setValueNotifyingHost (0.998f);
    EXPECT_TRUE (button (mix).isLit) << "lit below 0.999";
    mixParameter.setValueNotifyingHost (1.0f);

    auto& mixControl = *scene.panel->findControl ("scr_mix");
    const auto centre = mixControl.getLocalBounds().getCentre().toFloat();
    // Pressing and dragging the mix control 5 px up keeps it at 100 % yet lights MIX for the
    // gesture; the release with no buttons held turns it off again.
    mixControl.mouseDown (scene.mouseEvent (mixControl, centre, juce::ModifierKeys::leftButtonModifier, centre));
    mixControl.mouseDrag (scene.mouseEvent (mixControl, centre.translated (0, -5), juce::ModifierKeys::leftButtonModifier, centre));
    EXPECT_TRUE (button (mix).isLit) << "lit while dragged at 100 %";
    mixControl.mouseUp (scene.mouseEvent (mixControl, centre, {}, centre));
    EXPECT_FALSE (button (mix).isLit);

    // HMF DYN reads "Off" down to -0.5 dB, where the engine is off too.
    scene.set ("hmfDyn", -0.45f);
    EXPECT_EQ (button (dyn).text, "HMF DYN Off");
    EXPECT_FALSE (button (dyn).isLit);
    EXPECT_FALSE (scene.panel->makeScreenModel().showsDynamicGain);

    scene.set ("hmfDyn", -12.0f);
    EXPECT_EQ (button (dyn).text, "HMF DYN -12dB");
    EXPECT_TRUE (button (dyn).isLit);
    const auto model = scene.panel->makeScreenModel();
    EXPECT_TRUE (model.showsDynamicGain);
    // With no audio played, the dynamic gain readout reads 0.0 dB and is not lit.
    EXPECT_EQ (model.dynamicGainText, "0.0 dB");
    EXPECT_FALSE (model.isDynamicGainLit);
    EXPECT_EQ (model.dynamicGainArea, juce::Rectangle<float> (647.0f, 253.0f, 40.0f, 12.0f));

    // The auto-gain text stays empty until autoGain is switched on.
    EXPECT_TRUE (scene.panel->makeScreenModel().autoGainText.isEmpty());
    scene.set ("autoGain", 1.0f);
    EXPECT_EQ (scene.panel->makeScreenModel().autoGainText, "AUTO +0.0 dB");
}

TEST (PanelScreen, MeterReadouts)
{
    PanelScene scene;
    auto model = scene.panel->makeMeterModel();
    // A barY of 260 is what meterDbToY gives at −40 dB and below.
    EXPECT_EQ (model.channels[0].readout, "-inf");
    EXPECT_EQ (model.channels[0].barY, 260.0f) << "no bar";

    auto& meter = scene.panel->getMeter (1);
    struct Case { float peak; const char* text; bool accent; };
    // −99 already reads "-inf" while −98.9 shows its number. The accent follows the raw peak, not
    // its text: −0.1 stays plain, while −0.09, also shown as "-0.1", is accented.
    for (const auto& c : { Case { -99.0f, "-inf", false }, Case { -98.9f, "-98.9", false }, Case { -12.34f, "-12.3", false },
                           Case { -0.1f, "-0.1", false }, Case { -0.09f, "-0.1", true }, Case { 0.4f, "0.4", true } })
    {
        // peakHold is written directly on meter 1, so the readout comes from that value without
        // any audio.
        meter.peakHold = c.peak;
        model = scene.panel->makeMeterModel();
        EXPECT_EQ (model.channels[1].readout, c.text) << c.peak;
        EXPECT_EQ (model.channels[1].isReadoutAccent, c.accent) << c.peak;
    }
}

// Each meter's bar, peak line and readout show its own channel, where that channel's meter
// stands: a mix heavier on one side shows on each side what that side's level in both channels
// shows there, and one side alone changes the pixels of its own meter only.
TEST (PanelScreen, EachMeterDrawsItsOwnChannel)
{
    // Each call builds a fresh scene, plays one block with separate left and right amplitudes and
    // ticks once.
    const auto meterAfter = [] (float left, float right)
    {
        PanelScene scene;
        scene.play (1000.0f, left, right);
        scene.tick();
        return scene.panel->makeMeterModel();
    };

    for (const auto& [left, right] : { std::pair { 0.1f, 0.9f }, std::pair { 0.9f, 0.1f }, std::pair { 0.0f, 0.5f },
                                       std::pair { 0.5f, 0.0f } })
    {
        const auto model = meterAfter (left, right);
        const auto what = juce::String (left) + " | " + juce::String (right);

        for (size_t c = 0; c < 2; ++c)
        {
            // Reference with both channels at this side's level; matching it shows the other
            // channel had no effect on this meter.
            const auto alone = meterAfter (c == 0 ? left : right, c == 0 ? left : right).channels[c];
            EXPECT_EQ (model.channels[c].barY, alone.barY) << what << ", channel " << c;
            EXPECT_EQ (model.channels[c].peakY, alone.peakY) << what << ", channel " << c;
            EXPECT_EQ (model.channels[c].readout, alone.readout) << what << ", channel " << c;
        }

        // y grows downward, so the left bar's y is greater exactly when left is the quieter side.
        EXPECT_EQ (model.channels[0].barY > model.channels[1].barY, left < right) << what << ": the louder bar stands higher";
    }

    // In the silence after, each bar falls and each peak line holds where its bar stood.
    {
        PanelScene scene;
        scene.play (1000.0f, 0.9f, 0.3f);
        scene.tick();
        const auto loud = scene.panel->makeMeterModel();
        // Fifteen ticks, 0.5 s at 1/30 s each, must drop each bar by more than 10 px while its
        // peak line stays at the bar's earlier height.
        scene.tick (15);
        const auto later = scene.panel->makeMeterModel();

        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_GT (later.channels[c].barY, loud.channels[c].barY + 10.0f) << c << ": the bar falls";
            EXPECT_EQ (later.channels[c].peakY, loud.channels[c].barY) << c << ": the peak line holds";
        }
    }

    // The meters' column, its left half the left meter's, its right half the right one's.
    const auto rendered = [] (float left, float right)
    {
        PanelScene scene;
        scene.play (1000.0f, left, right);
        scene.tick();
        return scene.render (1.0f);
    };

    const auto silent = rendered (0.0f, 0.0f);
    const auto column = quarvel::ui::panel::meterRegion;

    for (const auto side : { 0, 1 })
    {
        // One side at 0.9 and the other silent; changed pixels in the meter column are counted per
        // half against an all-silent render.
        const auto image = rendered (side == 0 ? 0.9f : 0.0f, side == 1 ? 0.9f : 0.0f);
        int changed[2] {};

        for (int y = column.getY(); y < column.getBottom(); ++y)
            for (int x = column.getX(); x < column.getRight(); ++x)
                if (image.getPixelAt (x, y) != silent.getPixelAt (x, y))
                    ++changed[x < column.getCentreX() ? 0 : 1];

        EXPECT_GT (changed[side], 100) << "side " << side << ": its own meter shows it";
        EXPECT_EQ (changed[1 - side], 0) << "side " << side << ": the other meter stays as in silence";
    }
}

TEST (PanelTimer, DimEasesWithTheBypass)
{
    PanelScene scene;
    scene.set ("bypass", 1.0f);
    scene.tick();
    // The value matches an ease from 1 toward 0.15 with a 0.06 s time constant: 0.15 +
    // 0.85·exp(−(1/30)/0.06) ≈ 0.6377.
    EXPECT_NEAR (scene.panel->getDim(), 0.6377f, 1.0e-4f) << "first tick counts 1/30 s";

    // A stalled message thread eases by at most 0.1 s at once.
    scene.now += 5.0;
    // Five seconds pass before this callback, yet the expected value applies only 0.1 s of easing.
    scene.panel->timerCallback();
    EXPECT_NEAR (scene.panel->getDim(), 0.15f + (0.6377f - 0.15f) * std::exp (-0.1f / 0.06f), 1.0e-4f);

    scene.tick (60);
    const auto model = scene.panel->makeScreenModel();
    EXPECT_NEAR (scene.panel->getDim(), 0.15f, 1.0e-5f);
    EXPECT_NEAR (model.curveAlpha, 0.3625f, 1.0e-5f);
    EXPECT_NEAR (model.spectrumAlpha, 0.15f, 1.0e-5f);
    EXPECT_NEAR (model.controlAlpha, 0.3f, 1.0e-5f);
    EXPECT_NEAR (scene.panel->makeMeterModel().alpha, 0.3f, 1.0e-5f);

    scene.set ("bypass", 0.0f);
    // Sixty ticks after the bypass is cleared bring dim back to 1 within 1e−5.
    scene.tick (60);
    EXPECT_NEAR (scene.panel->getDim(), 1.0f, 1.0e-5f);
}

TEST (PanelTimer, EachPeakReachesOneTick)
{
    PanelScene scene;
    scene.playTick (1000.0f, 0.5f);
    // An amplitude of 0.5 is about −6.02 dB, and the meter reaches it within one tick.
    EXPECT_NEAR (scene.panel->getMeter (0).level, 20.0f * std::log10 (0.5f), 0.5f);
    // Both pending analyser peaks read zero afterwards, so the next tick receives nothing new.
    EXPECT_EQ (scene.processor->getAnalyser().peekPeakLeft(), 0.0f) << "taken by the tick";
    EXPECT_EQ (scene.processor->getAnalyser().peekPeakRight(), 0.0f);

    const auto level = scene.panel->getMeter (0).level;
    scene.tick();
    // With no new audio the level falls 20/30 dB in one tick, which is 20 dB per second at 1/30 s
    // per tick.
    EXPECT_NEAR (scene.panel->getMeter (0).level, level - 20.0f / 30.0f, 1.0e-3f) << "the next tick falls";
}

// Each meter shows its own channel, whatever the other one plays.
TEST (PanelTimer, EachMeterShowsItsOwnChannel)
{
    struct Case { const char* what; float left, right; };
    for (const auto& c : { Case { "left quiet, right loud", 0.1f, 0.9f }, Case { "left loud, right quiet", 0.9f, 0.1f },
                           Case { "left silent", 0.0f, 0.5f }, Case { "right silent", 0.5f, 0.0f } })
    {
        PanelScene scene;
        scene.play (1000.0f, c.left, c.right);
        scene.tick();

        // The flat default settings keep each level within a dB or two.
        const auto expectNear = [&c] (float level, float amplitude, const char* side)
        {
            if (amplitude == 0.0f)
            {
                // A silent channel must read exactly −100.
                EXPECT_EQ (level, -100.0f) << c.what << ", " << side;
            }
            else
            {
                EXPECT_NEAR (level, 20.0f * std::log10 (amplitude), 2.0f) << c.what << ", " << side;
            }
        };

        expectNear (scene.panel->getMeter (0).level, c.left, "left");
        expectNear (scene.panel->getMeter (1).level, c.right, "right");
        // The right meter's peak hold must follow the right channel too.
        expectNear (scene.panel->getMeter (1).peakHold, c.right, "right hold");
    }
}

TEST (PanelTimer, HoldFreezesFromWhatIsShown)
{
    PanelScene scene;

    for (int i = 0; i < 5; ++i)
        scene.playTick (1000.0f, 0.5f);

    auto& analyser = scene.panel->getAnalyser();
    analyser.peak.fill (20.0f); // a stale maximum must not survive entering hold
    scene.panel->setAnalyserMode (CaldrisPanel::AnalyserMode::hold);
    // Entering hold copies the display into peak, replacing the stale 20s, and sets mode 2.
    EXPECT_EQ (analyser.peak, analyser.display);
    EXPECT_EQ (analyser.mode, 2);

    const auto held = analyser.peak;
    scene.tick (30);
    EXPECT_EQ (analyser.peak, held) << "the falling display leaves the held trace";
    EXPECT_LT (analyser.display[144], held[144]);

    scene.panel->setAnalyserMode (CaldrisPanel::AnalyserMode::hold);
    EXPECT_EQ (analyser.peak, held) << "hold again keeps the trace";

    const auto shownHold = scene.panel->makeScreenModel().spectrumY;
    scene.panel->setAnalyserMode (CaldrisPanel::AnalyserMode::slow);
    // In slow the drawn spectrum is no longer the held trace.
    EXPECT_NE (scene.panel->makeScreenModel().spectrumY, shownHold) << "slow shows the display again";
}

TEST (PanelMouse, TabsAndLogo)
{
    PanelScene scene;
    int logoClicks = 0;
    auto& panel = *scene.panel;
    const auto press = [&] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        // Presses go to the panel itself at p, with the press position also at p.
        panel.mouseDown (scene.mouseEvent (panel, p, mods, p));
    };

    // A left press on the logo before onLogoClick is set must just do nothing.
    press ({ 100.0f, 320.0f }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (logoClicks, 0) << "no callback set";

    panel.onLogoClick = [&] { ++logoClicks; };
    press ({ 100.0f, 320.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (logoClicks, 0) << "right button";
    // The logo area's right edge lies between x 219 and 220 at y 354.
    press ({ 219.0f, 354.0f }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (logoClicks, 1);
    press ({ 220.0f, 354.0f }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (logoClicks, 1) << "outside the logo area";

    // Tabs are pressed at x 460 for slow, 530 for hold and 398 for fast.
    press ({ 460.0f, 258.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (panel.getAnalyserMode(), CaldrisPanel::AnalyserMode::slow) << "any button selects a tab";
    press ({ 530.0f, 258.0f }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (panel.getAnalyserMode(), CaldrisPanel::AnalyserMode::hold);
    press ({ 398.0f, 254.0f }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (panel.getAnalyserMode(), CaldrisPanel::AnalyserMode::fast);
}

} // namespace
