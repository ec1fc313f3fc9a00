#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

namespace
{

using quarvel::PlatformTestAccess;

TEST (StateModel, UiScaleIsClampedOrCleared)
{
    caldris::test::ClockedProcessor p;
    EXPECT_EQ (p.platform().uiScale(), 0.0f) << "never set";

    const std::pair<float, float> cases[] { { 0.5f, 0.75f }, { 3.0f, 2.0f }, { -1.0f, 0.0f }, { 1.1f, 1.1f } };

    for (const auto& [scale, stored] : cases)
    {
        p.platform().setUiScale (scale);
        EXPECT_EQ (p.platform().uiScale(), stored) << scale;
    }
}

TEST (StateModel, ProgramChangesOutsideTheListOrToTheCurrentOneDoNothing)
{
    caldris::test::resetSettings();
    caldris::test::ClockedProcessor p;
    p.set ("drive", 4.0f);

    for (const auto index : { 0, -1, quarvel::numPrograms() })
    {
        p.processor->setCurrentProgram (index);
        EXPECT_EQ (p.get ("drive"), 4.0f) << index;
        EXPECT_EQ (p.processor->getCurrentProgram(), 0) << index;
    }
}

TEST (StateModel, LongAutomationRunsAreCutIntoUndoSteps)
{
    caldris::test::ClockedProcessor p;
    auto& undo = p.processor->getUndoManager();
    auto* drive = p.processor->getParameters().getParameter ("drive");
    auto* mix = p.processor->getParameters().getParameter ("mix");

    // Two parameters in turn, so that the history cannot merge neighbouring changes.
    for (int i = 0; i < 600; ++i)
    {
        (i % 2 == 0 ? drive : mix)->setValueNotifyingHost ((float) (i % 4) * 0.2f + 0.1f);
        p.processor->getParameters().copyState();
        PlatformTestAccess::timerTick (p.platform());
        ASSERT_LT (undo.getNumActionsInCurrentTransaction(), 257) << i;
    }

    EXPECT_EQ (undo.getUndoDescriptions().size(), 3) << "600 changes in steps of 256, 256 and 88";
}

// The same run with the timer as the message loop drives it: stopped while nothing happens, woken
// by the change that starts a run (through the fd the loop polls), ticking while changes come.
TEST (StateModel, AnAutomationRunAfterAQuietSpellWakesTheTimerAndIsStillCut)
{
    caldris::test::ClockedProcessor p;
    auto& undo = p.processor->getUndoManager();
    auto* drive = p.processor->getParameters().getParameter ("drive");
    auto* mix = p.processor->getParameters().getParameter ("mix");

    const auto serveWake = [&]
    {
        const auto fd = PlatformTestAccess::wakeFd (p.platform());
        pollfd polled { fd, POLLIN, 0 };
        if (fd >= 0 && ::poll (&polled, 1, 0) == 1)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    };

    // A quiet spell: the timer stops.
    for (int i = 0; i < 3; ++i)
        PlatformTestAccess::timerTick (p.platform());
    ASSERT_EQ (PlatformTestAccess::timerIntervalMs (p.platform()), 0);
    serveWake(); // the fd is the process's: what others left on it

    for (int i = 0; i < 600; ++i)
    {
        (i % 2 == 0 ? drive : mix)->setValueNotifyingHost ((float) (i % 4) * 0.2f + 0.1f);
        p.processor->getParameters().copyState();
        serveWake();

        if (PlatformTestAccess::timerIntervalMs (p.platform()) > 0)
            PlatformTestAccess::timerTick (p.platform());

        ASSERT_LT (undo.getNumActionsInCurrentTransaction(), 257) << i << ": the run did not wake the stopped timer";
    }

    EXPECT_EQ (undo.getUndoDescriptions().size(), 3) << "600 changes in steps of 256, 256 and 88";

    // The run over, the next ticks find nothing to do and the timer stops again.
    for (int i = 0; i < 2 && PlatformTestAccess::timerIntervalMs (p.platform()) > 0; ++i)
        PlatformTestAccess::timerTick (p.platform());
    EXPECT_EQ (PlatformTestAccess::timerIntervalMs (p.platform()), 0) << "the timer keeps running after the run";
}

} // namespace
