/*
 * Checks that the processor's renderBlock matches, within 1e-6, a reference path built here from
 * JUCE oversamplers, a second processor's colour chain, and sample-by-sample auto-gain, mix,
 * delta, output and bypass stages. Each case sets both paths alike and prepares them. It then
 * plays the same 4 seconds of seeded noise through both in a cycle of host block sizes, applying a
 * schedule of parameter changes to both before chosen blocks. ReferencePath::render hands
 * ReferenceAutoGain one sub-block at a time, and the test keeps the largest absolute difference
 * and the block where it arose.
 */
#include <gtest/gtest.h>

#include "engine/LoudnessMatch.h"
#include "tests/support/RenderHelpers.h"

#include <array>
#include <cmath>
#include <map>

// The signal path as it was built first, with two of JUCE's oversamplers, kept here as the
// reference that faster versions of the renderer must equal.
namespace
{

using namespace caldris::test;

// Auto-gain as a user meets it, written out sample by sample: the K-weighted loudness of the dry
// reference and of the wet signal, measured over windows of 32 host samples counted from when it
// was switched on. At each window's end the energies' 3 s averages give a target (the ratio of
// their roots, within +-12 dB, kept through silence), the gain moves towards it by at most 6 dB per
// second, and the wet signal takes the new gain as a straight line across the next window. Switched
// off, the gain the wet signal had goes back to unity in a straight line over 20 ms. The weighting
// filters' coefficients are the engine's design, checked on their own by the loudness tests.
class ReferenceAutoGain
{
public:
    void prepare (double rate)
    {
        fs = rate;
        stages = caldris::kWeightingStages (rate);
        // Twenty milliseconds rounded down: 960 samples at 48000 Hz, 882 at 44100.
        releaseLength = (int) std::floor (0.02 * rate);
        releaseFrom = 1.0;
        // released at its full length means no release is running, so process leaves the signal
        // alone.
        released = releaseLength;
        reset();
    }

    // Switched on, and after output that was not finite; a release under way runs on.
    void reset()
    {
        for (auto& filter : filters)
            filter = {};
        sumDry = sumWet = averageDry = averageWet = 0.0;
        target = from = to = 1.0;
        position = 0;
    }

    void process (float* const* wet, const float* const* dry, int length, bool isOn)
    {
        for (int i = 0; i < length; ++i)
        {
            // Switched off with a gain other than unity, the gain reached at this sample, times
            // any release still running, becomes the release's start. For example, from 1, to 2
            // and position 16 give 1.5, which then falls to 1. reset below sets from and to back
            // to 1, so this happens once per switch-off.
            if (! isOn && (from != 1.0 || to != 1.0))
            {
                releaseFrom = (from + (to - from) * position / window) * releaseAt (released);
                released = 0;
            }

            if (! isOn)
                reset();

            // position is stepped before use, so at position 32, the window's last sample, the wet
            // signal gets exactly to.
            if (isOn)
            {
                for (int c = 0; c < 2; ++c)
                {
                    sumDry += square (weigh (filters[c], dry[c][i]));
                    sumWet += square (weigh (filters[2 + c], wet[c][i]));
                }

                ++position;
                const auto g = (float) (from + (to - from) * position / window);
                for (int c = 0; c < 2; ++c)
                    wet[c][i] *= g;
            }

            // A release under way keeps scaling the signal, on top of the gain, even after a
            // switch back on, until it reaches 1.
            if (released < releaseLength)
            {
                ++released;
                const auto r = (float) releaseAt (released);
                for (int c = 0; c < 2; ++c)
                    wet[c][i] *= r;
            }

            // The window closes after its last sample has taken its gain, so the new target shapes
            // only the next window.
            if (isOn && position == window)
                endWindow();
        }
    }

private:
    struct Weighting
    {
        double state[2][2] {};
    };

    static double square (double x) { return x * x; }

    // Linear, from releaseFrom at n = 0 to 1 at n = releaseLength.
    double releaseAt (int n) const { return releaseFrom + (1.0 - releaseFrom) * n / releaseLength; }

    // Two transposed direct form II biquads in a row.
    double weigh (Weighting& filter, float x) const
    {
        double y = x;
        for (int k = 0; k < 2; ++k)
        {
            // The second stage takes the first stage's output, and each filter keeps two state
            // values per stage.
            const auto& c = stages[(size_t) k];
            auto& s = filter.state[k];
            const auto in = y;
            y = c.b0 * in + s[0];
            s[0] = c.b1 * in - c.a1 * y + s[1];
            s[1] = c.b2 * in - c.a2 * y;
        }
        return y;
    }

    void endWindow()
    {
        // A one-pole average with a 3 s time constant, updated once per 32 samples; at 48000 Hz, a
        // is exp(-32/144000), about 0.99978.
        const auto a = std::exp (-window / (3.0 * fs));
        // Dividing by 2 * window averages over both channels and all the window's samples.
        averageDry += (sumDry / (2 * window) - averageDry) * (1.0 - a);
        averageWet += (sumWet / (2 * window) - averageWet) * (1.0 - a);
        sumDry = sumWet = 0.0;

        // Below 1e-7 on either side counts as silence, and the last target stands; 10^-0.6 to
        // 10^0.6 is -12 to +12 dB in amplitude.
        if (averageDry > 1e-7 && averageWet > 1e-7)
            target = juce::jlimit (std::pow (10.0, -0.6), std::pow (10.0, 0.6), std::sqrt (averageDry / averageWet));

        // 0.3 in log10 per second is 6 dB per second; at 48000 Hz one window allows a factor of
        // 10^0.0002, about 1.00046, either way.
        const auto step = std::pow (10.0, 0.3 * window / fs);
        // Each window ramps on from where the last one ended, so the gain line has no jump.
        from = to;
        to = juce::jlimit (to / step, to * step, target);
        position = 0;
    }

    static constexpr int window = 32;
    double fs = 48000.0;
    std::array<caldris::BiquadCoefficients, 2> stages {};
    Weighting filters[4]; // dry left, dry right, wet left, wet right
    double sumDry = 0.0, sumWet = 0.0, averageDry = 0.0, averageWet = 0.0;
    double target = 1.0, from = 1.0, to = 1.0;
    int position = 0;
    double releaseFrom = 1.0;
    // released starts equal to releaseLength, meaning idle, and a length of 1 keeps releaseAt's
    // divisor non-zero before prepare.
    int releaseLength = 1, released = 1;
};

// The renderer with JUCE's oversamplers: a wet one and a dry one that always runs. The colour
// chain is a second processor's, fed the same parameters; a block of no samples through its
// renderer hands its EQ the block's target and makes its oversampling switch, nothing else.
class ReferencePath
{
public:
    explicit ReferencePath (double sampleRate) : hostRate (sampleRate)
    {
        // Both oversamplers get the same single 2x half-band polyphase IIR stage, so the dry round
        // trip shifts the dry signal exactly as the resampling shifts the wet one.
        for (auto* os : { &wet, &dryRound })
            os->addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f, -75.0f);
    }

    // Parameters go to the colour processor, which holds every setting this path reads back
    // through get.
    void set (const juce::String& id, float realValue) { setParameter (colour, id, realValue); }

    void prepare (int blockSize)
    {
        // Sub-blocks hold at least 512 samples: prepared for 256, the buffers still hold 512.
        const auto size = juce::jmax (512, blockSize);
        rawDry.setSize (2, size);
        dry.setSize (2, size);

        for (auto* os : { &wet, &dryRound })
        {
            os->initProcessing ((size_t) size);
            os->reset();
        }

        colour.prepareToPlay (hostRate, blockSize);
        autoGain.prepare (hostRate);
        // The on/off state is taken here, so render's first call reacts only to a real change.
        autoGainWasOn = get ("autoGain") > 0.5f;
        // Each ramp starts at its target, so no fade runs at the start; mix, output and bypass
        // glide over 20 ms and delta over 10 ms.
        mixRamp.reset ((int) std::floor (0.02 * hostRate));
        mixRamp.setCurrentAndTargetValue (get ("mix") / 100.0f);
        deltaRamp.reset ((int) std::floor (0.01 * hostRate));
        deltaRamp.setCurrentAndTargetValue (get ("delta") > 0.5f ? 1.0f : 0.0f);
        outputRamp.reset ((int) std::floor (0.02 * hostRate));
        outputRamp.setCurrentAndTargetValue (outputTarget());
        bypassRamp.reset ((int) std::floor (0.02 * hostRate));
        bypassRamp.setCurrentAndTargetValue (get ("bypass") > 0.5f ? 1.0f : 0.0f);
    }

    void render (juce::AudioBuffer<float>& buffer)
    {
        const juce::ScopedNoDenormals noDenormals;
        const auto numSamples = buffer.getNumSamples();

        // Non-finite input is zeroed before anything hears it, dry copies included.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < numSamples; ++k)
                if (! std::isfinite (buffer.getSample (c, k)))
                    buffer.setSample (c, k, 0.0f);

        const bool wasActive = colour.isOversamplingActive();
        juce::AudioBuffer<float> nothing (2, 0);
        colour.renderBlock (nothing);
        // When that call changed the oversampling, both oversamplers drop their filter state,
        // which belonged to the other rate's signal.
        if (colour.isOversamplingActive() != wasActive)
        {
            wet.reset();
            dryRound.reset();
        }

        outputRamp.setTargetValue (outputTarget());
        bypassRamp.setTargetValue (get ("bypass") > 0.5f ? 1.0f : 0.0f);
        mixRamp.setTargetValue (get ("mix") / 100.0f);
        deltaRamp.setTargetValue (get ("delta") > 0.5f ? 1.0f : 0.0f);

        // Only switching on resets the auto-gain; switching off is handled sample by sample in its
        // process, where the release begins.
        const bool isAutoGainOn = get ("autoGain") > 0.5f;
        if (isAutoGainOn != autoGainWasOn)
        {
            autoGainWasOn = isAutoGainOn;
            if (isAutoGainOn)
                autoGain.reset();
        }

        juce::dsp::AudioBlock<float> whole (buffer);
        const auto size = rawDry.getNumSamples();
        // Split into pieces the buffers can hold: 4096 samples with 1024-sample buffers run as
        // four sub-blocks, and 333 as one.
        for (int offset = 0; offset < numSamples; offset += size)
            renderSubBlock (whole.getSubBlock ((size_t) offset, (size_t) juce::jmin (size, numSamples - offset)), isAutoGainOn);
    }

private:
    float get (const char* id) { return parameterValue (colour, id); }

    float outputTarget()
    {
        const auto db = get ("output");
        // -100 dB or lower means silence; otherwise -6 dB, for instance, gives about 0.501.
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    void renderSubBlock (juce::dsp::AudioBlock<float> block, bool isAutoGainOn)
    {
        const auto length = (int) block.getNumSamples();
        // rawDry keeps the untouched input for bypass, and dry is the reference that mix,
        // auto-gain and delta compare against.
        juce::dsp::AudioBlock<float> a (rawDry), b (dry);
        a = a.getSubBlock (0, (size_t) length);
        b = b.getSubBlock (0, (size_t) length);
        a.copyFrom (block);
        b.copyFrom (block);

        float* w[2] { block.getChannelPointer (0), block.getChannelPointer (1) };
        float* d[2] { b.getChannelPointer (0), b.getChannelPointer (1) };

        // Oversampled, the colour chain runs on twice the samples, and the dry copy makes the same
        // up and down trip so it lines up with the wet signal.
        if (colour.isOversamplingActive())
        {
            auto up = wet.processSamplesUp (block);
            float* upChannels[2] { up.getChannelPointer (0), up.getChannelPointer (1) };
            colour.processColourChain (upChannels, 2, (int) up.getNumSamples());
            wet.processSamplesDown (block);
            dryRound.processSamplesUp (b);
            dryRound.processSamplesDown (b);
        }
        else
        {
            colour.processColourChain (w, 2, length);
        }

        // Skipped when fully wet and not gliding; otherwise each sample blends dry to wet by h,
        // and an h of exactly 1 leaves the wet sample bit for bit.
        if (mixRamp.isSmoothing() || mixRamp.getTargetValue() < 1.0f)
            for (int i = 0; i < length; ++i)
            {
                const auto h = mixRamp.getNextValue();
                if (h != 1.0f)
                    for (int c = 0; c < 2; ++c)
                        w[c][i] = d[c][i] + (w[c][i] - d[c][i]) * h;
            }

        autoGain.process (w, d, length, isAutoGainOn);

        // With delta fully on, the output becomes wet minus dry, the difference the settings make.
        if (deltaRamp.isSmoothing() || deltaRamp.getTargetValue() > 0.0f)
            for (int i = 0; i < length; ++i)
            {
                const auto f = deltaRamp.getNextValue();
                for (int c = 0; c < 2; ++c)
                    w[c][i] -= f * d[c][i];
            }

        // A gliding output gain is applied per sample, and a settled one as a single multiply,
        // skipped at unity.
        if (outputRamp.isSmoothing())
            for (int i = 0; i < length; ++i)
            {
                const auto g = outputRamp.getNextValue();
                for (int c = 0; c < 2; ++c)
                    w[c][i] *= g;
            }
        else if (outputRamp.getTargetValue() != 1.0f)
            block.multiplyBy (outputRamp.getTargetValue());

        // Any non-finite output resets every stage that keeps state, the colour chain at the rate
        // it runs (96000 Hz for an oversampled 48000 Hz host), and silences the sub-block.
        bool isFinite = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                isFinite = isFinite && std::isfinite (w[c][i]);

        if (! isFinite)
        {
            wet.reset();
            dryRound.reset();
            colour.resetDsp (colour.isOversamplingActive() ? 2.0 * hostRate : hostRate);
            autoGain.reset();
            block.clear();
        }

        // The current value also catches a settled full bypass, which still needs the raw input.
        // The raised cosine gives g = 0.5 at a ramp value of 0.5, and at g of 1 the input is
        // copied rather than blended, so no rounding enters.
        if (bypassRamp.isSmoothing() || bypassRamp.getCurrentValue() > 0.0f)
            for (int i = 0; i < length; ++i)
            {
                const auto g = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * bypassRamp.getNextValue());
                for (int c = 0; c < 2; ++c)
                    w[c][i] = g >= 1.0f ? a.getSample (c, i) : w[c][i] + (a.getSample (c, i) - w[c][i]) * g;
            }
    }

    CaldrisProcessor colour;
    double hostRate;
    juce::dsp::Oversampling<float> wet { 2 }, dryRound { 2 };
    juce::AudioBuffer<float> rawDry, dry;
    ReferenceAutoGain autoGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputRamp;
    juce::SmoothedValue<float> bypassRamp, mixRamp, deltaRamp;
    bool autoGainWasOn = false;
};

// Parameter changes at given host blocks; block -1 holds the settings before prepare.
using Schedule = std::multimap<int, std::pair<const char*, float>>;

struct Case
{
    const char* name;
    double sampleRate;
    int preparedSize;
    std::vector<int> blockSizes; // repeated until the signal ends
    Schedule schedule;
};

// The same settings as setEveryStageActive, as entries applied before prepare.
Schedule everyStage (bool oversample)
{
    return { { -1, { "preamp", 2.0f } }, { -1, { "drive", 10.0f } }, { -1, { "transfo", 2.0f } },
             { -1, { "interact", 150.0f } }, { -1, { "tolerance", 100.0f } }, { -1, { "hmfDyn", -30.0f } },
             { -1, { "lfGain", 6.0f } }, { -1, { "lmfGain", -4.0f } }, { -1, { "lmfChan", 1.0f } },
             { -1, { "hmfGain", 5.0f } }, { -1, { "hfGain", 3.0f } }, { -1, { "hfChan", 2.0f } },
             { -1, { "hpf", 40.0f } }, { -1, { "lpf", 16000.0f } }, { -1, { "autoGain", 1.0f } },
             { -1, { "mix", 70.0f } }, { -1, { "os", oversample ? 1.0f : 0.0f } } };
}

// The multimap keeps both entries under a shared key and puts the added one after, so on the same
// block the added schedule's value is applied last and wins.
Schedule with (Schedule s, const Schedule& more)
{
    s.insert (more.begin(), more.end());
    return s;
}

std::vector<Case> cases()
{
    // Mix, delta and auto-gain switched while audio runs: the dry reference comes and goes.
    const Schedule dryComesAndGoes {
        { 10, { "mix", 70.0f } }, { 30, { "mix", 100.0f } }, { 45, { "delta", 1.0f } }, { 60, { "delta", 0.0f } },
        { 75, { "autoGain", 1.0f } }, { 90, { "autoGain", 0.0f } }, { 100, { "mix", 0.0f } }, { 101, { "mix", 100.0f } },
        { 130, { "delta", 1.0f } }, { 131, { "delta", 0.0f } }, { 150, { "mix", 99.0f } }, { 151, { "mix", 100.0f } },
    };

    // Short rests of the dry reference, shorter than what it keeps to catch up on.
    const Schedule dryRestsBriefly {
        { 10, { "mix", 90.0f } }, { 11, { "mix", 100.0f } }, { 24, { "delta", 1.0f } }, { 25, { "delta", 0.0f } },
        { 33, { "autoGain", 1.0f } }, { 34, { "autoGain", 0.0f } }, { 36, { "mix", 50.0f } }, { 37, { "mix", 100.0f } },
    };

    // Each kind of parameter moves in turn, oversampling switching off at block 40 and back on at
    // 50, and bypass fading in and out.
    const Schedule everythingMoves {
        { 5, { "drive", 7.0f } }, { 8, { "preamp", 2.0f } }, { 12, { "transfo", 1.0f } }, { 20, { "hmfDyn", -35.0f } },
        { 25, { "hmfGain", 8.0f } }, { 30, { "mix", 60.0f } }, { 40, { "os", 0.0f } }, { 50, { "os", 1.0f } },
        { 55, { "autoGain", 1.0f } }, { 65, { "delta", 1.0f } }, { 70, { "output", -6.0f } }, { 80, { "transfo", 0.0f } },
        { 85, { "delta", 0.0f } }, { 90, { "hmfDyn", 0.0f } }, { 95, { "mix", 100.0f } }, { 100, { "autoGain", 0.0f } },
        { 110, { "bypass", 1.0f } }, { 125, { "bypass", 0.0f } }, { 140, { "hmfChan", 2.0f } }, { 150, { "hmfDyn", -40.0f } },
    };

    // In the last case blocks alternate 100 and 37 samples at 44100 Hz, so blocks 700 to 703 make
    // 274 samples, well inside the 882-sample release, and auto-gain returns while it runs.
    return {
        { "defaults", 48000.0, 512, { 512 }, {} },
        { "defaults, 1x", 48000.0, 512, { 512 }, { { -1, { "os", 0.0f } } } },
        { "every stage, 1x", 48000.0, 512, { 512 }, everyStage (false) },
        { "every stage, 2x", 48000.0, 512, { 512 }, everyStage (true) },
        { "bypassed", 48000.0, 512, { 512 }, { { -1, { "bypass", 1.0f } } } },
        { "every stage, 2x, uneven blocks", 44100.0, 1024, { 4096, 1, 333, 1024, 64 }, everyStage (true) },
        { "dry reference comes and goes", 48000.0, 512, { 512, 100, 2048 }, dryComesAndGoes },
        { "dry reference comes and goes, every stage", 48000.0, 512, { 256 }, with (everyStage (true), dryComesAndGoes) },
        { "dry reference rests briefly", 48000.0, 512, { 100 }, dryRestsBriefly },
        { "everything moves", 48000.0, 512, { 480, 512, 1000 }, everythingMoves },
        { "everything moves, from every stage", 44100.0, 512, { 512 }, with (everyStage (true), everythingMoves) },
        { "auto-gain back on during its release", 44100.0, 512, { 100, 37 },
          { { -1, { "lfGain", 12.0f } }, { -1, { "autoGain", 1.0f } }, { 700, { "autoGain", 0.0f } },
            { 704, { "autoGain", 1.0f } }, { 1200, { "autoGain", 0.0f } }, { 1201, { "autoGain", 1.0f } },
            { 1203, { "autoGain", 0.0f } } } },
    };
}

TEST (SignalPathEquality, EqualsTheRendererWithJucesOversamplers)
{
    for (const auto& test : cases())
    {
        PreparedProcessor f (test.sampleRate, test.preparedSize);
        ReferencePath reference (test.sampleRate);

        auto apply = [&] (int block)
        {
            const auto range = test.schedule.equal_range (block);
            for (auto it = range.first; it != range.second; ++it)
            {
                f.set (it->second.first, it->second.second);
                reference.set (it->second.first, it->second.second);
            }
        };

        // Settings for block -1 go in before either path is prepared, so both prepare from them.
        apply (-1);
        f.processor->prepareToPlay (test.sampleRate, test.preparedSize);
        reference.prepare (test.preparedSize);

        // Four seconds of noise at half scale from seed 5; actual and expected start as copies of
        // it.
        const auto input = noise (2, (int) test.sampleRate * 4, 0.5f, 5);
        auto actual = input, expected = input;
        double largest = 0.0;
        int block = 0, blockAtLargest = -1;

        for (int offset = 0; offset < input.getNumSamples(); ++block)
        {
            apply (block);
            // Block sizes cycle through the case's list, and the last block is cut to what
            // remains.
            const auto n = juce::jmin (test.blockSizes[(size_t) block % test.blockSizes.size()], input.getNumSamples() - offset);
            juce::AudioBuffer<float> a (actual.getArrayOfWritePointers(), 2, offset, n);
            juce::AudioBuffer<float> e (expected.getArrayOfWritePointers(), 2, offset, n);

            {
                // The reference sets its own denormal guard inside render, and this matches it for
                // the processor.
                const juce::ScopedNoDenormals noDenormals;
                f.processor->renderBlock (a);
            }
            reference.render (e);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const auto difference = std::abs ((double) a.getSample (c, i) - (double) e.getSample (c, i));
                    // Written as not-less-or-equal, so a NaN difference is also recorded and makes
                    // the check below fail.
                    if (! (difference <= largest))
                    {
                        largest = difference;
                        blockAtLargest = block;
                    }
                }

            offset += n;
        }

        EXPECT_LE (largest, 1e-6) << test.name << ": largest difference at block " << blockAtLargest;
        // Each case's margin is printed, even when it passes.
        std::printf ("  %-45s largest difference %.3g\n", test.name, largest);
    }
}

} // namespace
