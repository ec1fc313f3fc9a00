#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

namespace caldris
{

// The host parameters' IDs in host order; every subsystem addresses parameters by these.
inline constexpr int numParameters = 33;
extern const std::array<const char*, numParameters> parameterIds;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Range whose geometric centre sqrt(min max) sits at the middle of the knob's travel.
juce::NormalisableRange<float> geometricCentreRange (float minValue, float maxValue);

// Writes |scaled| with `decimals` digits after the point; zero never carries a sign.
juce::String formatFixed (juce::int64 scaled, int decimals, bool plus = false);

// Nearest integer, ties to the even one.
juce::int64 nearest (double x);

juce::String hzText (float value);
float parseHz (const juce::String& text);

// The leading number of the text ("3.5 dB" gives 3.5); 0 when it holds none, "nan" included.
// Never infinite: "inf" gives the largest float, which the range clamps.
float number (const juce::String& text);

// Adapts a one-argument formatter to the framework's (value, maximumLength) form.
std::function<juce::String (float, int)> text (std::function<juce::String (float)> formatter);

juce::AudioParameterFloatAttributes signedDb();
juce::AudioParameterFloatAttributes hzAttr();
juce::AudioParameterFloatAttributes filterAttr (bool isHighpass);
juce::AudioParameterFloatAttributes percentAttr();
juce::AudioParameterFloatAttributes driveAttr();
juce::AudioParameterFloatAttributes hmfDynamicAttr();

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                               juce::NormalisableRange<float> range, float defaultValue,
                                                               juce::AudioParameterFloatAttributes attributes);
std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& id, const juce::String& name,
                                                             bool defaultValue);
std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& id, const juce::String& name,
                                                                 const juce::StringArray& choices, int defaultIndex);

} // namespace caldris
