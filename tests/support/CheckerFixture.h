/*
 * Provides a fixture for update-checker tests in which the checker fetches its feed from memory,
 * plus helpers that drive the message loop. The transport counts each fetch and returns whatever
 * `serve` last stored, guarded by `feedMutex`. While `isHeld` is set, the transport waits before
 * answering, so a test can keep a check in flight. The update-related keys in the shared settings
 * are removed both when a test starts and when it ends, so a `lastUpdateCheck` written through
 * `setLastCheck` cannot leak into the next test.
 */
#pragma once

#include "online/BackgroundJob.h"
#include "tests/support/FeedFixture.h"
#include "online/UpdateChecker.h"
#include "state/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvik::online::test
{

// Runs the message loop until the condition holds or the time is up.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // Each turn runs the dispatch loop for 2 ms and then checks the condition again. If the
        // condition already holds on the first check, the function returns true without running
        // the loop.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

// What one editor link reported.
struct LinkRecord
{
    // The callbacks capture `this`, so the record must stay at one address for as long as the link
    // can report.
    explicit LinkRecord (UpdateChecker& checker) : link (checker)
    {
        link.onUpdateState = [this] { ++states; };
        link.onUpdateAvailable = [this] (const UpdateInfo& info) { offered.push_back (info); };
        link.onMessage = [this] (const juce::String& text) { messages.add (text); };
    }

    EditorLink link;
    int states = 0;
    std::vector<UpdateInfo> offered;
    juce::StringArray messages;
};

// A checker of its own with the test key and a feed served from memory; the shared settings the
// checker uses start from defaults in every test.
class CheckerFixture : public ::testing::Test
{
protected:
    CheckerFixture()
    {
        clearSettings();
        checker.key = publicFeedKey();
        // The transport also checks that every request has an empty body and a 5000 ms timeout.
        checker.transport = [this] (const juce::URL&, const juce::String& body, int timeoutMs)
        {
            EXPECT_TRUE (body.isEmpty());
            EXPECT_EQ (timeoutMs, 5000);
            fetches.fetch_add (1);

            // The wait is bounded at about 5000 one-millisecond sleeps, so a hold that is never
            // released cannot block the fetching thread forever.
            for (int waited = 0; isHeld.load() && waited < 5000; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            // The feed is read under the lock because `serve` may replace it while a fetch is
            // running.
            const std::lock_guard<std::mutex> guard (feedMutex);
            return feed;
        };
    }

    ~CheckerFixture() override
    {
        // The hold is released before the jobs are stopped, so a transport that is waiting returns
        // instead of delaying the stop.
        isHeld.store (false);
        stopAllJobs();
        // Messages that the stopped job has already posted are delivered while the fixture still
        // exists.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        clearSettings();
    }

    static void clearSettings()
    {
        // Only the update-related keys are removed; every other stored setting is left alone.
        orvik::settings::get()->update ([] (juce::PropertiesFile& file)
        {
            const auto keys = file.getAllProperties().getAllKeys();

            for (const auto& key : keys)
                if (key.startsWith ("criticalShown_") || key == "lastUpdateCheck" || key == "checkForUpdates" || key == "updateUrl")
                    file.removeValue (key);
        });
    }

    void serve (const juce::String& text)
    {
        const std::lock_guard<std::mutex> guard (feedMutex);
        feed = text;
    }

    static void setLastCheck (const juce::String& value)
    {
        orvik::settings::get()->update ([value] (juce::PropertiesFile& file) { file.setValue ("lastUpdateCheck", value); });
    }

    static juce::String lastCheck()
    {
        orvik::settings::get()->refresh();
        return orvik::settings::get()->getValue ("lastUpdateCheck");
    }

    // Waits until the job is idle and every delivery has reached the links.
    static void settle()
    {
        // The job going idle is not enough on its own, so the extra 30 ms lets the deliveries it
        // posted last reach the links.
        EXPECT_TRUE (pumpUntil ([] { return ! isJobRunning(); }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    UpdateChecker checker;
    std::atomic<int> fetches { 0 };
    std::atomic<bool> isHeld { false };
    std::mutex feedMutex;
    juce::String feed;
};

} // namespace orvik::online::test
