#pragma once

#include <juce_core/juce_core.h>

// The few desktop services the plug-in needs, in the form the Linux desktop expects them:
// XDG base folders, the freedesktop trash and xdg-open. Any thread.
namespace orvik::desktop
{

// Every path from the environment is read as UTF-8, as the framework's own home look-up reads it;
// a variable whose bytes are no UTF-8 is not taken.

// $HOME, else the account's home folder; none (an invalid File) when neither is an absolute path
// in UTF-8: the plug-in then keeps its settings in memory.
juce::File homeFolder();

// $XDG_CONFIG_HOME, or the home's .config when it is unset, not absolute or not UTF-8; none when
// there is no home either.
juce::File configHome();

// $XDG_DATA_HOME, or the home's .local/share, as configHome.
juce::File dataHome();

// The documents folder that user-dirs.dirs (in the configuration folder) names when it exists,
// else the home's Documents; none when there is no home.
juce::File documentsFolder();

// Those of the variables above that are set but are no UTF-8 text, for a log line.
juce::StringArray refusedEnvironment();

// Moves a file into the user's trash (files/ plus a .trashinfo record under info/). False when it
// could not be moved; the file is then left where it was.
bool moveToTrash (const juce::File& file);

// Opens a file, folder or web address with the user's default application. Only an absolute path
// or an https address is accepted; it is passed to xdg-open as one argument, never through a shell,
// and the child is reaped. False when the target is refused, xdg-open is not on $PATH or could not
// be started (a fork or the exec failed); true says only that xdg-open was started.
bool openWithSystem (const juce::String& target);

} // namespace orvik::desktop
