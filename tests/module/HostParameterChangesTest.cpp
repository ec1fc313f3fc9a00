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
    serve (changes.wakeFd()); // the fd is the process's: what others left on it

    changes.setFromHost (index, 0.8f);
    EXPECT_EQ (told.count, 0) << "the audio thread tells no listener";
    ASSERT_TRUE (serve (changes.wakeFd())) << "the change did not wake the message loop";
    EXPECT_EQ (told.count, 1) << "the change waited for the resting timer";
    EXPECT_EQ (processor.getParameters().getRawParameterValue ("lmfGain")->load(), gain->convertFrom0to1 (0.8f));
    EXPECT_FALSE (changes.isTimerResting()) << "the timer runs again at its pace";

    // While it runs, changes wake nothing: the timer tells them.
    changes.setFromHost (index, 0.3f);
    EXPECT_FALSE (serve (changes.wakeFd()));

    // Stopped, it tells what waits once, and a later change wakes nothing.
    changes.stop();
    EXPECT_EQ (told.count, 2);
    changes.setFromHost (index, 0.6f);
    serve (changes.wakeFd());
    EXPECT_EQ (told.count, 2) << "a stopped hand-over tells nothing until it is flushed or started";

    gain->removeListener (&told);
}

} // namespace
