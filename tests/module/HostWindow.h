#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/GuiTestSupport.h"

// What the module tests need to open the editor in a host window and read back what it saved.
namespace caldris::test
{

// The editor scale stored in the plug-in's own state: 0 when none is stored, -1 when no state is found.
inline double savedUiSize (const void* state, size_t size)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state, (int) size))
        return xml->getDoubleAttribute ("uiSize", 0.0);

    return -1.0;
}

// A top-level window standing for the host's: the editor is embedded in it.
struct HostWindow : public juce::Component
{
    HostWindow (int width, int height)
    {
        installXErrorHandler();
        setOpaque (true);
        setSize (width, height);
        addToDesktop (0);
        setVisible (true);
        // The host's own loop maps the window on the X server before a plug-in embeds in it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

} // namespace caldris::test
