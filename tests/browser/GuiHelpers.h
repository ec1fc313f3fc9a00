/*
 * Small helpers for GUI tests: they pump the message loop, build mouse events, paint into a scaled
 * image and find the alert window on top of the modal stack.
 */
#pragma once

#include "tests/support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace caldris::test
{

inline void runMessages (int ms = 30)
{
    // Runs the dispatch loop for ms milliseconds, so posted callbacks and asynchronously launched
    // modals get to run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto at = p.toFloat();
    // Position and mouse-down position are both p, and the component is both event component and
    // originator. Pressure is the default, orientation, rotation and tilt are zero, and the event
    // is not dragged; clicks sets the click count.
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, clicks, false };
}

inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

inline juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint, float scale = 1.0f)
{
    // Example: width 1180 at scale 2 gives a 2360-pixel-wide image, cleared to transparent; the
    // transform lets paint draw in unscaled coordinates.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

// The alert on top of the modal stack, if any.
inline juce::AlertWindow* currentAlert()
{
    // Returns null when nothing is modal or when the top modal is not an AlertWindow.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

} // namespace caldris::test
