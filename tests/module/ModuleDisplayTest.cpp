/*
 * Checks that, with DISPLAY unset, loading, processing and state calls on both modules never reach
 * an X server. The parent test spawns this same binary with DISPLAY removed from its environment,
 * and a filter that runs only the child test. The child does the module work and then checks a
 * counter. The counter is kept by this program's own connect, which sees every connect call in the
 * process, the modules' included. It counts those aimed at an X socket path or port before passing
 * each call on to libc.
 */
#include <gtest/gtest.h>

#include "tests/support/ClapTestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A host without a display (a headless host, a validator) must not find the modules connecting to
// an X server: Xlib falls back to :0 when DISPLAY is unset, and an X server there that goes away
// ends the host. Every connect() of the process passes through this program's own definition,
// which counts those that reach an X server's socket: /tmp/.X11-unix/X<n> (abstract or not) or TCP
// port 6000 and up.
namespace
{
// Atomic because connect can be called from any thread the modules start.
std::atomic<int> xConnects { 0 };

// For a Unix address, the path length comes from the address length, and strnlen bounds the read
// because sun_path need not be terminated. An abstract name starts with a zero byte:
// "\0/tmp/.X11-unix/X0" gives an empty path and the abstract path "/tmp/.X11-unix/X0".
bool isXServerAddress (const sockaddr* address, socklen_t length)
{
    if (address == nullptr)
        return false;

    // The length must pass the path's offset for the address to hold any path byte.
    if (address->sa_family == AF_UNIX && length > (socklen_t) offsetof (sockaddr_un, sun_path))
    {
        const auto* local = reinterpret_cast<const sockaddr_un*> (address);
        const auto pathLength = (size_t) length - offsetof (sockaddr_un, sun_path);
        const std::string path (local->sun_path, strnlen (local->sun_path, pathLength));
        const std::string abstractPath = path.empty() && pathLength > 1 ? std::string (local->sun_path + 1, strnlen (local->sun_path + 1, pathLength - 1)) : "";
        return path.rfind ("/tmp/.X11-unix/", 0) == 0 || abstractPath.rfind ("/tmp/.X11-unix/", 0) == 0;
    }

    // Ports 6000 through 6099 count. The length check makes sure the port field lies inside the
    // given address.
    if (address->sa_family == AF_INET && length >= (socklen_t) sizeof (sockaddr_in))
        return ntohs (reinterpret_cast<const sockaddr_in*> (address)->sin_port) >= 6000
            && ntohs (reinterpret_cast<const sockaddr_in*> (address)->sin_port) < 6100;

    if (address->sa_family == AF_INET6 && length >= (socklen_t) sizeof (sockaddr_in6))
        return ntohs (reinterpret_cast<const sockaddr_in6*> (address)->sin6_port) >= 6000
            && ntohs (reinterpret_cast<const sockaddr_in6*> (address)->sin6_port) < 6100;

    return false;
}
} // namespace

// The executable's definition comes first in symbol lookup, so calls from the loaded modules land
// here too. RTLD_NEXT finds the next definition, normally libc's, once per process.
extern "C" int connect (int fd, const sockaddr* address, socklen_t length)
{
    using Connect = int (*) (int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Connect> (dlsym (RTLD_NEXT, "connect"));

    // The attempt is counted and the call still goes through, so the count measures attempts, not
    // successes.
    if (isXServerAddress (address, length))
        ++xConnects;

    return next (fd, address, length);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The child's body: both modules loaded, processing and saving and restoring their state.
void loadProcessSaveAndRestoreBothModules()
{
    {
        // The VST3 instance lives in its own scope, so it is released before the CLAP module is
        // loaded. An ASSERT failure returns only from this function.
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, CALDRIS_VST3_BUNDLE);
        ASSERT_EQ (found.size(), 1);

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;

        plugin->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        for (int call = 0; call < 20; ++call)
            plugin->processBlock (buffer, midi);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        EXPECT_GT (state.getSize(), 0u);
        // The state just saved is given straight back.
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        plugin->releaseResources();
    }

    caldris::test::ClapModuleFile file (CALDRIS_CLAP_MODULE);
    ASSERT_NE (file.entry, nullptr) << file.error;
    caldris::test::ClapInstance instance (*file.entry);
    ASSERT_TRUE (instance.isInitialised);
    ASSERT_TRUE (instance.activate (sampleRate, blockSize));

    std::vector<float> left (blockSize), right (blockSize);
    // The same buffers serve as input and output, so processing is in place.
    const std::vector<float*> io { left.data(), right.data() };
    for (int call = 0; call < 20; ++call)
        EXPECT_NE (instance.process (io, io, blockSize), CLAP_PROCESS_ERROR);

    const auto state = instance.saveState();
    EXPECT_FALSE (state.empty());
    EXPECT_TRUE (instance.loadState (state));
    instance.host.pumpFor (100);
    instance.deactivate();
}

TEST (ModuleDisplay, ChildProcessLoadsProcessesAndKeepsStateWithoutADisplay)
{
    // Run normally, this test is skipped; it does its work only in the child the next test spawns.
    if (std::getenv ("CALDRIS_DISPLAY_CHILD") == nullptr)
        GTEST_SKIP() << "the body of WithoutADisplayNoModuleConnectsToAnXServer, run in its child";

    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr);
    loadProcessSaveAndRestoreBothModules();
    // Running the message loop gives deferred work, which might open a display, its chance before
    // the count is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (xConnects.load(), 0) << "connections to an X server while no editor was asked for";
}

TEST (ModuleDisplay, WithoutADisplayNoModuleConnectsToAnXServer)
{
    // A process of its own, with DISPLAY unset from its start: nothing of another test's is loaded.
    std::vector<std::string> environment { "CALDRIS_DISPLAY_CHILD=1" };
    // Every entry is copied except those beginning exactly with "DISPLAY=".
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "DISPLAY=", 8) != 0)
            environment.emplace_back (*variable);

    // envp points into the strings of environment, which must outlive the spawn.
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    // /proc/self/exe starts this same test binary, and the filter selects only the child test.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=ModuleDisplay.ChildProcess*";
    char* argv[] { self.data(), filter.data(), nullptr };

    pid_t child = 0;
    // posix_spawn returns 0 on success and an error number otherwise.
    ASSERT_EQ (posix_spawn (&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    // A child killed by a signal fails here, with the signal's number.
    ASSERT_TRUE (WIFEXITED (status)) << "the child ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the child's checks failed (its output is above)";
}

} // namespace
