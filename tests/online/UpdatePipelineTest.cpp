/*
 * Runs the checker with httpFetch as its transport against LocalHttpServer, so redirects, the feed
 * address taken from the updateUrl setting, and connection failures follow the same path as an
 * editor's checks. One test follows a redirect to a signed feed and reads the offer; the other
 * expects a refused connection and a disallowed address to end in the failure state.
 */
#include "tests/support/CheckerFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "online/UpdateNotices.h"
#include "online/WebTransport.h"

namespace orvik::online
{
namespace
{

using test::LinkRecord;
using test::pumpUntil;
using Server = test::LocalHttpServer;

// The real transport against a feed served on 127.0.0.1, as the editor's link sees it.
class UpdatePipeline : public test::CheckerFixture
{
protected:
    UpdatePipeline()
    {
        // Replaces the fixture's counting transport with the real fetch.
        checker.transport = httpFetch;
    }

    static void setFeedAddress (const juce::String& address)
    {
        // Stores the address in the updateUrl setting, which the checker reads as its feed
        // address.
        orvik::settings::get()->update ([address] (juce::PropertiesFile& file) { file.setValue ("updateUrl", address); });
    }
};

TEST_F (UpdatePipeline, ALocalFeedOfferingANewerVersion)
{
    Server server;
    // The feed is reached only through a 302 redirect, so the offer proves the redirect was
    // followed.
    server.route ("/updates/caldris.json", Server::redirect (302, "/current.json"));
    server.route ("/current.json", Server::reply (200, test::feedOffering ("1.2.0").toStdString()));
    setFeedAddress (server.url ("/updates/caldris.json"));
    // updateUrl reports the configured address, not the redirect's target.
    EXPECT_EQ (checker.updateUrl().toString (true), server.url ("/updates/caldris.json"));

    LinkRecord editor (checker);
    editor.link.checkNow();
    ASSERT_TRUE (pumpUntil ([&] { return editor.offered.size() == 1; }));

    EXPECT_EQ (checker.state.load(), 2);
    EXPECT_EQ (badgeText (checker.isUpdateAvailable(), checker.info().latest), "UPDATE 1.2.0");
    EXPECT_EQ (editor.offered.front().download, "https://example.com/caldris.tar.gz");
    EXPECT_TRUE (editor.offered.front().hasHttpsDownload());
    EXPECT_TRUE (updateAlertText (editor.offered.front()).startsWith ("CALDRIS 1.2.0 (2026-03-01) is available.\n"));
}

TEST_F (UpdatePipeline, NoServerFailsQuietly)
{
    // A port that was just free: nothing listens there.
    juce::String address;
    {
        // The server is destroyed at the end of this block, leaving a port with nothing listening,
        // so the connection is refused.
        Server closed;
        address = closed.url ("/updates/caldris.json");
    }
    setFeedAddress (address);

    LinkRecord editor (checker);
    editor.link.opened();
    ASSERT_TRUE (pumpUntil ([&] { return editor.states == 1; }));
    settle();

    // An automatic check that fails ends in state 3 without any offer or message.
    EXPECT_EQ (checker.state.load(), 3);
    EXPECT_TRUE (editor.offered.empty());
    EXPECT_TRUE (editor.messages.isEmpty());

    // A plain http address off this machine is never fetched.
    setFeedAddress ("http://192.0.2.1/updates/caldris.json");
    editor.link.checkNow();
    // The 1000 ms wait is enough because the address is refused before any connection; when asked,
    // the failure message is shown.
    ASSERT_TRUE (pumpUntil ([&] { return editor.messages.size() == 1; }, 1000));
    EXPECT_EQ (editor.messages[0], "Could not check for updates. Check the connection and try again later.");
}

} // namespace
} // namespace orvik::online
