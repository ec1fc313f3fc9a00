#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "state/FactoryPresets.h"

#include <cmath>
#include <functional>

namespace
{

using quarvel::PlatformTestAccess;
using caldris::test::ClockedProcessor;

// An action like a preset load: many values at once.
void queueChange (ClockedProcessor& p, float gainDb)
{
    PlatformTestAccess::runAction (p.platform(), [&p, gainDb]
    {
        for (const auto* id : { "lfGain", "lmfGain", "hmfGain", "hfGain" })
            p.set (id, gainDb);
    }, true);
}

TEST (FadeHandshake, ChangeWhileAudioRunsWaitsForTheAcknowledgement)
{
    ClockedProcessor p;
    p.block();
    ASSERT_TRUE (PlatformTestAccess::isAudioActive (p.platform()));
    EXPECT_EQ (PlatformTestAccess::timerIntervalMs (p.platform()), 33);

    queueChange (p, 6.0f);
    EXPECT_EQ (p.get ("lfGain"), 0.0f) << "queued, not applied";
    EXPECT_TRUE (PlatformTestAccess::isFadePending (p.platform()));
    EXPECT_EQ (PlatformTestAccess::timerIntervalMs (p.platform()), 2);

    PlatformTestAccess::timerTick (p.platform());
    EXPECT_EQ (p.get ("lfGain"), 0.0f) << "no acknowledgement yet";

    p.block();
    EXPECT_TRUE (PlatformTestAccess::fade (p.platform()).isAcknowledged (PlatformTestAccess::fade (p.platform()).requestedGeneration()));
    PlatformTestAccess::timerTick (p.platform());
    EXPECT_EQ (p.get ("lfGain"), 6.0f);
    EXPECT_FALSE (PlatformTestAccess::isFadePending (p.platform()));
    EXPECT_EQ (PlatformTestAccess::timerIntervalMs (p.platform()), 33);
    EXPECT_EQ (PlatformTestAccess::fade (p.platform()).appliedGeneration(), PlatformTestAccess::fade (p.platform()).requestedGeneration());
}

TEST (FadeHandshake, GivesUpWaitingAfterTheLimit)
{
    // Blocks keep arriving but the fade gate never runs, so nothing is acknowledged.
    struct Case { int blockSize; double limitMs; };
    const Case cases[] { { 480, 200.0 }, { 4800, 305.0 } };

    for (const auto& c : cases)
    {
        ClockedProcessor p (48000.0, c.blockSize);
        juce::AudioBuffer<float> buffer (2, c.blockSize);
        juce::MidiBuffer midi;
        p.platform().beginAudioBlock (buffer, midi, false);

        queueChange (p, -4.0f);
        double waited = 0.0;

        while (waited + 2.0 <= c.limitMs)
        {
            p.advanceMs (2.0);
            waited += 2.0;
            p.platform().beginAudioBlock (buffer, midi, false);
            PlatformTestAccess::timerTick (p.platform());
            ASSERT_EQ (p.get ("hfGain"), 0.0f) << "still waiting after " << waited << " ms, block " << c.blockSize;
        }

        p.advanceMs (2.0);
        p.platform().beginAudioBlock (buffer, midi, false);
        PlatformTestAccess::timerTick (p.platform());
        EXPECT_EQ (p.get ("hfGain"), -4.0f) << "applied past " << c.limitMs << " ms, block " << c.blockSize;
    }
}

TEST (FadeHandshake, AppliesAtOnceWithoutAudibleOutput)
{
    enum class Kind { noAudio, offline, bypassParameter, hostBypass, audioStopped };

    for (const auto kind : { Kind::noAudio, Kind::offline, Kind::bypassParameter, Kind::hostBypass, Kind::audioStopped })
    {
        ClockedProcessor p;

        switch (kind)
        {
            case Kind::noAudio: break;
            case Kind::offline: p.processor->setNonRealtime (true); p.block(); break;
            case Kind::bypassParameter: p.set ("bypass", 1.0f); p.block(); break;
            case Kind::hostBypass: p.block (true); break;
            case Kind::audioStopped: p.block(); p.advanceMs (150.0); break;
        }

        queueChange (p, 3.0f);
        EXPECT_EQ (p.get ("lmfGain"), 3.0f) << "case " << (int) kind;
        EXPECT_FALSE (PlatformTestAccess::isFadePending (p.platform())) << "case " << (int) kind;
    }
}

TEST (FadeHandshake, QueuedActionsKeepTheirOrderAndShareOneFade)
{
    ClockedProcessor p;
    p.block();

    queueChange (p, 2.0f);
    queueChange (p, 5.0f);
    PlatformTestAccess::runAction (p.platform(), [&p] { p.set ("drive", 7.0f); }, false);
    EXPECT_EQ (PlatformTestAccess::numQueuedActions (p.platform()), 3) << "once queued, everything queues";
    const auto generation = PlatformTestAccess::fade (p.platform()).requestedGeneration();

    p.block();
    PlatformTestAccess::timerTick (p.platform());
    EXPECT_EQ (p.get ("hmfGain"), 5.0f);
    EXPECT_EQ (p.get ("drive"), 7.0f);
    EXPECT_EQ (PlatformTestAccess::fade (p.platform()).requestedGeneration(), generation);
}

// Hosts with large buffers call back seldom: between two blocks of 4096 samples or more at
// 44.1 kHz the audio still counts as running (four block lengths, never under 100 ms), so that an
// A/B switch or a preset load made there waits for the fade instead of landing unfaded.
TEST (FadeHandshake, LargeHostBlocksStillCountAsPlayingBetweenCalls)
{
    for (const int blockSize : { 4096, 8192, 16384 })
    {
        ClockedProcessor p (44100.0, blockSize);
        const auto blockMs = 1000.0 * blockSize / 44100.0;
        const auto what = "block " + std::to_string (blockSize);

        // Slot B holds another setting, made before any audio ran.
        p.platform().selectSlot (1);
        p.set ("lfGain", 6.0f);
        p.platform().selectSlot (0);
        ASSERT_EQ (p.get ("lfGain"), 0.0f) << what;

        // Made while the host is late by half a block: the change waits for the fade, then lands.
        const auto changeBetweenBlocks = [&] (const char* change, const std::function<void()>& make, const char* id, float value)
        {
            p.block();
            p.advanceMs (0.5 * blockMs);
            ASSERT_TRUE (PlatformTestAccess::isAudioActive (p.platform())) << what;
            make();
            EXPECT_NE (p.get (id), value) << change << " waits for the fade, " << what;
            EXPECT_TRUE (PlatformTestAccess::isFadePending (p.platform())) << change << ", " << what;
            p.block();
            PlatformTestAccess::timerTick (p.platform());
            EXPECT_EQ (p.get (id), value) << change << ", " << what;
        };

        changeBetweenBlocks ("A/B", [&p] { p.platform().selectSlot (1); }, "lfGain", 6.0f);
        changeBetweenBlocks ("a preset", [&p]
        {
            p.platform().loadFactoryPreset (quarvel::presets::factoryPresetIndex ("Wild Interact"), false);
        }, "interact", 150.0f);

        // Four block lengths after the last block began, the audio has stopped.
        p.block();
        p.advanceMs (3.0 * blockMs - 0.01);
        EXPECT_TRUE (PlatformTestAccess::isAudioActive (p.platform())) << what;
        p.advanceMs (0.02);
        EXPECT_FALSE (PlatformTestAccess::isAudioActive (p.platform())) << what;
    }
}

TEST (FadeHandshake, PresetChangeWhileAudioRunsDoesNotClick)
{
    ClockedProcessor p (48000.0, 256);
    const float frequency = 1000.0f;
    float largestStep = 0.0f, steadyStep = 0.0f, peak = 0.0f, previous = 0.0f;
    int silentSamples = 0;
    bool first = true;

    for (int b = 0; b < 160; ++b)
    {
        if (b == 40)
            p.platform().loadFactoryPreset (quarvel::presets::factoryPresetIndex ("Wild Interact"), false);

        auto& out = p.block (false, frequency);
        PlatformTestAccess::timerTick (p.platform());

        // Before the change and long after it, the sine's own steepest step at either setting.
        const auto isSteady = (b >= 20 && b < 40) || b >= 140;

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const auto x = out.getSample (0, i);
            ASSERT_TRUE (std::isfinite (x));
            // The first blocks carry the filters' own start from silence.
            const auto stepSize = first || b < 10 ? 0.0f : std::abs (x - previous);
            largestStep = std::max (largestStep, stepSize);

            if (isSteady)
                steadyStep = std::max (steadyStep, stepSize);

            peak = std::max (peak, std::abs (x));
            silentSamples += x == 0.0f ? 1 : 0;
            previous = x;
            first = false;
        }
    }

    EXPECT_EQ (p.get ("interact"), 150.0f) << "the preset was applied";
    EXPECT_GT (silentSamples, (int) (0.030 * 48000.0)) << "through a faded gap";
    EXPECT_LE (silentSamples, (int) (0.030 * 48000.0) + 256) << "held 30 ms, plus at most the rest of the block in which the fade-out ended";

    // What the raised-cosine gate may add: its steepest slope over 5 ms at the loudest level.
    const auto gateStep = peak * juce::MathConstants<float>::halfPi * 1000.0f / (48000.0f * 5.0f);
    EXPECT_LE (largestStep, 1.05f * (steadyStep + gateStep));
}

} // namespace
