#include "engine/BiquadCascade.h"

#include "engine/Avx2.h"
#include "engine/DoublePair.h"

#include <algorithm>
#include <utility>

namespace caldris
{

namespace
{

// A cascade run sample by sample over both lanes together, so that the two lanes share
// instructions, and skewed: in one step stage k takes sample j - k, the output stage k - 1 gave
// in the step before. The stages of one step then depend on nothing else in that step and run
// side by side, where sample by sample each would wait for the one before it. Each stage sees
// the same samples in the same order and rounds its output to float, exactly as if every stage
// had run over the float buffer on its own.
template <int N>
class Pipeline
{
public:
    Pipeline (const CascadeStage* stagesToRun, int midSideStart, float* leftLane, float* rightLane) noexcept
        : stages (stagesToRun), midSideFrom (midSideStart), left (leftLane), right (rightLane)
    {
        for (size_t k = 0; k < n; ++k)
        {
            const auto& c0 = stages[k].c[0];
            const auto& c1 = stages[k].c[1];
            b0[k] = { c0.b0, c1.b0 };
            b1[k] = { c0.b1, c1.b1 };
            b2[k] = { c0.b2, c1.b2 };
            a1[k] = { c0.a1, c1.a1 };
            a2[k] = { c0.a2, c1.a2 };
            s1[k] = { stages[k].state[0][0], stages[k].state[1][0] };
            s2[k] = { stages[k].state[0][1], stages[k].state[1][1] };
        }
    }

    void run (int count) noexcept
    {
        const auto fill = std::min (N - 1, count);

        for (int j = 0; j < fill; ++j)
            partialStep (j, 0, j);

        for (int j = N - 1; j < count; ++j)
            fullStep (j, std::make_index_sequence<n>());

        for (int j = count; j < count + N - 1; ++j)
            partialStep (j, j - count + 1, std::min (j, N - 1));

        for (size_t k = 0; k < n; ++k)
        {
            stages[k].state[0][0] = s1[k].lane0();
            stages[k].state[1][0] = s1[k].lane1();
            stages[k].state[0][1] = s2[k].lane0();
            stages[k].state[1][1] = s2[k].lane1();
        }
    }

private:
    static constexpr auto n = (size_t) N;

    // Stage k at sample j - k. Later stages go first, so that each reads what the stage before
    // it left in the step before.
    template <size_t K>
    void stage (int j) noexcept
    {
        auto x = K == 0 ? DoublePair::loadFloats (left, right, j) : pending[K];

        if ((int) K == midSideFrom)
            x = x.midSideOfFloats();

        const auto y = b0[K] * x + s1[K];
        s1[K] = b1[K] * x - a1[K] * y + s2[K];
        s2[K] = b2[K] * x - a2[K] * y;

        if constexpr (K + 1 < n)
        {
            pending[K + 1] = y.roundedToFloat();
        }
        else
        {
            const auto out = midSideFrom < N ? y.roundedToFloat().leftRightOfFloats() : y;
            out.storeFloats (left, right, j - N + 1);
        }
    }

    template <size_t... K>
    void fullStep (int j, std::index_sequence<K...>) noexcept
    {
        (stage<n - 1 - K> (j), ...);
    }

    // While the pipeline fills and drains: stages first..last only.
    void partialStep (int j, int first, int last) noexcept
    {
        partialStages (j, first, last, std::make_index_sequence<n>());
    }

    template <size_t... K>
    void partialStages (int j, int first, int last, std::index_sequence<K...>) noexcept
    {
        ((void) ((int) (n - 1 - K) >= first && (int) (n - 1 - K) <= last && (stage<n - 1 - K> (j), true)), ...);
    }

    const CascadeStage* stages;
    const int midSideFrom;
    float* left;
    float* right;
    DoublePair b0[n], b1[n], b2[n], a1[n], a2[n], s1[n], s2[n];
    DoublePair pending[n];
};

#if CALDRIS_AVX2
// The same skewed cascade with two stages in one AVX register: the first half of the cascade in
// the low halves, the second in the high halves, stage m and stage m + V in vector m. A step
// then takes half the instructions, and each vector takes the output of the one before as it
// stands, so that only the first crosses halves. With an odd number of stages the last high
// half runs a zero filter whose output nothing reads.
CALDRIS_TARGET_AVX2 inline DoublePair half (__m256d x, size_t which) noexcept
{
    return DoublePair (which == 0 ? _mm256_castpd256_pd128 (x) : _mm256_extractf128_pd (x, 1));
}

CALDRIS_TARGET_AVX2 inline __m256d withHalf (__m256d x, DoublePair h, size_t which) noexcept
{
    return which == 0 ? _mm256_insertf128_pd (x, h.v, 0) : _mm256_insertf128_pd (x, h.v, 1);
}

template <int N>
class WidePipeline
{
public:
    CALDRIS_TARGET_AVX2 WidePipeline (const CascadeStage* stagesToRun, int midSideStart, float* leftLane, float* rightLane) noexcept
        : stages (stagesToRun), midSideFrom (midSideStart), left (leftLane), right (rightLane)
    {
        const CascadeStage zero { { { 0.0, 0.0, 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0, 0.0, 0.0 } }, { nullptr, nullptr } };
        double zeroState[2] {};

        for (size_t m = 0; m < v; ++m)
        {
            const auto& lo = stages[m];
            const auto hasHigh = m + v < (size_t) N;
            const auto& hi = hasHigh ? stages[m + v] : zero;
            const auto* hiState0 = hasHigh ? hi.state[0] : zeroState;
            const auto* hiState1 = hasHigh ? hi.state[1] : zeroState;
            b0[m] = _mm256_setr_pd (lo.c[0].b0, lo.c[1].b0, hi.c[0].b0, hi.c[1].b0);
            b1[m] = _mm256_setr_pd (lo.c[0].b1, lo.c[1].b1, hi.c[0].b1, hi.c[1].b1);
            b2[m] = _mm256_setr_pd (lo.c[0].b2, lo.c[1].b2, hi.c[0].b2, hi.c[1].b2);
            a1[m] = _mm256_setr_pd (lo.c[0].a1, lo.c[1].a1, hi.c[0].a1, hi.c[1].a1);
            a2[m] = _mm256_setr_pd (lo.c[0].a2, lo.c[1].a2, hi.c[0].a2, hi.c[1].a2);
            s1[m] = _mm256_setr_pd (lo.state[0][0], lo.state[1][0], hiState0[0], hiState1[0]);
            s2[m] = _mm256_setr_pd (lo.state[0][1], lo.state[1][1], hiState0[1], hiState1[1]);
            out[m] = _mm256_setzero_pd();
        }
    }

    CALDRIS_TARGET_AVX2 void run (int count) noexcept
    {
        const auto fill = std::min (N - 1, count);

        for (int j = 0; j < fill; ++j)
            partialStep (j, 0, j);

        for (int j = N - 1; j < count; ++j)
            fullStep (j, std::make_index_sequence<v>());

        for (int j = count; j < count + N - 1; ++j)
            partialStep (j, j - count + 1, std::min (j, N - 1));

        alignas (32) double first[4], second[4];

        for (size_t m = 0; m < v; ++m)
        {
            _mm256_store_pd (first, s1[m]);
            _mm256_store_pd (second, s2[m]);

            for (size_t h = 0; h < 2 && m + h * v < (size_t) N; ++h)
            {
                const auto& stage = stages[m + h * v];
                stage.state[0][0] = first[2 * h];
                stage.state[1][0] = first[2 * h + 1];
                stage.state[0][1] = second[2 * h];
                stage.state[1][1] = second[2 * h + 1];
            }
        }
    }

private:
    static constexpr auto v = (size_t) (N + 1) / 2;

    // The input of vector m: what the stages before its two gave in the step before; lastOut is
    // the last vector's output of that step.
    CALDRIS_TARGET_AVX2 __m256d inputOf (size_t m, int j, bool isInputRead, __m256d lastOut) noexcept
    {
        auto x = out[m - (m > 0 ? 1 : 0)];

        if (m == 0)
            x = _mm256_permute2f128_pd (_mm256_castpd128_pd256 (isInputRead ? DoublePair::loadFloats (left, right, j).v : _mm_setzero_pd()),
                                        lastOut, 0x20);

        if (midSideFrom < N && (size_t) midSideFrom % v == m)
        {
            const auto which = (size_t) midSideFrom / v;
            x = withHalf (x, half (x, which).midSideOfFloats(), which);
        }

        return x;
    }

    // Runs vector m on x; keeps its state only in the lanes of mask (all when mask is null).
    CALDRIS_TARGET_AVX2 void runVector (size_t m, __m256d x, const __m256d* mask) noexcept
    {
        const auto y = _mm256_add_pd (_mm256_mul_pd (b0[m], x), s1[m]);
        const auto newS1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1[m], x), _mm256_mul_pd (a1[m], y)), s2[m]);
        const auto newS2 = _mm256_sub_pd (_mm256_mul_pd (b2[m], x), _mm256_mul_pd (a2[m], y));
        s1[m] = mask == nullptr ? newS1 : _mm256_blendv_pd (s1[m], newS1, *mask);
        s2[m] = mask == nullptr ? newS2 : _mm256_blendv_pd (s2[m], newS2, *mask);
        out[m] = _mm256_cvtps_pd (_mm256_cvtpd_ps (y));
    }

    CALDRIS_TARGET_AVX2 void storeOutput (int j) noexcept
    {
        constexpr auto last = (size_t) (N - 1);
        auto y = half (out[last % v], last / v);

        if (midSideFrom < N)
            y = y.leftRightOfFloats();

        y.storeFloats (left, right, j - N + 1);
    }

    template <size_t... K>
    CALDRIS_TARGET_AVX2 void fullStep (int j, std::index_sequence<K...>) noexcept
    {
        const auto lastOut = out[v - 1];
        ((runVector (v - 1 - K, inputOf (v - 1 - K, j, true, lastOut), nullptr)), ...);
        storeOutput (j);
    }

    // While the pipeline fills and drains: stages first..last only, the others' states kept.
    CALDRIS_TARGET_AVX2 void partialStep (int j, int first, int last) noexcept
    {
        partialVectors (j, first, last, out[v - 1], std::make_index_sequence<v>());

        if (last == N - 1)
            storeOutput (j);
    }

    template <size_t... K>
    CALDRIS_TARGET_AVX2 void partialVectors (int j, int first, int last, __m256d lastOut, std::index_sequence<K...>) noexcept
    {
        (partialVector<v - 1 - K> (j, first, last, lastOut), ...);
    }

    template <size_t M>
    CALDRIS_TARGET_AVX2 void partialVector (int j, int first, int last, __m256d lastOut) noexcept
    {
        const auto isLowOn = (int) M >= first && (int) M <= last;
        const auto isHighOn = (int) (M + v) >= first && (int) (M + v) <= last;

        if (isLowOn && isHighOn)
        {
            runVector (M, inputOf (M, j, first == 0, lastOut), nullptr);
        }
        else if (isLowOn || isHighOn)
        {
            const auto mask = isLowOn ? _mm256_castsi256_pd (_mm256_setr_epi64x (-1, -1, 0, 0))
                                      : _mm256_castsi256_pd (_mm256_setr_epi64x (0, 0, -1, -1));
            runVector (M, inputOf (M, j, first == 0, lastOut), &mask);
        }
    }

    const CascadeStage* stages;
    const int midSideFrom;
    float* left;
    float* right;
    __m256d b0[v], b1[v], b2[v], a1[v], a2[v], s1[v], s2[v], out[v];
};

template <int N>
CALDRIS_TARGET_AVX2 void runWideStages (const CascadeStage* stages, int midSideFrom, float* left, float* right, int count) noexcept
{
    WidePipeline<N> (stages, midSideFrom, left, right).run (count);
}
#endif

template <int N>
void runStages (const CascadeStage* stages, int midSideFrom, float* left, float* right, int count) noexcept
{
#if CALDRIS_AVX2
    if (isAvx2Available)
        return runWideStages<N> (stages, midSideFrom, left, right, count);
#endif

    Pipeline<N> (stages, midSideFrom, left, right).run (count);
}

using Cascade = void (*) (const CascadeStage*, int, float*, float*, int) noexcept;

constexpr Cascade cascades[maxCascadeStages + 1] {
    nullptr, runStages<1>, runStages<2>, runStages<3>, runStages<4>, runStages<5>, runStages<6>,
    runStages<7>, runStages<8>, runStages<9>, runStages<10>, runStages<11>,
};

} // namespace

void runCascade (const CascadeStage* stages, int numStages, float* lane0, float* lane1, int numSamples,
                 int midSideFrom) noexcept
{
    if (numStages > 0 && numStages <= maxCascadeStages && numSamples > 0)
        cascades[numStages] (stages, std::max (0, midSideFrom), lane0, lane1, numSamples);
}

} // namespace caldris
