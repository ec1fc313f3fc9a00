#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

// What the module tests need to open the editor in a host window and read back what it saved.
namespace caldris::test
{

// Hosts install their own X error handler (GUI toolkits do); without one, Xlib ends the process
// on the first harmless error, such as asking for window-manager state under a bare X server.
inline void ignoreXErrorsLikeAHost()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    static const bool isInstalled = []
    {
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto setHandler = x11 != nullptr ? reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")) : nullptr;

        if (setHandler == nullptr)
            return false;

        setHandler ([] (void*, void*) { return 0; });
        return true;
    }();

    (void) isInstalled;
}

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
        ignoreXErrorsLikeAHost();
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
