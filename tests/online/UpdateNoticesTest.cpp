/*
 * Tests the plain text helpers behind update notices: status text for each state, the alert title
 * and body, the https check on download links, and the badge text and its kind.
 */
#include "online/UpdateNotices.h"

#include <gtest/gtest.h>

namespace orvik::online
{
namespace
{

// The bullet put before each note in the alert body, built from explicit UTF-8 bytes so the source
// file's encoding does not matter.
const juce::String dot = juce::String (juce::CharPointer_UTF8 ("\xc2\xb7 "));

TEST (UpdateNotices, StatusTexts)
{
    EXPECT_EQ (updateStatusText (1), "You're up to date: CALDRIS 1.1.1 is the latest version.");
    EXPECT_EQ (updateStatusText (2), "");

    // Every state other than 1 and 2 gives the failure text, including out-of-range values such as
    // -1 and 7.
    for (const auto state : { 0, 3, -1, 7 })
        EXPECT_EQ (updateStatusText (state), "Could not check for updates. Check the connection and try again later.")
            << state;

    EXPECT_EQ (updateAlertTitle(), "Update available");
}

TEST (UpdateNotices, AlertText)
{
    UpdateInfo info;
    info.latest = "1.2.0";
    info.released = "2026-03-01";
    info.notes = { "Faster meters", "Fixed the A/B copy" };
    EXPECT_EQ (updateAlertText (info),
               "CALDRIS 1.2.0 (2026-03-01) is available.\n" + dot + "Faster meters\n" + dot + "Fixed the A/B copy");

    // With no release date and no notes, the body drops both the parentheses and the bullet lines.
    info.released = {};
    info.notes = {};
    EXPECT_EQ (updateAlertText (info), "CALDRIS 1.2.0 is available.");
}

TEST (UpdateNotices, HttpsDownloadTable)
{
    struct Case
    {
        const char* link;
        bool isOpenable;
    };

    // The scheme match ignores case but must start at the first character (a leading space fails)
    // and needs something after it.
    const Case cases[] = {
        { "https://example.com/caldris.tar.gz", true },
        { "HTTPS://a", true },
        { "HtTpS://x", true },
        { "https://", false },
        { "http://example.com/caldris.tar.gz", false },
        { "file:///home/user/caldris", false },
        { "javascript:alert(1)", false },
        { " https://example.com", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        UpdateInfo info;
        info.download = c.link;
        EXPECT_EQ (info.hasHttpsDownload(), c.isOpenable) << c.link;
    }
}

TEST (UpdateNotices, Badge)
{
    // The badge is empty unless an update is available and a version is known.
    EXPECT_EQ (badgeText (true, "1.2.0"), "UPDATE 1.2.0");
    EXPECT_EQ (badgeText (true, ""), "");
    EXPECT_EQ (badgeText (false, "1.2.0"), "");

    // Only the exact upper-case prefix is recognised; the lower-case form gives kind 0.
    EXPECT_EQ (badgeKind ("UPDATE 1.2.0"), 3);
    EXPECT_EQ (badgeKind (""), 0);
    EXPECT_EQ (badgeKind ("update 1.2.0"), 0);

    // The process-wide checker has found nothing in this program.
    EXPECT_EQ (currentBadgeText(), "");
}

} // namespace
} // namespace orvik::online
