#include "online/UpdateChecker.h"

#include "online/BackgroundJob.h"
#include "online/SignedFeed.h"
#include "online/UpdateNotices.h"
#include "online/WebTransport.h"
#include "state/Settings.h"

#include <utility>

namespace orvik::online
{

namespace
{
    // The feed's public key ("exponent,modulus" in hexadecimal), masked so that it is not
    // searchable in the binary. The maker signs the feed with the matching private key.
    constexpr const char* maskedFeedKey =
        "a66cc71f8a7a40a56ba84e3ad90c4379e1abdcf1fb68b188ce412946067329e7e6d7ef2a91b028bff5e41f8fcc02efc9"
        "11b81c8dc2f5900c017569f39b787e5b837e3e3d4183d16a5157b2f28bb4a7dfafa6d9bae037b11d3db5c2ee3309b630"
        "8a0fed0511dba3b995e012532158ef3803f12126b373738a6c625d47dc395fca09129e44473f42b561421c04a0d520db"
        "eea03b8b231d2e21f2a386fbf4e6edbeeb24a0af1bf013c12897338d1e992f8e2fd2b41317fd297c142e0e09c86e38c0"
        "5143a5cc8cb2f9b7aa73a389a87011d1ebb2537a3a900c6360fbd4d818541201e9b37a640ce3e5969367104692a11f5b"
        "67dda9ab42ce9be7ce480fdf0141576956bdc3cc56b21201d77c6d8bedead78838557e19cf768b60cece560f68dcc1af"
        "a7b288f6b3418391bb93765c04c26acfaf12e9b6aa961783a2b7054428cd42d9858eedbfdda4bf4283b3d4ee019759c6"
        "9277f1297cebefd7796955f1ce4c26f5beac500ca8aba5a725d1c07068a489e0d0b979b2628f01d3f3445620350e954a"
        "976ba3a700d8754886b7cccc427d212bc0788fb8cf52d7e7e121d7424e9b6c3863800ad0d55df7ff492cb39644821c4b"
        "2d124c962833a979e3b7486394e0b9a15ebd557696cc6d611493aea1b937a74df04d08562e216ab92a304042134b4432"
        "44b36c90a8fb19bc04a83befe9cc51b9ab7a04c2a3dfb7ace51477592701294a5bea8e783ec3";

    constexpr const char* feedKeySeed = "Orvik DSP/CALDRIS/feed";

    bool readsTrue (const juce::String& text)
    {
        const auto trimmed = text.trim();
        return trimmed.getIntValue() != 0 || trimmed.equalsIgnoreCase ("true");
    }

    // A time later than now, negative or not a number is due: a clock set back or a damaged
    // setting must not stop the checks for good.
    bool isCheckDue (const juce::String& lastCheck, juce::int64 nowMs)
    {
        const auto text = lastCheck.trim();

        if (text.isEmpty() || text.length() > 18 || ! text.containsOnly ("0123456789"))
            return true;

        const auto lastMs = text.getLargeIntValue();
        return lastMs > nowMs || nowMs - lastMs >= UpdateChecker::checkIntervalMs;
    }

    juce::String textOf (const juce::var& value)
    {
        return value.isString() ? value.toString() : juce::String();
    }
}

juce::RSAKey builtInFeedKey()
{
    return juce::RSAKey (unmaskStoredString (maskedFeedKey, feedKeySeed));
}

juce::String builtInFeedAddress()
{
    return "https://updates.orvikdsp.com/updates/caldris.json";
}

UpdateChecker& UpdateChecker::instance()
{
    static UpdateChecker checker;
    return checker;
}

UpdateChecker::UpdateChecker()
    : transport (httpFetch),
      key (builtInFeedKey()),
      version (JucePlugin_VersionString)
{
    // Made here, so that the job thread only ever copies the weak reference.
    masterReference.getSharedPointer (this);
}

UpdateChecker::~UpdateChecker()
{
    masterReference.clear();
}

void UpdateChecker::checkIfDue()
{
    if (! isCheckForUpdates() || checkedThisSession.exchange (true))
        return;

    startJob ([this]
    {
        runCheck (false);
        finishCheck();
    });
}

bool UpdateChecker::checkNow()
{
    const auto started = startJob ([this]
    {
        runCheck (true);
        finishCheck();
    });

    if (! started)
        isForcedRequestPending.store (true);

    return started;
}

void UpdateChecker::finishCheck()
{
    // The result delivered now answers every request dropped while this check ran.
    isForcedRequestPending.store (false);

    juce::WeakReference<UpdateChecker> weak (this);

    juce::MessageManager::callAsync ([weak]
    {
        if (auto* checker = weak.get())
            checker->sendChangeMessage();
    });
}

bool UpdateChecker::runCheck (bool forced)
{
    const auto nowMs = juce::Time::currentTimeMillis();
    auto* settings = orvik::settings::get();

    if (! forced)
    {
        settings->refresh();

        if (! isCheckDue (settings->getValue ("lastUpdateCheck", "0"), nowMs)
            && ! isForcedRequestPending.exchange (false))
            return isUpdateAvailable();
    }

    settings->update ([nowMs] (juce::PropertiesFile& file)
    {
        file.setValue ("lastUpdateCheck", juce::String (nowMs));
    });

    const auto text = transport != nullptr ? transport (updateUrl(), {}, fetchTimeoutMs) : juce::String();
    const auto document = parseVerifiedJson (text, key);

    if (document.getDynamicObject() == nullptr || textOf (document["product"]) != "CALDRIS")
    {
        state.store (3);
        return isUpdateAvailable();
    }

    // Typed reads: JUCE would turn the text "yes" into true and a number into a version.
    UpdateInfo found;
    found.latest = textOf (document["latest"]);
    found.released = textOf (document["released"]);
    found.critical = document["critical"].isBool() && static_cast<bool> (document["critical"]);

    // The Linux module offers the Linux package; a feed without one gets the notes only.
    if (auto* links = document["download"].getDynamicObject())
        found.download = textOf (links->getProperty ("linux"));

    if (auto* notes = document["notes"].getArray())
        for (const auto& note : *notes)
            if (note.isString())
                found.notes.add (note.toString());

    const auto isNewer = found.latest.isNotEmpty() && compareVersions (found.latest, version) > 0;

    {
        const std::lock_guard<std::mutex> guard (mutex);
        updateAvailable = isNewer;
        latestInfo = isNewer ? found : UpdateInfo();
    }

    state.store (isNewer ? 2 : 1);
    return isNewer;
}

UpdateInfo UpdateChecker::info() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return latestInfo;
}

bool UpdateChecker::isUpdateAvailable() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return updateAvailable;
}

std::optional<UpdateInfo> UpdateChecker::availableUpdate() const
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (! updateAvailable)
        return std::nullopt;

    return latestInfo;
}

bool UpdateChecker::takeCriticalAlert()
{
    const auto update = availableUpdate();

    if (! update.has_value() || ! update->critical)
        return false;

    const auto& copy = *update;

    // Read and written under the file lock: the first editor of either module to see the
    // version presents it.
    auto isFirst = false;
    const auto shownKey = "criticalShown_" + copy.latest;

    orvik::settings::get()->update ([&] (juce::PropertiesFile& file)
    {
        if (! readsTrue (file.getValue (shownKey, "0")))
        {
            file.setValue (shownKey, "1");
            isFirst = true;
        }
    });

    return isFirst;
}

juce::URL UpdateChecker::updateUrl() const
{
    return juce::URL (orvik::settings::get()->getValue ("updateUrl", builtInFeedAddress()));
}

bool UpdateChecker::isCheckForUpdates() const
{
    orvik::settings::get()->refresh();
    return orvik::settings::getBool ("checkForUpdates", true);
}

void UpdateChecker::setCheckForUpdates (bool on)
{
    orvik::settings::get()->update ([on] (juce::PropertiesFile& file)
    {
        file.setValue ("checkForUpdates", on ? "1" : "0");
    });
}

//==============================================================================
EditorLink::EditorLink (UpdateChecker& c)
    : checker (c)
{
    // Runs while the editor is built, which a VST3 host on Linux may do on its own thread, holding
    // the message lock.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    checker.dispatchPendingMessages();
    checker.addChangeListener (this);
}

EditorLink::~EditorLink()
{
    checker.removeChangeListener (this);
}

void EditorLink::opened()
{
    checker.checkIfDue();
}

bool EditorLink::checkNow()
{
    userAsked = true;
    return checker.checkNow();
}

void EditorLink::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (source != &checker)
        return;

    if (onUpdateState != nullptr)
        onUpdateState();

    const auto asked = std::exchange (userAsked, false);
    const auto currentState = checker.state.load();

    if (checker.takeCriticalAlert() || (asked && currentState == 2))
    {
        if (onUpdateAvailable != nullptr)
            onUpdateAvailable (checker.info());
    }
    else if (asked && onMessage != nullptr)
    {
        onMessage (updateStatusText (currentState));
    }
}

} // namespace orvik::online
