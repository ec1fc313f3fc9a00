/*
 * Runs the editor's update path end to end. The process-wide update checker has its transport and
 * key swapped so that it reads a local feed. A check is then asked for through the editor link,
 * and the message loop runs until an alert window opens, after which the top bar's badge and badge
 * text are checked. The helpers find and close modal alert windows. The checker's transport and
 * key are saved first and restored last, and a final check against the plugin's own version leaves
 * the shared checker holding no update.
 */
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "tests/support/GuiTestSupport.h"
#include "online/BackgroundJob.h"
#include "tests/support/FeedFixture.h"
#include "online/UpdateNotices.h"
#include "state/Settings.h"

#include <gtest/gtest.h>

namespace
{
using caldris::test::runUntil;

// Returns the first modal component that is an AlertWindow, or null when none is open; other modal
// components are skipped.
juce::AlertWindow* openAlert()
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            return alert;

    return nullptr;
}

void dismissAlerts()
{
    // Loops because closing one alert may leave another on the stack; exitModalState only asks, so
    // the message loop then runs until no modal component is left.
    while (auto* alert = openAlert())
        alert->exitModalState (0);

    runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
}

// The editor with the process's checker reading a local feed that offers 1.2.0.
TEST (EditorUpdate, ALocalFeedOfferingANewerVersionShowsTheBadgeAndTheAlert)
{
    caldris::test::installXErrorHandler();
    // With automatic checks off, the only check is the one asked for through the editor link
    // below.
    orvik::settings::setBool ("quickStartSeen", true);
    orvik::settings::setBool ("checkForUpdates", false);

    auto& checker = orvik::online::UpdateChecker::instance();
    // The checker is a process singleton, so its transport and key are saved here and put back at
    // the end of the test.
    const auto savedTransport = checker.transport;
    const auto savedKey = checker.key;

    checker.transport = [] (const juce::URL&, const juce::String&, int) { return orvik::online::test::feedOffering ("1.2.0"); };
    checker.key = orvik::online::test::publicFeedKey();

    {
        CaldrisProcessor processor;
        CaldrisEditor editor (processor);
        // No badge area exists before any check.
        EXPECT_TRUE (editor.getTopBar().badgeBounds().isEmpty());

        editor.getEditorLink().checkNow();
        // Waits up to 15000 ms, because the check runs as a background job and its alert appears
        // later on the message thread.
        ASSERT_TRUE (runUntil ([] { return openAlert() != nullptr; }, 15000)) << "the asked check opens the alert";
        EXPECT_EQ (openAlert()->getName(), orvik::online::updateAlertTitle());
        EXPECT_FALSE (editor.getTopBar().badgeBounds().isEmpty()) << "the badge shows the update";
        EXPECT_EQ (orvik::online::badgeText (checker.isUpdateAvailable(), checker.info().latest), "UPDATE 1.2.0");

        dismissAlerts();
        editor.getTopBar().onBadge();
        EXPECT_NE (openAlert(), nullptr) << "a badge click opens the alert again";
        dismissAlerts();
    }

    // The editor is gone by now; this waits for the background job to finish before the checker is
    // used again.
    runUntil ([] { return ! orvik::online::isJobRunning(); }, 8000);

    // The checker is the process's: a check that finds this version leaves no update behind for
    // the tests after this one.
    checker.transport = [] (const juce::URL&, const juce::String&, int) { return orvik::online::test::feedOffering (JucePlugin_VersionString); };
    EXPECT_FALSE (checker.runCheck (true));
    // A predicate that never holds just pumps the message loop for 20 ms, so whatever the check
    // queued gets delivered.
    runUntil ([] { return false; }, 20);

    checker.transport = savedTransport;
    checker.key = savedKey;
}
} // namespace
