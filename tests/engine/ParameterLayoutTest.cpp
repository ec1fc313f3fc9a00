/*
 * Checks the parameter layout the processor offers a host: the text each value shows, the value
 * each text gives, and that no text gives a normalised value outside 0..1. It also checks the
 * helpers formatFixed and nearest, and each parameter's id, name, version hint, range, default and
 * skew in host order against layoutTable. Each table-driven test takes a fresh PreparedProcessor
 * and finds parameters by id or by position.
 */
#include "engine/ParameterLayout.h"

#include <gtest/gtest.h>

#include "tests/support/ProcessorFixture.h"

namespace
{

// One row: a parameter id, a value in its real units, and the exact text that value must show.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

// Value -> text, including the boundaries where a filter or the dynamic threshold reads "Off".
const TextCase valueTexts[] {
    { "hpf", 15.0f, "Off" },
    { "hpf", 15.4f, "Off" },
    { "hpf", 15.5f, "16 Hz" },
    { "hpf", 250.0f, "250 Hz" },
    { "lpf", 21994.0f, "21.99 kHz" },
    { "lpf", 21995.0f, "Off" },
    { "lpf", 22000.0f, "Off" },
    { "lpf", 3000.0f, "3.00 kHz" },
    { "lmfFreq", 999.4f, "999 Hz" },
    { "lmfFreq", 999.6f, "1.00 kHz" },
    { "lmfFreq", 2500.0f, "2.50 kHz" },
    { "lfFreq", 80.0f, "80 Hz" },
    { "hfFreq", 10000.0f, "10.00 kHz" },
    { "hmfDyn", 0.0f, "Off" },
    { "hmfDyn", -0.4f, "Off" },
    { "hmfDyn", -0.5f, "0 dB" },
    { "hmfDyn", -20.4f, "-20 dB" },
    { "hmfDyn", -40.0f, "-40 dB" },
    { "drive", 2.0f, "2.0" },
    { "drive", 10.0f, "10.0" },
    { "output", 0.0f, "0.0 dB" },
    { "output", 3.0f, "+3.0 dB" },
    { "output", -12.0f, "-12.0 dB" },
    { "output", -0.04f, "0.0 dB" },
    { "lfGain", 1.5f, "+1.5 dB" },
    { "lfGain", -0.049f, "0.0 dB" },
    { "mix", 100.0f, "100 %" },
    { "interact", 150.0f, "150 %" },
    { "scale", 0.0f, "0 %" },
    { "lfOn", 1.0f, "On" },
    { "lfOn", 0.0f, "Off" },
    { "lfChan", 2.0f, "Side" },
    { "preamp", 1.0f, "Warm" },
    { "transfo", 2.0f, "Iron" },
    { "step", 0.0f, "Orig" },
    { "os", 1.0f, "2x" },
};

TEST (ParameterLayout, ValueTexts)
{
    caldris::test::PreparedProcessor fixture;

    for (const auto& c : valueTexts)
    {
        auto* parameter = fixture.processor->getParameters().getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        // The real value is normalised before getText, and 1024 characters leaves every expected
        // text uncut; rows sit on both sides of each switch, e.g. hpf 15.4 reads Off and 15.5
        // reads 16 Hz.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.value), 1024), juce::String (c.text))
            << c.id << " at " << c.value;
    }
}

// One row: the id, the text typed, and the real value expected after clamping into the range.
struct ParseCase
{
    const char* id;
    const char* text;
    float value;
};

// Text -> value in real units, after the framework's clamping into the range.
const ParseCase parsedTexts[] {
    { "lpf", " OFF ", 22000.0f },
    { "lpf", "off", 22000.0f },
    { "hpf", "Off", 15.0f },
    { "hpf", "100 Hz", 100.0f },
    { "lmfFreq", "1k", 1000.0f },
    { "hmfFreq", "2.5 kHz", 2500.0f },
    { "hmfFreq", "2.5k", 2500.0f },  // inside the range, so a wrong scale shows
    { "hpf", "20K", 20.0f },          // upper-case K is not kilo: 20 Hz, not 20 kHz clamped to 250
    { "lmfFreq", "nothing", 200.0f }, // no number reads as 0, clamped
    { "lfGain", "3.5 dB", 3.5f },
    { "lfGain", "+20", 15.0f },
    { "output", "-3", -3.0f },
    { "drive", "7.5", 7.5f },
    { "mix", "50 %", 50.0f },
    { "hmfDyn", " off", 0.0f },
    { "hmfDyn", "-20 dB", -20.0f },
    { "lfGain", "1e40", 15.0f },      // beyond a float: clamped, never infinite
    { "lfGain", "nan", 0.0f },        // the framework reads "nan" as a number; it holds none
    { "output", "-inf", -12.0f },
    { "lmfFreq", "inf kHz", 2500.0f },
};

TEST (ParameterLayout, TextToValue)
{
    caldris::test::PreparedProcessor fixture;

    for (const auto& c : parsedTexts)
    {
        // The cast gives access to convertFrom0to1; a parameter that is not ranged gives nullptr
        // and stops the test.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (fixture.processor->getParameters().getParameter (c.id));
        ASSERT_NE (parameter, nullptr) << c.id;
        // getValueForText returns a normalised value; converting it back gives real units to
        // compare with the row.
        const auto real = parameter->convertFrom0to1 (parameter->getValueForText (c.text));
        // A relative tolerance of 1e-3, never under 1e-3 absolute: 2500 Hz may be off by 2.5, 0 by
        // 0.001.
        EXPECT_NEAR (real, c.value, 1e-3f * std::max (1.0f, std::abs (c.value))) << c.id << " from '" << c.text << "'";
    }
}

// No text, however odd, gives a parameter a value outside 0..1: hosts pass the result straight on.
TEST (ParameterLayout, EveryTextGivesAFiniteValue)
{
    caldris::test::PreparedProcessor fixture;
    // parseHz scales by 1000 only for lower-case k: "2.5K" reads 2.5 and "2.5k" 2500.
    EXPECT_EQ (caldris::parseHz ("2.5K"), 2.5f);
    EXPECT_EQ (caldris::parseHz ("2.5k"), 2500.0f);

    // Every parameter in the processor's list, each with texts that are not a plain finite number
    // in range, or no text at all.
    for (auto* parameter : fixture.processor->getParameters().processor.getParameters())
        for (const auto* text : { "nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e39", "-1e39", "1e39k", "" })
        {
            const auto value = parameter->getValueForText (text);
            // Two comparisons, so a NaN result, which fails both, fails the test.
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << parameter->getName (100) << " from '" << text << "' gives " << value;
        }
}

TEST (ParameterLayout, FormatFixed)
{
    // formatFixed takes an integer count of the last decimal place: 15 with 1 decimal is 1.5; the
    // third argument adds a plus to positive values only, and zero stays unsigned.
    EXPECT_EQ (caldris::formatFixed (15, 1, true), "+1.5");
    EXPECT_EQ (caldris::formatFixed (-120, 1, true), "-12.0");
    EXPECT_EQ (caldris::formatFixed (0, 1, true), "0.0");
    EXPECT_EQ (caldris::formatFixed (5, 2), "0.05");
    EXPECT_EQ (caldris::formatFixed (100, 2), "1.00");
    EXPECT_EQ (caldris::formatFixed (7, 0, true), "+7");
    // nearest rounds halves to the even integer: 2.5 to 2, 3.5 to 4, -0.5 to 0.
    EXPECT_EQ (caldris::nearest (2.5), 2);
    EXPECT_EQ (caldris::nearest (3.5), 4);
    EXPECT_EQ (caldris::nearest (-0.5), 0);
}

// One row: id, display name, range ends and default in real units, and whether the range puts its
// midpoint at the geometric mean.
struct LayoutCase
{
    const char* id;
    const char* name;
    float minValue, maxValue, defaultValue;
    bool isGeometric;
};

// Indexed in host order, with exactly numParameters rows.
const LayoutCase layoutTable[caldris::numParameters] {
    { "lfGain", "LF Gain", -15, 15, 0, false },      { "lfFreq", "LF Freq", 30, 220, 80, true },
    { "lfOn", "LF On", 0, 1, 1, false },              { "lfChan", "LF Channel", 0, 2, 0, false },
    { "lmfGain", "LMF Gain", -15, 15, 0, false },    { "lmfFreq", "LMF Freq", 200, 2500, 500, true },
    { "lmfOn", "LMF On", 0, 1, 1, false },            { "lmfChan", "LMF Channel", 0, 2, 0, false },
    { "hmfGain", "HMF Gain", -15, 15, 0, false },    { "hmfFreq", "HMF Freq", 2000, 12000, 3000, true },
    { "hmfOn", "HMF On", 0, 1, 1, false },            { "hmfChan", "HMF Channel", 0, 2, 0, false },
    { "hfGain", "HF Gain", -15, 15, 0, false },      { "hfFreq", "HF Freq", 6000, 18000, 10000, true },
    { "hfOn", "HF On", 0, 1, 1, false },              { "hfChan", "HF Channel", 0, 2, 0, false },
    { "hpf", "HPF", 15, 250, 15, true },              { "lpf", "LPF", 3000, 22000, 22000, true },
    { "drive", "Drive", 0, 10, 2, false },            { "interact", "Interact", 0, 150, 100, false },
    { "scale", "Scale", 0, 100, 100, false },         { "tolerance", "Tolerance", 0, 100, 0, false },
    { "output", "Output", -12, 12, 0, false },        { "preamp", "Preamp", 0, 2, 1, false },
    { "transfo", "Transformer", 0, 2, 0, false },     { "autoGain", "Auto-gain", 0, 1, 0, false },
    { "eqIn", "EQ In", 0, 1, 1, false },              { "bypass", "Bypass", 0, 1, 0, false },
    { "step", "Step", 0, 1, 1, false },               { "delta", "Delta", 0, 1, 0, false },
    { "mix", "Mix", 0, 100, 100, false },             { "os", "Oversampling", 0, 1, 1, false },
    { "hmfDyn", "HMF Dynamic", -40, 0, 0, false },
};

TEST (ParameterLayout, HostOrderRangesAndDefaults)
{
    caldris::test::PreparedProcessor fixture;
    const auto& parameters = fixture.processor->getParameters().processor.getParameters();
    // Checked first so that the indexing below stays in range.
    ASSERT_EQ (parameters.size(), caldris::numParameters);

    for (int i = 0; i < caldris::numParameters; ++i)
    {
        const auto& c = layoutTable[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), juce::String (c.id)) << "position " << i;
        // parameterIds must list the ids in the same order as the host sees them.
        EXPECT_EQ (juce::String (caldris::parameterIds[(size_t) i]), juce::String (c.id));
        EXPECT_EQ (parameter->getName (100), juce::String (c.name)) << c.id;
        EXPECT_EQ (parameter->getVersionHint(), 1) << c.id;

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.minValue) << c.id;
        EXPECT_FLOAT_EQ (range.end, c.maxValue) << c.id;
        // The default is compared in real units after converting from 0..1.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), c.defaultValue) << c.id;

        // A geometric range must send 0.5 to sqrt(min·max), e.g. LF Freq sqrt(30·220) ≈ 81.24 Hz,
        // to within 1e-3 of the maximum; every other range is linear, with a skew of exactly 1.
        if (c.isGeometric)
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), std::sqrt (c.minValue * c.maxValue), 1e-3 * c.maxValue) << c.id;
        else
            EXPECT_FLOAT_EQ (range.skew, 1.0f) << c.id;
    }
}

// A NormalisableRange maps p to start + (end − start)·p^(1/skew); a skew of 0.52892 sends 0.5 to
// 0.2697 of the way, 30 + 190·0.2697 ≈ 81.24 Hz, the geometric centre of 30..220.
TEST (ParameterLayout, GeometricSkewOfLowBand)
{
    const auto range = caldris::geometricCentreRange (30.0f, 220.0f);
    EXPECT_NEAR (range.skew, 0.52892f, 1e-5f);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 81.24f, 0.01f);
}

} // namespace
