#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quarvel::ui
{

// One change gesture, hence one undo step, around one host-notifying set. Message thread.
inline void setInGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

// The normalised value of a real value, snapped to a legal value of the parameter's range.
inline float normalisedLegal (const juce::RangedAudioParameter& parameter, float realValue)
{
    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (realValue));
}

} // namespace quarvel::ui
