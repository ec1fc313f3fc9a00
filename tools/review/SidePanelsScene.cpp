// The side-panels scene: the quick-start panel alone (the factory tiles with the wordmark; four
// tiles with long texts and no logo) and in the editor's overlay; the About card alone in each
// update state and in the overlay.

#include "browser/AboutCard.h"
#include "browser/ProductInfo.h"
#include "browser/QuickStartPanel.h"
#include "browser/QuickStartTiles.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "kit/GlassDrawing.h"
#include "kit/Logos.h"
#include "kit/Theme.h"
#include "state/FactoryPresets.h"
#include "state/Settings.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

namespace
{

using caldris::review::runMessages;
using caldris::review::writePng;

// What the overlay puts behind its content: its glass card, so that the review sees the real contrast.
struct Backing : public juce::Component
{
    // Fills with the deep theme colour, then draws the glass card over the whole bounds; children
    // paint on top of it.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (orvik::theme::deep);
        orvik::drawGlassCard (g, getLocalBounds().toFloat());
    }
};

std::vector<quarvel::ui::QuickStartPanel::Tile> longTiles()
{
    // Turns each " | " separator into the UTF-8 character given as bytes, with the spaces around
    // it kept.
    const auto dotted = [] (const char* text) { return juce::String (text).replace (" | ", juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))); };

    // Four tiles for the fallback cases: a very long description and settings line, short ones, an
    // empty description and settings, and a plain FLAT.
    return {
        { "VOCAL PRESENCE", "A lead vocal brought forward with air on top, the low mud taken out and a little drive for bite",
          dotted ("LF -2.0 | LMF -3.5 | HMF +2.5 | HF +4.0 | HPF 90 | LPF 18.0k | DRIVE 3.5 | WARM | NICKEL | INTERACT 40"), "Vocal Presence" },
        { "KICK WEIGHT", "Low end with a tight top", dotted ("LF +4.0 | HMF +2.0"), "Kick Weight" },
        { "EMPTY", "", "", "Nothing" },
        { "MIX BUS GLUE", "Gentle glue for the whole mix", "FLAT", "Mix Bus Glue" },
    };
}

} // namespace

bool caldris::review::sidePanelsScene (const juce::File& out)
{
    bool ok = true;

    {
        orvik::settings::setBool ("quickStartAtStartup", true);

        // Snapshots the component at 1.0 and 2.0 into <name>-100.png and <name>-200.png; any
        // failed write clears ok.
        const auto write = [&] (juce::Component& c, const juce::String& name)
        {
            for (const auto scale : { 1.0f, 2.0f })
                ok &= writePng (c.createComponentSnapshot (c.getLocalBounds(), true, scale),
                                out.getChildFile (pngName (name, scale)));
        };

        auto processor = std::make_unique<CaldrisProcessor>();
        // The same name is handed to the factory tiles further down.
        processor->getPlatform().loadFactoryPresetNamed ("Kick Weight");

        // Both in the editor's overlay, over the console; the editor installs the panel red as the
        // accent, which the later scenes keep.
        {
            // No update check leaves the machine.
            orvik::settings::setBool ("checkForUpdates", false);
            orvik::settings::setBool ("quickStartSeen", true);
            auto editor = std::make_unique<CaldrisEditor> (*processor);
            // The editor is put on the desktop and shown so that its overlays lay out and paint as
            // in use; the message runs let that happen before each snapshot.
            editor->addToDesktop (0);
            editor->setVisible (true);
            runMessages (100);

            editor->showQuickStart (true);
            runMessages (100);
            write (*editor, "quickstart-overlay");

            editor->showAbout();
            runMessages (100);
            write (*editor, "about-overlay");

            // Taken off the desktop before the editor is destroyed at the end of the block.
            editor->removeFromDesktop();
        }

        // The panel alone with the factory tiles, the mouse over one of them.
        {
            Backing backing;
            backing.setBounds (0, 0, 1100, 470);
            auto tiles = quarvel::ui::quickStartTiles (processor->getParameters(), "Kick Weight");
            quarvel::ui::QuickStartPanel panel (std::move (tiles.tiles), tiles.initial, {}, orvik::wordmarkDrawable());
            backing.addAndMakeVisible (panel);
            // Only a mouse move is sent, at the centre of tile 4's bounds from the panel geometry,
            // so that tile paints hovered without any click.
            panel.mouseMove (caldris::test::mouseAt (panel, quarvel::ui::QuickStartGeometry::tileBounds (4).getCentre(), {}, 0));
            write (backing, "quickstart-panel");
        }

        {
            Backing backing;
            backing.setBounds (0, 0, 1100, 470);
            // Starts with tile 0 chosen and a null logo drawable, which is the no-logo case.
            quarvel::ui::QuickStartPanel panel (longTiles(), 0, {}, nullptr);
            backing.addAndMakeVisible (panel);
            write (backing, "quickstart-fallbacks");
        }

        struct State { const char* name; orvik::AboutUpdate update; bool checking; juce::String message; };
        // Each row fixes what the card is told about updates and names its picture about-<name>;
        // the last two also need the check key clicked.
        const State states[] {
            { "not-checked", { 0, {} }, false, {} },
            { "up-to-date", { 1, {} }, false, {} },
            { "update", { 2, "1.2.0" }, false, {} },
            { "failed", { 3, {} }, false, {} },
            { "checking", { 0, {} }, true, {} },
            { "message", { 0, {} }, false, "Could not check for updates. Check the connection and try again later." },
        };

        for (const auto& state : states)
        {
            auto info = quarvel::ui::aboutInfo();
            info.updateState = [update = state.update] { return update; };
            std::function<void (const juce::String&)> sink;
            // Instead of checking, the card's callback is kept in sink; sink is declared before
            // the card, so it outlives the card within each pass.
            info.checkNow = [&sink] (std::function<void (const juce::String&)> s) { sink = std::move (s); };

            Backing backing;
            backing.setBounds (0, 0, 960, 420);
            orvik::AboutCard card (std::move (info));
            backing.addAndMakeVisible (card);
            card.setBounds (backing.getLocalBounds());

            if (state.checking || state.message.isNotEmpty())
            {
                // A real click, so the card takes its own check path and hands its callback to
                // checkNow above; the message runs let it settle.
                card.getCheckKey().triggerClick();
                runMessages (30);
            }

            // The message is delivered through the kept callback only if the click handed one
            // over; the checking row is left waiting.
            if (state.message.isNotEmpty() && sink)
                sink (state.message);

            write (backing, juce::String ("about-") + state.name);
        }

        // Destroyed last, after every editor and panel built on its parameters is gone.
        processor.reset();
    }

    return ok;
}
