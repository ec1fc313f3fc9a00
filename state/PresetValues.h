#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string_view>

// Which parameters presets and A/B slots carry and how a stored value becomes a parameter value.
// Message thread (the parameter tree is read, never written).
namespace quarvel::presets
{

// bypass, delta, os and tolerance belong to the session, not to a sound.
bool isExcludedFromPresets (const juce::String& parameterId);
const juce::StringArray& presetExcludedParameters();
bool isParameterInPresets (const juce::RangedAudioParameter& parameter);

// A number written as a number: an int, a double, a bool, or text that reads completely as one.
// Text such as "", "abc" or "12 dB" is not a number.
std::optional<double> numberFrom (const juce::var& value);
std::optional<double> numberFrom (const juce::String& text);

// numberFrom for text already trimmed, read in place.
std::optional<double> numberFromTrimmed (std::string_view text);

// The value a preset sets, in real units: missing, non-numeric or non-finite values give the
// default; everything is clamped to the range.
float presetValueFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values);

// The same, with the parameter's ID already made into an identifier (a look-up in the string
// pool), for callers that read many presets.
float presetValueFor (const juce::RangedAudioParameter& parameter, const juce::Identifier& parameterId,
                      const juce::NamedValueSet& values);

// The normalised, snapped target of a preset value.
float presetTargetFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values);

bool differsFromCurrent (const juce::RangedAudioParameter& parameter, float target);

int countParameterDifferences (juce::AudioProcessorValueTreeState& parameters, const juce::NamedValueSet& values);

// The current value of every carried parameter, in real units.
juce::NamedValueSet currentValuesSnapshot (juce::AudioProcessorValueTreeState& parameters);

// Every ranged parameter of the processor, in host order.
juce::Array<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor);

} // namespace quarvel::presets
