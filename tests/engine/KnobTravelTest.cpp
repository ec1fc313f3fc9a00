#include <gtest/gtest.h>

#include "engine/EqEngine.h"
#include "tests/support/EngineMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

// A knob swept over its whole travel in fine steps moves what is heard at 1x smoothly: between
// neighbouring positions the sound at a rate changes as the same settings at 192 kHz change (where
// no section is near the top of the rate), never by a step of its own.
namespace
{

using namespace caldris;
using namespace caldris::test;

constexpr double referenceRate = 192000.0;

// Between neighbouring positions the difference from 192 kHz may move by this much at any heard
// frequency. Where a design follows its knob the two move apart by under half that per step; 0.05 dB is
// below what an ear picks out, yet a design that changes its kind of fit jumps by more.
constexpr double toleranceDb = 0.05;

constexpr int numSteps = 2000;

const double rates[] { 44100.0, 48000.0, 32000.0, 22050.0, 88200.0, 96000.0 };

std::string format (double value, int decimals = 2)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%+.*f", decimals, value);
    return text;
}

// Heard frequencies a twelfth of an octave apart from 100 Hz up to 0.4 of the rate (20 kHz at most),
// as points on the unit circle at the rate and at 192 kHz.
struct Ear
{
    struct Point { double c1, s1, c2, s2; };

    double fs;
    std::vector<double> frequencies;
    std::vector<Point> at, atReference;

    explicit Ear (double rate) : fs (rate)
    {
        const auto top = std::min (0.4 * fs, 20000.0);
        for (double f = 100.0; f <= top * 1.0001; f *= std::pow (2.0, 1.0 / 12.0))
            frequencies.push_back (f);
        if (frequencies.back() < top * 0.999)
            frequencies.push_back (top);

        for (const auto f : frequencies)
        {
            at.push_back (pointAt (f, fs));
            atReference.push_back (pointAt (f, referenceRate));
        }
    }

    static Point pointAt (double f, double rate)
    {
        const auto w = twoPi * f / rate;
        return { std::cos (w), std::sin (w), std::cos (2.0 * w), std::sin (2.0 * w) };
    }
};

// The magnitude in dB of a cascade of sections at each point.
std::vector<double> magnitudesDb (const std::vector<BiquadCoefficients>& sections, const std::vector<Ear::Point>& points)
{
    std::vector<double> result;
    result.reserve (points.size());

    for (const auto& p : points)
    {
        auto power = 1.0;
        for (const auto& c : sections)
        {
            const auto nr = c.b0 + c.b1 * p.c1 + c.b2 * p.c2, ni = c.b1 * p.s1 + c.b2 * p.s2;
            const auto dr = 1.0 + c.a1 * p.c1 + c.a2 * p.c2, di = c.a1 * p.s1 + c.a2 * p.s2;
            power *= (nr * nr + ni * ni) / (dr * dr + di * di);
        }
        result.push_back (10.0 * std::log10 (power));
    }
    return result;
}

// The sections an engine at one rate runs once it has taken the settings (it takes them at once
// after prepare, designing them as the first chunk starts).
class RunningSections
{
public:
    explicit RunningSections (double rate) : fs (rate) {}

    const std::vector<BiquadCoefficients>& take (const EqSnapshot& snapshot)
    {
        engine.prepare (fs);
        engine.setTarget (snapshot);
        float left = 0.0f, right = 0.0f;
        float* channels[] { &left, &right };
        engine.process (channels, 2, 1);

        sections.clear();
        for (int slot = 0; slot < numSlots; ++slot)
            if (engine.isSlotActive (slot))
                sections.push_back (engine.getCoefficients (0, slot));
        return sections;
    }

    // A section's magnitude says what it plays only while its poles lie inside the unit circle.
    bool isStable() const
    {
        return std::all_of (sections.begin(), sections.end(),
                            [] (const BiquadCoefficients& c) { return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2; });
    }

private:
    double fs;
    EqEngine engine;
    std::vector<BiquadCoefficients> sections;
};

enum class Knob { gain, frequency, interact, lowpass, highpass };

struct Sweep
{
    std::string name;
    EqSnapshot start;
    Knob knob;
    int band = 0;
};

double knobValue (const Sweep& sweep, double t)
{
    const auto logBetween = [t] (double from, double to) { return from * std::pow (to / from, t); };

    switch (sweep.knob)
    {
        case Knob::gain:      return -15.0 + 30.0 * t;
        case Knob::frequency: return logBetween (bandTable[(size_t) sweep.band].minHz, bandTable[(size_t) sweep.band].maxHz);
        case Knob::interact:  return 1.5 * t;
        case Knob::lowpass:   return logBetween (3000.0, 21990.0);
        case Knob::highpass:  return logBetween (15.5, 250.0);
    }
    return 0.0;
}

EqSnapshot positionOf (const Sweep& sweep, double value)
{
    auto s = sweep.start;
    switch (sweep.knob)
    {
        case Knob::gain:      s.gain[sweep.band] = value; break;
        case Knob::frequency: s.frequency[sweep.band] = value; break;
        case Knob::interact:  s.interact = value; break;
        case Knob::lowpass:   s.lowpass = value; break;
        case Knob::highpass:  s.highpass = value; break;
    }
    return s;
}

std::string describe (const Sweep& sweep, double value)
{
    switch (sweep.knob)
    {
        case Knob::gain:      return format (value) + " dB";
        case Knob::interact:  return std::to_string ((int) std::lround (100.0 * value)) + " %";
        case Knob::frequency:
        case Knob::lowpass:
        case Knob::highpass:  break;
    }
    return std::to_string ((int) std::lround (value)) + " Hz";
}

// Where a sweep at one rate moved furthest from 192 kHz between neighbouring positions.
struct WorstStep
{
    double db = 0.0;
    std::string where;

    // position() names where the sweep is; it is asked only when this step is the worst so far.
    template <typename Position>
    void consider (double heardMove, double referenceMove, const Position& position, double frequency)
    {
        const auto moved = std::abs (heardMove - referenceMove);
        if (moved > db)
        {
            db = moved;
            where = position() + ", at " + std::to_string ((int) std::lround (frequency)) + " Hz: heard " + format (heardMove, 3)
                  + " dB, at 192 kHz " + format (referenceMove, 3) + " dB";
        }
    }
};

// Sweeps each knob through its travel and holds every step at every rate against the step at 192 kHz.
void expectSmoothSweeps (const std::vector<Sweep>& sweeps)
{
    std::vector<Ear> ears (std::begin (rates), std::end (rates));
    RunningSections reference (referenceRate);
    std::vector<std::unique_ptr<RunningSections>> heard;
    for (const auto fs : rates)
        heard.push_back (std::make_unique<RunningSections> (fs));

    for (const auto& sweep : sweeps)
    {
        std::vector<std::vector<double>> previousHeard (ears.size()), previousReference (ears.size());
        std::vector<WorstStep> worst (ears.size());
        std::vector<std::string> unstable (ears.size());

        for (int step = 0; step <= numSteps; ++step)
        {
            const auto value = knobValue (sweep, step / (double) numSteps);
            const auto snapshot = positionOf (sweep, value);
            const auto& referenceSections = reference.take (snapshot);
            const auto position = [&] { return "step " + std::to_string (step) + " (" + describe (sweep, value) + ")"; };

            for (size_t r = 0; r < ears.size(); ++r)
            {
                auto now = magnitudesDb (heard[r]->take (snapshot), ears[r].at);
                if (unstable[r].empty() && ! heard[r]->isStable())
                    unstable[r] = position();
                auto nowReference = magnitudesDb (referenceSections, ears[r].atReference);

                if (step > 0)
                    for (size_t i = 0; i < now.size(); ++i)
                        worst[r].consider (now[i] - previousHeard[r][i], nowReference[i] - previousReference[r][i], position,
                                           ears[r].frequencies[i]);

                previousHeard[r] = std::move (now);
                previousReference[r] = std::move (nowReference);
            }
        }

        for (size_t r = 0; r < ears.size(); ++r)
        {
            const auto name = sweep.name + ", " + std::to_string ((int) rates[r]) + " Hz";
            ::testing::Test::RecordProperty (name, format (worst[r].db, 3));
            EXPECT_EQ (unstable[r], "") << name << ": a section's poles leave the unit circle";
            EXPECT_LE (worst[r].db, toleranceDb) << name << ": " << worst[r].where;
        }
    }
}

EqSnapshot bandAlone (int band, double gain, double frequency)
{
    EqSnapshot s;
    s.gain[band] = gain;
    s.frequency[band] = frequency;
    return s;
}

// Each band alone: its frequency over its travel cutting and boosting fully, and its gain over its
// travel at the bottom, the middle, the top octave and the top of its frequency range.
TEST (KnobTravel, EachBandMovesTheSoundSmoothly)
{
    std::vector<Sweep> sweeps;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bandTable[(size_t) b];
        const std::string word = band.word;
        for (const auto gain : { 15.0, -15.0 })
            sweeps.push_back ({ word + " frequency at " + format (gain, 0) + " dB", bandAlone (b, gain, band.defaultHz), Knob::frequency, b });

        for (const auto frequency : { (double) band.minHz, std::sqrt ((double) band.minHz * band.maxHz), band.maxHz / std::sqrt (2.0),
                                      (double) band.maxHz })
            sweeps.push_back ({ word + " gain at " + std::to_string ((int) std::lround (frequency)) + " Hz", bandAlone (b, 0.0, frequency),
                                Knob::gain, b });
    }
    expectSmoothSweeps (sweeps);
}

// LF and HF of opposite signs reshape the HF shelf through Interact: over Interact's whole travel
// with HF in its top octave.
TEST (KnobTravel, InteractMovesOppositeShelvesSmoothly)
{
    std::vector<Sweep> sweeps;
    for (const auto hfGain : { 15.0, -15.0 })
        for (const auto hfFrequency : { 9000.0, 12700.0, 18000.0 })
        {
            auto s = bandAlone (hf, hfGain, hfFrequency);
            s.gain[lf] = -hfGain;
            s.frequency[lf] = 60.0;
            sweeps.push_back ({ "Interact, LF " + format (-hfGain, 0) + " dB, HF " + format (hfGain, 0) + " dB at "
                                    + std::to_string ((int) hfFrequency) + " Hz",
                                s, Knob::interact });
        }
    expectSmoothSweeps (sweeps);
}

// The filters alone, and the LPF with every band set.
TEST (KnobTravel, FiltersMoveTheSoundSmoothly)
{
    EqSnapshot withBands;
    const double gains[] { 4.0, -3.0, 5.0, 6.0 }, frequencies[] { 100.0, 1000.0, 5000.0, 15000.0 };
    for (int b = 0; b < numBands; ++b)
    {
        withBands.gain[b] = gains[b];
        withBands.frequency[b] = frequencies[b];
    }

    expectSmoothSweeps ({ { "LPF", EqSnapshot {}, Knob::lowpass },
                          { "LPF with four bands", withBands, Knob::lowpass },
                          { "HPF", EqSnapshot {}, Knob::highpass } });
}

// Settings drawn at random over every knob (fixed seeds), then one knob swept while the rest hold.
TEST (KnobTravel, EveryKnobMovesAMixSmoothly)
{
    std::mt19937 random (50);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<Sweep> sweeps;

    for (int n = 0; n < 2; ++n)
    {
        EqSnapshot s;
        for (int b = 0; b < numBands; ++b)
        {
            s.gain[b] = -15.0 + 30.0 * unit (random);
            s.frequency[b] = bandTable[(size_t) b].minHz * std::pow (bandTable[(size_t) b].maxHz / bandTable[(size_t) b].minHz, unit (random));
        }
        s.interact = 1.5 * unit (random);
        s.lowpass = 3000.0 * std::pow (21990.0 / 3000.0, unit (random));

        const auto mix = "mix " + std::to_string (n) + ": ";
        for (int b = 0; b < numBands; ++b)
        {
            const std::string word = bandTable[(size_t) b].word;
            sweeps.push_back ({ mix + word + " gain", s, Knob::gain, b });
            sweeps.push_back ({ mix + word + " frequency", s, Knob::frequency, b });
        }
        sweeps.push_back ({ mix + "Interact", s, Knob::interact });
        sweeps.push_back ({ mix + "LPF", s, Knob::lowpass });
    }
    expectSmoothSweeps (sweeps);
}

// The dynamic HMF bell at each chunk of a drive that pulls its gain down to the floor and lets it go:
// its gain as the chunk starts and the section it plays through the chunk.
struct BellChunk
{
    double gainDb;
    BiquadCoefficients section;
};

std::vector<BellChunk> dynamicBellCourse (double fs, double markedHz)
{
    EqEngine engine;
    engine.prepare (fs);
    EqSnapshot s;
    s.frequency[hmf] = markedHz;
    s.hmfDynamic = -40.0;
    engine.setTarget (s);

    // A tone at the band's frequency rising from -46 to -20 dBFS and falling back, 20 dB a second:
    // the gain moves through its whole travel, down and up, at most a fiftieth of a dB a chunk at
    // the lowest rate (its release alone would leap back from the floor).
    const auto ramp = (int) (1.3 * fs);
    const auto n = 2 * ramp;
    std::vector<float> left ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto levelDb = -46.0 + 26.0 * (i < ramp ? i : n - i) / (double) ramp;
        left[(size_t) i] = (float) (std::pow (10.0, levelDb / 20.0) * std::sin (twoPi * markedHz * i / fs));
    }
    auto right = left;

    std::vector<BellChunk> course;
    for (int start = 0; start + EqEngine::chunkSize <= n; start += EqEngine::chunkSize)
    {
        float* first[] { left.data() + start, right.data() + start };
        engine.process (first, 2, 1); // the chunk's bell is made as it starts
        if (engine.isSlotActive (dynamicSlot) && engine.getDynamicGainDb() < -0.001)
            course.push_back ({ engine.getDynamicGainDb(), engine.getCoefficients (0, dynamicSlot) });
        else
            course.push_back ({ 0.0, BiquadCoefficients {} });
        float* rest[] { left.data() + start + 1, right.data() + start + 1 };
        engine.process (rest, 2, EqEngine::chunkSize - 1);
    }
    return course;
}

// The bell's gain moves with the signal, chunk by chunk, as a knob would: between neighbouring
// chunks at 1x the sound changes as the bell of the 192 kHz engine changes between the same gains.
// That engine, driven alike, passes through gains closer together; between two of them
// its response is interpolated.
TEST (KnobTravel, DynamicBellMovesTheSoundSmoothly)
{
    for (const auto markedHz : { 3000.0, 7000.0, 10050.0, 12000.0 })
    {
        auto reference = dynamicBellCourse (referenceRate, markedHz);
        std::sort (reference.begin(), reference.end(), [] (const BellChunk& a, const BellChunk& b) { return a.gainDb < b.gainDb; });
        ASSERT_LT (reference.front().gainDb, -11.9) << markedHz << " Hz: the bell must reach its floor";

        for (const auto fs : rates)
        {
            const Ear ear (fs);
            const auto referenceAt = [&] (double gainDb)
            {
                if (gainDb >= 0.0)
                    return std::vector<double> (ear.frequencies.size(), 0.0);

                auto above = std::lower_bound (reference.begin(), reference.end(), gainDb,
                                               [] (const BellChunk& c, double g) { return c.gainDb < g; });
                if (above == reference.begin())
                    return magnitudesDb ({ above->section }, ear.atReference);

                const auto below = above - 1;
                if (above == reference.end() || above->gainDb == below->gainDb)
                    return magnitudesDb ({ below->section }, ear.atReference);

                const auto t = (gainDb - below->gainDb) / (above->gainDb - below->gainDb);
                auto result = magnitudesDb ({ below->section }, ear.atReference);
                const auto upper = magnitudesDb ({ above->section }, ear.atReference);
                for (size_t i = 0; i < result.size(); ++i)
                    result[i] += (upper[i] - result[i]) * t;
                return result;
            };

            const auto course = dynamicBellCourse (fs, markedHz);
            WorstStep worst;
            std::vector<double> previousHeard, previousReference;
            auto deepest = 0.0;

            for (size_t k = 0; k < course.size(); ++k)
            {
                auto heard = magnitudesDb ({ course[k].section }, ear.at);
                auto nowReference = referenceAt (course[k].gainDb);
                deepest = std::min (deepest, course[k].gainDb);

                if (k > 0)
                    for (size_t i = 0; i < heard.size(); ++i)
                        worst.consider (heard[i] - previousHeard[i], nowReference[i] - previousReference[i],
                                        [&] { return "chunk " + std::to_string (k) + " (" + format (course[k].gainDb) + " dB)"; },
                                        ear.frequencies[i]);

                previousHeard = std::move (heard);
                previousReference = std::move (nowReference);
            }

            const auto name = "dynamic HMF at " + std::to_string ((int) markedHz) + " Hz, " + std::to_string ((int) fs) + " Hz";
            RecordProperty (name, format (worst.db, 3));
            EXPECT_LT (deepest, -11.9) << name << ": the bell must reach its floor";
            EXPECT_LE (worst.db, toleranceDb) << name << ": " << worst.where;
        }
    }
}

// One sweep rendered: what the engine plays, an impulse through its chunks and cascade, moves as the
// sections it runs say. A render costs more than a design: one rate, and the top of the HMF
// frequency's travel only, in steps as fine as the sweeps above.
TEST (KnobTravel, RenderedSweepMovesTheSoundSmoothly)
{
    constexpr int numRenderedSteps = 400;
    constexpr double fromHz = 8000.0;
    const Sweep sweep { "HMF frequency at +15 dB", bandAlone (hmf, 15.0, fromHz), Knob::frequency, hmf };

    // The magnitude in dB from a twentieth of a second of the response to an impulse: the same
    // length at neighbouring positions, so what it leaves out moves with the knob.
    const auto renderedDb = [] (const EqSnapshot& snapshot, double fs, const std::vector<double>& frequencies)
    {
        const auto left = engineImpulseResponse (snapshot, fs, 0.05);

        std::vector<double> result;
        for (const auto f : frequencies)
        {
            const auto k = 2.0 * std::cos (twoPi * f / fs);
            double s1 = 0.0, s2 = 0.0;
            for (const auto x : left)
            {
                const auto v = (double) x + k * s1 - s2;
                s2 = s1;
                s1 = v;
            }
            result.push_back (10.0 * std::log10 (s1 * s1 + s2 * s2 - k * s1 * s2));
        }
        return result;
    };

    {
        const auto fs = 44100.0;
        const Ear ear (fs);
        WorstStep worst;
        std::vector<double> previousHeard, previousReference;

        for (int step = 0; step <= numRenderedSteps; ++step)
        {
            const auto value = fromHz * std::pow (bandTable[hmf].maxHz / fromHz, step / (double) numRenderedSteps);
            const auto snapshot = positionOf (sweep, value);
            auto heard = renderedDb (snapshot, fs, ear.frequencies);
            auto reference = renderedDb (snapshot, referenceRate, ear.frequencies);

            if (step > 0)
                for (size_t i = 0; i < heard.size(); ++i)
                    worst.consider (heard[i] - previousHeard[i], reference[i] - previousReference[i],
                                    [&] { return "step " + std::to_string (step) + " (" + describe (sweep, value) + ")"; },
                                    ear.frequencies[i]);

            previousHeard = std::move (heard);
            previousReference = std::move (reference);
        }

        const auto name = "rendered " + sweep.name + ", " + std::to_string ((int) fs) + " Hz";
        RecordProperty (name, format (worst.db, 3));
        EXPECT_LE (worst.db, toleranceDb) << name << ": " << worst.where;
    }
}

} // namespace
