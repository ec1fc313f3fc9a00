/*
 * Tests the fade that covers a settings switch, driving it one sample at a time. Its course:
 * request() returns a generation, and process() lowers the gain to silence over about 5 ms. Once
 * silent, isAcknowledged() reports that generation. After markApplied(), the gain holds at zero
 * for the hold time, then rises over about 10 ms. A request that is never applied is dropped after
 * a quarter second of silence, and the old settings sound again. Bypassed blocks settle at once,
 * and generation numbers are compared with wraparound.
 */
#include <gtest/gtest.h>

#include "state/SwitchFade.h"

#include <cmath>
#include <vector>

namespace
{

using quarvel::SwitchFade;

// Runs `count` samples of a constant 1 through the fade one sample at a time; returns the output.
std::vector<float> run (SwitchFade& fade, int count, double sampleRate, double holdMs = 30.0)
{
    // Each call processes a single sample, so every entry of the result is the gain at that
    // sample.
    std::vector<float> out;

    for (int i = 0; i < count; ++i)
    {
        float left = 1.0f, right = 1.0f;
        float* channels[] { &left, &right };
        fade.process (channels, 2, 1, sampleRate, holdMs);
        // Both channels carry the same gain; a mismatch fails the test but the left value is still
        // recorded.
        EXPECT_EQ (left, right);
        out.push_back (left);
    }

    return out;
}

// Returns -1 when no sample matches, so callers only use the index after the fade has surely
// reached that point.
int firstIndexWhere (const std::vector<float>& v, bool (*test) (float))
{
    for (size_t i = 0; i < v.size(); ++i)
        if (test (v[i]))
            return (int) i;

    return -1;
}

TEST (SwitchFade, CourseOfOneSwitch)
{
    for (const double sampleRate : { 44100.0, 48000.0 })
    {
        SwitchFade fade;
        const auto generation = fade.request();

        // 2000 samples (about 42 ms at 48 kHz) is far more than the 5 ms fade-out.
        const auto out = run (fade, 2000, sampleRate);
        const auto silentAt = firstIndexWhere (out, [] (float x) { return x == 0.0f; });
        // At 48 kHz this is 240 samples; at 44.1 kHz, ceil(220.5) gives 221. The first silent
        // index plus one is the number of samples it took to get there.
        const auto fadeOutSamples = (int) std::ceil (sampleRate * 0.005);
        EXPECT_NEAR (silentAt + 1, fadeOutSamples, 1) << sampleRate;
        EXPECT_TRUE (fade.isAcknowledged (generation)) << sampleRate;

        // Only the stretch before silence is checked, because every sample from there on is zero.
        for (size_t i = 1; i < (size_t) silentAt; ++i)
            EXPECT_LE (out[i], out[i - 1]) << "the fade-out falls monotonically at " << sampleRate;

        fade.markApplied (generation);
        // 4000 samples cover the 30 ms hold plus the 10 ms fade-in: 1440 + 480 samples at 48 kHz.
        const auto after = run (fade, 4000, sampleRate);
        const auto soundAt = firstIndexWhere (after, [] (float x) { return x > 0.0f; });
        const auto openAt = firstIndexWhere (after, [] (float x) { return x >= 1.0f; });
        // At 48 kHz, 1440 zero samples come first, so the first audible sample has index 1440.
        EXPECT_EQ (soundAt, (int) std::ceil (0.030 * sampleRate)) << "the hold at " << sampleRate;
        // The rise lasts about 480 samples at 48 kHz and 441 at 44.1 kHz; the tolerance of 1.5
        // absorbs rounding at either end.
        EXPECT_NEAR (openAt - soundAt + 1, sampleRate * 0.010, 1.5) << "the fade-in at " << sampleRate;
    }
}

TEST (SwitchFade, AbandonsAfterAQuarterSecondOfSilence)
{
    const double sampleRate = 48000.0;
    SwitchFade fade;
    const auto generation = fade.request();

    std::vector<float> block (64, 0.5f);
    float* channels[] { block.data() };
    int silentSamples = 0;

    // 400 blocks of 64 samples is about 533 ms, so the loop ends once the request is abandoned
    // after about 250 ms.
    for (int b = 0; b < 400 && fade.abandonedGeneration() != generation; ++b)
    {
        std::fill (block.begin(), block.end(), 0.5f);
        // The gain is read before processing, because a block that starts silent must come out
        // zero from its first sample.
        const auto wasSilent = fade.currentGain() <= 0.0f;
        fade.process (channels, 1, 64, sampleRate, 30.0);

        if (wasSilent)
        {
            for (auto x : block)
                ASSERT_EQ (x, 0.0f) << "a pending block at zero gain is zeroed whole";
        }

        if (fade.currentGain() <= 0.0f)
            silentSamples += 64;
    }

    EXPECT_EQ (fade.abandonedGeneration(), generation);
    // Silence is counted in whole blocks, so the total lands between 12000 and 12064 samples.
    EXPECT_GT (silentSamples, 0.25 * sampleRate);
    EXPECT_LT (silentSamples, 0.25 * sampleRate + 64);

    // Held, then open again with the old settings; applying later needs no fade.
    const auto out = run (fade, 3000, sampleRate);
    EXPECT_EQ (out.back(), 1.0f);
    fade.markApplied (generation);
    EXPECT_EQ (run (fade, 10, sampleRate).front(), 1.0f);
}

TEST (SwitchFade, EdgeCases)
{
    {
        SwitchFade fade;
        fade.request();
        const auto out = run (fade, 400, 0.0);
        // At 44.1 kHz the fade-out takes ceil(220.5) = 221 samples.
        EXPECT_EQ (firstIndexWhere (out, [] (float x) { return x == 0.0f; }) + 1, 221) << "rate 0 counts as 44.1 kHz";
    }
    {
        SwitchFade fade;
        const auto generation = fade.request();
        run (fade, 400, 48000.0, -5.0);
        fade.markApplied (generation);
        const auto out = run (fade, 10, 48000.0, -5.0);
        EXPECT_GT (out.front(), 0.0f) << "a negative hold holds nothing";
    }
    {
        SwitchFade fade;
        const auto generation = fade.request();
        // Without audio there is nothing to fade, so a bypassed block acknowledges the request and
        // drops the gain straight to zero.
        fade.settleBypassed();
        EXPECT_TRUE (fade.isAcknowledged (generation)) << "a bypassed block answers at once";
        EXPECT_EQ (fade.currentGain(), 0.0f);
        fade.markApplied (generation);
        fade.settleBypassed();
        EXPECT_EQ (fade.currentGain(), 1.0f) << "back from bypass without a fade-in";
    }
}

TEST (SwitchFade, GenerationsWrapAround)
{
    // distance(a, b) is a minus b taken modulo 2^32 as a signed value, so 0 minus 0xFFFFFFFF comes
    // out as 1.
    EXPECT_EQ (SwitchFade::distance (0u, 0xFFFFFFFFu), 1);
    EXPECT_EQ (SwitchFade::distance (0xFFFFFFFFu, 0u), -1);
    EXPECT_EQ (SwitchFade::distance (5u, 3u), 2);
}

} // namespace
