#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Small modal alerts without an icon, shown asynchronously: the calls return at once, JUCE's modal
// manager owns the window and deletes it when it is dismissed. Message thread.
namespace orvik
{

// A new alert centred over its parent and drawn at its parent's scale (a view whose content shows
// under a scaled child passes that child); the caller adds keys and shows it.
juce::AlertWindow* makeAlertWindow (juce::Component* parent, juce::LookAndFeel* look,
                                    const juce::String& title, const juce::String& message);

// Runs onYes once when the user chooses yes (its key or Return); no, Escape or any other way of
// closing does nothing. onYes must tolerate running after its target is gone.
void askYesNo (juce::Component* parent, juce::LookAndFeel* look, const juce::String& title,
               const juce::String& message, const juce::String& yesText, const juce::String& noText,
               std::function<void()> onYes);

// A message with one "OK" key, closed by Return or Escape.
void showMessageBox (juce::Component* parent, juce::LookAndFeel* look, const juce::String& title,
                     const juce::String& message);

} // namespace orvik
