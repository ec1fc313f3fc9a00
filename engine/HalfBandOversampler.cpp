#include "engine/HalfBandOversampler.h"

#include "engine/WideSaturators.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define CALDRIS_QUAD_SSE 1
#else
 #define CALDRIS_QUAD_SSE 0
#endif

namespace caldris
{

namespace
{

// Four floats processed together. Every operation rounds each lane exactly as the scalar float
// code it replaces does (no fused multiply-add), so results stay bit for bit the same.
struct Quad
{
#if CALDRIS_QUAD_SSE
    __m128 v;

    Quad() noexcept : v (_mm_setzero_ps()) {}
    explicit Quad (__m128 x) noexcept : v (x) {}

    static Quad load (const float* p) noexcept { return Quad (_mm_load_ps (p)); }
    void store (float* p) const noexcept { _mm_store_ps (p, v); }
    static Quad loadUnaligned (const float* p) noexcept { return Quad (_mm_loadu_ps (p)); }
    void storeUnaligned (float* p) const noexcept { _mm_storeu_ps (p, v); }

    friend Quad operator+ (Quad a, Quad b) noexcept { return Quad (_mm_add_ps (a.v, b.v)); }
    friend Quad operator- (Quad a, Quad b) noexcept { return Quad (_mm_sub_ps (a.v, b.v)); }
    friend Quad operator* (Quad a, Quad b) noexcept { return Quad (_mm_mul_ps (a.v, b.v)); }

    // { l, r, l, r }: one input sample of both channels for both polyphase paths.
    static Quad pairTwice (float l, float r) noexcept
    {
        const auto lr = _mm_unpacklo_ps (_mm_set_ss (l), _mm_set_ss (r));
        return Quad (_mm_movelh_ps (lr, lr));
    }

    // { l[0], r[0], l[1], r[1] }: the even samples on the direct lanes, the odd ones on the delayed.
    static Quad evenOdd (const float* l, const float* r) noexcept
    {
        const auto a = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (l));
        const auto b = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (r));
        return Quad (_mm_unpacklo_ps (a, b));
    }

    // Direct lanes to l[0], r[0], delayed lanes to l[1], r[1].
    void storeEvenOdd (float* l, float* r) const noexcept
    {
        const auto t = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 1, 2, 0));
        _mm_storel_pi (reinterpret_cast<__m64*> (l), t);
        _mm_storeh_pi (reinterpret_cast<__m64*> (r), t);
    }

    // The direct lanes of a, the delayed lanes of b.
    static Quad directOf (Quad a, Quad b) noexcept { return Quad (_mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 2, 1, 0))); }

    // Lanes 2 and 3 of a moved to 0 and 1.
    static Quad delayedToDirect (Quad a) noexcept { return Quad (_mm_movehl_ps (a.v, a.v)); }

    void storeDirect (float* l, float* r) const noexcept
    {
        _mm_store_ss (l, v);
        _mm_store_ss (r, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }
#else
    float v[4] {};

    static Quad load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    void store (float* p) const noexcept { std::copy (v, v + 4, p); }
    static Quad loadUnaligned (const float* p) noexcept { return load (p); }
    void storeUnaligned (float* p) const noexcept { store (p); }

    friend Quad operator+ (Quad a, Quad b) noexcept { for (int i = 0; i < 4; ++i) a.v[i] += b.v[i]; return a; }
    friend Quad operator- (Quad a, Quad b) noexcept { for (int i = 0; i < 4; ++i) a.v[i] -= b.v[i]; return a; }
    friend Quad operator* (Quad a, Quad b) noexcept { for (int i = 0; i < 4; ++i) a.v[i] *= b.v[i]; return a; }

    static Quad pairTwice (float l, float r) noexcept { return { { l, r, l, r } }; }
    static Quad evenOdd (const float* l, const float* r) noexcept { return { { l[0], r[0], l[1], r[1] } }; }
    void storeEvenOdd (float* l, float* r) const noexcept { l[0] = v[0]; r[0] = v[1]; l[1] = v[2]; r[1] = v[3]; }
    static Quad directOf (Quad a, Quad b) noexcept { return { { a.v[0], a.v[1], b.v[2], b.v[3] } }; }
    static Quad delayedToDirect (Quad a) noexcept { return { { a.v[2], a.v[3], a.v[2], a.v[3] } }; }
    void storeDirect (float* l, float* r) const noexcept { *l = v[0]; *r = v[1]; }
#endif
};

// One first-order all-pass per lane, in the order of JUCE's polyphase loops:
// out = a x + s; s = x - a out.
inline Quad allpass (Quad a, Quad& s, Quad x) noexcept
{
    const auto out = a * x + s;
    s = x - a * out;
    return out;
}

// Filter stages held in registers for the length of a block. Shared and DirectOnly below zero are
// read at run time; as template constants they let every state stay in a register.
template <int Shared, int DirectOnly>
struct Chain
{
    static constexpr bool isFixed = Shared >= 0 && DirectOnly >= 0;
    static constexpr size_t size = isFixed ? (size_t) (Shared + DirectOnly) : (size_t) HalfBandOversampler::Lanes::maxStages;

    Quad a[size], s[size];
    int numShared = Shared;
    bool hasDirectOnly = DirectOnly > 0;

    explicit Chain (const HalfBandOversampler::Lanes& lanes) noexcept
    {
        if constexpr (! isFixed)
        {
            numShared = lanes.numShared;
            hasDirectOnly = lanes.hasDirectOnly;
        }

        for (int k = 0; k < count(); ++k)
        {
            a[k] = Quad::load (lanes.coefficients[k]);
            s[k] = Quad::load (lanes.state[k]);
        }
    }

    void storeState (HalfBandOversampler::Lanes& lanes) const noexcept
    {
        for (int k = 0; k < count(); ++k)
            s[k].store (lanes.state[k]);
    }

    int count() const noexcept
    {
        if constexpr (isFixed)
            return (int) size;
        else
            return numShared + (hasDirectOnly ? 1 : 0);
    }

    Quad run (Quad x) noexcept
    {
        const auto shared = isFixed ? Shared : numShared;

        for (int k = 0; k < shared; ++k)
            x = allpass (a[k], s[k], x);

        if (isFixed ? DirectOnly > 0 : hasDirectOnly)
            x = Quad::directOf (allpass (a[shared], s[shared], x), x);

        return x;
    }
};

// The split that the oversampler's figures give: four direct and three delayed all-passes up,
// three and three down. Anything else runs the same code with the counts read at run time.
bool isUsualUp (const HalfBandOversampler::Lanes& l) noexcept { return l.numShared == 3 && l.hasDirectOnly; }
bool isUsualDown (const HalfBandOversampler::Lanes& l) noexcept { return l.numShared == 3 && ! l.hasDirectOnly; }

constexpr int historyMask = HalfBandOversampler::historyLength - 1;

// Where one up-sampling run reads and writes. With the round trip it brings the doubled-rate signal
// back down into tripLeft and tripRight; without, the up-sampled lanes go to the history ring from
// historyStart on.
struct UpBuffers
{
    const float* left;
    const float* right;
    float* upLeft;
    float* upRight;
    float* tripLeft = nullptr;
    float* tripRight = nullptr;
    float* history = nullptr;
    int historyStart = 0;

    // The same buffers from the offset-th input sample on.
    UpBuffers from (int offset) const noexcept
    {
        auto b = *this;
        b.left += offset;
        b.right += offset;
        b.upLeft += 2 * offset;
        b.upRight += 2 * offset;
        if (b.tripLeft != nullptr)
        {
            b.tripLeft += offset;
            b.tripRight += offset;
        }
        b.historyStart += offset;
        return b;
    }
};

template <int UpShared, int UpDirectOnly, int DownShared, bool WithRoundTrip>
void runUp (HalfBandOversampler::Lanes& upLanes, HalfBandOversampler::DownFilter& trip, UpBuffers b,
            int numSamples) noexcept
{
    Chain<UpShared, UpDirectOnly> up (upLanes);
    Chain<DownShared, DownShared < 0 ? -1 : 0> down (trip.lanes);
    auto delayed = Quad::load (trip.delayed);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = up.run (Quad::pairTwice (b.left[i], b.right[i]));
        x.storeEvenOdd (b.upLeft + 2 * i, b.upRight + 2 * i);

        if constexpr (WithRoundTrip)
        {
            const auto y = down.run (x);
            ((Quad::delayedToDirect (delayed) + y) * Quad::pairTwice (0.5f, 0.5f)).storeDirect (b.tripLeft + i, b.tripRight + i);
            delayed = y;
        }
        else
        {
            x.storeUnaligned (b.history + 4 * ((b.historyStart + i) & historyMask));
        }
    }

    up.storeState (upLanes);

    if constexpr (WithRoundTrip)
    {
        down.storeState (trip.lanes);
        delayed.store (trip.delayed);
    }
}

// runUp for the filters' split: the usual one with its counts fixed at compile time, any other with
// them read at run time. Without the round trip the round-trip filter does not run.
template <bool WithRoundTrip>
void runUpForSplit (bool isUsualSplit, HalfBandOversampler::Lanes& upLanes, HalfBandOversampler::DownFilter& trip,
                    UpBuffers b, int numSamples) noexcept
{
    if (isUsualSplit)
        runUp<3, 1, WithRoundTrip ? 3 : -1, WithRoundTrip> (upLanes, trip, b, numSamples);
    else
        runUp<-1, -1, -1, WithRoundTrip> (upLanes, trip, b, numSamples);
}

// Runs the round-trip filter over kept up-sampled lanes; only its state and last delayed output matter.
template <int DownShared>
void runHistory (HalfBandOversampler::DownFilter& trip, const float* history, int start, int count) noexcept
{
    Chain<DownShared, DownShared < 0 ? -1 : 0> down (trip.lanes);
    auto delayed = Quad::load (trip.delayed);

    for (int j = 0; j < count; ++j)
        delayed = down.run (Quad::loadUnaligned (history + 4 * ((start + j) & historyMask)));

    down.storeState (trip.lanes);
    delayed.store (trip.delayed);
}

template <int DownShared>
void runDown (HalfBandOversampler::DownFilter& filter, const float* upLeft, const float* upRight,
              float* left, float* right, int numSamples) noexcept
{
    Chain<DownShared, DownShared < 0 ? -1 : 0> down (filter.lanes);
    auto delayed = Quad::load (filter.delayed);
    const auto half = Quad::pairTwice (0.5f, 0.5f);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = down.run (Quad::evenOdd (upLeft + 2 * i, upRight + 2 * i));
        ((Quad::delayedToDirect (delayed) + y) * half).storeDirect (left + i, right + i);
        delayed = y;
    }

    down.storeState (filter.lanes);
    delayed.store (filter.delayed);
}

#if CALDRIS_AVX2 && CALDRIS_QUAD_SSE
 #define CALDRIS_PREAMP_PASS 1

// runUp without the round trip, the preamp and runDown in one loop. The loop is skewed, so that
// the dependency chains of a step are not one long chain: while sample i goes up, sample i - 1
// has the tanh part of the preamp worked out, sample i - 2 its DC blockers and sample i - 3
// goes down. The preamp sees the up-sampled quad as it would see the even and odd samples of
// both channels in the up-sampled buffers.
template <int UpShared, int UpDirectOnly, int DownShared, bool IsPreampOn>
struct PreampPass
{
    CALDRIS_TARGET_AVX2 PreampPass (HalfBandOversampler::Lanes& upLanesToRun, HalfBandOversampler::DownFilter& filterToRun,
                                    float* historyRing, int historyStartIndex, float* leftChannel, float* rightChannel,
                                    PreampChannel& leftPreamp, PreampChannel& rightPreamp) noexcept
        : upLanes (upLanesToRun), filter (filterToRun), up (upLanesToRun), down (filterToRun.lanes),
          delayed (Quad::load (filterToRun.delayed)), half (Quad::pairTwice (0.5f, 0.5f)),
          saturators (leftPreamp.saturator, rightPreamp.saturator, leftPreamp.inputGain, rightPreamp.inputGain),
          amount (_mm256_set1_pd (leftPreamp.amount)),
          history (historyRing), historyStart (historyStartIndex), left (leftChannel), right (rightChannel)
    {
    }

    CALDRIS_TARGET_AVX2 void run (int numSamples) noexcept
    {
        if (! IsPreampOn)
        {
            for (int i = 0; i < numSamples; ++i)
                downTo (upAt (i), i);
        }
        else if (numSamples >= 3)
        {
            auto shaped = residue (upAt (0));
            auto raised = upAt (1);
            auto coloured = finish (shaped);
            shaped = residue (raised);
            raised = upAt (2);

            for (int i = 3; i < numSamples; ++i)
            {
                downTo (coloured, i - 3);
                coloured = finish (shaped);
                shaped = residue (raised);
                raised = upAt (i);
            }

            downTo (coloured, numSamples - 3);
            coloured = finish (shaped);
            shaped = residue (raised);
            downTo (coloured, numSamples - 2);
            downTo (finish (shaped), numSamples - 1);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                downTo (finish (residue (upAt (i))), i);
        }

        up.storeState (upLanes);
        down.storeState (filter.lanes);
        delayed.store (filter.delayed);

        if constexpr (IsPreampOn)
            saturators.store();
    }

private:
    // An up-sampled sample as doubles, with what the saturators add to it.
    struct Shaped
    {
        __m256d u, e;
    };

    CALDRIS_TARGET_AVX2 Quad upAt (int i) noexcept
    {
        const auto x = up.run (Quad::pairTwice (left[i], right[i]));
        x.storeUnaligned (history + 4 * ((historyStart + i) & historyMask));
        return x;
    }

    CALDRIS_TARGET_AVX2 Shaped residue (Quad x) const noexcept
    {
        const auto u = _mm256_cvtps_pd (x.v);
        return { u, saturators.residue (u) };
    }

    CALDRIS_TARGET_AVX2 Quad finish (Shaped s) noexcept
    {
        return Quad (_mm256_cvtpd_ps (_mm256_add_pd (s.u, _mm256_mul_pd (amount, saturators.dcBlock (s.e)))));
    }

    CALDRIS_TARGET_AVX2 void downTo (Quad x, int i) noexcept
    {
        const auto y = down.run (x);
        ((Quad::delayedToDirect (delayed) + y) * half).storeDirect (left + i, right + i);
        delayed = y;
    }

    HalfBandOversampler::Lanes& upLanes;
    HalfBandOversampler::DownFilter& filter;
    Chain<UpShared, UpDirectOnly> up;
    Chain<DownShared, DownShared < 0 ? -1 : 0> down;
    Quad delayed;
    const Quad half;
    wide::WideSaturators saturators;
    const __m256d amount;
    float* const history;
    const int historyStart;
    float* const left;
    float* const right;
};

template <int UpShared, int UpDirectOnly, int DownShared, bool IsPreampOn>
CALDRIS_TARGET_AVX2 void runUpPreampDown (HalfBandOversampler::Lanes& upLanes, HalfBandOversampler::DownFilter& filter,
                                          float* history, int historyStart, float* left, float* right, int numSamples,
                                          PreampChannel& leftPreamp, PreampChannel& rightPreamp) noexcept
{
    PreampPass<UpShared, UpDirectOnly, DownShared, IsPreampOn> (upLanes, filter, history, historyStart, left, right,
                                                                leftPreamp, rightPreamp).run (numSamples);
}
#else
 #define CALDRIS_PREAMP_PASS 0
#endif

void setUpLanes (HalfBandOversampler::Lanes& lanes, const HalfBandAllpasses& design) noexcept
{
    lanes.numShared = design.numDelayed;
    lanes.hasDirectOnly = design.numDirect > design.numDelayed;

    for (int k = 0; k < design.numDirect; ++k)
    {
        const auto delayed = k < design.numDelayed ? design.delayed[k] : 0.0f;
        const float c[4] { design.direct[k], design.direct[k], delayed, delayed };
        std::copy (c, c + 4, lanes.coefficients[k]);
    }
}

void clearLanes (HalfBandOversampler::Lanes& lanes) noexcept
{
    for (auto& stage : lanes.state)
        std::fill (stage, stage + 4, 0.0f);
}

// Tiny filter states are flushed to zero, as JUCE's oversampler does after every block; here every
// snapInterval samples counted from reset instead, so that the host's blocks change nothing.
void snapToZero (HalfBandOversampler::Lanes& lanes) noexcept
{
    for (int k = 0; k < lanes.numShared + (lanes.hasDirectOnly ? 1 : 0); ++k)
        for (auto& s : lanes.state[k])
            juce::dsp::util::snapToZero (s);
}

// Runs numSamples in pieces that end where the grid does, calling snap there; position counts the
// samples since the last grid point.
template <typename Run, typename Snap>
void runOnSnapGrid (int& position, int numSamples, Run&& run, Snap&& snap) noexcept
{
    for (int offset = 0; offset < numSamples;)
    {
        const auto count = std::min (numSamples - offset, HalfBandOversampler::snapInterval - position);
        run (offset, count);
        offset += count;
        position += count;

        if (position == HalfBandOversampler::snapInterval)
        {
            position = 0;
            snap();
        }
    }
}

// One channel leaves the right lanes as they were, like the unused channel of JUCE's oversampler.
template <typename T>
void restoreRightLanes (T& lanes, const T& before) noexcept
{
    for (int k = 0; k < HalfBandOversampler::Lanes::maxStages; ++k)
        for (auto lane : { 1, 3 })
            lanes.state[k][lane] = before.state[k][lane];
}

} // namespace

HalfBandAllpasses designHalfBandAllpasses (float normalisedTransitionWidth, float stopbandDb)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
        normalisedTransitionWidth, stopbandDb);

    HalfBandAllpasses result;

    for (int i = 0; i < structure.directPath.size() && result.numDirect < HalfBandAllpasses::maxPerPath; ++i)
        result.direct[result.numDirect++] = structure.directPath.getObjectPointer (i)->coefficients[0];

    // The delayed path starts with its pure delay, which the polyphase loops carry out by position.
    for (int i = 1; i < structure.delayedPath.size() && result.numDelayed < HalfBandAllpasses::maxPerPath; ++i)
        result.delayed[result.numDelayed++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];

    return result;
}

HalfBandOversampler::HalfBandOversampler (float upTransitionWidth, float upStopbandDb,
                                          float downTransitionWidth, float downStopbandDb)
{
    const auto upDesign = designHalfBandAllpasses (upTransitionWidth, upStopbandDb);
    const auto downDesign = designHalfBandAllpasses (downTransitionWidth, downStopbandDb);

    // The lanes rely on the split JUCE's design always makes.
    jassert (upDesign.numDirect - upDesign.numDelayed == 0 || upDesign.numDirect - upDesign.numDelayed == 1);
    jassert (downDesign.numDirect - downDesign.numDelayed == 0 || downDesign.numDirect - downDesign.numDelayed == 1);

    setUpLanes (up, upDesign);
    setUpLanes (down.lanes, downDesign);
    setUpLanes (roundTripDown.lanes, downDesign);
}

void HalfBandOversampler::prepare (int maxSamplesPerBlock)
{
    maxSamples = std::max (0, maxSamplesPerBlock);
    upBuffer.assign ((size_t) (4 * maxSamples), 0.0f);
    silence.assign ((size_t) maxSamples, 0.0f);
    spare.assign ((size_t) maxSamples, 0.0f);
    upChannels[0] = upBuffer.data();
    upChannels[1] = upBuffer.data() + 2 * maxSamples;
    history.assign ((size_t) (4 * historyLength), 0.0f);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    clearLanes (up);

    for (auto* filter : { &down, &roundTripDown })
    {
        clearLanes (filter->lanes);
        std::fill (filter->delayed, filter->delayed + 4, 0.0f);
    }

    std::fill (upBuffer.begin(), upBuffer.end(), 0.0f);
    isRoundTripResting = false;
    restingSamples = 0;
    historyPosition = 0;
    upSnap = downSnap = tripSnap = 0;
}

void HalfBandOversampler::catchUpRoundTrip() noexcept
{
    auto start = 0, count = restingSamples;

    // A long rest: the filter has forgotten everything before the kept samples, so start from zero.
    if (restingSamples > historyLength)
    {
        clearLanes (roundTripDown.lanes);
        std::fill (roundTripDown.delayed, roundTripDown.delayed + 4, 0.0f);
        start = historyPosition;
        count = historyLength;
    }

    // The kept samples end where the up-sampling filter is now.
    tripSnap = ((upSnap - count) % snapInterval + snapInterval) % snapInterval;
    const bool isUsual = isUsualDown (roundTripDown.lanes);

    runOnSnapGrid (tripSnap, count,
                   [&] (int offset, int n)
                   {
                       if (isUsual)
                           runHistory<3> (roundTripDown, history.data(), start + offset, n);
                       else
                           runHistory<-1> (roundTripDown, history.data(), start + offset, n);
                   },
                   [this] { snapToZero (roundTripDown.lanes); });
}

float* const* HalfBandOversampler::processUp (const float* const* input, int numChannels, int numSamples,
                                              float* const* roundTrip) noexcept
{
    jassert (numSamples <= maxSamples && (numChannels == 1 || numChannels == 2));
    numSamples = std::min (numSamples, maxSamples);

    const bool isMono = numChannels < 2;
    const auto* right = isMono ? silence.data() : input[1];
    const auto upBefore = up;
    const auto tripBefore = roundTripDown;

    if (roundTrip != nullptr)
    {
        if (isRoundTripResting)
        {
            catchUpRoundTrip();
            isRoundTripResting = false;
        }

        UpBuffers buffers { input[0], right, upChannels[0], upChannels[1] };
        buffers.tripLeft = roundTrip[0];
        buffers.tripRight = isMono ? spare.data() : roundTrip[1];
        const bool isUsual = isUsualUp (up) && isUsualDown (roundTripDown.lanes);

        runOnSnapGrid (upSnap, numSamples,
                       [&] (int o, int n) { runUpForSplit<true> (isUsual, up, roundTripDown, buffers.from (o), n); },
                       [this]
                       {
                           snapToZero (up);
                           snapToZero (roundTripDown.lanes);
                       });

        tripSnap = upSnap;
    }
    else
    {
        if (! isRoundTripResting)
        {
            isRoundTripResting = true;
            restingSamples = 0;
            historyPosition = 0;
        }

        UpBuffers buffers { input[0], right, upChannels[0], upChannels[1] };
        buffers.history = history.data();
        buffers.historyStart = historyPosition;
        const bool isUsual = isUsualUp (up);

        runOnSnapGrid (upSnap, numSamples,
                       [&] (int o, int n) { runUpForSplit<false> (isUsual, up, roundTripDown, buffers.from (o), n); },
                       [this] { snapToZero (up); });

        historyPosition = (historyPosition + numSamples) & historyMask;
        restingSamples = std::min (restingSamples + numSamples, historyLength + 1);
    }

    if (isMono)
    {
        restoreRightLanes (up, upBefore);
        restoreRightLanes (roundTripDown.lanes, tripBefore.lanes);
        roundTripDown.delayed[3] = tripBefore.delayed[3];
    }

    return upChannels;
}

void HalfBandOversampler::processDown (float* const* output, int numChannels, int numSamples) noexcept
{
    jassert (numSamples <= maxSamples && (numChannels == 1 || numChannels == 2));
    numSamples = std::min (numSamples, maxSamples);

    const bool isMono = numChannels < 2;
    const auto before = down;
    auto* right = isMono ? spare.data() : output[1];

    const bool isUsual = isUsualDown (down.lanes);

    runOnSnapGrid (downSnap, numSamples,
                   [&] (int o, int n)
                   {
                       if (isUsual)
                           runDown<3> (down, upChannels[0] + 2 * o, upChannels[1] + 2 * o, output[0] + o, right + o, n);
                       else
                           runDown<-1> (down, upChannels[0] + 2 * o, upChannels[1] + 2 * o, output[0] + o, right + o, n);
                   },
                   [this] { snapToZero (down.lanes); });

    if (isMono)
    {
        restoreRightLanes (down.lanes, before.lanes);
        down.delayed[3] = before.delayed[3];
    }
}

bool HalfBandOversampler::canRunPreampPass() noexcept
{
#if CALDRIS_PREAMP_PASS
    return isAvx2Available;
#else
    return false;
#endif
}

void HalfBandOversampler::beginPreampPass() noexcept
{
    if (! isRoundTripResting)
    {
        isRoundTripResting = true;
        restingSamples = 0;
        historyPosition = 0;
    }
}

void HalfBandOversampler::runPreampPass (float* left, float* right, int numSamples, PreampChannel& leftPreamp,
                                         PreampChannel& rightPreamp) noexcept
{
#if CALDRIS_PREAMP_PASS
    jassert (canRunPreampPass() && isRoundTripResting && numSamples <= maxSamples);
    numSamples = std::min (numSamples, maxSamples);

    const bool isPreampOn = leftPreamp.amount > 0.0;
    const bool isUsual = isUsualUp (up) && isUsualDown (down.lanes);
    auto* ring = history.data();

    // Up and down run the same samples here, so they share the up-sampling filter's grid.
    runOnSnapGrid (upSnap, numSamples,
                   [&] (int o, int n)
                   {
                       const auto at = historyPosition + o;
                       if (isUsual && isPreampOn)
                           runUpPreampDown<3, 1, 3, true> (up, down, ring, at, left + o, right + o, n, leftPreamp, rightPreamp);
                       else if (isUsual)
                           runUpPreampDown<3, 1, 3, false> (up, down, ring, at, left + o, right + o, n, leftPreamp, rightPreamp);
                       else if (isPreampOn)
                           runUpPreampDown<-1, -1, -1, true> (up, down, ring, at, left + o, right + o, n, leftPreamp, rightPreamp);
                       else
                           runUpPreampDown<-1, -1, -1, false> (up, down, ring, at, left + o, right + o, n, leftPreamp, rightPreamp);
                   },
                   [this]
                   {
                       snapToZero (up);
                       snapToZero (down.lanes);
                   });

    downSnap = upSnap;

    historyPosition = (historyPosition + numSamples) & historyMask;
    restingSamples = std::min (restingSamples + numSamples, historyLength + 1);
#else
    juce::ignoreUnused (left, right, numSamples, leftPreamp, rightPreamp);
    jassertfalse;
#endif
}

void HalfBandOversampler::endPreampPass() noexcept
{
}

} // namespace caldris
