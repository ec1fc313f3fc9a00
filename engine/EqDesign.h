#pragma once

#include "engine/BandTable.h"

#include <array>

namespace caldris
{

// The EQ parameters as the engine sees them for one block. Plain value, copied freely.
struct EqSnapshot
{
    double gain[4] {};                                  // dB, LF LMF HMF HF; 0 for a band that is off
    double frequency[4] { bandTable[0].defaultHz, bandTable[1].defaultHz, // marked Hz, already snapped in
                          bandTable[2].defaultHz, bandTable[3].defaultHz }; // "Orig"; the knobs' defaults
    double interact = 1.0;                              // 0 .. 1.5
    double highpass = 0.0;                              // Hz, 0 when off
    double lowpass = 0.0;                               // Hz, 0 when off
    double tolerance = 0.0;                             // 0 .. 1
    int channelMode[4] {};                              // 0 stereo, 1 mid, 2 side
    double hmfDynamic = 0.0;                            // threshold dB, 0 when off

    // Everything the drawn curve depends on; tolerance is left out on purpose.
    bool sameResponseAs (const EqSnapshot& other) const noexcept;
};

enum BandIndex { lf = 0, lmf = 1, hmf = 2, hf = 3 };

struct AnalogCoefficients
{
    double b0, b1, b2, a0, a1, a2;
};

// One s-domain second-order section: H(s) = (b0 + b1 s + b2 s^2) / (a0 + a1 s + a2 s^2), s in rad/s.
struct AnalogSection
{
    enum Kind { unity = 0, matched = 1, bilinearHighpass = 2 };

    int kind = unity;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double matchFrequency = 1000.0;
    double highpassFrequency = 0.0;
    double highpassQ = 0.7071;
    bool invert = false;
};

inline constexpr int numSlots = 11;
inline constexpr int highpassSlot = 8;
inline constexpr int lowpassSlot = 9;
inline constexpr int dynamicSlot = 10;
using SectionSet = std::array<AnalogSection, numSlots>;

// Band whose channel mode each slot follows; -1 runs always in stereo.
inline constexpr std::array<int, numSlots> slotBand { 0, 1, 2, 3, 1, 2, 0, 3, -1, -1, 2 };

inline constexpr double butterworthQ = 0.7071067811865476;

using Prototype = AnalogCoefficients (*) (double frequency, double gainDb, double q);

AnalogCoefficients analogLowShelf (double frequency, double gainDb, double q);
AnalogCoefficients analogHighShelf (double frequency, double gainDb, double q);
AnalogCoefficients analogPeak (double frequency, double gainDb, double q);
AnalogCoefficients analogHighpass (double frequency, double q);
AnalogCoefficients analogLowpass (double frequency, double q);

// Nearest console position of the band ("Orig", stepIndex 0); "Fine" (1) returns the value.
float snapFrequencyToStep (int band, float frequency, int stepIndex);

// Marked knob frequency to the frequency at which the modelled circuit acts.
double calibratedFrequency (int band, double frequency);

// The Q narrows from 0.55 to 1.0 times the band's base as the gain grows to 15 dB.
double proportionalQ (int band, double gainDb);

AnalogSection makeSection (Prototype prototype, double frequency, double gainDb, double q);

// The analog model: what the screen draws and what the filters play at every rate.
SectionSet buildBandSections (const EqSnapshot& snapshot);

// The highest corner the loudness weighting's shelf may have in filters running at sampleRate.
double designCeilingHz (double sampleRate);

// The section moved down in frequency as a whole, shape kept, until no corner of it lies above the
// ceiling of the rate; a section already below is returned unchanged.
AnalogSection keepBelowCeiling (const AnalogSection& section, double sampleRate);

double analogMagnitudeSquared (const AnalogSection& section, double omega);
double analogMagnitudeDb (const SectionSet& sections, double frequencyHz);

} // namespace caldris
