#pragma once

#include "tests/support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace caldris::test
{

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

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      bool wasDragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, wasDragged);
}

// Runs the message loop until `done` holds or the time is up.
inline bool runUntil (const std::function<bool()>& done, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return done();
}

// A popup menu closes itself when no window of the process has the keyboard focus (the user went
// to another application); a test that shows a menu keeps this window focused meanwhile.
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

} // namespace caldris::test
