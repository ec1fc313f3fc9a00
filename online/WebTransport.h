#pragma once

#include <juce_core/juce_core.h>

namespace orvik::online
{

// The update check's one HTTP request. GET for an empty body, POST of the body's UTF-8 bytes as
// JSON otherwise. Only https addresses are fetched, and http to a loopback host (local tests);
// redirects are followed here, at most five, each one checked the same way. The whole fetch,
// redirects and reading included, ends within timeoutMs, and a body over 256 KiB is refused.
// Returns the body of a 200 answer, else the empty text. Any thread; blocks until done.
juce::String httpFetch (const juce::URL& url, const juce::String& body, int timeoutMs);

// "CALDRIS/1.1.1 (" + the system's name + ")", the request's only User-Agent.
juce::String userAgent();

// Whether httpFetch would open this address: https to any host, http to a loopback host.
bool isFetchableAddress (const juce::String& address);

// Ends every open request of this module at once; httpFetch then returns the empty text. A
// request the calling job thread opens after its exit flag was set is never started.
void cancelOpenRequests();

// Tests only: called on the fetching thread with every address just before it is requested, so
// that a test can see which hops were connected to. nullptr stops it.
using RequestWatcher = void (*) (const juce::String& address);
void watchRequests (RequestWatcher watcher);

constexpr size_t maxResponseBytes = 256 * 1024;
constexpr int maxRedirects = 5;

} // namespace orvik::online
