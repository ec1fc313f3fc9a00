#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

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
