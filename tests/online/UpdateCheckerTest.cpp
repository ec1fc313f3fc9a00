/*
 * Tests UpdateChecker through CheckerFixture, whose fetch counter, hold flag, stored last-check
 * time and served feed the tests drive, with LinkRecord recording what one editor's link hears:
 * state notices, offers and messages. Most tests build a fresh checker that shares the fixture's
 * key and transport, open or ask through a link, pump until every link has heard the result, then
 * settle before reading counts. The code itself ties the states together: 2 goes with
 * isUpdateAvailable, 1 with the up-to-date message, 3 with the failure message, and 0 with no
 * check having run.
 */
#include "tests/support/CheckerFixture.h"
#include "online/UpdateNotices.h"

namespace orvik::online
{
namespace
{

using test::LinkRecord;
using test::pumpUntil;
using UpdateCheckerTest = test::CheckerFixture;

// One hour is 3,600,000 ms; last-check times are placed this many hours before or after now.
constexpr juce::int64 hourMs = 60 * 60 * 1000;

// These must match updateStatusText exactly. 1.1.1 is the version treated as running, so feeds
// offering it or anything older produce the up-to-date text.
const juce::String upToDateMessage = "You're up to date: CALDRIS 1.1.1 is the latest version.";
const juce::String failedMessage = "Could not check for updates. Check the connection and try again later.";

// The function-local static builds the signed feed once, on first use, and every test then shares
// it.
const juce::String& feed120()
{
    static const auto feed = test::feedOffering ("1.2.0");
    return feed;
}

TEST_F (UpdateCheckerTest, TheDailyGate)
{
    const auto nowMs = juce::Time::currentTimeMillis();

    struct Case
    {
        const char* name;
        juce::String lastCheck;
        int expectedFetches;
    };

    // Only the 10-hours-ago time is inside the 24-hour window. Times in the future, negative
    // values and text that is not a plain number all still lead to a check.
    const Case cases[] = {
        { "never checked", "0", 1 },
        { "10 hours ago", juce::String (nowMs - 10 * hourMs), 0 },
        { "25 hours ago", juce::String (nowMs - 25 * hourMs), 1 },
        { "in the future", juce::String (nowMs + 10 * hourMs), 1 },
        { "negative", "-5", 1 },
        { "not a number", "soon", 1 },
        { "digits then letters", "12abc", 1 },
    };

    serve (feed120());

    for (const auto& c : cases)
    {
        // A new checker per case is needed because a checker checks at most once per load (see the
        // next test), so reusing one would skip every case after the first.
        UpdateChecker fresh;
        // Sharing key and transport makes the fresh checker accept the fixture's signed feed and
        // count its fetches in the same counter.
        fresh.key = checker.key;
        fresh.transport = checker.transport;
        fetches.store (0);
        setLastCheck (c.lastCheck);

        LinkRecord editor (fresh);
        // opened() requests the automatic, gated check that an editor makes when it opens.
        editor.link.opened();
        // Even a gated open sends exactly one state notice, which is why this wait also passes for
        // the case with no fetch.
        ASSERT_TRUE (pumpUntil ([&] { return editor.states == 1; })) << c.name;
        // Lets the background work finish so the counts and the stored time are final.
        settle();

        EXPECT_EQ (fetches.load(), c.expectedFetches) << c.name;

        // A gated check changes nothing: no state, no stored time; a check stores the time.
        EXPECT_EQ (fresh.state.load(), c.expectedFetches == 1 ? 2 : 0) << c.name;
        // For the 10-hours-ago case the stored text stays the same. Every other case overwrites it
        // with the current time, so it no longer equals the case's value.
        EXPECT_EQ (lastCheck() == c.lastCheck, c.expectedFetches == 0) << c.name;
        // An automatic check offers nothing and shows no message, even though 1.2.0 is newer and
        // the state becomes 2.
        EXPECT_TRUE (editor.offered.empty() && editor.messages.isEmpty()) << c.name;
    }

    // "Check now" runs through the gate and restarts the 24 hours.
    setLastCheck (juce::String (nowMs - 10 * hourMs));
    fetches.store (0);
    LinkRecord editor (checker);
    // checkNow ignores the gate: one fetch happens despite the check 10 hours ago.
    editor.link.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return editor.states == 1; }));
    EXPECT_EQ (fetches.load(), 1);
    // The stored time is at least nowMs, which was taken at the start of the test, so the window
    // restarts from this check.
    EXPECT_GE (lastCheck().getLargeIntValue(), nowMs);
}

// A switched-off open does not use up the load's single check, two opens after switching on share
// one fetch, and later opens fetch nothing.
TEST_F (UpdateCheckerTest, OnceAModuleLoadAndOnlyWhenSwitchedOn)
{
    serve (feed120());
    checker.setCheckForUpdates (false);
    EXPECT_FALSE (checker.isCheckForUpdates());

    LinkRecord first (checker);
    first.link.opened();
    settle();
    // Switched off, an open fetches nothing.
    EXPECT_EQ (fetches.load(), 0);

    // Switching on in the same load: the next editor checks, since the first used nothing up.
    checker.setCheckForUpdates (true);
    EXPECT_TRUE (checker.isCheckForUpdates());
    LinkRecord second (checker);
    LinkRecord third (checker);
    second.link.opened();
    third.link.opened();
    // Both links must hear the result before the counts are read.
    ASSERT_TRUE (pumpUntil ([&] { return second.states == 1 && third.states == 1; }));
    settle();

    // Two editors opened, one check; both heard of it.
    EXPECT_EQ (fetches.load(), 1);
    // first still heard the result, although its own open happened while checking was switched
    // off.
    EXPECT_EQ (first.states, 1);

    // Reopening later in the same load checks nothing, even with the gate open.
    setLastCheck ("0");
    // With the stored time reset to "0" the gate would allow a check, yet the once-per-load rule
    // still prevents it.
    LinkRecord fourth (checker);
    fourth.link.opened();
    settle();
    EXPECT_EQ (fetches.load(), 1);
}

// Each feed is tried twice: asked through a link, and unasked through the checker itself. Results
// reach the asking link only; other links get just the state notice.
TEST_F (UpdateCheckerTest, AskedAndUnaskedResults)
{
    struct Case
    {
        const char* name;
        juce::String feed;
        int state;
        bool isOffered;
        juce::String askedMessage;
    };

    // The unsigned feed offers a far newer version but still fails: a feed that does not verify is
    // rejected whatever it contains.
    const Case cases[] = {
        { "newer", feed120(), 2, true, {} },
        { "same version", test::feedOffering ("1.1.1"), 1, false, upToDateMessage },
        { "older version", test::feedOffering ("1.0.9"), 1, false, upToDateMessage },
        { "no version", test::feedOffering (""), 1, false, upToDateMessage },
        { "no answer", {}, 3, false, failedMessage },
        { "unsigned", "{\"product\": \"CALDRIS\", \"latest\": \"9.0\"}", 3, false, failedMessage },
    };

    for (const auto& c : cases)
    {
        for (const auto isAsked : { false, true })
        {
            UpdateChecker fresh;
            fresh.key = checker.key;
            fresh.transport = checker.transport;
            // serve is called on every pass, so each fresh checker reads this case's feed.
            serve (c.feed);

            LinkRecord asker (fresh);
            LinkRecord other (fresh);

            if (isAsked)
                EXPECT_TRUE (asker.link.checkNow());
            else
                EXPECT_TRUE (fresh.checkNow());

            ASSERT_TRUE (pumpUntil ([&] { return asker.states == 1 && other.states == 1; })) << c.name;
            settle();

            const auto what = juce::String (c.name) + (isAsked ? ", asked" : ", unasked");
            EXPECT_EQ (fresh.state.load(), c.state) << what;
            EXPECT_EQ (fresh.isUpdateAvailable(), c.state == 2) << what;
            // info() keeps no version after an up-to-date or failed result on a fresh checker;
            // only state 2 fills it.
            EXPECT_EQ (fresh.info().latest, c.state == 2 ? "1.2.0" : "") << what;
            EXPECT_EQ (asker.offered.size(), isAsked && c.isOffered ? 1u : 0u) << what;
            EXPECT_EQ (asker.messages, isAsked && c.askedMessage.isNotEmpty() ? juce::StringArray (c.askedMessage)
                                                                              : juce::StringArray()) << what;
            // userAsked is cleared once the asked result has been delivered.
            EXPECT_FALSE (asker.link.userAsked) << what;

            // Only the editor whose user asked is told.
            EXPECT_TRUE (other.offered.empty() && other.messages.isEmpty()) << what;
        }
    }
}

// Checks how the offer is read from the feed: fields of the wrong type are treated as absent, not
// converted.
TEST_F (UpdateCheckerTest, TheOfferReadsTheLinuxLinkAndTypedValues)
{
    serve (feed120());
    LinkRecord editor (checker);
    editor.link.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return editor.offered.size() == 1; }));

    // The first feed fills every field, including the Linux download and both notes.
    const auto& info = editor.offered.front();
    EXPECT_EQ (info.latest, "1.2.0");
    EXPECT_EQ (info.released, "2026-03-01");
    EXPECT_EQ (info.download, "https://example.com/caldris.tar.gz");
    EXPECT_EQ (info.notes, juce::StringArray ("Faster meters", "Fixed the A/B copy"));
    EXPECT_FALSE (info.critical);
    settle();

    // "yes" is no JSON true, a number is no version or note, and a feed without a Linux link
    // offers the notes only.
    serve (test::signFeed ("{\"product\": \"CALDRIS\", \"latest\": \"1.3\", \"critical\": \"yes\", "
                           "\"released\": 20260301, \"download\": {\"win\": \"https://example.com/x.exe\"}, "
                           "\"notes\": [\"One\", 2, \"Three\"]}"));
    editor.link.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return editor.offered.size() == 2; }));

    // critical given as a string stays false, a numeric released date is empty, a download map
    // without the Linux entry gives no link, and the number in notes is dropped, leaving One and
    // Three.
    const auto& typed = editor.offered.back();
    EXPECT_EQ (typed.latest, "1.3");
    EXPECT_FALSE (typed.critical);
    EXPECT_EQ (typed.released, "");
    EXPECT_EQ (typed.download, "");
    EXPECT_EQ (typed.notes, juce::StringArray ("One", "Three"));

    serve (test::signFeed ("{\"product\": \"CALDRIS\", \"latest\": 2}"));
    // runCheck is called directly and its state is read straight afterwards, so it is expected to
    // finish on this thread.
    checker.runCheck (true);
    // A numeric latest counts as no version, which gives the up-to-date state 1.
    EXPECT_EQ (checker.state.load(), 1);
}

// After an update has been found, a later failed check sets state 3 but keeps the found version
// for the badge.
TEST_F (UpdateCheckerTest, AFailureKeepsTheBadge)
{
    serve (feed120());
    LinkRecord editor (checker);
    editor.link.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return editor.offered.size() == 1; }));
    settle();

    serve ({});
    editor.link.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return editor.messages.size() == 1; }));

    EXPECT_EQ (checker.state.load(), 3);
    EXPECT_EQ (editor.messages[0], failedMessage);
    // Here isUpdateAvailable stays true although the state is 3, because it reflects the version
    // kept from before, not the last result alone.
    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (checker.info().latest, "1.2.0");
    EXPECT_EQ (badgeText (checker.isUpdateAvailable(), checker.info().latest), "UPDATE 1.2.0");
}

// A critical update that nobody asked for is presented once per user, recorded in settings under a
// key made from its version, and shared across checkers.
TEST_F (UpdateCheckerTest, ACriticalUpdateIsPresentedOncePerUser)
{
    serve (test::feedOffering ("1.2", true));
    LinkRecord first (checker);
    LinkRecord second (checker);

    // Nobody asked: the first link to receive it presents it, the other does not.
    checker.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return first.states == 1 && second.states == 1; }));
    settle();
    // Exactly one of the two links presented it; which one is not fixed.
    EXPECT_EQ (first.offered.size() + second.offered.size(), 1u);
    // The settings flag is what lets a second checker, such as another module's, know that 1.2 was
    // already shown.
    EXPECT_TRUE (orvik::settings::getBool ("criticalShown_1.2", false));

    // Later results for 1.2, even from another checker (the other module), present nothing.
    UpdateChecker otherModule;
    otherModule.key = checker.key;
    otherModule.transport = checker.transport;
    LinkRecord third (otherModule);
    otherModule.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return third.states == 1; }));
    settle();
    checker.checkNow();
    // first.states reaching 2 shows this checker's second result arrived, and it offered nothing
    // new.
    ASSERT_TRUE (pumpUntil ([&] { return first.states == 2; }));
    settle();
    EXPECT_EQ (first.offered.size() + second.offered.size() + third.offered.size(), 1u);

    // Asked, it is shown again.
    first.link.checkNow();
    // When asked, the offer is repeated, bringing the total for these two links to two.
    ASSERT_TRUE (pumpUntil ([&] { return first.offered.size() + second.offered.size() == 2; }));
    EXPECT_TRUE (first.link.userAsked == false);
}

// A checkNow refused because a check is already running is not lost: the request is marked as
// asked, and the running check's result goes to that link.
TEST_F (UpdateCheckerTest, ARequestDroppedBehindARunningCheckCountsAsAsked)
{
    serve (feed120());
    // isHeld keeps the transport from returning, so the opener's automatic check is still running
    // when the asker asks.
    isHeld.store (true);

    LinkRecord opener (checker);
    LinkRecord asker (checker);
    opener.link.opened();
    ASSERT_TRUE (pumpUntil ([&] { return fetches.load() == 1; }));

    // The job slot is busy, so checkNow returns false, but it records userAsked.
    EXPECT_FALSE (asker.link.checkNow());
    EXPECT_TRUE (asker.link.userAsked);

    isHeld.store (false);
    ASSERT_TRUE (pumpUntil ([&] { return asker.states == 1; }));
    settle();

    // Still one fetch: the asker's request was answered by the running check rather than by a
    // second fetch.
    EXPECT_EQ (fetches.load(), 1);
    EXPECT_EQ (asker.offered.size(), 1u);
    // The opener started the check but did not ask, so it is not offered the result.
    EXPECT_TRUE (opener.offered.empty());
}

// A gated automatic check that is already running but has not yet reached its gate turns into a
// forced check when a user request is refused behind it.
TEST_F (UpdateCheckerTest, ARequestDroppedBehindAGatedCheckRunsTheForcedCheck)
{
    serve (feed120());
    // A check 10 hours ago keeps the gate closed for automatic checks.
    setLastCheck (juce::String (juce::Time::currentTimeMillis() - 10 * hourMs));

    // An automatic check held before its gate while the user's request is dropped.
    std::atomic<bool> isReleased { false };
    ASSERT_TRUE (startJob ([&]
    {
        // The job waits up to about 5000 sleeps of 1 ms for the release, so the test cannot hang
        // if the release never comes.
        for (int waited = 0; ! isReleased.load() && waited < 5000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        checker.runCheck (false);
    }));

    // Refused because the job slot is taken; the refusal marks the request for the running job.
    EXPECT_FALSE (checker.checkNow());
    isReleased.store (true);
    settle();

    // The gate was passed: one fetch and state 2, although runCheck (false) was gated.
    EXPECT_EQ (fetches.load(), 1);
    EXPECT_EQ (checker.state.load(), 2);

    // The request was answered; the next automatic check meets the gate again.
    checker.runCheck (false);
    // The forced check stored a new time, so this automatic check meets the gate and fetches
    // nothing.
    EXPECT_EQ (fetches.load(), 1);
}

// When the link that asked is destroyed while its fetch is held, its result is not offered to a
// link created afterwards.
TEST_F (UpdateCheckerTest, ALinkGoneBeforeTheResultIsNotCalled)
{
    serve (feed120());
    isHeld.store (true);
    auto editor = std::make_unique<LinkRecord> (checker);
    editor->link.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return fetches.load() == 1; }));
    // The asking link is destroyed while the fetch is still held.
    editor.reset();

    LinkRecord later (checker);
    isHeld.store (false);
    ASSERT_TRUE (pumpUntil ([&] { return later.states == 1; }));
    // later hears the state notice but gets no offer, since it did not ask.
    EXPECT_TRUE (later.offered.empty());
}

} // namespace
} // namespace orvik::online
