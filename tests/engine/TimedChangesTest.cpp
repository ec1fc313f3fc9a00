#include <gtest/gtest.h>

#include "tests/support/ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

// Changes closer together than 32 samples: each lands 32 samples after the one before it, at the
// latest where the call ends, so that a host that automates every few samples costs at most one
// render piece per 32 samples. The reference renders without timed changes, its blocks cut where
// the changes are expected to land, each value set before its block.
namespace
{

constexpr double sampleRate = 48000.0;

struct Point
{
    int sample; // from the start of the render
    float value;
};

// The wrapper's queue for one call: the points that fall inside it.
struct ScriptedChanges : caldris::TimedParameterChanges
{
    bool isWaiting() const noexcept { return next < points.size() && points[next].sample < callEnd; }

    int nextChangeOffset() noexcept override { return isWaiting() ? points[next].sample - callStart : none; }

    void takeChangesUpTo (int offset) noexcept override
    {
        for (; isWaiting() && points[next].sample - callStart <= offset; ++next)
            parameter->setValue (points[next].value);
    }

    std::vector<Point> points;
    size_t next = 0;
    int callStart = 0, callEnd = 0;
    juce::AudioProcessorParameter* parameter = nullptr;
};

juce::AudioBuffer<float> noise (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (17);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.5f * random.nextFloat() - 0.25f);
    return buffer;
}

struct Case
{
    const char* name;
    int callSize;
    int numCalls;
    std::vector<Point> points;
    std::vector<Point> landings; // where each value is expected to take effect
};

std::vector<Point> everyFourSamples (int from, int to)
{
    std::vector<Point> points;
    for (int s = from; s < to; s += 4)
        points.push_back ({ s, (float) ((s / 4) % 7) / 7.0f });
    return points;
}

float valueAt (const std::vector<Point>& points, int sample)
{
    float value = 0.0f;
    for (const auto& p : points)
        if (p.sample <= sample)
            value = p.value;
    return value;
}

std::vector<Case> cases()
{
    std::vector<Case> table;

    // A point every 4 samples through one call: one lands every 32 samples with the latest value;
    // those the call could not hold (past 224 + 32) land where the next call starts.
    {
        Case c { "a point every 4 samples", 256, 2, everyFourSamples (0, 256), {} };
        for (int s = 0; s < 256; s += 32)
            c.landings.push_back ({ s, valueAt (c.points, s) });
        c.landings.push_back ({ 256, valueAt (c.points, 255) });
        table.push_back (c);
    }

    // Two points 11 samples apart across a call's end: the second lands 32 after the first.
    table.push_back ({ "close across calls", 512, 2, { { 511, 0.2f }, { 522, 0.9f } }, { { 511, 0.2f }, { 543, 0.9f } } });

    // Points 32 apart land at their own samples.
    table.push_back ({ "32 apart", 128, 2, { { 40, 0.2f }, { 72, 0.9f }, { 104, 0.4f }, { 136, 0.7f } },
                      { { 40, 0.2f }, { 72, 0.9f }, { 104, 0.4f }, { 136, 0.7f } } });
    return table;
}

TEST (TimedChanges, CloseChangesLandThirtyTwoSamplesApart)
{
    for (const auto& c : cases())
    {
        const auto length = c.callSize * c.numCalls;
        const auto input = noise (length);

        // Through the timed changes, one call after another.
        caldris::test::PreparedProcessor timed (sampleRate, c.callSize);
        ScriptedChanges changes;
        changes.points = c.points;
        changes.parameter = timed.processor->getParameters().getParameter ("output");
        timed.processor->useTimedParameterChanges (&changes);

        auto inside = input;
        for (int call = 0; call < c.numCalls; ++call)
        {
            changes.callStart = call * c.callSize;
            changes.callEnd = changes.callStart + c.callSize;
            juce::AudioBuffer<float> block (inside.getArrayOfWritePointers(), 2, changes.callStart, c.callSize);
            juce::MidiBuffer midi;
            timed.processor->processBlock (block, midi);
            changes.takeAllChanges(); // as the wrapper does when the call ends
        }

        // The reference: blocks cut at the calls and at the landings, each value set before its block.
        caldris::test::PreparedProcessor cut (sampleRate, c.callSize);
        auto* output = cut.processor->getParameters().getParameter ("output");
        std::set<int> starts { length };
        for (int s = 0; s < length; s += c.callSize)
            starts.insert (s);
        for (const auto& l : c.landings)
            starts.insert (l.sample);

        auto reference = input;
        for (auto it = starts.begin(); *it < length; ++it)
        {
            for (const auto& l : c.landings)
                if (l.sample == *it)
                    output->setValue (l.value);

            juce::AudioBuffer<float> block (reference.getArrayOfWritePointers(), 2, *it, *std::next (it) - *it);
            juce::MidiBuffer midi;
            cut.processor->processBlock (block, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* a = inside.getReadPointer (ch);
            const auto* b = reference.getReadPointer (ch);
            const auto at = std::mismatch (a, a + length, b).first - a;
            EXPECT_EQ (at, length) << c.name << ": first difference at sample " << at << ", channel " << ch;
        }
    }
}

} // namespace
