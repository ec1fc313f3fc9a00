// The browser scene: the preset browser full, with an empty "Favourites", with hidden presets
// shown; the preset metadata plate for a new preset, editing, with more tags than fit and with a
// suggestion.

#include "browser/BrowserAdapter.h"
#include "browser/PresetBrowser.h"
#include "browser/PresetMetaPlate.h"
#include "engine/CaldrisProcessor.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"
#include "kit/Typefaces.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "tests/support/BrowserCallbacks.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

namespace
{

using caldris::review::runMessages;
using caldris::review::writePng;
using caldris::test::mouseAt;

// Builds one Preset from each row and writes it to the user presets folder as the row name plus
// ".caldris". browserScene calls this before it creates the processor, because the processor then
// loads "Lead Vox Sheen" by that name.
void userPresets()
{
    // One user preset. Its tags are a single comma-separated string that parsePresetTags splits,
    // and its parameter values are pairs of parameter id and value.
    struct Row
    {
        const char* name;
        const char* category;
        const char* tags;
        const char* description;
        std::initializer_list<std::pair<const char*, double>> values;
    };

    // The rows include an empty description ("Snare Crack"), the "User" category and a name too
    // long for its field, so the browser list shows each of these cases.
    const Row rows[] {
        { "Lead Vox Sheen", "Vocals", "vocal, air, bright", "Lead vocal with air on top and the mud taken out",
          { { "lmfGain", -2.5 }, { "hfGain", 3.5 }, { "hpf", 90.0 }, { "preamp", 2.0 }, { "drive", 3.5 } } },
        { "Snare Crack", "Drums", "snare, punch", "",
          { { "hmfGain", 4.0 }, { "lfGain", 1.5 }, { "transfo", 1.0 } } },
        { "Bus Glue 2", "User", "mix, glue", "The mix bus chain from the last session",
          { { "lfGain", 1.0 }, { "hfGain", 1.0 }, { "preamp", 0.0 }, { "lpf", 18000.0 } } },
        { "Podcast Voice With A Very Long Name That Will Not Fit", "Vocals", "speech", "Clear speech",
          { { "hpf", 100.0 }, { "hmfGain", 2.0 }, { "interact", 60.0 } } },
    };

    const auto folder = quarvel::presets::userPresetsDirectory();
    // The folder is created before the loop so that the first write has a folder to go into.
    folder.createDirectory();

    for (const auto& row : rows)
    {
        quarvel::presets::Preset preset;
        preset.name = row.name;
        preset.meta.category = row.category;
        preset.meta.tags = quarvel::presets::parsePresetTags (row.tags);
        preset.meta.description = row.description;

        // Only the ids listed for the row are set; every other parameter keeps the value the new
        // Preset already holds.
        for (const auto& [id, value] : row.values)
            preset.values.set (id, value);

        // The file name is the preset name as it stands, which is the name that loadUserPreset is
        // given in browserScene.
        quarvel::presets::writePresetFile (folder.getChildFile (juce::String (row.name) + ".caldris"), preset);
    }
}

// What the overlay puts behind the browser: its glass card, so that the review sees the real contrast.
struct Backing : public juce::Component
{
    // The deep theme colour is filled first and the glass card is drawn over the whole bounds, so
    // the card's translucency always shows against the same colour.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (orvik::theme::deep);
        orvik::drawGlassCard (g, getLocalBounds().toFloat());
    }
};

// Snapshots the whole component with its children at the given scale. A 1180 × 560 component gives
// a 2360 × 1120 image at scale 2.
juce::Image renderComponent (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// A stand-in for the editor's view: a dark console face with some engraving, for the blur.
struct FakeView : public juce::Component
{
    // A vertical gradient fills the view, a red band covers its top 64 pixels, and then a row of
    // eight labelled discs is drawn, so the plate has varied content behind it.
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient::vertical (orvik::theme::panel, 0.0f, orvik::theme::deep, (float) getHeight()));
        g.fillAll();
        g.setColour (orvik::theme::panelRed);
        g.fillRect (0, 0, getWidth(), 64);

        // Disc i starts at x = 70 + 115·i and is 70 wide; its 90-wide label box starts at 60 +
        // 115·i. Both are centred on 105 + 115·i, so for i = 7 the disc spans 875 to 945 and the
        // label spans 865 to 955.
        for (int i = 0; i < 8; ++i)
        {
            g.setColour (orvik::theme::panelCream.withAlpha (0.8f));
            g.fillEllipse (70.0f + 115.0f * (float) i, 200.0f, 70.0f, 70.0f);
            g.setColour (orvik::theme::text);
            g.setFont (orvik::makeFont (2, 16.0f, 0.1f));
            g.drawText ("BAND " + juce::String (i + 1), juce::Rectangle<int> (60 + 115 * i, 290, 90, 20), juce::Justification::centred);
        }
    }
};

} // namespace

// Writes every browser and plate picture at 1x and 2x into out. Both lambdas capture ok by
// reference and AND each write result into it, so one failed PNG makes the whole scene return
// false.
bool caldris::review::browserScene (const juce::File& out)
{
    bool ok = true;

    {
        // The editor installs the panel red as the accent.
        orvik::accentColour() = orvik::theme::panelRed;
        // The user presets must exist on disk before loadUserPreset asks for "Lead Vox Sheen"
        // below.
        userPresets();
        // Entries prefixed "F:" name factory presets; the "U:" entry names a user preset that
        // userPresets has just written.
        quarvel::presets::setFavourites ({ "F:Vocal Presence", "U:Snare Crack", "F:Kick Weight" });

        auto processor = std::make_unique<CaldrisProcessor>();
        // The factory preset is loaded first and the user preset second, so the user preset is the
        // one loaded last.
        processor->getPlatform().loadFactoryPreset (quarvel::presets::factoryPresetIndex ("Vocal Presence"), true);
        processor->getPlatform().loadUserPreset ("Lead Vox Sheen");

        // Each call builds a new Backing with a PresetBrowser filling it at 1180 × 560. It lets
        // prepare change the browser, pumps messages, and writes browser-<name> at both scales.
        // Everything is local, so no state from one shot carries into the next beyond the global
        // preset settings.
        const auto browserShot = [&] (const char* name, std::function<void (orvik::PresetBrowser&)> prepare)
        {
            Backing backing;
            backing.setBounds (0, 0, 1180, 560);
            // The browser is declared after backing, so it is destroyed first, while backing still
            // exists to hold it as a child.
            orvik::PresetBrowser browser (caldris::test::inertBrowserCallbacks (*processor));
            backing.addAndMakeVisible (browser);
            browser.setBounds (backing.getLocalBounds());

            if (prepare)
                prepare (browser);

            // Twenty rounds of the message loop let queued updates land before the snapshot is
            // taken.
            runMessages (20);

            for (const auto scale : { 1.0f, 2.0f })
                ok &= writePng (renderComponent (backing, scale),
                                out.getChildFile (pngName (juce::String ("browser-") + name, scale)));
        };

        // An empty std::function, so the `if (prepare)` test skips it and the browser is captured
        // as built.
        browserShot ("full", {});
        browserShot ("favourites-empty", [] (orvik::PresetBrowser& browser)
        {
            quarvel::presets::setFavourites ({});
            browser.refresh();
            const auto entry = browser.model().sidebarCategories.indexOf ("Favourites");
            // The press goes at x = 60 and y = header + 31·entry + 10. With entry 3, for example,
            // it lands at header + 103.
            const juce::Point<float> at (60.0f, (float) (orvik::PresetBrowserGeometry::header + 31 * entry + 10));
            browser.mouseDown (mouseAt (browser, at));
        });

        // These global settings change before the next shot, so its new browser is built with two
        // favourites, two hidden factory presets and hidden presets shown.
        quarvel::presets::setFavourites ({ "F:Vocal Presence", "U:Snare Crack" });
        quarvel::presets::setFactoryPresetHidden ("Vocal Air", true);
        quarvel::presets::setFactoryPresetHidden ("Vocal Presence", true);
        quarvel::presets::setShowHiddenPresets (true);
        browserShot ("hidden-shown", [&] (orvik::PresetBrowser& browser)
        {
            // The Vocals, where the two hidden presets show dimmed; the mouse over the third row.
            const auto entry = browser.model().sidebarCategories.indexOf ("Vocals");
            const juce::Point<float> click (60.0f, (float) (orvik::PresetBrowserGeometry::header + 31 * entry + 10));
            browser.mouseDown (mouseAt (browser, click));
            // The hover point is 140 + 40·2 + 19 = 239 in y, at x = 500.
            const juce::Point<float> at (500.0f, 140.0f + 40.0f * 2 + 19.0f);
            browser.mouseMove (mouseAt (browser, at, {}, 0));
        });

        // The processor is released here. Every browser that held it has already gone out of scope
        // with its shot, and the plate scenes below do not use it.
        processor.reset();

        // The options are the category list, the tag parser and the known tags. The "wa" typed in
        // the suggestion scene matches "warm" and "warmth" among them.
        const orvik::PresetMetaPlate::Options options {
            { "User", "Vocals", "Drums", "Bass", "Instruments", "Mix Bus", "Creative" },
            [] (const juce::String& text) { return quarvel::presets::parsePresetTags (text); },
            { "air", "bright", "drums", "glue", "vocal", "warm", "warmth", "wide" }
        };

        // Puts a FakeView on the desktop, opens the plate over it and finds the plate among the
        // view's children. It then runs prepare on the plate, pumps messages and writes
        // plate-<name> at both scales.
        const auto plateScene = [&] (const char* name, bool isNew, orvik::PresetMetaPlate::Values values,
                                     std::function<void (orvik::PresetMetaPlate&)> prepare)
        {
            FakeView view;
            view.setBounds (0, 0, 1000, 520);
            // The view is on the desktop and visible before the plate is shown over it.
            view.addToDesktop (0);
            view.setVisible (true);
            runMessages (20);

            // isNew picks both the title ("Save preset" or "Edit preset") and the mode passed on
            // to the plate.
            orvik::showPresetMetaPlate (view, isNew ? "Save preset" : "Edit preset", isNew, values, options, {}, 1.1111112f);
            runMessages (20);

            orvik::PresetMetaPlate* plate = nullptr;

            // The loop keeps the last PresetMetaPlate child it finds. If there is none, prepare is
            // skipped but the view is still captured.
            for (auto* child : view.getChildren())
                if (auto* p = dynamic_cast<orvik::PresetMetaPlate*> (child))
                    plate = p;

            if (plate != nullptr && prepare)
                prepare (*plate);

            runMessages (50);

            for (const auto scale : { 1.0f, 2.0f })
                ok &= writePng (renderComponent (view, scale),
                                out.getChildFile (pngName (juce::String ("plate-") + name, scale)));
        };

        plateScene ("new", true, { "Lead Vox Sheen", "Vocals", { "vocal", "air" }, "" }, {});
        plateScene ("editing", false, { "Bus Glue 2", "Mix Bus", { "mix", "glue" }, "The mix bus chain from the last session" },
                    [] (orvik::PresetMetaPlate& plate)
                    {
                                    // Hovering over the centre of the save key's bounds lets the
                                    // editing shot show that key under the mouse.
                                    const auto at = plate.saveBounds().getCentre().toFloat();
                        plate.mouseMove (mouseAt (plate, at, {}, 0));
                    });
        // Eight tags, more than the tag field can show, plus the long preset's category and
        // description.
        plateScene ("tags-overflow", false,
                    { "Podcast Voice", "Vocals", { "speech", "podcast", "voice", "clear", "broadcast", "radio", "dialogue", "narration" }, "Clear speech" },
                    {});
        plateScene ("suggestion", true, { "Warm Keys", "Instruments", { "keys" }, "" }, [] (orvik::PresetMetaPlate& plate)
        {
            // A press in the tags field comes first, and the message pump lets it take effect
            // before "wa" is inserted at the caret of the tag editor.
            const auto at = plate.tagsField().getCentre().toFloat();
            plate.mouseDown (mouseAt (plate, at));
            runMessages (20);
            plate.tagEditor().insertTextAtCaret ("wa");
        });
    }

    return ok;
}
