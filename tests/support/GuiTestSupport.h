#pragma once

// What GUI tests, benchmarks and review programs share: a quiet X error handler, painting into
// software images, synthetic mouse events and running the message loop.

#include <juce_gui_basics/juce_gui_basics.h>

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

inline juce::Image paintComponent (juce::Component& component, float scale = 1.0f)
{
    return paintToImage (component.getWidth(), component.getHeight(),
                         [&] (juce::Graphics& g) { component.paintEntireComponent (g, false); }, scale);
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

// The alpha of `top` composited over `bottom`, as 8-bit values.
inline int overAlpha (int top, int bottom)
{
    return juce::roundToInt ((float) top + (float) bottom * (255.0f - (float) top) / 255.0f);
}

// A point in a component's own coordinates, given in whole or fractional pixels.
struct MousePoint
{
    MousePoint (juce::Point<float> p) : position (p) {}
    MousePoint (juce::Point<int> p) : position (p.toFloat()) {}
    MousePoint (float x, float y) : position (x, y) {}
    MousePoint (int x, int y) : position ((float) x, (float) y) {}

    juce::Point<float> position;
};

inline juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

// A mouse event from the main mouse source at `at` in `component`, to hand to its mouse callbacks.
inline juce::MouseEvent mouseAt (juce::Component& component, MousePoint at, juce::ModifierKeys mods = {},
                                 int clicks = 1, bool wasDragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, at.position, now,
                             clicks, wasDragged);
}

// Runs the message loop for `ms` milliseconds.
inline void runMessages (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs the message loop until `done` holds or the time is up; says whether it holds.
inline bool runUntil (const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        runMessages (10);

    return done();
}

// A popup menu closes itself when no window of the process has the keyboard focus (the user went
// to another application); a test or review that shows a menu keeps this window focused meanwhile.
struct FocusedWindow : juce::Component
{
    FocusedWindow()
    {
        setWantsKeyboardFocus (true);
        setBounds (0, 0, 40, 40);
        addToDesktop (0);
        setVisible (true);
        toFront (true);
        grabKeyboardFocus();
        runUntil ([this] { return hasKeyboardFocus (false); }, 500);
    }
};

// The alert on top of the modal stack, if any.
inline juce::AlertWindow* currentAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

} // namespace caldris::test
