#pragma once

#include "engine/ColourStages.h"

#include <vector>

namespace caldris
{

// The first-order all-pass coefficients of a half-band polyphase IIR low-pass, exactly as JUCE's
// FilterDesign gives them (in float): the direct path's, then the delayed path's, which never has
// more stages than the direct path and at most one fewer.
struct HalfBandAllpasses
{
    static constexpr int maxPerPath = 8;
    float direct[maxPerPath] {};
    float delayed[maxPerPath] {};
    int numDirect = 0, numDelayed = 0;
};

HalfBandAllpasses designHalfBandAllpasses (float normalisedTransitionWidth, float stopbandDb);

// 2x oversampling with JUCE's half-band polyphase IIR filters and JUCE's arithmetic, so that it
// equals juce::dsp::Oversampling with one filterHalfBandPolyphaseIIR stage sample for sample; the
// left and right channel and both polyphase paths of a sample run together in one four-lane vector.
//
// The up-sampled signal can also be taken straight back down through a second down-sampling filter
// of the same design: that is what a second oversampler fed with the same input would return,
// without running its up-sampling filter a second time.
//
// prepare allocates (message thread); reset and the process calls run on the audio thread and
// never allocate or lock.
class HalfBandOversampler
{
public:
    HalfBandOversampler (float upTransitionWidth, float upStopbandDb, float downTransitionWidth, float downStopbandDb);

    void prepare (int maxSamplesPerBlock);
    void reset() noexcept;

    // numChannels 1 or 2; returns the channels at the doubled rate, 2 numSamples samples each.
    // With roundTrip given, the doubled-rate signal is also brought back down into it by the
    // round-trip filter, before anything can change it. Without, the round trip rests and only
    // keeps the doubled-rate signal of the last historyLength samples; when it is asked for
    // again it first catches up on them, so that it returns what it would have returned had it
    // never rested: exactly after a short rest, and after a long one to within what the filter
    // has forgotten over historyLength samples (its slowest pole, 0.914, leaves about 1e-20).
    float* const* processUp (const float* const* input, int numChannels, int numSamples,
                             float* const* roundTrip = nullptr) noexcept;

    // Brings the doubled-rate channels back down into output (numSamples each).
    void processDown (float* const* output, int numChannels, int numSamples) noexcept;

    // The preamp's pass at the doubled rate for two channels in one loop with both filters, while
    // the round trip rests: each sample goes up, through the preamp and back down in place, as
    // processUp, processPreampPair and processDown one after the other would leave it. A block
    // runs in pieces of one preamp voicing each, between beginPreampPass and endPreampPass.
    // Only where the processor has AVX2.
    static bool canRunPreampPass() noexcept;
    void beginPreampPass() noexcept;
    void runPreampPass (float* left, float* right, int numSamples, PreampChannel& leftPreamp,
                        PreampChannel& rightPreamp) noexcept;
    void endPreampPass() noexcept;

    int getMaxSamplesPerBlock() const noexcept { return maxSamples; }

    // Four lanes per all-pass stage: left direct, right direct, left delayed, right delayed.
    struct Lanes
    {
        static constexpr int maxStages = HalfBandAllpasses::maxPerPath;
        alignas (16) float coefficients[maxStages][4] {};
        alignas (16) float state[maxStages][4] {};
        int numShared = 0;        // stages both paths have
        bool hasDirectOnly = false; // one more stage on the direct path
    };

    struct DownFilter
    {
        Lanes lanes;
        alignas (16) float delayed[4] {}; // lanes 2 and 3: each channel's delayed-path output of the last sample
    };

    static constexpr int historyLength = 512; // a power of two

    // Tiny filter states are flushed to zero every snapInterval samples (at the host rate) counted
    // from reset, whatever the calls. Hosts' blocks of a power of two up to this length end on the
    // grid, so their calls run in one piece.
    static constexpr int snapInterval = 4096;

private:
    void catchUpRoundTrip() noexcept;

    Lanes up;
    DownFilter down, roundTripDown;

    // The up-sampled lanes of every sample while the round trip rests, in a ring.
    std::vector<float> history;
    int historyPosition = 0;
    int restingSamples = 0;
    bool isRoundTripResting = false;

    // Samples each filter has run since the last grid point.
    int upSnap = 0, downSnap = 0, tripSnap = 0;

    std::vector<float> upBuffer, silence, spare;
    float* upChannels[2] { nullptr, nullptr };
    int maxSamples = 0;
};

} // namespace caldris
