#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where the windows a view opens (menus, alerts) take their size from: the scale the view's content
// shows at on the screen, so that at 200 % a menu's text is as tall as the text around it.
// Message thread.
namespace orvik
{

// Shows a menu opened for `owner` at the owner's scale, drawn in the owner's look and closed with
// it. A menu the options place inside a parent component scales with that parent; any other is
// aimed at `owner` (keeping the options' screen area, the mouse position for example), which gives
// JUCE the scale of its window.
void showMenu (juce::PopupMenu menu, juce::Component& owner, juce::PopupMenu::Options options);

} // namespace orvik
