/*
 * Tests httpFetch, the address filter isFetchableAddress, and the single-slot background job
 * against LocalHttpServer. The fetch cases cover status codes, redirect chains with every hop
 * checked through watchRequests, the maxResponseBytes cap, strict UTF-8, deadlines, and
 * cancellation by stopAllJobs. The job tests show startJob refusing work while a job runs, and
 * JobUse counting users so that the last one to go waits for the running job.
 */
#include "online/BackgroundJob.h"
#include "tests/support/LocalHttpServer.h"
#include "online/WebTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace orvik::online
{
namespace
{

using Server = test::LocalHttpServer;
using Clock = std::chrono::steady_clock;

long millisecondsSince (Clock::time_point start)
{
    return (long) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// Waits (bounded) for the job slot's thread to finish its work.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto start = Clock::now();

    // Polls every 2 ms and returns true as soon as the condition holds, or false once more than
    // timeoutMs has passed.
    while (! condition())
    {
        if (millisecondsSince (start) > timeoutMs)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

// Any status other than 200 gives an empty result even when a body is sent, relative and absolute
// redirects on loopback are followed, and a body of exactly maxResponseBytes is accepted while one
// byte more gives nothing.
TEST (WebTransport, AnswersFromALocalServer)
{
    Server server;
    server.route ("/feed", Server::reply (200, "{\"product\": \"CALDRIS\"}"));
    server.route ("/missing", Server::reply (404, "not here, but a body"));
    server.route ("/moved", Server::redirect (301, "/feed"));
    server.route ("/moved-absolute", Server::redirect (302, server.url ("/feed").toStdString()));
    server.route ("/off-loopback", Server::redirect (301, "http://192.0.2.1/feed"));
    server.route ("/to-file", Server::redirect (302, "file:///etc/hostname"));
    server.route ("/loop", Server::redirect (302, "/loop"));
    server.route ("/server-error", Server::reply (500, "oops"));
    server.route ("/full", Server::reply (200, std::string (maxResponseBytes, 'a')));
    server.route ("/too-long", Server::reply (200, std::string (maxResponseBytes + 1, 'a')));

    // Only strict UTF-8 becomes text: over-long forms, surrogates and code points past U+10FFFF
    // would reach the framework's String as they came.
    server.route ("/letters", Server::reply (200, "\xef\xbb\xbf{\"notes\": \"caf\xc3\xa9 \xf0\x9f\x98\x80\"}"));
    // Each of these three bodies carries one ill-formed UTF-8 sequence and is expected to give
    // empty text.
    server.route ("/over-long", Server::reply (200, "{\"notes\": \"a\xc0\xa2\"}"));
    server.route ("/surrogate", Server::reply (200, "{\"notes\": \"a\xed\xa0\x80\"}"));
    server.route ("/past-unicode", Server::reply (200, "{\"notes\": \"a\xf4\x90\x80\x80\"}"));

    struct Case
    {
        const char* path;
        juce::String expected;
    };

    // The /letters expectation lacks the body's first three bytes, so those bytes are stripped
    // before the rest is decoded as UTF-8.
    const Case cases[] = {
        { "/feed", "{\"product\": \"CALDRIS\"}" },
        { "/missing", {} },
        { "/moved", "{\"product\": \"CALDRIS\"}" },
        { "/moved-absolute", "{\"product\": \"CALDRIS\"}" },
        { "/off-loopback", {} },
        { "/to-file", {} },
        { "/loop", {} },
        { "/server-error", {} },
        { "/full", juce::String::repeatedString ("a", (int) maxResponseBytes) },
        { "/too-long", {} },
        { "/letters", juce::String::fromUTF8 ("{\"notes\": \"caf\xc3\xa9 \xf0\x9f\x98\x80\"}") },
        { "/over-long", {} },
        { "/surrogate", {} },
        { "/past-unicode", {} },
    };

    for (const auto& c : cases)
    {
        const auto start = Clock::now();
        // Every case, including refused ones, must return within 2000 ms, well below the 5000 ms
        // deadline.
        EXPECT_EQ (httpFetch (juce::URL (server.url (c.path)), {}, 5000), c.expected) << c.path;

        // Refused hops are never fetched: nothing waits for 192.0.2.1 or the deadline.
        EXPECT_LT (millisecondsSince (start), 2000) << c.path;
    }

    // The loop stops after five redirects: the first request and five more.
    const auto before = server.requestCount();
    httpFetch (juce::URL (server.url ("/loop")), {}, 5000);
    // Counting from before this call separates it from the /loop request made in the table.
    EXPECT_EQ (server.requestCount() - before, 1 + maxRedirects);
}

// Every hop of a redirect chain is checked before it is connected to, not only the first: the
// transport is watched for what it requests, however quickly a refused address would fail.
TEST (WebTransport, RefusedRedirectHopsAreNeverRequested)
{
    // Static, so the capture-free record lambda can reach them. The mutex guards requested,
    // because the recorder may be called from another thread.
    static std::mutex mutex;
    static juce::StringArray requested;
    const auto record = [] (const juce::String& address)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        requested.add (address);
    };

    Server server;
    server.route ("/feed", Server::reply (200, "ok"));
    server.route ("/to-remote", Server::redirect (301, "http://192.0.2.1/feed"));
    server.route ("/to-file", Server::redirect (302, "file:///etc/hostname"));
    server.route ("/to-ftp", Server::redirect (302, server.url ("/feed").replace ("http:", "ftp:").toStdString()));
    server.route ("/to-any-address", Server::redirect (307, server.url ("/feed").replace ("127.0.0.1", "0.0.0.0").toStdString()));

    struct Case { const char* path; juce::String refusedHop; };
    const Case cases[] {
        { "/to-remote", "http://192.0.2.1/feed" },
        { "/to-file", "file:///etc/hostname" },
        { "/to-ftp", server.url ("/feed").replace ("http:", "ftp:") },
        { "/to-any-address", server.url ("/feed").replace ("127.0.0.1", "0.0.0.0") },
    };

    // Installs the recorder for every fetch until it is removed at the end of the test.
    watchRequests (record);

    for (const auto& c : cases)
    {
        // The refused hop comes second, third and fourth in the chain.
        for (int allowedHops = 1; allowedHops <= 3; ++allowedHops)
        {
            // For allowedHops 3 the chain runs from chain-3 to chain-2 to chain-1, then to the
            // refused hop; exactly three requests, all under /chain-, are expected.
            const auto first = std::string ("/chain-") + std::to_string (allowedHops) + c.path;
            for (int k = allowedHops; k > 1; --k)
                server.route (std::string ("/chain-") + std::to_string (k) + c.path,
                              Server::redirect (302, std::string ("/chain-") + std::to_string (k - 1) + c.path));
            server.route (std::string ("/chain-1") + c.path, Server::redirect (302, c.refusedHop.toStdString()));

            {
                // Cleared under the lock so the count covers only this chain.
                const std::lock_guard<std::mutex> guard (mutex);
                requested.clear();
            }

            EXPECT_EQ (httpFetch (juce::URL (server.url (first)), {}, 5000), "") << first;

            const std::lock_guard<std::mutex> guard (mutex);
            // The refused hop never appears: only the allowed hops were requested.
            EXPECT_EQ (requested.size(), allowedHops) << first << ": " << requested.joinIntoString (", ");
            for (const auto& address : requested)
                EXPECT_TRUE (address.startsWith (server.url ("/chain-"))) << first << " requested " << address;
        }
    }

    // A chain of allowed hops is followed to its end.
    {
        const std::lock_guard<std::mutex> guard (mutex);
        requested.clear();
    }
    // chain-2 redirects to chain-1, which redirects to the feed; every hop is on loopback, so all
    // three are requested in order.
    server.route ("/chain-1/ok", Server::redirect (302, server.url ("/feed").toStdString()));
    server.route ("/chain-2/ok", Server::redirect (301, "/chain-1/ok"));
    EXPECT_EQ (httpFetch (juce::URL (server.url ("/chain-2/ok")), {}, 5000), "ok");
    // Unhooking the recorder first means no further record call can change requested while it is
    // read below without the lock.
    watchRequests (nullptr);
    EXPECT_EQ (requested.joinIntoString (" "),
               server.url ("/chain-2/ok") + " " + server.url ("/chain-1/ok") + " " + server.url ("/feed"));
}

// Checks the exact request line, one User-Agent header carrying the program's version and
// platform, and no Content-Type on a GET.
TEST (WebTransport, SendsOneUserAgentAndNoContentType)
{
    Server server;
    server.route ("/feed", Server::reply (200, "ok"));

    ASSERT_EQ (httpFetch (juce::URL (server.url ("/feed")), {}, 5000), "ok");
    const auto head = juce::String (server.lastRequest());

    EXPECT_TRUE (head.startsWith ("GET /feed HTTP/1.1\r\n")) << head;
    EXPECT_EQ (userAgent(), "CALDRIS/1.1.1 (Linux)");
    EXPECT_TRUE (head.contains ("\r\nUser-Agent: CALDRIS/1.1.1 (Linux)\r\n")) << head;
    // Equal first and last positions, ignoring case, mean the header occurs exactly once.
    EXPECT_EQ (head.indexOfIgnoreCase ("user-agent"), head.lastIndexOfIgnoreCase ("user-agent")) << head;
    EXPECT_FALSE (head.containsIgnoreCase ("Content-Type")) << head;
}

TEST (WebTransport, RefusesAddressesUnfetched)
{
    struct Case
    {
        const char* address;
        bool isFetchable;
    };

    // https is accepted for any host. Plain http is accepted only for loopback forms: the loopback
    // range, localhost and IPv6 loopback. A host that only begins like a loopback address, a
    // loopback address used as user info before @, other schemes, a bare scheme, no scheme and the
    // empty string are refused.
    const Case cases[] = {
        { "https://updates.example.com/updates/caldris.json", true },
        { "HTTPS://updates.example.com/x", true },
        { "http://127.0.0.1:8080/feed", true },
        { "http://127.4.5.6/feed", true },
        { "http://localhost/feed", true },
        { "http://[::1]:80/feed", true },
        { "http://updates.example.com/feed", false },
        { "http://192.0.2.1/feed", false },
        { "http://127.0.0.1.example.com/feed", false },
        { "http://127.0.0.1@192.0.2.1/feed", false },
        { "file:///etc/hostname", false },
        { "ftp://127.0.0.1/feed", false },
        { "https://", false },
        { "updates.example.com/feed", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isFetchableAddress (c.address), c.isFetchable) << c.address;

    // JUCE would read a file:// address from disk, with status 0.
    const auto start = Clock::now();
    EXPECT_EQ (httpFetch (juce::URL ("file:///etc/hostname"), {}, 5000), "");
    EXPECT_EQ (httpFetch (juce::URL ("http://192.0.2.1/feed"), {}, 5000), "");
    // Both refusals together must return within 1000 ms, so neither address was connected to.
    EXPECT_LT (millisecondsSince (start), 1000);
}

// The 800 ms deadline covers the whole fetch, whether the server sends bytes slowly or sends
// nothing.
TEST (WebTransport, EndlessTrickleEndsByTheDeadline)
{
    Server server;
    server.route ("/trickle", Server::endless (Server::Mode::trickle));
    server.route ("/hang", Server::endless (Server::Mode::hang));

    for (const auto* path : { "/trickle", "/hang" })
    {
        const auto start = Clock::now();
        EXPECT_EQ (httpFetch (juce::URL (server.url (path)), {}, 800), "") << path;

        const auto elapsedMs = millisecondsSince (start);
        // At least 700 ms shows the fetch waited for roughly the deadline rather than giving up
        // early.
        EXPECT_GE (elapsedMs, 700) << path;
        EXPECT_LT (elapsedMs, 2000) << path;
    }
}

TEST (WebTransport, StopAllJobsCancelsAHungFetch)
{
    Server server;
    server.route ("/hang", Server::endless (Server::Mode::hang));

    std::atomic<bool> hasWorkEnded { false };
    std::atomic<bool> wasResultEmpty { false };
    const auto address = server.url ("/hang");

    ASSERT_TRUE (startJob ([&]
    {
        wasResultEmpty.store (httpFetch (juce::URL (address), {}, 5000).isEmpty());
        hasWorkEnded.store (true);
    }));

    // Waiting until the server has seen the request ensures stopAllJobs meets a fetch that is
    // already blocked.
    ASSERT_TRUE (server.waitForRequests (1));

    const auto start = Clock::now();
    // Must return within 1 s and only after the work has finished, with the cancelled fetch
    // returning empty text.
    stopAllJobs();

    EXPECT_LT (millisecondsSince (start), 1000);
    EXPECT_TRUE (hasWorkEnded.load());
    EXPECT_TRUE (wasResultEmpty.load());
}

// While a job is running, startJob refuses further work and does not run it. Once the job ends,
// the slot accepts new work.
TEST (WebTransport, TheJobSlotDropsARequestWhileItRuns)
{
    std::atomic<bool> isReleased { false };
    std::atomic<int> runs { 0 };

    const auto work = [&]
    {
        runs.fetch_add (1);
        waitUntil ([&] { return isReleased.load(); });
    };

    ASSERT_TRUE (startJob (work));
    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    // Made while the first job is blocked on the release, so the slot is still taken and the work
    // is not run.
    EXPECT_FALSE (startJob (work));

    isReleased.store (true);
    // Keeps retrying startJob until the first job has left the slot. Because of the &&, startJob
    // is attempted only after the first run has been counted.
    ASSERT_TRUE (waitUntil ([&] { return runs.load() == 1 && startJob ([&] { runs.fetch_add (1); }); }));
    ASSERT_TRUE (waitUntil ([&] { return runs.load() == 2; }));
    stopAllJobs();
    // stopAllJobs must not start anything, so exactly two runs were counted.
    EXPECT_EQ (runs.load(), 2);
}

// onlineJobUsers counts live JobUse objects. Destroying a user that is not the last leaves the job
// running, while destroying the last one waits for the job to finish.
TEST (WebTransport, TheLastUserStopsTheJob)
{
    std::atomic<bool> hasWorkEnded { false };
    ASSERT_EQ (onlineJobUsers(), 0);

    {
        JobUse first;
        auto second = std::make_unique<JobUse>();

        ASSERT_TRUE (startJob ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            hasWorkEnded.store (true);
        }));

        // One of two instances closing leaves the check running.
        second.reset();
        // The job sleeps for 200 ms, so it is still running when second is destroyed.
        EXPECT_FALSE (hasWorkEnded.load());
    }

    // The last one waited for it.
    EXPECT_TRUE (hasWorkEnded.load());
    // Every JobUse is gone, so the count is back to zero.
    EXPECT_EQ (onlineJobUsers(), 0);
}

} // namespace
} // namespace orvik::online
