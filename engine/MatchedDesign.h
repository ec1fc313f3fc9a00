#pragma once

#include "engine/EqDesign.h"

namespace caldris
{

// Normalised digital biquad: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    bool isUnity() const noexcept { return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0; }
};

// Magnitude-matched second-order design: exact poles (impulse invariant, held at 0.95 of Nyquist
// past it), and a numerator fitted so that the magnitude equals the analog one at DC, at the match
// frequency and at Nyquist. An all-pole low-pass never rises more than 0.02 dB above its DC gain.
BiquadCoefficients matchedTransform (const AnalogSection& section, double sampleRate);

BiquadCoefficients bilinearHighpass2 (double frequency, double q, double sampleRate);

// The section as filters running at sampleRate play it, following the analog magnitude up to the
// top of the rate wherever the section's corners lie: matched (as two matched first-order sections
// when its zeros and poles are all real), carried smoothly into a fit of the analog magnitude as its
// corners near the top of the rate, so that the design moves continuously with the knobs. Cuts are
// designed as the exact inverse of the matching boost, whose poles are better damped; its zeros,
// the cut's poles, are kept strictly inside the unit circle.
BiquadCoefficients makeDigitalSection (const AnalogSection& section, double sampleRate);

// Magnitude of a digital biquad in dB at a frequency (for tests and checks, not the audio path).
double digitalMagnitudeDb (const BiquadCoefficients& c, double frequencyHz, double sampleRate);

} // namespace caldris
