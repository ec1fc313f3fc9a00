#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/GuiTestSupport.h"

#include <dlfcn.h>

// What the module tests need to open the editor in a host window and read back what it saved.
namespace caldris::test
{

// Drags with the first mouse button from one screen point to another through the XTEST extension,
// as a user's hand would; false when the X server or the library is missing. The X server has one
// pointer: CTest runs the tests that use it alone.
inline bool dragPointer (juce::Point<int> from, juce::Point<int> to)
{
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using Flush = int (*) (void*);
    using FakeMotion = int (*) (void*, int, int, int, unsigned long);
    using FakeButton = int (*) (void*, unsigned, int, unsigned long);

    auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    auto* xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr || xtst == nullptr)
        return false;

    auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
    auto flush = reinterpret_cast<Flush> (::dlsym (x11, "XFlush"));
    auto motion = reinterpret_cast<FakeMotion> (::dlsym (xtst, "XTestFakeMotionEvent"));
    auto button = reinterpret_cast<FakeButton> (::dlsym (xtst, "XTestFakeButtonEvent"));
    auto* display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;

    if (display == nullptr || closeDisplay == nullptr || flush == nullptr || motion == nullptr || button == nullptr)
    {
        if (display != nullptr && closeDisplay != nullptr)
            closeDisplay (display);

        return false;
    }

    motion (display, -1, from.x, from.y, 0);
    button (display, 1, 1, 30);

    for (int step = 1; step <= 10; ++step)
    {
        const auto p = from + (to - from) * step / 10;
        motion (display, -1, p.x, p.y, 20);
    }

    button (display, 1, 0, 30);
    flush (display);
    closeDisplay (display);
    return true;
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
        installXErrorHandler();
        setOpaque (true);
        setSize (width, height);
        addToDesktop (0);
        setVisible (true);
        // The window must be mapped on the X server before a plug-in embeds in it, or the plug-in's
        // window stays unviewable and the pointer never reaches it. The framework keeps its map
        // request in its connection's buffer until its loop next reads events or paints, which a
        // busy machine delays; a round trip (asking where the pointer is) sends it at once.
        juce::Desktop::getMousePosition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

} // namespace caldris::test
