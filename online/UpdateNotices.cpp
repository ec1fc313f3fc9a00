/*
 * Builds the user-facing texts of the update check: a status line for each checker state, the
 * alert's title and body, and the badge taken from the process-wide checker.
 */
#include "online/UpdateNotices.h"

#include "online/UpdateChecker.h"

namespace orvik::online
{

bool UpdateInfo::hasHttpsDownload() const
{
    return download.length() >= 9 && download.startsWithIgnoreCase ("https://");
}

juce::String updateStatusText (int state)
{
    if (state == 1)
        return "You're up to date: CALDRIS " JucePlugin_VersionString " is the latest version.";

    // An available update is shown by the alert, so it has no status line. States 0 and 3 and any
    // other value give the failure text.
    if (state == 2)
        return {};

    return "Could not check for updates. Check the connection and try again later.";
}

juce::String updateAlertTitle()
{
    return "Update available";
}

juce::String updateAlertText (const UpdateInfo& info)
{
    auto text = "CALDRIS " + info.latest;

    if (info.released.isNotEmpty())
        text << " (" << info.released << ")";

    text << " is available.";

    for (const auto& note : info.notes)
        text << "\n" << juce::String (juce::CharPointer_UTF8 ("\xc2\xb7 ")) << note;

    return text;
}

juce::String badgeText (bool updateAvailable, const juce::String& latest)
{
    return updateAvailable && latest.isNotEmpty() ? "UPDATE " + latest : juce::String();
}

juce::String currentBadgeText()
{
    // Reads the flag and the version as one copy.
    const auto update = UpdateChecker::instance().availableUpdate();
    return update.has_value() ? badgeText (true, update->latest) : juce::String();
}

int badgeKind (const juce::String& text)
{
    // 3 marks an update badge; any other text gives 0.
    return text.startsWith ("UPDATE") ? 3 : 0;
}

} // namespace orvik::online
