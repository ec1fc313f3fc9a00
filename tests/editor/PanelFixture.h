/*
 * Shared helpers for the panel tests. GestureCounter registers itself on a processor for its own
 * lifetime and tallies the gesture and change callbacks that a host would receive. countUndoSteps
 * measures an undo history by draining it.
 */
#pragma once

#include "editor/ImageCache.h"
#include "editor/PanelImages.h"
#include "tests/support/PanelScenes.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace caldris::test
{

using caldris::review::PanelScene;
using caldris::review::SeededArtwork;
using caldris::review::seedImage;
using caldris::review::solidImage;
using quarvel::ui::CaldrisPanel;

// Counts change gestures as the host sees them.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // open counts gestures that have begun but not yet ended, and maxOpen keeps its peak, so a
    // maxOpen above 1 means gestures overlapped.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; ++open; maxOpen = std::max (maxOpen, open); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; --open; }

    juce::AudioProcessor& processor;
    int begins = 0, ends = 0, open = 0, maxOpen = 0, changes = 0;
};

// Undo steps recorded since the history was last cleared (undoes them all to count).
inline int countUndoSteps (juce::UndoManager& undo)
{
    int steps = 0;
    // Each successful undo counts as one step. The history is consumed, so a test should call this
    // only after it has checked everything else.
    while (undo.canUndo() && undo.undo())
        ++steps;
    return steps;
}

} // namespace caldris::test
