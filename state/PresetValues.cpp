/*
 * Decides which parameters a preset carries and turns stored values into parameter values.
 * numberFrom accepts only values that read wholly as a number. presetValueFor falls back to the
 * parameter's default and clamps to its range, and presetTargetFor snaps and normalises that so it
 * can be compared with the parameter's current normalised value. countParameterDifferences and
 * currentValuesSnapshot both walk the processor's ranged parameters and skip the excluded IDs.
 */
#include "state/PresetValues.h"

#include <cmath>
#include <charconv>

namespace quarvel::presets
{

const juce::StringArray& presetExcludedParameters()
{
    // Built once on first call, then shared by every caller.
    static const juce::StringArray ids { "bypass", "delta", "os", "tolerance" };
    return ids;
}

bool isExcludedFromPresets (const juce::String& parameterId)
{
    return presetExcludedParameters().contains (parameterId);
}

bool isParameterInPresets (const juce::RangedAudioParameter& parameter)
{
    return ! isExcludedFromPresets (parameter.getParameterID());
}

std::optional<double> numberFrom (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The length is passed in UTF-8 bytes, not characters, to match the string_view.
    return numberFromTrimmed ({ trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8() });
}

std::optional<double> numberFromTrimmed (std::string_view text)
{
    // Digits are ASCII: text of more than 64 bytes is either longer than any number we take or
    // holds a character no number has.
    if (text.empty() || text.size() > 64 || text.find_first_of ("0123456789") == std::string_view::npos)
        return {};

    // from_chars ignores the C locale, which a host may have changed. It takes no "+", which
    // other tools write; one sign only ("+-6" is no number).
    const auto hasPlus = text.front() == '+';

    if (hasPlus && text.size() > 1 && text[1] == '-')
        return {};

    // The "+" is stepped over because from_chars would reject it, e.g. "+2.5" reads as 2.5; a
    // leading "-" is left for from_chars.
    const auto* start = text.data() + (hasPlus ? 1 : 0);
    const auto* end = text.data() + text.size();
    double value = 0.0;
    const auto [last, error] = std::from_chars (start, end, value);

    // A partial read such as "12dB" stops before the end, and a value out of double's range sets
    // an error; both give no number.
    if (error != std::errc() || last != end)
        return {};

    return value;
}

std::optional<double> numberFrom (const juce::var& value)
{
    // A bool converts to 0 or 1.
    if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble())
        return (double) value;

    if (value.isString())
        return numberFrom (value.toString());

    return {};
}

float presetValueFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values)
{
    return presetValueFor (parameter, juce::Identifier (parameter.getParameterID()), values);
}

float presetValueFor (const juce::RangedAudioParameter& parameter, const juce::Identifier& parameterId,
                      const juce::NamedValueSet& values)
{
    const auto& range = parameter.getNormalisableRange();
    // The default is stored normalised, so it is clamped to 0..1, mapped to real units and
    // snapped, e.g. a 0..10 range with default 0.5 gives 5.
    const auto fallback = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));

    auto value = fallback;

    if (const auto* stored = values.getVarPointer (parameterId))
        if (const auto number = numberFrom (*stored))
            value = (float) *number;

    // Catches NaN or infinity held in a double var, and doubles too large for float, e.g. 1e300
    // becomes infinity when cast.
    if (! std::isfinite (value))
        value = fallback;

    // Clamped only, not snapped; presetTargetFor snaps.
    return juce::jlimit (range.start, range.end, value);
}

float presetTargetFor (const juce::RangedAudioParameter& parameter, const juce::NamedValueSet& values)
{
    return parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (presetValueFor (parameter, values)));
}

bool differsFromCurrent (const juce::RangedAudioParameter& parameter, float target)
{
    // Both values are normalised, so the tolerance ignores float rounding from the
    // real-to-normalised round trip.
    return std::abs (target - parameter.getValue()) > 1.0e-6f;
}

juce::Array<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
{
    juce::Array<juce::RangedAudioParameter*> result;

    // Parameters that are not RangedAudioParameter have no range to convert through and are
    // skipped.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result.add (ranged);

    return result;
}

int countParameterDifferences (juce::AudioProcessorValueTreeState& parameters, const juce::NamedValueSet& values)
{
    int count = 0;

    for (auto* parameter : rangedParameters (parameters.processor))
        if (isParameterInPresets (*parameter) && differsFromCurrent (*parameter, presetTargetFor (*parameter, values)))
            ++count;

    return count;
}

juce::NamedValueSet currentValuesSnapshot (juce::AudioProcessorValueTreeState& parameters)
{
    juce::NamedValueSet values;

    for (auto* parameter : rangedParameters (parameters.processor))
    {
        if (! isParameterInPresets (*parameter))
            continue;

        const auto& range = parameter->getNormalisableRange();
        // Stored in real units, snapped as presetValueFor's fallback is, so a snapshot read back
        // through presetTargetFor gives the same target.
        const auto real = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));
        values.set (juce::Identifier (parameter->getParameterID()), (double) real);
    }

    return values;
}

} // namespace quarvel::presets
