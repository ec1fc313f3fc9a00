#pragma once

#include "online/UpdateInfo.h"

// What the user sees of the update check: the message after a check they asked for, the update
// alert's texts and the top bar's badge. Texts are pure functions; currentBadgeText reads the
// process-wide checker under its lock. Message thread.
namespace orvik::online
{

// State 1: up to date; 2: empty; any other: the check failed.
juce::String updateStatusText (int state);

juce::String updateAlertTitle();

// "CALDRIS 1.2.0 (2026-03-01) is available." then one line per note, each after "· ".
juce::String updateAlertText (const UpdateInfo& info);

// "UPDATE 1.2.0" while an update with a known version is available, else empty.
juce::String badgeText (bool updateAvailable, const juce::String& latest);
// The badge for the process-wide checker's update, read as one copy.
juce::String currentBadgeText();

// Badge kinds: 0 none, 3 update.
int badgeKind (const juce::String& text);

} // namespace orvik::online
