#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace orvik::online::test
{

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, serving one connection at a time
// on its own thread. Every wait is cut into short polls, so stopping it always returns.
class LocalHttpServer
{
public:
    enum class Mode { reply, trickle, hang };

    struct Route
    {
        int status = 200;
        std::string body;
        std::string extraHeaders;   // each ending with "\r\n"
        Mode mode = Mode::reply;
    };

    static Route reply (int status, std::string body)   { return { status, std::move (body), {}, Mode::reply }; }
    static Route redirect (int status, const std::string& to) { return { status, {}, "Location: " + to + "\r\n", Mode::reply }; }
    static Route endless (Mode mode)                    { return { 200, {}, {}, mode }; }

    LocalHttpServer()
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, 8);

        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);

        thread = std::thread ([this] { serve(); });
    }

    ~LocalHttpServer()
    {
        isStopping.store (true);
        thread.join();
        ::close (listener);
    }

    void route (const std::string& path, Route r)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        routes[path] = std::move (r);
    }

    juce::String url (const std::string& path) const
    {
        return "http://127.0.0.1:" + juce::String (port) + juce::String (path);
    }

    int requestCount() const { return requests.load(); }

    // While held, requests are read and counted but answered only once released (or the server
    // stops), so that a test can look at a client's waiting state for as long as it likes.
    void hold() { isHeld.store (true); }
    void release() { isHeld.store (false); }

    // The request line and headers of the last request, as received.
    std::string lastRequest() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return lastHead;
    }

    // Waits (bounded) until n requests have arrived.
    bool waitForRequests (int n, int timeoutMs = 3000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (requests.load() < n)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }

private:
    // Waits up to 50 ms for the socket; false once the server stops.
    bool waitFor (int socket, short events) const
    {
        while (! isStopping.load())
        {
            pollfd p { socket, events, 0 };

            if (::poll (&p, 1, 50) > 0)
                return true;
        }

        return false;
    }

    void serve()
    {
        while (waitFor (listener, POLLIN))
        {
            const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

            if (connection >= 0)
            {
                handle (connection);
                ::close (connection);
            }
        }
    }

    bool sendAll (int connection, const std::string& data) const
    {
        for (size_t sent = 0; sent < data.size();)
        {
            if (! waitFor (connection, POLLOUT))
                return false;

            const auto n = ::send (connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += (size_t) n;
        }

        return true;
    }

    void handle (int connection)
    {
        std::string head;
        char buffer[4096];

        while (head.find ("\r\n\r\n") == std::string::npos)
        {
            if (! waitFor (connection, POLLIN))
                return;

            const auto n = ::recv (connection, buffer, sizeof (buffer), 0);

            if (n <= 0)
                return;

            head.append (buffer, (size_t) n);
        }

        const auto pathStart = head.find (' ') + 1;
        const auto path = head.substr (pathStart, head.find (' ', pathStart) - pathStart);
        Route r;

        {
            const std::lock_guard<std::mutex> guard (mutex);
            lastHead = head.substr (0, head.find ("\r\n\r\n") + 2);
            const auto found = routes.find (path);
            r = found != routes.end() ? found->second : reply (404, "no such route");
        }

        requests.fetch_add (1);

        while (isHeld.load() && ! isStopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        if (r.mode == Mode::hang)
        {
            // Holds the connection until the client gives up or the server stops.
            while (waitFor (connection, POLLIN))
                if (::recv (connection, buffer, sizeof (buffer), 0) <= 0)
                    return;

            return;
        }

        const auto length = r.mode == Mode::trickle ? std::string ("1000000") : std::to_string (r.body.size());
        const auto response = "HTTP/1.1 " + std::to_string (r.status) + " Status\r\n" + r.extraHeaders
                            + "Content-Length: " + length + "\r\nConnection: close\r\n\r\n";

        if (! sendAll (connection, response))
            return;

        if (r.mode == Mode::reply)
        {
            sendAll (connection, r.body);
            return;
        }

        // One byte every 5 ms, forever.
        while (! isStopping.load() && sendAll (connection, "x"))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> isStopping { false };
    std::atomic<bool> isHeld { false };
    std::atomic<int> requests { 0 };
    mutable std::mutex mutex;
    std::map<std::string, Route> routes;
    std::string lastHead;
    std::thread thread;
};

} // namespace orvik::online::test
