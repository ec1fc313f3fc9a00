#pragma once

#include "online/UpdateInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvik
{

// The modal update alert over the editor: the version, its date and notes, DOWNLOAD (Return) only
// for an https link and LATER (Escape). DOWNLOAD hands the link to the system's opener as one
// argument. Message thread; returns at once, the window deletes itself when dismissed.
void showUpdateAlert (juce::Component* parent, juce::LookAndFeel* look, const online::UpdateInfo& info);

} // namespace orvik
