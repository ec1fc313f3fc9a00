#include "state/Desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
// Which fork the fork below refuses: none, the test process's own, or those of its children.
enum class FailingFork { none, here, inChildren };
std::atomic<FailingFork> failingFork { FailingFork::none };
const pid_t testProcess = ::getpid();
using ForkFunction = pid_t (*)();
const auto realFork = reinterpret_cast<ForkFunction> (::dlsym (RTLD_NEXT, "fork"));
} // namespace

// This program's fork, which the opener's calls reach: it fails on request, as it does when the
// system is out of processes, and otherwise forks.
extern "C" pid_t fork() noexcept
{
    const auto failing = failingFork.load();

    if ((failing == FailingFork::here && ::getpid() == testProcess)
        || (failing == FailingFork::inChildren && ::getpid() != testProcess))
    {
        errno = EAGAIN;
        return -1;
    }

    return realFork();
}

namespace
{

// Zombies whose parent is this process, read from /proc. JUCE's own gsettings child is left out:
// JUCE leaves it unreaped when its display query outwaits the 200 ms it gives it.
int countZombieChildren()
{
    int zombies = 0;
    const auto self = juce::String ((int) ::getpid());

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        // "pid (name) state ppid ...": the name may hold spaces, so read after its closing bracket.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);

        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self && name != "gsettings")
            ++zombies;
    }

    return zombies;
}

// A fake xdg-open first on PATH that writes each argument it gets, NUL-terminated, to a file.
struct DesktopOpenerTest : ::testing::Test
{
    DesktopOpenerTest()
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("bin").getChildFile ("xdg-open");
        script.getParentDirectory().createDirectory();
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + record.getFullPathName() + ".tmp\"\n"
                                "mv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        const auto* path = std::getenv ("PATH");
        savedPath = path != nullptr ? path : "";
        ::setenv ("PATH", (script.getParentDirectory().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~DesktopOpenerTest() override
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The arguments the fake received, or nothing after a second.
    juce::StringArray receivedArguments()
    {
        for (int i = 0; i < 200 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (5);

        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);
        record.deleteFile();

        juce::StringArray arguments;
        auto* start = static_cast<const char*> (bytes.getData());

        for (size_t i = 0, from = 0; i < bytes.getSize(); ++i)
        {
            if (start[i] == 0)
            {
                arguments.add (juce::String::fromUTF8 (start + from, (int) (i - from)));
                from = i + 1;
            }
        }

        return arguments;
    }

    juce::File folder = juce::File::createTempFile ("opener");
    juce::File record = folder.getChildFile ("argv");
    juce::String savedPath;
};

TEST_F (DesktopOpenerTest, TargetsArriveAsOneArgumentAndRunNothing)
{
    const auto marker = folder.getChildFile ("ran");
    const juce::String targets[] {
        folder.getFullPathName() + "/$(touch " + marker.getFullPathName() + ")",
        folder.getFullPathName() + "/it's \"quoted\"; touch " + marker.getFullPathName(),
        folder.getFullPathName() + "/two\nlines`touch " + marker.getFullPathName() + "`",
        "/home/user/My Presets",
        "https://example.com/caldris.tar.gz?a=1&b=2",
    };

    for (const auto& target : targets)
    {
        EXPECT_TRUE (orvik::desktop::openWithSystem (target)) << target;
        EXPECT_EQ (receivedArguments(), juce::StringArray (target)) << target;
    }

    EXPECT_FALSE (marker.exists()) << "a target ran as a command";
    EXPECT_EQ (countZombieChildren(), 0);
}

TEST_F (DesktopOpenerTest, RefusesWhatIsNotAnAbsolutePathOrAnHttpsAddress)
{
    for (const auto* target : { "", "-x", "--help", "relative/folder", "./here", "~/Presets", "http://example.com",
                                "file:///etc/passwd", "https://", "javascript:alert(1)", " /leading-space" })
    {
        EXPECT_FALSE (orvik::desktop::openWithSystem (target)) << target;
    }

    juce::Thread::sleep (50);
    EXPECT_FALSE (record.exists()) << "nothing was started";
}

TEST_F (DesktopOpenerTest, FalseWhenAForkFails)
{
    for (const auto failing : { FailingFork::here, FailingFork::inChildren })
    {
        failingFork = failing;
        const auto opened = orvik::desktop::openWithSystem (folder.getFullPathName());
        failingFork = FailingFork::none;
        EXPECT_FALSE (opened) << (failing == FailingFork::here ? "the first fork" : "the second fork");
    }

    juce::Thread::sleep (50);
    EXPECT_FALSE (record.exists()) << "nothing was started";
    EXPECT_EQ (countZombieChildren(), 0);
    EXPECT_TRUE (orvik::desktop::openWithSystem (folder.getFullPathName())) << "forks work again";
    EXPECT_EQ (receivedArguments(), juce::StringArray (folder.getFullPathName()));
}

TEST_F (DesktopOpenerTest, FalseWhenXdgOpenIsNotOnThePath)
{
    ::setenv ("PATH", folder.getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (orvik::desktop::openWithSystem ("/tmp"));
    EXPECT_EQ (countZombieChildren(), 0);
}

} // namespace
