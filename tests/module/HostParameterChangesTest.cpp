#include <gtest/gtest.h>

#include "engine/CaldrisProcessor.h"
#include "plugin/HostParameterChanges.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

// The hand-over both wrappers use for host changes: after a quiet spell its timer rests, and the
// first change after the rest reaches the listeners as soon as the message loop turns, not at the
// resting timer's next tick.
namespace
{

struct ToldCount : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override {}
    int count = 0;
};

// Runs the message loop's callback for the fd if it is readable, as the loop would.
bool serve (int fd)
{
    pollfd polled { fd, POLLIN, 0 };

    if (fd < 0 || ::poll (&polled, 1, 0) != 1)
        return false;

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    return true;
}

TEST (HostParameterChanges, TheFirstChangeAfterARestIsToldAtOnce)
{
    CaldrisProcessor processor;
    const auto& all = processor.juce::AudioProcessor::getParameters();
    caldris::HostParameterChanges changes ({ all.begin(), all.end() }, [] (const std::function<void()>& notify) { notify(); });

    auto* gain = processor.getParameters().getParameter ("lmfGain");
    const auto index = gain->getParameterIndex();
    ToldCount told;
    gain->addListener (&told);

    changes.start();

    // The framework's timer runs in real time: turn the loop until the timer rests (it slows down
    // from its first tick on; this waits for that, it does not judge its speed).
    for (int turn = 0; turn < 500 && ! changes.isTimerResting(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (changes.isTimerResting());
    EXPECT_FALSE (changes.isTimerRunning()) << "a resting hand-over keeps a timer running";
    serve (changes.wakeFd()); // the fd is the process's: what others left on it

    changes.setFromHost (index, 0.8f);
    EXPECT_EQ (told.count, 0) << "the audio thread tells no listener";
    ASSERT_TRUE (serve (changes.wakeFd())) << "the change did not wake the message loop";
    EXPECT_EQ (told.count, 1) << "the change waited for the resting timer";
    EXPECT_EQ (processor.getParameters().getRawParameterValue ("lmfGain")->load(), gain->convertFrom0to1 (0.8f));
    EXPECT_FALSE (changes.isTimerResting()) << "the timer runs again at its pace";

    // The next quiet spell: its first change is told at once too.
    for (int turn = 0; turn < 500 && ! changes.isTimerResting(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (changes.isTimerResting());
    changes.setFromHost (index, 0.9f);
    ASSERT_TRUE (serve (changes.wakeFd())) << "the change after a second rest did not wake the message loop";
    EXPECT_EQ (told.count, 2) << "the change after a second rest waited for the resting timer";
    serve (changes.wakeFd()); // the state model, told of the change, wakes through the same fd

    // While it runs, changes wake nothing: the timer tells them.
    changes.setFromHost (index, 0.3f);
    EXPECT_FALSE (serve (changes.wakeFd()));

    // Stopped, it tells what waits once, and a later change wakes nothing.
    changes.stop();
    EXPECT_EQ (told.count, 3);
    changes.setFromHost (index, 0.6f);
    serve (changes.wakeFd());
    EXPECT_EQ (told.count, 3) << "a stopped hand-over tells nothing until it is flushed or started";

    gain->removeListener (&told);
}

TEST (HostParameterChanges, AHostSendingMorePointsThanOneCallHoldsEndsAtItsLastPoints)
{
    // A point every sample for two parameters through a call of 4096: more than the queue keeps.
    // Whatever lands where, each parameter ends the call at the host's last point.
    CaldrisProcessor processor;
    processor.prepareToPlay (48000.0, 4096);
    const auto& all = processor.juce::AudioProcessor::getParameters();
    caldris::HostParameterChanges changes ({ all.begin(), all.end() }, [] (const std::function<void()>& notify) { notify(); });
    processor.useTimedParameterChanges (&changes);

    auto* gain = processor.getParameters().getParameter ("lmfGain");
    auto* output = processor.getParameters().getParameter ("output");
    const auto pointAt = [] (int sample, int parameter) { return (float) ((sample + 37 * parameter) % 100) / 100.0f; };

    constexpr int callLength = 4096;
    for (int s = 0; s < callLength; ++s)
    {
        changes.queueFromHost (s, gain->getParameterIndex(), pointAt (s, 0));
        changes.queueFromHost (s, output->getParameterIndex(), pointAt (s, 1));
    }

    juce::AudioBuffer<float> buffer (2, callLength);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    changes.takeAllChanges(); // as the wrappers do when the call ends
    processor.useTimedParameterChanges (nullptr);

    EXPECT_NEAR (gain->getValue(), pointAt (callLength - 1, 0), 1e-4f);
    EXPECT_NEAR (output->getValue(), pointAt (callLength - 1, 1), 1e-4f);
}

TEST (HostParameterChanges, AQueuesPointsAreALineWhereAMoveIsUnderWayForContinuousParametersOnly)
{
    // Three calls of 1024 in a VST3 host's form (a point at 0 and at 1024, one where a move starts
    // inside the call). A continuous parameter follows the line from a point inside the call or,
    // at a call's start, where it carries on its last call's line (or the slope of a step at its
    // end); from a call's start after it held still, the next point is a step (a discrete lane's
    // step looks so). The line is taken on the
    // grid of 32 samples: where the processor takes changes up to 100 it holds its value at 96, up
    // to 600 at 576.
    CaldrisProcessor processor;
    const auto& all = processor.juce::AudioProcessor::getParameters();
    caldris::HostParameterChanges changes ({ all.begin(), all.end() }, [] (const std::function<void()>& notify) { notify(); });

    using Points = std::vector<std::pair<int, float>>;
    const auto line = [] (float from, float to, int at, int start = 0) { return from + (to - from) * (float) (at - start) / (float) (1024 - start); };

    struct Case
    {
        const char* id;
        bool asLine;
        Points calls[3];
        float held[3][2]; // in each call, up to 100 and up to 600
    };
    const Case cases[] {
        // a move from inside the first call, carried on at the second's start, held still in the third
        { "lmfGain", true, { { { 0, 0.2f }, { 64, 0.2f }, { 1024, 0.6f } }, { { 0, 0.6f }, { 1024, 1.0f } }, { { 0, 1.0f }, { 1024, 1.0f } } },
          { { line (0.2f, 0.6f, 96, 64), line (0.2f, 0.6f, 576, 64) }, { line (0.6f, 1.0f, 96), line (0.6f, 1.0f, 576) }, { 1.0f, 1.0f } } },
        // a discrete lane: a step inside a call, one at the next call's start (sent at its end), and
        // one at the end of the third
        { "output", true, { { { 0, 0.5f }, { 300, 0.2f }, { 1024, 0.2f } }, { { 0, 0.2f }, { 1024, 0.7f } }, { { 0, 0.7f }, { 1024, 0.3f } } },
          { { 0.5f, 0.2f }, { 0.2f, 0.2f }, { 0.7f, 0.7f } } },
        // a ramp from a call's start is a step for that call, then the line it keeps
        { "hpf", true, { { { 0, 0.2f }, { 1024, 0.4f } }, { { 0, 0.4f }, { 1024, 0.6f } }, { { 0, 0.6f }, { 1024, 0.6f } } },
          { { 0.2f, 0.2f }, { line (0.4f, 0.6f, 96), line (0.4f, 0.6f, 576) }, { 0.6f, 0.6f } } },
        // a move at the end of the first call does not carry on past a call without points
        { "drive", true, { { { 0, 0.1f }, { 32, 0.1f }, { 1024, 0.5f } }, {}, { { 0, 0.5f }, { 1024, 0.9f } } },
          { { line (0.1f, 0.5f, 96, 32), line (0.1f, 0.5f, 576, 32) }, { 0.5f, 0.5f }, { 0.5f, 0.5f } } },
        // switches, choices and CLAP events step at each point
        { "bypass", true, { { { 0, 0.0f }, { 64, 0.0f }, { 1024, 1.0f } }, { { 0, 1.0f }, { 1024, 0.0f } }, {} }, { { 0, 0 }, { 1, 1 }, { 0, 0 } } },
        { "preamp", true, { { { 0, 0.0f }, { 64, 0.0f }, { 1024, 1.0f } }, { { 0, 1.0f }, { 1024, 0.0f } }, {} }, { { 0, 0 }, { 1, 1 }, { 0, 0 } } },
        { "hmfGain", false, { { { 0, 0.0f }, { 64, 0.0f }, { 1024, 1.0f } }, { { 0, 1.0f }, { 1024, 0.0f } }, {} }, { { 0, 0 }, { 1, 1 }, { 0, 0 } } },
    };

    for (int call = 0; call < 3; ++call)
    {
        for (const auto& c : cases)
            for (const auto& [offset, value] : c.calls[call])
            {
                const auto index = processor.getParameters().getParameter (c.id)->getParameterIndex();
                if (c.asLine)
                    changes.queueLinePointFromHost (offset, index, value);
                else
                    changes.queueFromHost (offset, index, value);
            }
        changes.orderQueuedChanges();

        for (const auto& [at, upTo] : { std::pair { 0, 100 }, std::pair { 1, 600 } })
        {
            changes.takeChangesUpTo (upTo);
            for (const auto& c : cases)
                EXPECT_NEAR (processor.getParameters().getParameter (c.id)->getValue(), c.held[call][at], 1.0e-4f)
                    << c.id << " in call " << call << " up to " << upTo;
        }

        changes.takeAllChanges();
    }

    EXPECT_NEAR (processor.getParameters().getParameter ("output")->getValue(), 0.3f, 1.0e-4f) << "the calls end on their last point";
}

// Whether a host's point is a change is judged against what the parameter holds now: a point at
// the value it holds is none, whoever set that value; a point the parameter already took from the
// host (a skewed range rounds what it is given) is none while it still holds what that became; any
// other value is a change at its own offset, also the host's own last value once something else
// (the editor, a preset) has moved the parameter away from it.
TEST (HostParameterChanges, APointIsAChangeOnlyWhereItMovesWhatTheParameterHolds)
{
    struct Case
    {
        const char* name;
        const char* id;
        float fromHost;     // what the host set before, or -1
        float fromEditor;   // what the editor set after it, or -1
        float point;
        bool isChange;
    };

    // 0.07 of the frequency's skewed range does not read back as 0.07 (checked below).
    const Case cases[] {
        { "the value held", "lmfGain", -1.0f, -1.0f, 0.5f, false },
        { "another value", "lmfGain", -1.0f, -1.0f, 0.8f, true },
        { "the host's last value, held", "lmfGain", 0.8f, -1.0f, 0.8f, false },
        { "the host's last value after the editor moved it", "lmfGain", 0.8f, 0.3f, 0.8f, true },
        { "the host's last value, rounded by the range", "lmfFreq", 0.07f, -1.0f, 0.07f, false },
        { "the host's rounded value after the editor moved it", "lmfFreq", 0.07f, 0.4f, 0.07f, true },
    };

    for (const auto& c : cases)
    {
        CaldrisProcessor processor;
        const auto& all = processor.juce::AudioProcessor::getParameters();
        caldris::HostParameterChanges changes ({ all.begin(), all.end() }, [] (const std::function<void()>& notify) { notify(); });
        auto* parameter = processor.getParameters().getParameter (c.id);
        const auto index = parameter->getParameterIndex();
        parameter->setValueNotifyingHost (0.5f);

        if (c.fromHost >= 0.0f)
            changes.setFromHost (index, c.fromHost);
        if (std::string (c.id) == "lmfFreq")
        {
            ASSERT_NE (parameter->getValue(), 0.07f) << c.name << ": the range gives back what it is given";
        }
        if (c.fromEditor >= 0.0f)
            parameter->setValueNotifyingHost (c.fromEditor);

        const auto held = parameter->getValue();

        // The point at sample 17 of a call, after a point of another parameter at the value it holds.
        auto* output = processor.getParameters().getParameter ("output");
        changes.queueFromHost (3, output->getParameterIndex(), output->getValue());
        changes.queueFromHost (17, index, c.point);
        changes.orderQueuedChanges();

        EXPECT_EQ (changes.nextChangeOffset(), c.isChange ? 17 : caldris::HostParameterChanges::none) << c.name;
        changes.takeChangesUpTo (17);
        EXPECT_EQ (changes.nextChangeOffset(), caldris::HostParameterChanges::none) << c.name;

        const auto expected = c.isChange ? parameter->convertTo0to1 (parameter->convertFrom0to1 (c.point)) : held;
        EXPECT_EQ (parameter->getValue(), expected) << c.name;
    }
}

// A VST3 host lists each parameter's points apart: they land in time order, and of two points of
// one parameter at one sample the one listed later wins. Enough points that the order is not made
// by a sort that keeps ties as they came.
TEST (HostParameterChanges, PointsListedPerParameterLandInTimeOrderTheLaterOfASampleLast)
{
    CaldrisProcessor processor;
    const auto& all = processor.juce::AudioProcessor::getParameters();
    caldris::HostParameterChanges changes ({ all.begin(), all.end() }, [] (const std::function<void()>& notify) { notify(); });

    const char* ids[] { "lmfGain", "hmfGain", "output", "mix", "drive", "hpf", "lpf", "lfGain" };
    constexpr int offsets[] { 0, 40, 40, 96, 160, 160, 255 };

    // Each parameter's points in time order, a jump (two points at one sample) at 40 and at 160;
    // the parameters listed one after the other.
    const auto valueAt = [] (int parameter, int point) { return (float) ((parameter * 7 + point * 13) % 19 + 1) / 21.0f; };

    for (int p = 0; p < (int) std::size (ids); ++p)
        for (int point = 0; point < (int) std::size (offsets); ++point)
            changes.queueFromHost (offsets[point], processor.getParameters().getParameter (ids[p])->getParameterIndex(), valueAt (p, point));

    changes.orderQueuedChanges();

    // After each sample with points, every parameter holds its last point at or before it.
    for (const auto at : { 0, 40, 96, 160, 255 })
    {
        changes.takeChangesUpTo (at);

        for (int p = 0; p < (int) std::size (ids); ++p)
        {
            auto* parameter = processor.getParameters().getParameter (ids[p]);
            int last = 0;
            for (int point = 0; point < (int) std::size (offsets); ++point)
                if (offsets[point] <= at)
                    last = point;

            EXPECT_EQ (parameter->getValue(), parameter->convertTo0to1 (parameter->convertFrom0to1 (valueAt (p, last))))
                << ids[p] << " after sample " << at;
        }
    }
}

TEST (HostParameterChanges, ALineIsTakenEvery32SamplesOfTheCallAndAtEachOfItsPoints)
{
    // Consecutive calls of four continuous parameters as a VST3 host sends them. Where a segment is
    // a line, the parameter holds, after the changes up to t are taken, the line's value at the
    // later of the last multiple of 32 samples from the call's start and the last point at or
    // before t; where it is a step, the value of the point before. A step at a call's end followed
    // by a segment of the same slope per sample (over a shorter call) is the ramp it began; a slope
    // 10 % apart is the next step.
    CaldrisProcessor processor;
    const auto& all = processor.juce::AudioProcessor::getParameters();
    caldris::HostParameterChanges changes ({ all.begin(), all.end() }, [] (const std::function<void()>& notify) { notify(); });

    struct Point
    {
        int offset;
        double value;
        bool linesOn; // the segment from this point to the next is a line
    };
    const char* const ids[] { "lmfGain", "hpf", "lpf", "drive" };
    struct Call
    {
        int length;
        std::vector<Point> lanes[std::size (ids)];
    };
    const Call calls[] {
        // LMF Gain from inside the call up to a bend between two multiples of 32, then down to the
        // call's end; a line from inside the call to its end (Drive)
        { 1024, { { { 0, 0.2, false }, { 300, 0.2, true }, { 700, 0.8, true }, { 1024, 0.5, false } },
                  { { 0, 0.5, false }, { 1024, 0.5, false } },
                  { { 0, 0.5, false }, { 1024, 0.5, false } },
                  { { 0, 0.1, false }, { 64, 0.1, true }, { 1024, 0.5, false } } } },
        // LMF Gain carried on from the call's start to a point off the grid, then still; Drive holds
        // still in a call with one point
        { 1024, { { { 0, 0.5, true }, { 517, 0.3, false }, { 1024, 0.3, false } },
                  { { 0, 0.5, false }, { 333, 0.5, true }, { 600, 0.9, false }, { 1024, 0.9, false } },
                  { { 0, 0.5, false }, { 1024, 0.5, false } },
                  { { 0, 0.5, false } } } },
        // after holding still, steps at the call's end
        { 1024, { { { 0, 0.3, false }, { 1024, 0.4, false } },
                  { { 0, 0.9, false }, { 1024, 0.7, false } },
                  { { 0, 0.5, false }, { 1024, 0.6, false } },
                  { { 0, 0.5, false }, { 1024, 0.9, false } } } },
        // a shorter call: the same slope per sample carries on; a slope 10 % steeper or of the other
        // sign is the next step
        { 512, { { { 0, 0.4, true }, { 512, 0.45, false } },
                 { { 0, 0.7, false }, { 512, 0.59, false } },
                 { { 0, 0.6, false }, { 512, 0.55, false } },
                 { { 0, 0.9, false }, { 512, 0.9, false } } } },
    };

    const auto expected = [] (const std::vector<Point>& points, int t)
    {
        size_t p = 0;
        while (p + 1 < points.size() && points[p + 1].offset <= t)
            ++p;

        const auto& from = points[p];
        if (! from.linesOn)
            return from.value;

        const auto& to = points[p + 1];
        const auto x = std::max (t / 32 * 32, from.offset);
        return from.value + (to.value - from.value) * (x - from.offset) / (double) (to.offset - from.offset);
    };

    const auto indexOf = [&] (const char* id) { return processor.getParameters().getParameter (id)->getParameterIndex(); };
    const auto valueOf = [&] (const char* id) { return (double) processor.getParameters().getParameter (id)->getValue(); };

    for (size_t c = 0; c < std::size (calls); ++c)
    {
        const auto& call = calls[c];
        for (size_t p = 0; p < std::size (ids); ++p)
            for (const auto& point : call.lanes[p])
                changes.queueLinePointFromHost (point.offset, indexOf (ids[p]), (float) point.value);
        changes.orderQueuedChanges();

        for (const auto t : { 0, 31, 100, 299, 300, 331, 333, 365, 511, 516, 517, 600, 699, 700, 735, 1000, 1023 })
        {
            if (t >= call.length)
                break;

            changes.takeChangesUpTo (t);
            for (size_t p = 0; p < std::size (ids); ++p)
                EXPECT_NEAR (valueOf (ids[p]), expected (call.lanes[p], t), 1.0e-5) << ids[p] << " in call " << c << " up to " << t;
        }

        changes.takeAllChanges();
        for (size_t p = 0; p < std::size (ids); ++p)
            EXPECT_NEAR (valueOf (ids[p]), call.lanes[p].back().value, 1.0e-6) << ids[p] << " at the end of call " << c;
    }
}

} // namespace
