#pragma once

#include <juce_graphics/juce_graphics.h>

#include <dlfcn.h>
#include <functional>

namespace caldris::test
{

// Hosts install an X error handler; without one, an X error from Xvfb (which has no window
// manager) ends the process. Xlib is looked up at run time so that nothing links against it.
inline void installXErrorHandler()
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


// A transparent software image painted by `draw`, at the given scale.
inline juce::Image paintToImage (int width, int height, const std::function<void (juce::Graphics&)>& draw, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return image;
}

} // namespace caldris::test
