// The editor scene: the whole editor, with and without an overlay.

#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "state/Settings.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

#include <cstdio>

namespace
{

using caldris::review::runMessages;

bool renderBoth (CaldrisEditor& editor, const juce::File& folder, const juce::String& name)
{
    bool ok = true;

    for (const auto scale : { 1.0f, 2.0f })
    {
        // The window at 100 %, painted at the display scale: what a 1x or a 2x screen shows.
        editor.applyScale (1.0f, false);
        runMessages (50);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        const auto file = folder.getChildFile (caldris::review::pngName ("editor-" + name, scale));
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

bool caldris::review::editorScene (const juce::File& folder)
{
    // No first-run panel and no update check in the review pictures.
    orvik::settings::setBool ("quickStartSeen", true);
    orvik::settings::setBool ("checkForUpdates", false);

    bool ok = true;

    {
        CaldrisProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        auto editor = std::make_unique<CaldrisEditor> (processor);
        runMessages (200);
        ok = renderBoth (*editor, folder, "defaults") && ok;

        editor->showPresetBrowser (true);

        if (editor->getOverlay() == nullptr)
            editor->openOverlay (std::make_unique<SampleCard>(), { 1180, 560 });

        runMessages (200);
        ok = renderBoth (*editor, folder, "overlay") && ok;
    }

    return ok;
}
