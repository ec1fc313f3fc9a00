#pragma once

// The review program's scenes. Each paints one part of the system at 100 % and at 200 % into PNG
// files in the folder it is given, and says whether every file was written. The program starts
// each scene with JUCE running, the X error handler installed and a fresh temporary home.

#include <juce_gui_basics/juce_gui_basics.h>

namespace caldris::review
{

bool fontSheetScene (const juce::File& folder);
bool panelScene (const juce::File& folder);
bool kitScene (const juce::File& folder);
bool browserScene (const juce::File& folder);
bool sidePanelsScene (const juce::File& folder);
bool editorScene (const juce::File& folder);
bool popupsScene (const juce::File& folder);
bool scriptsScene (const juce::File& folder);

// "name-100.png" or "name-200.png".
inline juce::String pngName (const juce::String& name, float scale)
{
    return name + (scale > 1.5f ? "-200.png" : "-100.png");
}

} // namespace caldris::review
