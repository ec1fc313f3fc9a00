#pragma once

#include <juce_core/juce_core.h>

namespace orvik::online
{

// What a successful check found: the newest version the feed offers and how to get it. A plain
// value; every member is empty or false by default.
struct UpdateInfo
{
    juce::String latest;
    juce::String released;
    juce::String download;
    juce::StringArray notes;
    bool critical = false;

    // The download link may be opened: "https://" in any letter case and at least one character
    // after it.
    bool hasHttpsDownload() const;
};

} // namespace orvik::online
