#pragma once

#include "online/UpdateInfo.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace orvik::online
{

// The module's one update checker: fetches the signed feed on the background job, on its own
// at most once per module load and once in 24 hours, or at once when the user asks, keeps the
// result and announces every finished check as a change message on the message thread.
// `info` and `updateAvailable` are guarded by `mutex`; `state` and `checkedThisSession` are
// atomic; the checks run on the job thread; change messages arrive on the message thread.
// A checker outlives the jobs it starts (the last processor stops the job before unload).
class UpdateChecker : public juce::ChangeBroadcaster
{
public:
    // The process-wide checker with the built-in transport, key and version.
    static UpdateChecker& instance();

    // A checker of its own (tests): its fetch, key and version are set by the caller.
    UpdateChecker();
    ~UpdateChecker() override;

    // The automatic check, once per module load and only while "checkForUpdates" is on.
    void checkIfDue();

    // The forced check; false when it was dropped because a check is running. A dropped request
    // makes a running automatic check that the 24-hour gate would stop run as a forced one.
    bool checkNow();

    // The check itself, on the job thread; returns the update-available flag afterwards.
    bool runCheck (bool forced);

    UpdateInfo info() const;
    bool isUpdateAvailable() const;

    // The flag and the information read as one copy: a check finishing between two separate reads
    // could pair a set flag with no version. Empty while no update is available.
    std::optional<UpdateInfo> availableUpdate() const;

    // True exactly once per user for a critical update's version.
    bool takeCriticalAlert();

    juce::URL updateUrl() const;
    bool isCheckForUpdates() const;
    void setCheckForUpdates (bool on);

    std::function<juce::String (const juce::URL&, const juce::String&, int)> transport;
    juce::RSAKey key;
    juce::String version;

private:
    void finishCheck();

    // `latestInfo` is the information of the last successful check that found a newer version.
    mutable std::mutex mutex;
    UpdateInfo latestInfo;
    bool updateAvailable = false;
    std::atomic<bool> checkedThisSession { false };

public:
    // 0 no check yet, 1 up to date, 2 update available, 3 the last check failed.
    std::atomic<int> state { 0 };

    static constexpr int fetchTimeoutMs = 5000;
    static constexpr juce::int64 checkIntervalMs = 24 * 60 * 60 * 1000;

private:
    std::atomic<bool> isForcedRequestPending { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateChecker)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};

// The built-in feed key, unmasked from the module's stored data.
juce::RSAKey builtInFeedKey();

// The built-in feed address; the setting "updateUrl" overrides it.
juce::String builtInFeedAddress();

// One open editor's link to the checker: turns the checker's change messages into the editor's
// three callbacks. Message thread only.
class EditorLink : public juce::ChangeListener
{
public:
    // A change message still pending when the link is created is delivered to the links that
    // already exist, never to this one.
    explicit EditorLink (UpdateChecker& checker = UpdateChecker::instance());
    ~EditorLink() override;

    // Called once at the end of the editor's construction: the daily check when it is due.
    void opened();

    // The user asked: the next result is this editor's to show. False when the request was
    // dropped behind a running check, whose result then counts as asked.
    bool checkNow();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::function<void()> onUpdateState;
    std::function<void (const UpdateInfo&)> onUpdateAvailable;
    std::function<void (const juce::String&)> onMessage;

    bool userAsked = false;

private:
    UpdateChecker& checker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorLink)
};

} // namespace orvik::online
