// Renders the whole editor headless into PNGs for review, at 100 % and 200 %, with and without an
// overlay:   caldris_editor_render [output folder]     (default: build/review/editor)

#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "state/Settings.h"
#include "tests/support/ReviewOutput.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{

using caldris::review::runMessages;

bool render (CaldrisEditor& editor, const juce::File& folder, const juce::String& name)
{
    bool ok = true;

    for (const auto scale : { 1.0f, 2.0f })
    {
        // The window at 100 %, painted at the display scale: what a 1x or a 2x screen shows.
        editor.applyScale (1.0f, false);
        runMessages (50);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        const auto file = folder.getChildFile ("editor-" + name + (scale > 1.5f ? "-200.png" : "-100.png"));
        ok = caldris::review::savePng (image, file) && ok;
        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }

    return ok;
}

struct SampleCard : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.setFont (28.0f);
        g.drawText ("OVERLAY CONTENT", getLocalBounds(), juce::Justification::centred);
    }
};

} // namespace

int main (int argc, char** argv)
{
    // A home of its own: the review must neither read nor write the user's settings.
    const auto home = caldris::review::useTemporaryHome ("/tmp/caldris-editor-render-XXXXXX");

    if (home.empty())
        return 1;

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "build/review/editor");

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // No first-run panel and no update check in the review pictures.
    orvik::settings::setBool ("quickStartSeen", true);
    orvik::settings::setBool ("checkForUpdates", false);

    bool ok = true;

    {
        CaldrisProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        auto editor = std::make_unique<CaldrisEditor> (processor);
        runMessages (200);
        ok = render (*editor, folder, "defaults") && ok;

        editor->showPresetBrowser (true);

        if (editor->getOverlay() == nullptr)
            editor->openOverlay (std::make_unique<SampleCard>(), { 1180, 560 });

        runMessages (200);
        ok = render (*editor, folder, "overlay") && ok;
    }

    orvik::settings::release();
    juce::File (home).deleteRecursively();
    return ok ? 0 : 1;
}
