#pragma once

#include <juce_core/juce_core.h>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Root may write every file, so a suite run as root (as CI runs it) never meets a file the user
// may not write. These run a case in a forked child as an ordinary user: this process's own user
// when it is not root, otherwise the unprivileged "nobody" (65534).
namespace caldris::test
{

struct OrdinaryUser
{
    uid_t uid;
    gid_t gid;
    bool isDropped;    // a child drops from root to it; false when this process is that user already
};

// None when the suite runs as root on a system without an unprivileged user to drop to.
inline std::optional<OrdinaryUser> ordinaryUser()
{
    if (::geteuid() != 0)
        return OrdinaryUser { ::geteuid(), ::getegid(), false };

    for (const auto* name : { "nobody", "nfsnobody" })
        if (const auto* entry = ::getpwnam (name); entry != nullptr && entry->pw_uid != 0)
            return OrdinaryUser { entry->pw_uid, entry->pw_gid, true };

    if (const auto* entry = ::getpwuid (65534); entry != nullptr)
        return OrdinaryUser { entry->pw_uid, entry->pw_gid, true };

    return std::nullopt;
}

// Gives a path made here to the ordinary user; a no-op when this process is that user.
inline bool giveTo (const juce::File& file, const OrdinaryUser& user)
{
    return ! user.isDropped || ::lchown (file.getFullPathName().toRawUTF8(), user.uid, user.gid) == 0;
}

struct ChildOutcome
{
    bool ran = false;           // the body ran as the ordinary user to its end
    std::string failures;       // what the body found wrong, one line each
    std::string skipped;        // why it could not run as that user
};

// Runs `body` in a forked child as `user`, and brings back the lines it returns (empty when every
// check held). The child never returns into the test: it ends with _exit, so nothing of the
// parent's (its files, its leak checks, the test framework) is touched twice. A child that does
// not end within `timeout` is killed and reported.
inline ChildOutcome runAsUser (const OrdinaryUser& user, const std::function<std::string()>& body,
                               std::chrono::seconds timeout = std::chrono::seconds (60))
{
    ChildOutcome outcome;
    int channel[2];

    if (::pipe (channel) != 0)
    {
        outcome.failures = "no pipe to the child";
        return outcome;
    }

    const auto pid = ::fork();

    if (pid < 0)
    {
        ::close (channel[0]);
        ::close (channel[1]);
        outcome.failures = "could not fork";
        return outcome;
    }

    if (pid == 0)
    {
        ::close (channel[0]);
        const auto send = [&] (const std::string& text, int code)
        {
            for (size_t done = 0; done < text.size();)
            {
                const auto n = ::write (channel[1], text.data() + done, text.size() - done);

                if (n <= 0)
                    break;

                done += (size_t) n;
            }

            ::_exit (code);
        };

        // Groups first, then the group, then the user: once the user is dropped nothing else may be.
        if (user.isDropped
            && (::setgroups (0, nullptr) != 0 || ::setgid (user.gid) != 0 || ::setuid (user.uid) != 0
                || ::setuid (0) == 0 || ::geteuid() != user.uid))
            send ("could not drop to uid " + std::to_string (user.uid), 77);

        send (body(), 0);
    }

    ::close (channel[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto isTimedOut = false;

    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
        {
            isTimedOut = true;
            break;
        }

        pollfd wait { channel[0], POLLIN, 0 };

        if (::poll (&wait, 1, (int) left) < 0)
            continue;

        char buffer[4096];
        const auto n = ::read (channel[0], buffer, sizeof (buffer));

        if (n > 0)
            text.append (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }

    ::close (channel[0]);

    if (isTimedOut)
        ::kill (pid, SIGKILL);

    int status = 0;

    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    if (isTimedOut)
        outcome.failures = "the child did not end within " + std::to_string (timeout.count()) + " s\n" + text;
    else if (WIFEXITED (status) && WEXITSTATUS (status) == 77)
        outcome.skipped = text;
    else if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        outcome = { true, text, {} };
    else
        outcome.failures = "the child ended with status " + std::to_string (status) + "\n" + text;

    return outcome;
}

} // namespace caldris::test
