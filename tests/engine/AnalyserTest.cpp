#include <gtest/gtest.h>

#include "engine/AnalyserFifo.h"
#include "engine/LevelMeter.h"
#include "engine/SpectrumAnalyser.h"
#include "tests/support/SignalHelpers.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using namespace caldris;
using namespace caldris::test;

TEST (Analyser, OppositePolarityGivesAnEmptyMidAndFullPeaks)
{
    auto fifo = std::make_unique<AnalyserFifo>();
    const auto left = sine (1000.0, 48000.0, 4096, 1.0, 0.5 * twoPi / 4.0);
    std::vector<float> right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
        right[i] = -left[i];

    fifo->push (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (fifo->getWritePosition(), 4096u);
    for (std::uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ (fifo->sampleAt (i), 0.0f) << i;

    EXPECT_NEAR (fifo->takePeakLeft(), 1.0f, 1e-6f);
    EXPECT_NEAR (fifo->takePeakRight(), 1.0f, 1e-6f);
    EXPECT_EQ (fifo->takePeakLeft(), 0.0f) << "taking a peak resets it";

    // Mono: the ring holds the samples themselves and both peaks follow channel 0.
    const float mono[] { 0.5f, -0.75f, 0.25f };
    fifo->push (mono, nullptr, 3);
    EXPECT_EQ (fifo->sampleAt (4097), -0.75f);
    EXPECT_EQ (fifo->peekPeakLeft(), 0.75f);
    EXPECT_EQ (fifo->peekPeakRight(), 0.75f);

    // A smaller block never lowers a peak the panel has not taken yet.
    const float quiet[] { 0.1f };
    fifo->push (quiet, quiet, 1);
    EXPECT_EQ (fifo->peekPeakLeft(), 0.75f);
}

// Each channel's peak is its own: a panned or one-sided mix must not show the left side's level
// on the right. A mono block gives both peaks its one channel.
TEST (Analyser, EachPeakFollowsItsOwnChannel)
{
    struct Case { const char* what; float left; std::optional<float> right; float peakLeft, peakRight; };
    const Case cases[] {
        { "left quiet, right loud", 0.1f, 0.9f, 0.1f, 0.9f },
        { "left loud, right quiet", 0.9f, 0.1f, 0.9f, 0.1f },
        { "left silent", 0.0f, 0.5f, 0.0f, 0.5f },
        { "right silent", 0.5f, 0.0f, 0.5f, 0.0f },
        { "mono", 0.3f, std::nullopt, 0.3f, 0.3f },
    };

    for (const auto& c : cases)
    {
        auto fifo = std::make_unique<AnalyserFifo>();
        std::vector<float> left (37), right (37);

        // Alternating signs, the largest magnitude in the middle of the block.
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto sign = i % 2 == 0 ? 1.0f : -1.0f;
            const auto scale = i == 18 ? 1.0f : 0.5f;
            left[i] = sign * scale * c.left;
            right[i] = -sign * scale * c.right.value_or (0.0f);
        }

        fifo->push (left.data(), c.right.has_value() ? right.data() : nullptr, (int) left.size());
        EXPECT_EQ (fifo->peekPeakLeft(), c.peakLeft) << c.what;
        EXPECT_EQ (fifo->peekPeakRight(), c.peakRight) << c.what;
        EXPECT_EQ (fifo->takePeakRight(), c.peakRight) << c.what;
        EXPECT_EQ (fifo->takePeakLeft(), c.peakLeft) << c.what;
    }
}

// Blocks of every length and start, odd and even, stereo and mono, across the ring's wrap: each
// position reads the mid of its own sample, and what a block did not reach keeps what was there.
TEST (Analyser, RingKeepsEverySampleWhateverTheBlocks)
{
    auto fifo = std::make_unique<AnalyserFifo>();
    std::vector<float> expected ((size_t) AnalyserFifo::size, 0.0f);
    std::uint32_t position = 0;
    std::uint32_t seed = 12345;
    const auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) (seed >> 8) / 8388608.0f - 1.0f;
    };

    const int lengths[] { 1, 2, 3, 4, 5, 6, 7, 8, 9, 511, 1, 513, 3, 4096, 7, 2, 16383, 1, 16384, 5, 4 };

    for (int round = 0; round < 3; ++round)
    {
        for (const int length : lengths)
        {
            std::vector<float> left ((size_t) length), right ((size_t) length);
            for (int k = 0; k < length; ++k)
            {
                left[(size_t) k] = next();
                right[(size_t) k] = next();
            }

            const bool isMono = (length + round) % 3 == 0;
            fifo->push (left.data(), isMono ? nullptr : right.data(), length);

            for (int k = 0; k < length; ++k)
                expected[(position + (std::uint32_t) k) & AnalyserFifo::mask]
                    = isMono ? left[(size_t) k] : (left[(size_t) k] + right[(size_t) k]) / 2.0f;

            position += (std::uint32_t) length;
            ASSERT_EQ (fifo->getWritePosition(), position);

            for (std::uint32_t i = 0; i < (std::uint32_t) AnalyserFifo::size; ++i)
                ASSERT_EQ (fifo->sampleAt (position - 1 - i), expected[(position - 1 - i) & AnalyserFifo::mask])
                    << "block of " << length << ", " << i << " samples back, round " << round;
        }
    }
}

// The panel reads while the audio thread writes blocks of odd lengths: every sample it reads behind
// the write position, and still there after the read, is the one written at its position.
TEST (AnalyserThreads, ReaderSeesWholeSamplesWhileBlocksArrive)
{
    auto fifo = std::make_unique<AnalyserFifo>();
    std::atomic<bool> isWriting { true };
    const auto valueAt = [] (std::uint32_t position) { return (float) (position % 65521u); };

    std::thread writer ([&]
    {
        std::vector<float> left (600), right (600);
        std::uint32_t position = 0;

        for (int block = 0; block < 3000; ++block)
        {
            const int length = 1 + (block * 37) % 600;
            for (int k = 0; k < length; ++k)
                left[(size_t) k] = right[(size_t) k] = valueAt (position + (std::uint32_t) k);

            fifo->push (left.data(), block % 2 == 0 ? right.data() : nullptr, length);
            position += (std::uint32_t) length;
        }

        isWriting = false;
    });

    int checked = 0, wrong = 0;
    std::uint32_t firstWrong = 0;

    // The last pass starts after the writer has finished, so some samples are always judged.
    for (bool isLastPass = false; ! isLastPass;)
    {
        isLastPass = ! isWriting;
        const auto end = fifo->getWritePosition();
        const auto count = std::min<std::uint32_t> (end, 1024);
        std::vector<float> read (count);

        for (std::uint32_t i = 0; i < count; ++i)
            read[i] = fifo->sampleAt (end - count + i);

        // Only what the writer cannot have reached since is judged.
        const auto now = fifo->getWritePosition();

        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto at = end - count + i;
            if (now - at <= (std::uint32_t) AnalyserFifo::size)
            {
                if (read[i] != valueAt (at) && wrong++ == 0)
                    firstWrong = at;
                ++checked;
            }
        }
    }

    writer.join();
    EXPECT_GT (checked, 0);
    EXPECT_EQ (wrong, 0) << "first at position " << firstWrong;
}

TEST (Analyser, BinCentredSineReadsZeroDbPlusTilt)
{
    const double fs = 48000.0;
    auto fifo = std::make_unique<AnalyserFifo>();
    SpectrumAnalyser analyser;

    for (const int point : { 100, 160, 200 })
    {
        const auto centre = SpectrumAnalyser::pointFrequency (point);
        const auto bin = std::round (centre / (fs / 4096.0));
        const auto x = sine (bin * fs / 4096.0, fs, 4096, 1.0);
        fifo->push (x.data(), nullptr, 4096);

        SpectrumAnalyser fresh;
        for (int i = 0; i < 40; ++i)
        {
            fifo->push (x.data(), nullptr, 4096);
            fresh.update (*fifo, fs, 1.0 / 30.0);
        }
        const auto tilt = 4.5 * std::log2 (centre / 1000.0);
        EXPECT_NEAR (fresh.display[(size_t) point], tilt, 0.2) << "point " << point << " at " << centre << " Hz";
    }
    (void) analyser;
}

TEST (Analyser, DisplayAndMetersFallAtTheirRates)
{
    const double fs = 48000.0;
    for (const int mode : { 0, 1 })
    {
        auto fifo = std::make_unique<AnalyserFifo>();
        SpectrumAnalyser analyser;
        analyser.mode = mode;
        const auto x = sine (1000.0, fs, 4096, 1.0);
        for (int i = 0; i < 60; ++i)
        {
            fifo->push (x.data(), nullptr, 4096);
            analyser.update (*fifo, fs, 1.0 / 30.0);
        }

        const int point = 144; // 1 kHz
        const auto before = analyser.display[(size_t) point];
        EXPECT_FALSE (analyser.update (*fifo, fs, 0.05));
        EXPECT_NEAR (before - analyser.display[(size_t) point], (mode == 1 ? 12.0 : 36.0) * 0.05, 1e-4) << "mode " << mode;
        EXPECT_GE (analyser.peak[(size_t) point], before) << "the peak only rises";
    }

    LevelMeter meter;
    EXPECT_EQ (meter.update (1.0f, 0.05), 0.0f);
    EXPECT_EQ (meter.level, 0.0f);
    meter.update (0.0f, 0.1);
    EXPECT_NEAR (meter.level, -2.0f, 1e-5f) << "20 dB per second";
    EXPECT_EQ (meter.peakHold, 0.0f);
    for (int i = 0; i < 13; ++i)
        meter.update (0.0f, 0.1);
    EXPECT_EQ (meter.peakHold, 0.0f) << "held for 1.5 s";
    meter.update (0.0f, 0.2);
    EXPECT_NEAR (meter.peakHold, -4.0f, 1e-5f) << "then falls at 20 dB/s";
}

// The 20 Hz point reads bins 1 and 2 at 44.1 kHz and bin 1 alone at 96 kHz, never the DC bin. A cosine
// centred on a bin it reads shows in full, tilted for 20 Hz; one on the next bin only through the
// window's leakage (half, -6 dB); one further up not at all. DC leaks into bin 1 as much as a full-scale
// cosine there, where bin 0 would read 6 dB more.
TEST (Analyser, LowestPointSpansTheFirstBinsButNotDc)
{
    const auto tilt = 4.5 * std::log2 (20.0 / 1000.0);
    struct Case { double fs; int bin; double expectedDb; };
    const Case cases[] { { 44100.0, 0, tilt }, { 44100.0, 1, tilt }, { 44100.0, 2, tilt }, { 44100.0, 3, tilt - 6.02 },
                         { 44100.0, 4, -100.0 }, { 96000.0, 0, tilt }, { 96000.0, 1, tilt }, { 96000.0, 2, tilt - 6.02 } };

    for (const auto& c : cases)
    {
        auto fifo = std::make_unique<AnalyserFifo>();
        SpectrumAnalyser analyser;
        const auto x = sine (c.bin * c.fs / 4096.0, c.fs, 4096, 1.0, twoPi / 4.0);

        for (int i = 0; i < 40; ++i)
        {
            fifo->push (x.data(), nullptr, 4096);
            analyser.update (*fifo, c.fs, 1.0 / 30.0);
        }

        EXPECT_NEAR (analyser.display[0], c.expectedDb, c.expectedDb <= -100.0 ? 1.0 : 0.02)
            << "cosine on bin " << c.bin << " at " << c.fs << " Hz";
    }
}

} // namespace
