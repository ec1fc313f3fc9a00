/*
 * Builds the host parameter layout and the text each parameter shows and parses. Each entry of
 * bandTable contributes a gain, a frequency, an on switch and a channel choice, in that order,
 * followed by the global controls. Displayed numbers are first rounded to a scaled integer with
 * nearest, then written by formatFixed. Parsing goes through number, which never yields NaN or
 * infinity, so the ranges can clamp whatever a host types. parameterIds is spelled out by hand, so
 * adding, removing or reordering a parameter here means editing that list and numParameters as
 * well.
 */
#include "engine/ParameterLayout.h"

#include "engine/BandTable.h"

#include <cmath>
#include <limits>

namespace caldris
{

// Must match, in order, the IDs createParameterLayout builds. The band IDs here are literal, while
// the layout builds them from bandTable's prefixes.
const std::array<const char*, numParameters> parameterIds {
    "lfGain",  "lfFreq",  "lfOn",  "lfChan",
    "lmfGain", "lmfFreq", "lmfOn", "lmfChan",
    "hmfGain", "hmfFreq", "hmfOn", "hmfChan",
    "hfGain",  "hfFreq",  "hfOn",  "hfChan",
    "hpf", "lpf", "drive", "interact", "scale", "tolerance", "output", "preamp", "transfo",
    "autoGain", "eqIn", "bypass", "step", "delta", "mix", "os", "hmfDyn"
};

juce::NormalisableRange<float> geometricCentreRange (float minValue, float maxValue)
{
    // The range maps proportion p to min + (max - min) * p^(1/skew). Setting p = 0.5 at the centre
    // gives skew = log 0.5 / log((c - min) / (max - min)). For 15..250 the centre is about 61.2 Hz
    // and skew about 0.426. This needs 0 < minValue < maxValue.
    const auto centre = std::sqrt ((double) minValue * (double) maxValue);
    const auto skew = std::log (0.5) / std::log ((centre - minValue) / ((double) maxValue - minValue));
    return { minValue, maxValue, 0.0f, (float) skew, false };
}

juce::int64 nearest (double x)
{
    // nearbyint follows the default rounding mode, which rounds ties to even.
    return (juce::int64) std::nearbyint (x);
}

juce::String formatFixed (juce::int64 scaled, int decimals, bool plus)
{
    // Made in a buffer: texts like these are made for every preset in a list.
    jassert (decimals < 20);
    // The sign is written separately, and the digits come from the magnitude.
    auto magnitude = (juce::uint64) (scaled < 0 ? -scaled : scaled);
    char digits[24];    // least significant first
    int numDigits = 0;

    do
    {
        digits[numDigits++] = (char) ('0' + magnitude % 10);
        magnitude /= 10;
    }
    while (magnitude != 0);

    // Zeros are padded so at least one digit precedes the point: scaled 5 with 2 decimals becomes
    // "0.05".
    while (numDigits < decimals + 1 && numDigits < (int) sizeof (digits))
        digits[numDigits++] = '0';

    char text[sizeof (digits) + 2];
    size_t length = 0;

    // Zero takes neither sign, so signedDb shows -0.04 as "0.0 dB", since nearest(-0.4) is 0.
    if (scaled < 0)
        text[length++] = '-';
    else if (plus && scaled > 0)
        text[length++] = '+';

    for (int i = numDigits - 1; i >= 0; --i)
    {
        text[length++] = digits[i];

        // Digits are indexed from the least significant. After the digit at index decimals, the
        // point goes in, so 1234 with 2 decimals writes "12.34".
        if (i == decimals && decimals > 0)
            text[length++] = '.';
    }

    return juce::String (text, length);
}

juce::String hzText (float value)
{
    const auto rounded = nearest (value);

    // Rounding first means 999.6 reaches the kHz branch and shows "1.00 kHz" rather than "1000
    // Hz".
    if (rounded < 1000)
        return formatFixed (rounded, 0) + " Hz";

    // Hundredths of a kHz: 2504 Hz gives 250.4, which rounds to 250, written "2.50 kHz".
    return formatFixed (nearest (100.0 * ((double) value / 1000.0)), 2) + " kHz";
}

namespace
{
    // The framework reads "nan" as a number; it holds none. Infinities and numbers beyond a
    // float's range stay finite so that the range clamps them.
    float finiteNumber (double value)
    {
        if (std::isnan (value))
            return 0.0f;

        const auto largest = (double) std::numeric_limits<float>::max();
        return (float) juce::jlimit (-largest, largest, value);
    }
}

float number (const juce::String& text)
{
    return finiteNumber (text.getDoubleValue());
}

float parseHz (const juce::String& text)
{
    const auto value = (double) number (text);
    // A lowercase 'k' anywhere multiplies by 1000, so "2.5 kHz" and "2.5k" both give 2500. "K"
    // does not. The product is clamped again because it can leave float's range.
    return finiteNumber (text.containsChar ('k') ? value * 1000.0 : value);
}

std::function<juce::String (float, int)> text (std::function<juce::String (float)> formatter)
{
    // The host's maximum length is ignored.
    return [formatter = std::move (formatter)] (float value, int) { return formatter (value); };
}

namespace
{
    std::function<float (const juce::String&)> numberParser()
    {
        return [] (const juce::String& t) { return number (t); };
    }

    bool isOffWord (const juce::String& t)
    {
        return t.trim().equalsIgnoreCase ("off");
    }
}

juce::AudioParameterFloatAttributes signedDb()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("dB")
        .withStringFromValueFunction (text ([] (float v) { return formatFixed (nearest (10.0 * v), 1, true) + " dB"; }))
        .withValueFromStringFunction (numberParser());
}

juce::AudioParameterFloatAttributes hzAttr()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("Hz")
        .withStringFromValueFunction (text ([] (float v) { return hzText (v); }))
        .withValueFromStringFunction ([] (const juce::String& t) { return parseHz (t); });
}

juce::AudioParameterFloatAttributes filterAttr (bool isHighpass)
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("Hz")
        .withStringFromValueFunction (text ([isHighpass] (float v) -> juce::String
        {
            // Off is the end value of each filter's range. Below 15.5 Hz the high-pass reads Off,
            // and at 21995 Hz and above the low-pass does. "off" parses back to those ends, 15 and
            // 22000.
            const auto isOff = isHighpass ? v < 15.5f : v >= 21995.0f;
            return isOff ? juce::String ("Off") : hzText (v);
        }))
        .withValueFromStringFunction ([isHighpass] (const juce::String& t)
        {
            if (isOffWord (t))
                return isHighpass ? 15.0f : 22000.0f;
            return parseHz (t);
        });
}

juce::AudioParameterFloatAttributes percentAttr()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("%")
        .withStringFromValueFunction (text ([] (float v) { return formatFixed (nearest (v), 0) + " %"; }))
        .withValueFromStringFunction (numberParser());
}

juce::AudioParameterFloatAttributes driveAttr()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (text ([] (float v) { return formatFixed (nearest (10.0 * v), 1); }))
        .withValueFromStringFunction (numberParser());
}

juce::AudioParameterFloatAttributes hmfDynamicAttr()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("dB")
        .withStringFromValueFunction (text ([] (float v) -> juce::String
        {
            // Anything above -0.5 dB rounds to 0 and shows Off, and "off" parses to 0.
            if (v > -0.5f)
                return "Off";
            return formatFixed (nearest (v), 0) + " dB";
        }))
        .withValueFromStringFunction ([] (const juce::String& t) { return isOffWord (t) ? 0.0f : number (t); });
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                               juce::NormalisableRange<float> range, float defaultValue,
                                                               juce::AudioParameterFloatAttributes attributes)
{
    // Every parameter carries version hint 1 in its ParameterID.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                                        std::move (attributes));
}

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::String& id, const juce::String& name,
                                                             bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& id, const juce::String& name,
                                                                 const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const juce::NormalisableRange<float> gainRange { -15.0f, 15.0f };
    const juce::StringArray channelChoices { "Stereo", "Mid", "Side" };

    // Each band adds four parameters in the order Gain, Freq, On, Chan, which parameterIds
    // mirrors.
    for (const auto& band : bandTable)
    {
        const juce::String prefix (band.idPrefix), word (band.word);
        layout.add (makeFloatParameter (prefix + "Gain", word + " Gain", gainRange, 0.0f, signedDb()));
        layout.add (makeFloatParameter (prefix + "Freq", word + " Freq", geometricCentreRange (band.minHz, band.maxHz),
                                        band.defaultHz, hzAttr()));
        layout.add (makeBoolParameter (prefix + "On", word + " On", true));
        layout.add (makeChoiceParameter (prefix + "Chan", word + " Channel", channelChoices, 0));
    }

    // Both filters default to their Off ends: 15 Hz for the high-pass and 22000 Hz for the
    // low-pass.
    layout.add (makeFloatParameter ("hpf", "HPF", geometricCentreRange (15.0f, 250.0f), 15.0f, filterAttr (true)));
    layout.add (makeFloatParameter ("lpf", "LPF", geometricCentreRange (3000.0f, 22000.0f), 22000.0f, filterAttr (false)));
    layout.add (makeFloatParameter ("drive", "Drive", { 0.0f, 10.0f }, 2.0f, driveAttr()));
    layout.add (makeFloatParameter ("interact", "Interact", { 0.0f, 150.0f }, 100.0f, percentAttr()));
    layout.add (makeFloatParameter ("scale", "Scale", { 0.0f, 100.0f }, 100.0f, percentAttr()));
    layout.add (makeFloatParameter ("tolerance", "Tolerance", { 0.0f, 100.0f }, 0.0f, percentAttr()));
    layout.add (makeFloatParameter ("output", "Output", { -12.0f, 12.0f }, 0.0f, signedDb()));
    // Choice defaults are indices: Warm here, then Off for the transformer, Fine for step and 2x
    // for oversampling.
    layout.add (makeChoiceParameter ("preamp", "Preamp", { "Clean", "Warm", "Hot" }, 1));
    layout.add (makeChoiceParameter ("transfo", "Transformer", { "Off", "Nickel", "Iron" }, 0));
    layout.add (makeBoolParameter ("autoGain", "Auto-gain", false));
    layout.add (makeBoolParameter ("eqIn", "EQ In", true));
    layout.add (makeBoolParameter ("bypass", "Bypass", false));
    layout.add (makeChoiceParameter ("step", "Step", { "Orig", "Fine" }, 1));
    layout.add (makeBoolParameter ("delta", "Delta", false));
    layout.add (makeFloatParameter ("mix", "Mix", { 0.0f, 100.0f }, 100.0f, percentAttr()));
    layout.add (makeChoiceParameter ("os", "Oversampling", { "1x", "2x" }, 1));
    // The default of 0 dB shows as Off.
    layout.add (makeFloatParameter ("hmfDyn", "HMF Dynamic", { -40.0f, 0.0f }, 0.0f, hmfDynamicAttr()));

    return layout;
}

} // namespace caldris
