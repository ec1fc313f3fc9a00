/*
 * Lists, in host order, the id, display name and default text of each parameter the plug-in
 * exposes.
 */
#pragma once

// What a host must see of the plug-in's parameters, in host order; shared by the module tests.
namespace caldris::test
{

struct ExpectedParameter
{
    // Parameter id, the key tests pass to getParameter, such as "lmfGain".
    const char* id;
    const char* name;
    // Text a host shows at the default value, with its units and precision as formatted: "80 Hz"
    // but "3.00 kHz".
    const char* defaultText;
};

// More initialisers than this count fail to compile, and fewer leave trailing entries with null
// pointers, so keep it equal to the number of rows.
inline constexpr int numExpectedParameters = 33;

// An entry's position is its expected host index.
inline constexpr ExpectedParameter expectedParameters[numExpectedParameters] {
    { "lfGain", "LF Gain", "0.0 dB" },        { "lfFreq", "LF Freq", "80 Hz" },
    { "lfOn", "LF On", "On" },                 { "lfChan", "LF Channel", "Stereo" },
    { "lmfGain", "LMF Gain", "0.0 dB" },      { "lmfFreq", "LMF Freq", "500 Hz" },
    { "lmfOn", "LMF On", "On" },               { "lmfChan", "LMF Channel", "Stereo" },
    { "hmfGain", "HMF Gain", "0.0 dB" },      { "hmfFreq", "HMF Freq", "3.00 kHz" },
    { "hmfOn", "HMF On", "On" },               { "hmfChan", "HMF Channel", "Stereo" },
    { "hfGain", "HF Gain", "0.0 dB" },        { "hfFreq", "HF Freq", "10.00 kHz" },
    { "hfOn", "HF On", "On" },                 { "hfChan", "HF Channel", "Stereo" },
    { "hpf", "HPF", "Off" },                   { "lpf", "LPF", "Off" },
    { "drive", "Drive", "2.0" },               { "interact", "Interact", "100 %" },
    { "scale", "Scale", "100 %" },             { "tolerance", "Tolerance", "0 %" },
    { "output", "Output", "0.0 dB" },          { "preamp", "Preamp", "Warm" },
    { "transfo", "Transformer", "Off" },       { "autoGain", "Auto-gain", "Off" },
    { "eqIn", "EQ In", "On" },                 { "bypass", "Bypass", "Off" },
    { "step", "Step", "Fine" },                { "delta", "Delta", "Off" },
    { "mix", "Mix", "100 %" },                 { "os", "Oversampling", "2x" },
    { "hmfDyn", "HMF Dynamic", "Off" },
};

} // namespace caldris::test
