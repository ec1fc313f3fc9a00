/*
 * Turns the processor's parameter values into an EqSnapshot and draws the response curve from it.
 * makeEqSnapshot reads each band's switch, gain, frequency and channel mode plus the global
 * controls, zeroing whatever the master or band switch turns off. getResponseDb builds analog
 * sections from that snapshot, keeps them until a response-relevant field changes, then adds the
 * dynamic HMF bell at the gain the engine last published.
 */
#include "engine/CaldrisProcessor.h"

#include "engine/BandTable.h"
#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>

caldris::EqSnapshot CaldrisProcessor::makeEqSnapshot() const noexcept
{
    caldris::EqSnapshot s;
    const bool isEqOn = load (values.eqIn) > 0.5f;
    // The scale knob is a percentage: 50 gives 0.5, so a 10 dB band gain becomes 5 dB.
    const auto scale = (double) load (values.scale) / 100.0;
    const bool isOrigStep = load (values.step) <= 0.5f;

    for (int b = 0; b < caldris::numBands; ++b)
    {
        const bool isBandOn = isEqOn && load (values.bandOn[b]) > 0.5f;
        s.gain[b] = isBandOn ? (double) load (values.bandGain[b]) * scale : 0.0;

        auto frequency = load (values.bandFreq[b]);
        if (isOrigStep)
            frequency = caldris::snapFrequencyToStep (b, frequency, 0);
        s.frequency[b] = frequency;

        s.channelMode[b] = juce::jlimit (0, 2, juce::roundToInt (load (values.bandChannel[b])));
    }

    s.interact = (double) load (values.interact) / 100.0;
    s.tolerance = (double) load (values.tolerance) / 100.0;

    const auto threshold = load (values.hmfDyn);
    // The threshold counts only with EQ and HMF on and at most -0.5 dB; otherwise 0 marks it off,
    // matching the engine's check below -0.5.
    s.hmfDynamic = isEqOn && load (values.bandOn[caldris::hmf]) > 0.5f && threshold <= -0.5f ? threshold : 0.0;

    const auto hpf = load (values.hpf);
    const auto lpf = load (values.lpf);
    // A highpass under 15.5 Hz or a lowpass from 21995 Hz up reads as off (0).
    s.highpass = isEqOn && hpf >= 15.5f ? hpf : 0.0;
    s.lowpass = isEqOn && lpf < 21995.0f ? lpf : 0.0;
    return s;
}

float CaldrisProcessor::getResponseDb (double frequencyHz)
{
    const auto snapshot = makeEqSnapshot();

    // The curve is the analog design at the knobs' values, which the filters play at every rate.
    if (! isResponseCacheValid || ! snapshot.sameResponseAs (responseSnapshot))
    {
        responseSnapshot = snapshot;
        // Tolerance is cleared because the drawn curve ignores the channel spread.
        responseSnapshot.tolerance = 0.0;
        responseSections = caldris::buildBandSections (responseSnapshot);
        isResponseCacheValid = true;
    }

    auto r = caldris::analogMagnitudeDb (responseSections, frequencyHz);

    // The dynamic bell is drawn as it acts right now.
    const auto dynamicDb = (double) eqEngine.getPublishedDynamicGainDb();

    if (responseSnapshot.hmfDynamic < -0.5 && dynamicDb < -0.05)
    {
        const auto f0 = caldris::calibratedFrequency (caldris::hmf, responseSnapshot.frequency[caldris::hmf]);
        const auto bell = caldris::makeSection (caldris::analogPeak, f0, dynamicDb, 1.4);
        // The bell is evaluated at omega = 2π·frequency, in the rad/s the s-domain sections
        // expect.
        r += 10.0 * std::log10 (caldris::analogMagnitudeSquared (bell, 2.0 * caldris::pi * frequencyHz));
    }

    return (float) r;
}
