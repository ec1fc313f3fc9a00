#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The product's user manual and website. Message thread.
namespace quarvel::ui
{

// The maker's website, the root of the web manual too.
inline constexpr const char* websiteAddress = "https://www.orvikdsp.com/";

// The web manual: the website followed by "caldris/manual".
juce::String manualAddress();

// The manual's path under each folder where it may be installed by hand.
inline constexpr const char* manualRelativePath = "Orvik DSP/CALDRIS/CALDRIS-User-Manual.pdf";

// The folders searched, in order: the documents folder, then the XDG data folders ($XDG_DATA_HOME,
// then each entry of $XDG_DATA_DIRS, with the XDG defaults) in place of a program-files folder.
juce::Array<juce::File> manualSearchFolders();

// Opens the first installed manual that `open` accepts, else the web manual; whatever happens is
// not reported. `open` gets each target as one string.
void openManualWith (const std::function<bool (const juce::String& target)>& open);

// openManualWith the system opener (xdg-open, one argument, no shell).
void openManual();

} // namespace quarvel::ui
