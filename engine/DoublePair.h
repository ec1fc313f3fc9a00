/*
 * Pairs two doubles so stereo or mid/side samples go through one set of arithmetic. On SSE2
 * targets the pair is a packed __m128d; elsewhere it is a plain two-element array with the same
 * members. Lane 0 holds the first channel or mid, and lane 1 the second or side. loadFloats and
 * storeFloats move one sample of two float buffers in and out. The float helpers round through
 * float, so both builds match float-buffer arithmetic.
 */
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // Chosen at compile time. _M_X64 covers MSVC x64 builds, which have SSE2 without defining
 // __SSE2__.
 #define CALDRIS_PAIR_SSE2 1
#else
 #define CALDRIS_PAIR_SSE2 0
#endif

namespace caldris
{

// Two doubles processed together: the left and right channel (or mid and side) of one sample.
// Keeps the hot filter loops in packed instructions on x86-64; plain doubles elsewhere.
struct DoublePair
{
#if CALDRIS_PAIR_SSE2
    __m128d v;

    DoublePair() noexcept : v (_mm_setzero_pd()) {}
    explicit DoublePair (__m128d x) noexcept : v (x) {}
    // _mm_set_pd takes the high lane first, so lane1 is passed before lane0 to keep lane0 in the
    // low half.
    DoublePair (double lane0, double lane1) noexcept : v (_mm_set_pd (lane1, lane0)) {}
    static DoublePair broadcast (double x) noexcept { return DoublePair (_mm_set1_pd (x)); }

    double lane0() const noexcept { return _mm_cvtsd_f64 (v); }
    // unpackhi copies the high lane down so it can be read as a scalar.
    double lane1() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_add_pd (a.v, b.v)); }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_sub_pd (a.v, b.v)); }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_mul_pd (a.v, b.v)); }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_div_pd (a.v, b.v)); }

    // Rounds both lanes to float precision, as storing into a float buffer would.
    DoublePair roundedToFloat() const noexcept { return DoublePair (_mm_cvtps_pd (_mm_cvtpd_ps (v))); }

    bool anyAbsAtLeast (double limit) const noexcept
    {
        // Clearing the sign bit with andnot against −0.0 gives each lane's magnitude. A NaN lane
        // compares false, as in the scalar build.
        const auto magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
        return _mm_movemask_pd (_mm_cmpge_pd (magnitude, _mm_set1_pd (limit))) != 0;
    }

    // For lanes that hold floats: (l + r) / 2 and (l - r) / 2, and back, m + s and m - s, in float
    // arithmetic, as the same sums over float buffers give.
    DoublePair midSideOfFloats() const noexcept
    {
        // The lanes become floats l and r, with the upper two zero. swapped puts r in lane 0 and l
        // in lane 1, so lane 0 of the sum is l+r and lane 0 of the difference is l−r. unpacklo
        // then gives (l+r, l−r).
        const auto f = _mm_cvtpd_ps (v);
        const auto swapped = _mm_shuffle_ps (f, f, _MM_SHUFFLE (0, 0, 0, 1));
        const auto sumAndDifference = _mm_unpacklo_ps (_mm_add_ps (f, swapped), _mm_sub_ps (f, swapped));
        // Multiplying by 0.5f is exact in float, so it matches the scalar build's division by
        // 2.0f.
        return DoublePair (_mm_cvtps_pd (_mm_mul_ps (sumAndDifference, _mm_set1_ps (0.5f))));
    }

    DoublePair leftRightOfFloats() const noexcept
    {
        const auto f = _mm_cvtpd_ps (v);
        const auto swapped = _mm_shuffle_ps (f, f, _MM_SHUFFLE (0, 0, 0, 1));
        // The same shuffle without the halving gives (m+s, m−s).
        return DoublePair (_mm_cvtps_pd (_mm_unpacklo_ps (_mm_add_ps (f, swapped), _mm_sub_ps (f, swapped))));
    }

    static DoublePair loadFloats (const float* a, const float* b, int i) noexcept { return { (double) a[i], (double) b[i] }; }
    void storeFloats (float* a, float* b, int i) const noexcept
    {
        // Shuffle 1 brings lane 1's float into lane 0 for the second store.
        const auto f = _mm_cvtpd_ps (v);
        a[i] = _mm_cvtss_f32 (f);
        b[i] = _mm_cvtss_f32 (_mm_shuffle_ps (f, f, 1));
    }
#else
    // Portable build with the same interface and the same lane-by-lane results, without
    // intrinsics.
    double v[2] { 0.0, 0.0 };

    DoublePair() noexcept = default;
    DoublePair (double lane0, double lane1) noexcept : v { lane0, lane1 } {}
    static DoublePair broadcast (double x) noexcept { return { x, x }; }

    double lane0() const noexcept { return v[0]; }
    double lane1() const noexcept { return v[1]; }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { a.v[0] + b.v[0], a.v[1] + b.v[1] }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { a.v[0] - b.v[0], a.v[1] - b.v[1] }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { a.v[0] * b.v[0], a.v[1] * b.v[1] }; }
    friend DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return { a.v[0] / b.v[0], a.v[1] / b.v[1] }; }

    DoublePair roundedToFloat() const noexcept { return { (double) (float) v[0], (double) (float) v[1] }; }

    bool anyAbsAtLeast (double limit) const noexcept { return v[0] >= limit || v[0] <= -limit || v[1] >= limit || v[1] <= -limit; }

    DoublePair midSideOfFloats() const noexcept
    {
        const auto l = (float) v[0], r = (float) v[1];
        return { (double) ((l + r) / 2.0f), (double) ((l - r) / 2.0f) };
    }

    DoublePair leftRightOfFloats() const noexcept
    {
        const auto m = (float) v[0], s = (float) v[1];
        return { (double) (m + s), (double) (m - s) };
    }

    static DoublePair loadFloats (const float* a, const float* b, int i) noexcept { return { (double) a[i], (double) b[i] }; }
    void storeFloats (float* a, float* b, int i) const noexcept { a[i] = (float) v[0]; b[i] = (float) v[1]; }
#endif
};

} // namespace caldris
