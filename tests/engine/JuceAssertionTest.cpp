#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <thread>

// The Debug test build routes JUCE's assertions to the running test (tests/support/TestMain.cpp):
// here one raised on purpose, on this thread and on another, must fail the test around it.
TEST (JuceAssertion, FailsTheRunningTestFromAnyThread)
{
   #if JUCE_DEBUG && defined (CALDRIS_ASSERTIONS_FAIL_TESTS)
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE assertion");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] { jassertfalse; }).join(), "JUCE assertion");
   #else
    GTEST_SKIP() << "assertions are compiled out of this build";
   #endif
}
