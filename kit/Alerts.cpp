/*
 * Builds icon-less JUCE alert windows and shows them modally without blocking. makeAlertWindow is
 * the shared step. askYesNo and showMessageBox add their buttons and call enterModalState with
 * deleteWhenDismissed set, so the modal manager owns and frees each window.
 */
#include "kit/Alerts.h"

namespace orvik
{

juce::AlertWindow* makeAlertWindow (juce::Component* parent, juce::LookAndFeel* look,
                                    const juce::String& title, const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, parent);

    // Only replaces the look when one is given and it differs from the window's current one.
    if (look != nullptr && look != &window->getLookAndFeel())
        window->setLookAndFeel (look);

    return window;
}

void askYesNo (juce::Component* parent, juce::LookAndFeel* look, const juce::String& title,
               const juce::String& message, const juce::String& yesText, const juce::String& noText,
               std::function<void()> onYes)
{
    auto* window = makeAlertWindow (parent, look, title, message);
    // Return code 1 marks yes and 0 marks no; the callback tests only for 1.
    window->addButton (yesText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (noText, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // onYes moves into the callback, so it lives as long as the window does. The final true makes
    // the modal manager delete the window when it closes.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([onYes = std::move (onYes)] (int result)
    {
        // Any result other than 1 is ignored, including 0 from no or Escape; an empty onYes is
        // skipped.
        if (result == 1 && onYes)
            onYes();
    }), true);
}

void showMessageBox (juce::Component* parent, juce::LookAndFeel* look, const juce::String& title,
                     const juce::String& message)
{
    auto* window = makeAlertWindow (parent, look, title, message);
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // No callback is needed; the window deletes itself when dismissed.
    window->enterModalState (true, nullptr, true);
}

} // namespace orvik
