#pragma once

#include "engine/Avx2.h"
#include "engine/ColourStages.h"

// Where the processor has AVX2, the saturators take two samples of both channels at once: the
// tanh of four values in one vector, then the DC blockers sample by sample. Audio thread; for the
// engine's own sources.
#if CALDRIS_AVX2

namespace caldris::wide
{

CALDRIS_TARGET_AVX2 inline __m256d broadcastPair (double lane0, double lane1) noexcept
{
    return _mm256_setr_pd (lane0, lane1, lane0, lane1);
}

// { l[i], r[i], l[i + 1], r[i + 1] }
CALDRIS_TARGET_AVX2 inline __m256d loadTwoFrames (const float* l, const float* r, int i) noexcept
{
    const auto a = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (l + i));
    const auto b = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (r + i));
    return _mm256_cvtps_pd (_mm_unpacklo_ps (a, b));
}

CALDRIS_TARGET_AVX2 inline void storeTwoFrames (__m256d x, float* l, float* r, int i) noexcept
{
    const auto f = _mm256_cvtpd_ps (x);
    const auto t = _mm_shuffle_ps (f, f, _MM_SHUFFLE (3, 1, 2, 0));
    _mm_storel_pi (reinterpret_cast<__m64*> (l + i), t);
    _mm_storeh_pi (reinterpret_cast<__m64*> (r + i), t);
}

// Four doubles in one AVX register; the operators keep the lane arithmetic readable.
struct Wide
{
    __m256d v;
};

CALDRIS_TARGET_AVX2 inline Wide operator+ (Wide a, Wide b) noexcept { return { _mm256_add_pd (a.v, b.v) }; }
CALDRIS_TARGET_AVX2 inline Wide operator- (Wide a, Wide b) noexcept { return { _mm256_sub_pd (a.v, b.v) }; }
CALDRIS_TARGET_AVX2 inline Wide operator* (Wide a, Wide b) noexcept { return { _mm256_mul_pd (a.v, b.v) }; }
CALDRIS_TARGET_AVX2 inline Wide operator/ (Wide a, Wide b) noexcept { return { _mm256_div_pd (a.v, b.v) }; }
CALDRIS_TARGET_AVX2 inline Wide splat (double x) noexcept { return { _mm256_set1_pd (x) }; }

// padeTanh on four lanes, its arithmetic in the same order.
CALDRIS_TARGET_AVX2 inline __m256d padeTanhQuad (__m256d input) noexcept
{
    const Wide x { input };
    const auto a = x * x;
    const auto a2 = a * a;
    const auto num = ((a + splat (990.0)) * a + splat (135135.0)) * a2 + (splat (4729725.0) * a + splat (34459425.0));
    const auto den = ((splat (45.0) * a + splat (13860.0)) * a + splat (945945.0)) * a2
                     + (splat (16216200.0) * a + splat (34459425.0));
    auto y = (x * num / den).v;

    const auto magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), input);
    if (_mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (4.5), _CMP_GE_OQ)) != 0)
    {
        alignas (32) double in[4], out[4];
        _mm256_store_pd (in, input);
        for (int k = 0; k < 4; ++k)
            out[k] = padeTanh (in[k]);
        y = _mm256_load_pd (out);
    }

    return y;
}

// Both channels' saturators over two successive samples; the DC blockers' histories in two lanes.
struct WideSaturators
{
    CALDRIS_TARGET_AVX2 WideSaturators (SaturatorState& leftState, SaturatorState& rightState, double leftGain,
                                        double rightGain) noexcept
        : left (leftState), right (rightState),
          g (broadcastPair (leftGain, rightGain)),
          bias (broadcastPair (leftState.bias, rightState.bias)),
          tanhBias (broadcastPair (leftState.tanhBias, rightState.tanhBias)),
          slopeOverGain (broadcastPair (leftState.slopeNorm / leftGain, rightState.slopeNorm / rightGain)),
          dc (_mm_setr_pd (leftState.dcCoefficient, rightState.dcCoefficient)),
          lastResidue (_mm_setr_pd (leftState.lastResidue, rightState.lastResidue)),
          lastOutput (_mm_setr_pd (leftState.lastOutput, rightState.lastOutput))
    {
    }

    CALDRIS_TARGET_AVX2 __m256d process (__m256d x) noexcept
    {
        return dcBlock (residue (x));
    }

    // What the saturators add to a copy of their input, before the DC blockers; no history.
    CALDRIS_TARGET_AVX2 __m256d residue (__m256d x) const noexcept
    {
        return _mm256_sub_pd (_mm256_mul_pd (_mm256_sub_pd (padeTanhQuad (_mm256_add_pd (_mm256_mul_pd (g, x), bias)), tanhBias),
                                             slopeOverGain),
                              x);
    }

    // The DC blockers over the two samples, the earlier first.
    CALDRIS_TARGET_AVX2 __m256d dcBlock (__m256d e) noexcept
    {
        const auto e0 = _mm256_castpd256_pd128 (e);
        const auto e1 = _mm256_extractf128_pd (e, 1);
        const auto out0 = _mm_mul_pd (dc, _mm_add_pd (_mm_sub_pd (e0, lastResidue), lastOutput));
        lastOutput = _mm_mul_pd (dc, _mm_add_pd (_mm_sub_pd (e1, e0), out0));
        lastResidue = e1;
        return _mm256_set_m128d (lastOutput, out0);
    }

    CALDRIS_TARGET_AVX2 void store() noexcept
    {
        alignas (16) double r[2], o[2];
        _mm_store_pd (r, lastResidue);
        _mm_store_pd (o, lastOutput);
        left.lastResidue = r[0];
        right.lastResidue = r[1];
        left.lastOutput = o[0];
        right.lastOutput = o[1];
    }

    SaturatorState& left;
    SaturatorState& right;
    const __m256d g, bias, tanhBias, slopeOverGain;
    const __m128d dc;
    __m128d lastResidue, lastOutput;
};

} // namespace caldris::wide

#endif
