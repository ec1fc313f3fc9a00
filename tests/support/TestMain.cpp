#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__)
 #include <sanitizer/common_interface_defs.h>
#endif

// A JUCE assertion is a fault: in a build made with CALDRIS_ASSERTIONS_FAIL_TESTS it fails the
// running test, on whichever thread it fires. Outside a test (start-up, shut-down, the leak
// checks at exit) nobody could report it, so the program ends with a failure.
extern "C" void caldrisJuceAssertion (const char* file, int line) noexcept
{
    // The file and line name JUCE's check; the stack names the caller that broke its rule.
    std::fprintf (stderr, "JUCE assertion at %s:%d, called from:\n", file, line);
   #if defined (__SANITIZE_ADDRESS__)
    __sanitizer_print_stack_trace();
   #else
    std::fputs (juce::SystemStats::getStackBacktrace().toRawUTF8(), stderr);
   #endif
    std::fflush (stderr);

    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
    {
        ADD_FAILURE_AT (file, line) << "JUCE assertion";
        return;
    }

    std::fprintf (stderr, "JUCE assertion outside a test at %s:%d\n", file, line);
    std::fflush (stderr);
    std::_Exit (1);
}

namespace
{
    // Tests never touch the real home folder: HOME and the XDG folders point into a temporary
    // folder, shared with the child processes a test may start.
    std::string redirectHome()
    {
        std::string home;

        if (const auto* inherited = std::getenv ("CALDRIS_TEST_HOME"); inherited != nullptr && *inherited != 0)
            return inherited;

        std::string pattern = "/tmp/caldris-test-home-XXXXXX";

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();

        ::setenv ("CALDRIS_TEST_HOME", pattern.c_str(), 1);
        return pattern;
    }
}

// Every test program runs with JUCE initialised and this thread as the message thread.
int main (int argc, char** argv)
{
    const auto ownsHome = std::getenv ("CALDRIS_TEST_HOME") == nullptr;
    const auto home = redirectHome();
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (ownsHome)
        juce::File (home).deleteRecursively();

    return result;
}
