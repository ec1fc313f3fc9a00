/*
 * Fetches one HTTP answer through libcurl's multi interface: httpFetch checks each address with
 * isFetchableAddress, runs fetchOnce for it against one deadline shared by all hops, follows
 * redirects itself and returns the strict UTF-8 body of a 200 answer. Each transfer in flight is
 * entered on a mutex-guarded list of OpenRequest entries, which cancelOpenRequests walks to set
 * their flags and wake their polls. The fetch loop reads that flag on every turn. Both public
 * entry points call initialiseCurl before touching curl.
 */
#include "online/WebTransport.h"

#include "state/StrictUtf8.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

// JUCE 7.0.5's curl stream has no total time-out, drops the first response header (where a
// redirect's Location may stand) and wakes from a cancel only after its next poll; the transfer is
// therefore driven through libcurl's multi interface here.
namespace orvik::online
{

namespace
{
    using Clock = std::chrono::steady_clock;

    // Runs curl_global_init exactly once, however many threads reach this first, and before any
    // handle is made.
    void initialiseCurl()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    // One transfer in flight, reachable by cancelOpenRequests until it is taken off the list.
    struct OpenRequest
    {
        // The handle cancelOpenRequests wakes; it is only reached while this entry is on the list.
        CURLM* multi = nullptr;
        // Atomic because the cancelling thread sets it under the list's lock while the fetching
        // thread reads it without that lock.
        std::atomic<bool> cancelled { false };
    };

    std::mutex& requestMutex()
    {
        static std::mutex m;
        return m;
    }

    std::vector<OpenRequest*>& openRequests()
    {
        static std::vector<OpenRequest*> list;
        return list;
    }

    // Atomic so that watchRequests can swap the function while fetches run on other threads.
    std::atomic<RequestWatcher> requestWatcher { nullptr };

    // Taken by value so that brackets can be stripped: "[::1]" becomes "::1", an IPv6 loopback.
    // Names other than "localhost", such as "localhost.example", are not address literals and give
    // false.
    bool isLoopbackHost (juce::String host)
    {
        if (host.equalsIgnoreCase ("localhost"))
            return true;

        if (host.startsWithChar ('[') && host.endsWithChar (']'))
            host = host.substring (1, host.length() - 1);

        in_addr v4 {};
        in6_addr v6 {};

        // ntohl puts the address in host order so that the shift leaves its first octet: any
        // 127.x.y.z counts.
        if (::inet_pton (AF_INET, host.toRawUTF8(), &v4) == 1)
            return (ntohl (v4.s_addr) >> 24) == 127;

        if (::inet_pton (AF_INET6, host.toRawUTF8(), &v6) == 1)
            return IN6_IS_ADDR_LOOPBACK (&v6);

        return false;
    }

    // The scheme and host as curl itself reads the address, so that the check and the connection
    // can never disagree (user names, odd ports, escapes).
    bool schemeAndHost (const juce::String& address, juce::String& scheme, juce::String& host)
    {
        auto* parsed = curl_url();

        if (parsed == nullptr)
            return false;

        char* schemeText = nullptr;
        char* hostText = nullptr;
        const auto ok = curl_url_set (parsed, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK
                     && curl_url_get (parsed, CURLUPART_SCHEME, &schemeText, 0) == CURLUE_OK
                     && curl_url_get (parsed, CURLUPART_HOST, &hostText, 0) == CURLUE_OK;

        if (ok)
        {
            scheme = juce::String::fromUTF8 (schemeText);
            host = juce::String::fromUTF8 (hostText);
        }

        curl_free (schemeText);
        curl_free (hostText);
        curl_url_cleanup (parsed);
        // An address that curl parses but that gives an empty host is refused.
        return ok && host.isNotEmpty();
    }

    struct BodySink
    {
        juce::MemoryBlock& data;
        bool isTooLong = false;
    };

    // Returning 0 instead of length makes curl end the transfer with a write error. For example,
    // with 250 KiB already held, a 16 KiB chunk passes 256 KiB and the fetch fails.
    size_t writeBody (char* bytes, size_t size, size_t count, void* user)
    {
        auto& sink = *static_cast<BodySink*> (user);
        const auto length = size * count;

        if (sink.data.getSize() + length > maxResponseBytes)
        {
            sink.isTooLong = true;
            return 0;
        }

        sink.data.append (bytes, length);
        return length;
    }

    struct Answer
    {
        bool isComplete = false;
        long status = 0;
        juce::String redirect;
    };

    long millisecondsLeft (Clock::time_point deadline)
    {
        // Negative once the deadline has passed; callers treat anything up to 0 as expired.
        return (long) std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    }

    // One request without following redirects; the body of the answer lands in data.
    Answer fetchOnce (const juce::String& address, const juce::String& body,
                      Clock::time_point deadline, juce::MemoryBlock& data)
    {
        Answer answer;
        // Cleared so that a redirect hop's body never runs into the next hop's.
        data.reset();

        // Taken from the shared deadline, so all hops together stay within httpFetch's time-out.
        const auto budgetMs = millisecondsLeft (deadline);

        if (budgetMs <= 0)
            return answer;

        if (auto* watcher = requestWatcher.load())
            watcher (address);

        auto* easy = curl_easy_init();
        auto* multi = curl_multi_init();
        curl_slist* headers = nullptr;
        BodySink sink { data };
        const auto agent = userAgent();

        if (easy != nullptr && multi != nullptr)
        {
            curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8());
            curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
            // curl never follows by itself, so that httpFetch can check every hop's address before
            // it is opened.
            curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
            // Loopback addresses never go through a proxy set in the environment.
            curl_easy_setopt (easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
            curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, budgetMs);
            curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, budgetMs);
            curl_easy_setopt (easy, CURLOPT_USERAGENT, agent.toRawUTF8());
            curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, writeBody);
            curl_easy_setopt (easy, CURLOPT_WRITEDATA, &sink);

            if (body.isNotEmpty())
            {
                headers = curl_slist_append (headers, "Content-Type: application/json");
                curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
                // The size is set before the copy so that curl copies exactly the UTF-8 byte
                // count; the copy means the temporary buffer from toRawUTF8 need not outlive this
                // call.
                curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE, (long) body.getNumBytesAsUTF8());
                curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, body.toRawUTF8());
            }

            // Lives on this stack frame, so it must be off the list before the function returns;
            // the block after the transfer takes it off.
            OpenRequest request;
            request.multi = multi;
            auto isListed = false;

            {
                const std::lock_guard<std::mutex> guard (requestMutex());

                // Checked under the list's lock: a stop either sees this request or is seen here.
                if (! juce::Thread::currentThreadShouldExit())
                {
                    openRequests().push_back (&request);
                    isListed = true;
                }
            }

            // A request that was never listed is never added to the multi handle, so the answer
            // stays incomplete.
            if (isListed && curl_multi_add_handle (multi, easy) == CURLM_OK)
            {
                int running = 1;

                // Each turn advances the transfer, stops once it has finished or the deadline has
                // passed, then waits for socket activity, a wakeup from cancelOpenRequests, or at
                // most one second.
                while (! request.cancelled.load())
                {
                    if (curl_multi_perform (multi, &running) != CURLM_OK || running == 0)
                        break;

                    const auto leftMs = millisecondsLeft (deadline);

                    if (leftMs <= 0)
                        break;

                    curl_multi_poll (multi, nullptr, 0, (int) std::min (leftMs, 1000L), nullptr);
                }

                // Reads the result only for a transfer that ran to its end; a cancelled or
                // timed-out one stays incomplete.
                if (running == 0 && ! request.cancelled.load())
                {
                    int queued = 0;

                    while (auto* message = curl_multi_info_read (multi, &queued))
                        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                            answer.isComplete = message->data.result == CURLE_OK && ! sink.isTooLong;
                }

                curl_multi_remove_handle (multi, easy);
            }

            // Taken off under the same lock cancelOpenRequests holds, so it never touches an entry
            // whose frame has gone.
            if (isListed)
            {
                const std::lock_guard<std::mutex> guard (requestMutex());
                auto& list = openRequests();
                list.erase (std::remove (list.begin(), list.end(), &request), list.end());
            }

            if (answer.isComplete)
            {
                char* location = nullptr;
                curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &answer.status);

                // The redirect target is read only from complete answers; a Location that is not
                // strict UTF-8 becomes empty, and httpFetch then treats the 30x answer as a
                // failure.
                if (curl_easy_getinfo (easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
                    answer.redirect = orvik::stringFromStrictUtf8 (location, std::strlen (location)).value_or (juce::String());
            }
        }

        if (easy != nullptr)
            curl_easy_cleanup (easy);

        if (multi != nullptr)
            curl_multi_cleanup (multi);

        // Freed after the easy handle that referred to the header list has been cleaned up.
        curl_slist_free_all (headers);
        return answer;
    }

    bool isRedirect (long status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
}

juce::String userAgent()
{
    // The version macro is a string literal, joined at compile time to the literals beside it.
    return "CALDRIS/" JucePlugin_VersionString " (" + juce::SystemStats::getOperatingSystemName() + ")";
}

bool isFetchableAddress (const juce::String& address)
{
    initialiseCurl();
    juce::String scheme, host;

    if (! schemeAndHost (address, scheme, host))
        return false;

    // Plain http is allowed only to loopback hosts; every other scheme is refused.
    return scheme.equalsIgnoreCase ("https") || (scheme.equalsIgnoreCase ("http") && isLoopbackHost (host));
}

juce::String httpFetch (const juce::URL& url, const juce::String& body, int timeoutMs)
{
    if (timeoutMs <= 0)
        return {};

    initialiseCurl();
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    // toString (true) keeps the URL's parameters in the address.
    auto address = url.toString (true);
    juce::MemoryBlock data;

    // Hop 0 is the first address, so at most maxRedirects redirects are followed; a redirect on
    // the last hop ends the loop with the empty text.
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        if (! isFetchableAddress (address))
            return {};

        const auto answer = fetchOnce (address, body, deadline, data);

        if (! answer.isComplete)
            return {};

        // A redirect status without a usable target falls through to the status check and fails.
        if (isRedirect (answer.status) && answer.redirect.isNotEmpty())
        {
            address = answer.redirect;
            continue;
        }

        if (answer.status != 200)
            return {};

        // Only strict UTF-8 becomes text: the framework's String keeps malformed bytes as they are.
        const auto* bytes = static_cast<const char*> (data.getData());
        auto size = data.getSize();

        // A leading UTF-8 byte order mark is dropped before the strict check.
        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        {
            bytes += 3;
            size -= 3;
        }

        return stringFromStrictUtf8 (bytes, size).value_or (juce::String());
    }

    return {};
}

void watchRequests (RequestWatcher watcher)
{
    requestWatcher.store (watcher);
}

void cancelOpenRequests()
{
    const std::lock_guard<std::mutex> guard (requestMutex());

    // Each listed request is still alive while the lock is held; the wakeup makes its poll return
    // at once, so its loop sees the flag without waiting out the poll.
    for (auto* request : openRequests())
    {
        request->cancelled.store (true);
        curl_multi_wakeup (request->multi);
    }
}

} // namespace orvik::online
