/*
 * Shows the update alert: a window with the version text, a DOWNLOAD button only for an https
 * link, and LATER. The modal callback opens the link when DOWNLOAD is chosen.
 */
#include "online/UpdateAlert.h"

#include "kit/Alerts.h"
#include "online/UpdateNotices.h"
#include "state/Desktop.h"

namespace orvik
{

void showUpdateAlert (juce::Component* parent, juce::LookAndFeel* look, const online::UpdateInfo& info)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* window = makeAlertWindow (parent, look, online::updateAlertTitle(), online::updateAlertText (info));
    // Captured with the link, so the callback acts on the same test that decided the button.
    const auto canDownload = info.hasHttpsDownload();

    if (canDownload)
        window->addButton ("DOWNLOAD", 1, juce::KeyPress (juce::KeyPress::returnKey));

    window->addButton ("LATER", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // JUCE's launchInDefaultBrowser would run the link through "sh -c" in double quotes.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([link = info.download, canDownload] (int result)
    {
        // Only DOWNLOAD returns 1; LATER and Escape return 0.
        if (result == 1 && canDownload)
            desktop::openWithSystem (link);
    }), true);
}

} // namespace orvik
