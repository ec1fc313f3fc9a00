#include <gtest/gtest.h>

#include "engine/CaldrisProcessor.h"
#include "plugin/HostParameterChanges.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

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

} // namespace
