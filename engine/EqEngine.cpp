#include "engine/EqEngine.h"

#include "engine/BiquadCascade.h"
#include "engine/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace caldris
{

namespace
{
    enum Mode { stereoMode = 0, midMode = 1, sideMode = 2 };

    bool isSameSection (const AnalogSection& a, const AnalogSection& b) noexcept
    {
        return a.kind == b.kind && a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a0 == b.a0 && a.a1 == b.a1
            && a.a2 == b.a2 && a.matchFrequency == b.matchFrequency && a.highpassFrequency == b.highpassFrequency
            && a.highpassQ == b.highpassQ && a.invert == b.invert;
    }

    void glideLinear (double& value, double target, double k, double snap, bool& changed) noexcept
    {
        if (value == target)
            return;

        value = target + (value - target) * k;
        if (std::abs (value - target) < snap)
            value = target;
        changed = true;
    }

    // Frequencies glide in log so that a sweep sounds even across the range.
    void glideLog (double& value, double target, double k, bool& changed) noexcept
    {
        if (value == target)
            return;

        if (value <= 0.0 || target <= 0.0)
        {
            value = target;
        }
        else
        {
            const auto lt = std::log (target);
            const auto u = lt + (std::log (value) - lt) * k;
            value = std::abs (u - lt) < 1e-5 ? target : std::exp (u);
        }
        changed = true;
    }
}

EqSnapshot applyTolerance (const EqSnapshot& s, int channel)
{
    if (s.tolerance <= 0.0)
        return s;

    const auto w = std::min (s.tolerance, 1.0) * 0.06 * (channel == 0 ? -0.5 : 0.5);
    auto t = s;
    t.gain[lf] *= 1.0 - 0.5 * w;
    t.gain[lmf] *= 1.0 + 0.9 * w;
    t.gain[hmf] *= 1.0 - 0.8 * w;
    t.gain[hf] *= 1.0 + 0.6 * w;
    t.frequency[lf] *= std::pow (2.0, 0.8 * w);
    t.frequency[lmf] *= std::pow (2.0, -0.6 * w);
    t.frequency[hmf] *= std::pow (2.0, w);
    t.frequency[hf] *= std::pow (2.0, -0.7 * w);
    if (t.highpass > 0.0)
        t.highpass *= std::pow (2.0, 0.7 * w);
    if (t.lowpass > 0.0)
        t.lowpass *= std::pow (2.0, -0.9 * w);
    return t;
}

double dynamicGainComputer (double levelDb, double thresholdDb)
{
    const auto over = levelDb - thresholdDb;
    double g = 0.0;

    if (over >= 3.0)
        g = -(2.0 / 3.0) * over;
    else if (over > -3.0)
        g = -(2.0 / 3.0) * (over + 3.0) * (over + 3.0) / 12.0;

    return std::max (g, -12.0);
}

EqEngine::EqEngine() noexcept = default;

void EqEngine::prepare (double fs) noexcept
{
    sampleRate = fs;
    smoothing = std::exp (-chunkSize / (0.025 * fs));
    detectorCoefficient = std::exp (-1.0 / (0.005 * fs));
    attack = std::exp (-chunkSize / (0.003 * fs));
    release = std::exp (-chunkSize / (0.12 * fs));
    firstStep = true;
    chunkPosition = 0;
    detectorFrequency = 0.0;
    bellDesignsFrequency = 0.0;
    areDesignsCurrent = false;

    for (auto& channel : state)
        for (auto& slot : channel)
            slot[0] = slot[1] = 0.0;

    detectorState[0] = detectorState[1] = 0.0;
    envelope = 0.0;
    dynamicGain = 0.0;
    publishedDynamicGain.store (0.0f, std::memory_order_relaxed);
}

bool EqEngine::advanceSmoothing() noexcept
{
    if (firstStep)
    {
        current = target;
        firstStep = false;
        return true;
    }

    const auto k = smoothing;
    bool changed = false;

    for (int b = 0; b < 4; ++b)
    {
        glideLinear (current.gain[b], target.gain[b], k, 1e-4, changed);
        glideLog (current.frequency[b], target.frequency[b], k, changed);
        current.channelMode[b] = target.channelMode[b];
    }

    glideLinear (current.interact, target.interact, k, 1e-5, changed);
    glideLinear (current.tolerance, target.tolerance, k, 1e-5, changed);
    glideLog (current.highpass, target.highpass, k, changed);
    glideLog (current.lowpass, target.lowpass, k, changed);

    if (current.hmfDynamic != target.hmfDynamic)
    {
        current.hmfDynamic = target.hmfDynamic;
        changed = true;
    }

    return changed;
}

void EqEngine::clearSlotState (int slot) noexcept
{
    for (auto& channel : state)
        channel[slot][0] = channel[slot][1] = 0.0;
}

void EqEngine::rebuildCoefficients() noexcept
{
    for (int channel = 0; channel < 2; ++channel)
    {
        // Without tolerance both channels get the same design.
        if (channel == 1 && current.tolerance <= 0.0)
        {
            for (int i = 0; i < dynamicSlot; ++i)
            {
                coefficients[1][i] = coefficients[0][i];
                designedFrom[1][i] = designedFrom[0][i];
            }
            break;
        }

        const auto sections = buildBandSections (applyTolerance (current, channel));

        for (int i = 0; i < dynamicSlot; ++i)
        {
            const bool isActive = sections[(size_t) i].kind != AnalogSection::unity;

            if (channel == 0)
            {
                if (! isActive && slotActive[i])
                    clearSlotState (i);
                slotActive[i] = isActive;
            }

            // While a knob glides, the sections it doesn't move keep their designs.
            const auto& section = sections[(size_t) i];
            if (areDesignsCurrent && isSameSection (section, designedFrom[channel][i]))
                continue;

            coefficients[channel][i] = isActive ? makeDigitalSection (section, sampleRate) : BiquadCoefficients {};
            designedFrom[channel][i] = section;
        }
    }

    areDesignsCurrent = true;

    const bool isDynamicOn = current.hmfDynamic < -0.5;

    if (! isDynamicOn && dynamicActive)
    {
        clearSlotState (dynamicSlot);
        envelope = 0.0;
        dynamicGain = 0.0;
        publishedDynamicGain.store (0.0f, std::memory_order_relaxed);
    }

    dynamicActive = isDynamicOn;
}

void EqEngine::updateDynamicBell() noexcept
{
    if (current.frequency[hmf] != bellMarkedFrequency)
    {
        bellMarkedFrequency = current.frequency[hmf];
        bellFrequency = calibratedFrequency (hmf, bellMarkedFrequency);
    }

    const auto f = bellFrequency;

    if (f != detectorFrequency)
    {
        const auto w = 2.0 * pi * std::min (0.45 * sampleRate, f) / sampleRate;
        const auto alpha = std::sin (w) / 2.8;
        const auto norm = 1.0 + alpha;
        detector = { alpha / norm, 0.0, -alpha / norm, -2.0 * std::cos (w) / norm, (1.0 - alpha) / norm };
        detectorFrequency = f;
    }

    const auto bell = dynamicBellAt (f, dynamicGain);
    coefficients[0][dynamicSlot] = bell;
    coefficients[1][dynamicSlot] = bell;
}

// A full design costs a few microseconds high in the band, too much for every chunk. While the
// frequency holds, the bell is interpolated between designs a quarter of a dB apart, each made once:
// continuous as the gain moves, and stable, since every mix of two stable denominators is stable
// (the region of stable a1, a2 is a triangle). A quarter whose middle strays from the design there
// by more than 0.01 dB (the design changes its kind of fit inside it) is designed directly.
BiquadCoefficients EqEngine::dynamicBellAt (double f, double gainDb) noexcept
{
    if (! (gainDb < -0.001))
        return {};

    auto design = [this, f] (double g) { return makeDigitalSection (makeSection (analogPeak, f, g, 1.4), sampleRate); };

    // A frequency on the move (a glide, automation) is designed directly, chunk by chunk.
    if (f != bellDesignsFrequency)
    {
        bellDesignsFrequency = f;
        std::fill (std::begin (bellDesigned), std::end (bellDesigned), false);
        std::fill (std::begin (bellCellMixes), std::end (bellCellMixes), (signed char) 0);
        return design (gainDb);
    }

    const auto position = std::clamp (-gainDb / bellGainStepDb, 0.0, numBellGains - 1.0);
    const auto below = std::min ((int) position, numBellGains - 2);

    if (bellCellMixes[below] < 0)
        return design (gainDb);

    for (auto i : { below, below + 1 })
    {
        if (! bellDesigned[i])
        {
            // The flat end keeps the bell's poles: an identity section would mix in another filter.
            bellDesigns[i] = design (i == 0 ? -1e-6 : -i * bellGainStepDb);
            bellDesigned[i] = true;
        }
    }

    const auto& a = bellDesigns[below];
    const auto& b = bellDesigns[below + 1];
    auto mixAt = [&a, &b] (double t)
    {
        auto mix = [t] (double x, double y) { return x + (y - x) * t; };
        return BiquadCoefficients { mix (a.b0, b.b0), mix (a.b1, b.b1), mix (a.b2, b.b2), mix (a.a1, b.a1), mix (a.a2, b.a2) };
    };

    if (bellCellMixes[below] == 0)
    {
        const auto middle = mixAt (0.5);
        const auto designed = design (-(below + 0.5) * bellGainStepDb);
        auto worst = 0.0;
        for (const auto x : { 0.005, 0.01, 0.02, 0.04, 0.06, 0.08, 0.1, 0.13, 0.16, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45 })
            worst = std::max (worst, std::abs (digitalMagnitudeDb (middle, x, 1.0) - digitalMagnitudeDb (designed, x, 1.0)));
        bellCellMixes[below] = worst <= 0.01 ? 1 : -1;

        if (bellCellMixes[below] < 0)
            return design (gainDb);
    }

    return mixAt (position - below);
}

void EqEngine::runDynamicDetector (const float* left, const float* right, int count) noexcept
{
    const bool listensToSide = current.channelMode[hmf] == sideMode;
    const auto& d = detector;
    auto s1 = detectorState[0], s2 = detectorState[1];
    auto env = envelope;
    const auto k = detectorCoefficient;

    for (int i = 0; i < count; ++i)
    {
        double x = left[i];
        if (right != nullptr)
            x = listensToSide ? ((double) left[i] - (double) right[i]) / 2.0
                              : ((double) left[i] + (double) right[i]) / 2.0;

        const auto y = d.b0 * x + s1;
        s1 = d.b1 * x - d.a1 * y + s2;
        s2 = d.b2 * x - d.a2 * y;
        env = y * y + (env - y * y) * k;
    }

    detectorState[0] = s1;
    detectorState[1] = s2;
    envelope = env;
}

// At the end of a chunk: the bell of the next chunk follows what the side chain heard in this one.
void EqEngine::stepDynamicGain() noexcept
{
    const auto level = 10.0 * std::log10 (2.0 * envelope + 1e-20);
    const auto g = dynamicGainComputer (level, current.hmfDynamic);
    dynamicGain = g + (dynamicGain - g) * (dynamicGain > g ? attack : release);

    if (std::abs (dynamicGain) < 1e-4)
        dynamicGain = 0.0;

    publishedDynamicGain.store ((float) dynamicGain, std::memory_order_relaxed);
}

void EqEngine::routeSlots (bool isStereo) noexcept
{
    // Slot modes follow the band modes alone, so unchanged band modes leave every slot as it is.
    if (std::equal (std::begin (current.channelMode), std::end (current.channelMode), std::begin (routedModes)))
        return;

    std::copy (std::begin (current.channelMode), std::end (current.channelMode), std::begin (routedModes));

    for (int i = 0; i < numSlots; ++i)
    {
        const auto band = slotBand[(size_t) i];
        const auto wanted = band < 0 ? stereoMode : current.channelMode[band];
        const auto was = slotMode[i];

        if (wanted == was)
            continue;

        slotMode[i] = wanted;

        if (! isStereo)
            continue;

        // The mid state lives in channel 0's state, the side state in channel 1's.
        auto* s0 = state[0][i];
        auto* s1 = state[1][i];

        for (int v = 0; v < 2; ++v)
        {
            if (was != stereoMode && wanted != stereoMode)
            {
                s0[v] = s1[v] = 0.0;
            }
            else if (was == midMode)
            {
                s1[v] = s0[v];
            }
            else if (was == sideMode)
            {
                s0[v] = s1[v];
                s1[v] = -s1[v];
            }
            else if (wanted == midMode)
            {
                s0[v] = (s0[v] + s1[v]) / 2.0;
                s1[v] = 0.0;
            }
            else
            {
                s1[v] = (s0[v] - s1[v]) / 2.0;
                s0[v] = 0.0;
            }
        }
    }
}

void EqEngine::runSlots (float* left, float* right, int count) noexcept
{
    // A flat equaliser costs no per-chunk set-up.
    if (! dynamicActive && std::none_of (std::begin (slotActive), std::end (slotActive), [] (bool isActive) { return isActive; }))
        return;

    CascadeStage stages[numSlots];
    double spareState[numSlots][2] {};
    float spareLane[chunkSize] {};
    const BiquadCoefficients unity;
    int numStages = 0;

    auto add = [&] (int slot, bool lane0, bool lane1)
    {
        auto& s = stages[numStages];
        s.c[0] = lane0 ? coefficients[0][slot] : unity;
        s.c[1] = lane1 ? coefficients[1][slot] : unity;
        s.state[0] = lane0 ? state[0][slot] : spareState[numStages];
        s.state[1] = lane1 ? state[1][slot] : spareState[numStages];
        ++numStages;
    };

    const bool isStereo = right != nullptr;

    for (int i = 0; i < numSlots; ++i)
        if (isSlotActive (i) && slotMode[i] == stereoMode)
            add (i, true, isStereo);

    if (! isStereo)
    {
        // One channel: mid bands act on it, side bands have nothing to act on.
        for (int i = 0; i < numSlots; ++i)
            if (isSlotActive (i) && slotMode[i] == midMode)
                add (i, true, false);

        if (numStages > 0)
            runCascade (stages, numStages, left, spareLane, count);
        return;
    }

    int mids[numSlots], sides[numSlots];
    int numMids = 0, numSides = 0;

    for (int i = 0; i < numSlots; ++i)
    {
        if (! isSlotActive (i))
            continue;
        if (slotMode[i] == midMode)
            mids[numMids++] = i;
        else if (slotMode[i] == sideMode)
            sides[numSides++] = i;
    }

    // Mid and side are independent signals, so the k-th mid slot and the k-th side slot share a
    // stage; they follow the stereo stages in the one cascade, which turns the lanes into mid and
    // side between them and back after.
    const auto midSideFrom = numStages;

    for (int k = 0; k < std::max (numMids, numSides); ++k)
    {
        auto& s = stages[numStages];
        s.c[0] = k < numMids ? coefficients[0][mids[k]] : unity;
        s.c[1] = k < numSides ? coefficients[1][sides[k]] : unity;
        s.state[0] = k < numMids ? state[0][mids[k]] : spareState[numStages];
        s.state[1] = k < numSides ? state[1][sides[k]] : spareState[numStages];
        ++numStages;
    }

    runCascade (stages, numStages, left, right, count, midSideFrom);
}

bool EqEngine::passWhileFlat (bool isStereo, int numSamples) noexcept
{
    if (firstStep || dynamicActive || std::any_of (std::begin (slotActive), std::end (slotActive), [] (bool isActive) { return isActive; }))
        return false;

    const auto& c = current;
    const auto& t = target;
    const bool isSettled = std::equal (std::begin (c.gain), std::end (c.gain), std::begin (t.gain))
                           && std::equal (std::begin (c.frequency), std::end (c.frequency), std::begin (t.frequency))
                           && c.interact == t.interact && c.tolerance == t.tolerance && c.highpass == t.highpass
                           && c.lowpass == t.lowpass && c.hmfDynamic == t.hmfDynamic;
    if (! isSettled)
        return false;

    // What a block's chunks would still do: follow the band modes (of slots that hold no state) and
    // move on through the chunk.
    std::copy (std::begin (t.channelMode), std::end (t.channelMode), std::begin (current.channelMode));
    routeSlots (isStereo);
    chunkPosition = (chunkPosition + std::max (0, numSamples)) % chunkSize;
    return true;
}

void EqEngine::beginChunk (bool isStereo) noexcept
{
    if (advanceSmoothing())
        rebuildCoefficients();

    if (dynamicActive)
        updateDynamicBell();

    routeSlots (isStereo);
}

void EqEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0)
        return;

    float* left = channels[0];
    float* right = numChannels >= 2 ? channels[1] : nullptr;

    // A chunk cut by the end of a call goes on in the next one: only a whole chunk's worth of
    // samples moves the glide and the dynamic gain a step.
    for (int offset = 0; offset < numSamples;)
    {
        if (chunkPosition == 0)
            beginChunk (right != nullptr);

        const auto count = std::min (chunkSize - chunkPosition, numSamples - offset);
        auto* l = left + offset;
        auto* r = right != nullptr ? right + offset : nullptr;

        // The side chain hears the chunk before any band has filtered it.
        if (dynamicActive)
            runDynamicDetector (l, r, count);

        runSlots (l, r, count);

        offset += count;
        chunkPosition += count;

        if (chunkPosition == chunkSize)
        {
            chunkPosition = 0;
            if (dynamicActive)
                stepDynamicGain();
        }
    }
}

} // namespace caldris
