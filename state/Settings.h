#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "state/SharedPropertiesFile.h"

// The one settings file of the process, shared by every instance of both modules and, on disk,
// by every process that loads them. Any thread; creation and release are serialised by lock().
namespace orvik::settings
{

juce::PropertiesFile::Options options();

// The live settings file, created on first use; valid until the framework shuts down.
SharedPropertiesFile* get();

// Where the options put the file: the user's configuration folder, then "Orvik DSP", then
// "CALDRIS EQ" (the framework's default on Linux would be the home folder itself). None (an
// invalid File) when there is no configuration folder: the settings are then kept in memory.
juce::File defaultDirectory();
juce::File defaultFile();

// The folder of the live settings file.
juce::File directory();

juce::CriticalSection& lock();

// Booleans are stored as "1" / "0"; "true" written by hand also reads as true.
bool getBool (const juce::String& key, bool defaultValue);
void setBool (const juce::String& key, bool value);

// Drops the live file so that the next get() reads it again from disk (tests, shutdown).
void release();

} // namespace orvik::settings
