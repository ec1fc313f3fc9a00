#pragma once

#include <juce_core/juce_core.h>

// The few desktop services the plug-in needs, in the form the Linux desktop expects them:
// XDG base folders, the freedesktop trash and xdg-open. Any thread.
namespace orvik::desktop
{

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
juce::File configHome();

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute.
juce::File dataHome();

// Moves a file into the user's trash (files/ plus a .trashinfo record under info/). False when it
// could not be moved; the file is then left where it was.
bool moveToTrash (const juce::File& file);

// Opens a file, folder or web address with the user's default application. Only an absolute path
// or an https address is accepted; it is passed to xdg-open as one argument, never through a shell,
// and the child is reaped. False when the target is refused, xdg-open is not on $PATH or could not
// be started (a fork or the exec failed); true says only that xdg-open was started.
bool openWithSystem (const juce::String& target);

} // namespace orvik::desktop
