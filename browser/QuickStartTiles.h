#pragma once

#include "browser/QuickStartPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quarvel::ui
{

// The quick-start panel's tiles, one per quick-start entry in order, each with the settings summary
// of its factory preset (empty when that preset is hidden and so has no record).
struct QuickStartTiles
{
    std::vector<QuickStartPanel::Tile> tiles;
    int initial = 0;    // the last tile of the current preset's name, else 0
};

// Reads the factory table and the hidden list afresh, never the user preset folder. Message thread.
QuickStartTiles quickStartTiles (juce::AudioProcessorValueTreeState& parameters, const juce::String& currentPresetName);

} // namespace quarvel::ui
