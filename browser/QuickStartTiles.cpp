/*
 * Builds the quick-start panel's tiles, one per quick-start entry in order, each carrying the
 * summary of the factory record of the same name, and finds the tile of the current preset.
 */
#include "browser/QuickStartTiles.h"

#include "browser/BrowserAdapter.h"
#include "state/FactoryPresets.h"

namespace quarvel::ui
{

QuickStartTiles quickStartTiles (juce::AudioProcessorValueTreeState& parameters, const juce::String& currentPresetName)
{
    const auto records = collectFactoryRecords (parameters);
    QuickStartTiles result;

    for (const auto& entry : presets::quickStartEntries())
    {
        juce::String summary;

        for (const auto& record : records)
            if (record.name == entry.presetName)
                summary = presetSummary (record);

        // A later match overwrites an earlier one, and with no match initial keeps its 0.
        if (entry.presetName == currentPresetName)
            result.initial = (int) result.tiles.size();

        result.tiles.push_back ({ entry.title, entry.description, summary, entry.presetName });
    }

    return result;
}

} // namespace quarvel::ui
