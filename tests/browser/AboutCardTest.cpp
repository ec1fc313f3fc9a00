/*
 * Tests the about card. It covers the two rows built from AboutInfo (version and update status),
 * its three keys and what clicking them does, where each part is painted at 960 by 420, and the
 * accent key's colours. plainInfo gives fixed info that each test alters before makeCard builds a
 * card. Painted positions are found by painting one card with a part and one without, then
 * bounding the differing pixels. The update-row tests drive an UpdateChecker with a stubbed
 * transport and read it through aboutUpdateState, once from a second thread while checks run.
 */
#include "tests/support/GuiTestSupport.h"

#include "browser/AboutCard.h"
#include "browser/ProductInfo.h"
#include "browser/UserManual.h"
#include "kit/Theme.h"
#include "kit/Typefaces.h"
#include "tests/support/CheckerFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace caldris::test;
using orvik::AboutCard;
using orvik::AboutInfo;
using G = orvik::AboutGeometry;

namespace
{
    // The separator expected between the version text and "64-bit" in the version row, built from
    // its UTF-8 bytes.
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    AboutInfo plainInfo (orvik::AboutUpdate update = {})
    {
        AboutInfo info;
        info.productName = "CALDRIS EQ";
        info.tagline = "4-BAND CONSOLE EQ";
        info.version = "1.1.1";
        info.build = 45;
        info.trademark = "CALDRIS is a trademark.";
        info.websiteUrl = "https://www.example.com/";
        info.manualUrl = "https://www.example.com/caldris/manual";
        info.accent = orvik::theme::panelRed;
        // The update is captured by value, so the row's state never changes unless a test installs
        // its own updateState.
        info.updateState = [update] { return update; };
        return info;
    }

    std::unique_ptr<AboutCard> makeCard (AboutInfo info)
    {
        auto card = std::make_unique<AboutCard> (std::move (info));
        // Every pixel position the geometry test expects is for this size.
        card->setSize (960, 420);
        return card;
    }

    juce::Image paintCard (AboutCard& card, float scale = 1.0f)
    {
        // The bool passed to paintEntireComponent makes it ignore the card's own alpha level, so
        // pixels reflect only what is drawn.
        return paintToImage (card.getWidth(), card.getHeight(), [&] (juce::Graphics& g) { card.paintEntireComponent (g, true); }, scale);
    }

    // The smallest rectangle holding every pixel where the two images differ.
    juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> area;

        // Both images come from 960 by 420 cards, so a's size bounds the scan of both. Differing
        // pixels at (10, 5) and (12, 8) give the rectangle (10, 5, 3, 4). With no difference the
        // result stays empty.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

        return area;
    }

    // A drawable that is one solid block of the given size.
    std::shared_ptr<juce::Drawable> block (float w, float h, juce::Colour colour)
    {
        auto path = std::make_shared<juce::DrawablePath>();
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, w, h);
        path->setPath (p);
        path->setFill (colour);
        return path;
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        // Each channel, alpha included, may differ by the tolerance, which absorbs rounding in
        // compositing and antialiasing.
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }
}

TEST (AboutCard, VersionRowForBuilds)
{
    // A build of zero or below drops the "(build n)" part. The version's trailing space stays in
    // every case.
    for (const auto& [build, expected] : { std::pair { 45, "1.1.1 (build 45) " }, std::pair { 0, "1.1.1 " }, std::pair { -3, "1.1.1 " } })
    {
        auto info = plainInfo();
        info.build = build;
        auto card = makeCard (std::move (info));
        ASSERT_EQ (card->getRows().size(), 2u);
        EXPECT_EQ (card->getRows()[0].label, "Version");
        EXPECT_EQ (card->getRows()[0].value, juce::String (expected) + dot + " 64-bit") << build;
        EXPECT_FALSE (card->getRows()[0].highlight);
    }
}

class AboutUpdateRows : public orvik::online::test::CheckerFixture {};

TEST_F (AboutUpdateRows, FollowTheCheckerStateAndTheUpdateFlag)
{
    struct Case { bool flag; int state; const char* value; bool highlight; };
    // With the flag clear, the state alone picks the text. Once runCheck has found 1.2.0, the row
    // offers it and is highlighted whatever the state.
    const Case cases[] {
        { false, 0, "Not checked", false },
        { false, 1, "Up to date", false },
        { false, 2, "Up to date", false },
        { false, 3, "Could not check", false },
        { true, 0, "Version 1.2.0 available", true },
        { true, 1, "Version 1.2.0 available", true },
        { true, 2, "Version 1.2.0 available", true },
        { true, 3, "Version 1.2.0 available", true },
    };

    for (const auto& c : cases)
    {
        orvik::online::UpdateChecker own;
        // The transport answers every request with a feed offering 1.2.0, so no network is used.
        own.key = orvik::online::test::publicFeedKey();
        own.transport = [] (const juce::URL&, const juce::String&, int) { return orvik::online::test::feedOffering ("1.2.0"); };

        if (c.flag)
        {
            ASSERT_TRUE (own.runCheck (true));
        }

        // Set after runCheck, overriding the state it left, so each row of the table pairs its
        // state with the flag that runCheck set.
        own.state = c.state;

        auto info = plainInfo();
        // The card reads own by reference on each refresh. own is declared first in the iteration,
        // so the card is destroyed before it.
        info.updateState = [&own] { return quarvel::ui::aboutUpdateState (own); };
        auto card = makeCard (std::move (info));
        const auto& row = card->getRows()[1];
        const auto what = juce::String ("flag ") + (c.flag ? "set" : "clear") + ", state " + juce::String (c.state);
        EXPECT_EQ (row.label, "Updates") << what;
        EXPECT_EQ (row.value, c.value) << what;
        EXPECT_EQ (row.highlight, c.highlight) << what;
        EXPECT_EQ (quarvel::ui::aboutUpdateState (own).latest, c.flag ? "1.2.0" : "") << what;
    }
}

// Checks that find an update and then none, finishing while the card reads the checker: the row
// shows a version with its number or none, never "available" without one.
TEST_F (AboutUpdateRows, AFinishingCheckNeverShowsHalfAnUpdate)
{
    orvik::online::UpdateChecker own;
    own.key = orvik::online::test::publicFeedKey();
    own.version = "1.1.1";
    const juce::String feeds[] { orvik::online::test::feedOffering ("1.2.0"), orvik::online::test::feedOffering ("1.1.1") };
    std::atomic<int> fetched { 0 };
    // Even fetches offer 1.2.0 and odd ones 1.1.1, which equals own.version, so consecutive checks
    // flip between an update and none. The counter is atomic because it is bumped on the checking
    // thread and read here.
    own.transport = [&] (const juce::URL&, const juce::String&, int) { return feeds[fetched.fetch_add (1) % 2]; };

    std::atomic<bool> done { false };
    std::thread checks ([&]
    {
        for (int i = 0; i < 400; ++i)
            own.runCheck (true);

        done = true;
    });

    int halves = 0, reads = 0;

    // Reads as fast as possible while checks finish, so a read is likely to land between a check
    // setting its state and setting its version.
    while (! done)
    {
        const auto update = quarvel::ui::aboutUpdateState (own);
        ++reads;

        // State 2 with no version is the torn pair being looked for: the state and the version
        // must be taken together.
        if (update.state == 2 && update.latest.isEmpty())
            ++halves;
    }

    checks.join();
    EXPECT_EQ (halves, 0) << "of " << reads << " reads";
    // Each of the 400 checks went through the transport exactly once.
    EXPECT_EQ (fetched.load(), 400);
}

TEST (AboutCard, ACheckFromTheCardShowsCheckingThenItsResult)
{
    orvik::AboutUpdate update;
    int checks = 0;
    // Holds the callback the card hands to checkNow. Calling it later plays the check's result
    // arriving.
    std::function<void (const juce::String&)> sink;

    auto info = plainInfo();
    info.updateState = [&update] { return update; };
    info.checkNow = [&] (std::function<void (const juce::String&)> s) { ++checks; sink = std::move (s); };
    auto card = makeCard (std::move (info));
    EXPECT_TRUE (card->getCheckKey().isEnabled());

    card->getCheckKey().triggerClick();
    // triggerClick is delivered through the message loop, so messages are run before anything is
    // checked.
    runMessages (20);
    EXPECT_EQ (checks, 1);
    EXPECT_TRUE (card->isChecking());
    EXPECT_EQ (card->getRows()[1].value, "Checking...");
    EXPECT_FALSE (card->getCheckKey().isEnabled()) << "the check key is off while its check runs";

    card->getCheckKey().triggerClick();
    runMessages (20);
    EXPECT_EQ (checks, 1) << "a second click while checking does nothing";

    // The state changes while the card's own check runs. The row keeps "Checking..." until the
    // sink is called.
    update = { 1, {} };
    card->refreshRows();
    EXPECT_EQ (card->getRows()[1].value, "Checking...") << "a refresh from outside keeps the row";

    // A dropped check: the state is still 0, and the row shows the text that came back.
    update = { 0, {} };
    sink ("Could not check for updates. Check the connection and try again later.");
    EXPECT_FALSE (card->isChecking());
    EXPECT_TRUE (card->getCheckKey().isEnabled());
    EXPECT_EQ (card->getRows()[1].value, "Could not check for updates. Check the connection and try again later.");

    // The next check that ends with a state shows the state.
    card->getCheckKey().triggerClick();
    runMessages (20);
    ASSERT_EQ (checks, 2);
    // Once the state is no longer 0, the row shows the state's text, not the sink's message.
    update = { 2, "1.3.0" };
    sink ("Version 1.3.0 is available.");
    EXPECT_EQ (card->getRows()[1].value, "Version 1.3.0 available");
    EXPECT_TRUE (card->getRows()[1].highlight);

    // A result after the card has gone is ignored (AddressSanitizer would see a use after free).
    card->getCheckKey().triggerClick();
    runMessages (20);
    ASSERT_EQ (checks, 3);
    // The sink kept from the third check outlives the card it came from.
    card.reset();
    sink ("You're up to date: CALDRIS 1.1.1 is the latest version.");
}

TEST (AboutCard, KeysWithoutFunctionsDoNothing)
{
    auto info = plainInfo();
    // plainInfo sets neither checkNow nor openManual, and with both addresses emptied none of the
    // three keys has anything to do.
    info.manualUrl = {};
    info.websiteUrl = {};
    auto card = makeCard (std::move (info));

    card->getCheckKey().triggerClick();
    card->getManualKey().triggerClick();
    card->getWebsiteKey().triggerClick();
    runMessages (20);
    EXPECT_FALSE (card->isChecking());
    EXPECT_EQ (card->getRows()[1].value, "Not checked");

    int opened = 0;
    auto withManual = plainInfo();
    withManual.openManual = [&opened] { ++opened; };
    // Assigning destroys the first card before this one is used.
    card = makeCard (std::move (withManual));
    card->getManualKey().triggerClick();
    runMessages (20);
    EXPECT_EQ (opened, 1);
}

TEST (AboutCard, KeysAndTheirTexts)
{
    auto card = makeCard (plainInfo());
    EXPECT_EQ (card->getCheckKey().getButtonText(), "CHECK FOR UPDATES");
    EXPECT_EQ (card->getManualKey().getButtonText(), "MANUAL");
    // The website key's caption comes from websiteUrl through websiteCaption, as checked at the
    // end of this test.
    EXPECT_EQ (card->getWebsiteKey().getButtonText(), "EXAMPLE.COM");
    EXPECT_EQ (card->getCheckKey().getTooltip(), "Look for a newer version now");
    EXPECT_EQ (card->getManualKey().getTooltip(), "Open the user manual");
    EXPECT_TRUE (card->getWebsiteKey().getTooltip().contains ("example.com"));
    // Only the check key is accented.
    EXPECT_NE (card->getCheckKey().accent, nullptr);
    EXPECT_EQ (card->getManualKey().accent, nullptr);
    EXPECT_EQ (card->getWebsiteKey().accent, nullptr);

    // The product's real info, expected to hold the same values plainInfo uses.
    const auto product = quarvel::ui::aboutInfo();
    EXPECT_EQ (product.productName, "CALDRIS EQ");
    EXPECT_EQ (product.tagline, "4-BAND CONSOLE EQ");
    EXPECT_EQ (product.version, "1.1.1");
    EXPECT_EQ (product.build, 45);
    EXPECT_TRUE (product.websiteUrl.startsWith ("https://") && product.websiteUrl.endsWith ("/"));
    EXPECT_EQ (product.manualUrl, product.websiteUrl + "caldris/manual");
    EXPECT_EQ (product.manualUrl, quarvel::ui::manualAddress());
    EXPECT_NE (product.monogram, nullptr);
    EXPECT_NE (product.wordmark, nullptr);
    EXPECT_NE (product.makerLogo, nullptr);
    EXPECT_TRUE (product.updateState && product.openManual);
    EXPECT_FALSE (product.checkNow) << "the editor sets it";
    EXPECT_EQ (orvik::websiteCaption (product.websiteUrl), "ORVIKDSP.COM");
}

TEST (AboutCard, GeometryAt960By420)
{
    // At height 420, going from no rows to two moves the top up 36, from 153 to 117.
    EXPECT_EQ (G::rowsTop (420, 2), 117);
    EXPECT_EQ (G::rowsTop (420, 0), 153);
    EXPECT_EQ (G::rowsTop (289, 2), 52) << "T = -0.5 truncates to 0, below 1";
    EXPECT_EQ (G::rowsTop (292, 2), 53) << "T = 1";
    EXPECT_EQ (G::columnWidth (960), 544);
    // A width of 400 or less leaves no room for the right column.
    EXPECT_EQ (G::columnWidth (380), 0);
    EXPECT_EQ (G::columnWidth (400), 0);

    auto card = makeCard (plainInfo());
    const auto font = orvik::makeFont (2, 14.0f, 0.08f);
    // The keys start at x 380, the right column's left edge. Each is its text width rounded up
    // plus 40 wide, 36 high at y 217, with 10 between keys.
    auto x = 380;

    for (auto* key : { &card->getCheckKey(), &card->getManualKey(), &card->getWebsiteKey() })
    {
        const auto w = (int) std::ceil (font.getStringWidthFloat (key->getButtonText())) + 40;
        EXPECT_EQ (key->getBounds(), juce::Rectangle<int> (x, 217, w, 36)) << key->getButtonText();
        x += w + 10;
    }

    // Each part found by what changes when it is there: the monogram, the wordmark and the tagline
    // in the left column, the rows, the footer's lines and the maker logo on the right.
    const auto withAndWithout = [] (std::function<void (AboutInfo&)> change)
    {
        auto base = plainInfo();
        // Solid blocks of known size give the monogram and wordmark exact painted areas.
        base.monogram = block (256.0f, 256.0f, juce::Colours::green);
        base.wordmark = block (268.0f, 40.0f, juce::Colours::blue);
        // A copy of base, so the change is the only difference between the two cards.
        auto changed = base;
        change (changed);
        auto a = makeCard (std::move (base));
        auto b = makeCard (std::move (changed));
        return differingArea (paintCard (*a), paintCard (*b));
    };

    EXPECT_EQ (withAndWithout ([] (AboutInfo& i) { i.monogram = nullptr; i.wordmark = nullptr; i.productName = {}; }).getY(), 95)
        << "the monogram starts at 95";
    EXPECT_EQ (withAndWithout ([] (AboutInfo& i) { i.wordmark = nullptr; i.productName = {}; }),
               juce::Rectangle<int> (36, 249, 268, 40)) << "the wordmark";

    const auto tagline = withAndWithout ([] (AboutInfo& i) { i.tagline = {}; });
    // Only a bounding band is checked for the tagline, since its glyph pixels don't fill a fixed
    // rectangle.
    EXPECT_TRUE (juce::Rectangle<int> (12, 305, 316, 20).contains (tagline)) << tagline.toString();
    EXPECT_FALSE (tagline.isEmpty());

    const auto trademark = withAndWithout ([] (AboutInfo& i) { i.trademark = {}; });
    EXPECT_TRUE (juce::Rectangle<int> (380, 354, 544 - 20, 18).contains (trademark)) << trademark.toString();

    const auto version = withAndWithout ([] (AboutInfo& i) { i.version = "9.9.9"; });
    // The version value lies in the first row, from y 117 (rowsTop (420, 2)) and 36 high. The
    // state row follows at 117 + 36 = 153.
    EXPECT_TRUE (juce::Rectangle<int> (565, 117, 359, 36).contains (version)) << version.toString();

    const auto state = withAndWithout ([] (AboutInfo& i) { i.updateState = [] { return orvik::AboutUpdate { 1, {} }; }; });
    EXPECT_TRUE (juce::Rectangle<int> (565, 153, 359, 36).contains (state)) << state.toString();

    const auto logo = withAndWithout ([] (AboutInfo& i) { i.makerLogo = block (100.0f, 20.0f, juce::Colours::red); });
    // A 100 by 20 logo scaled to 22 high is 110 wide, right-aligned to the column's edge at 380 +
    // 544 = 924, so it starts at 814.
    EXPECT_EQ (logo, juce::Rectangle<int> (380 + 544 - 110, 352, 110, 22)) << "the maker logo, 22 high and in proportion";

    // Rules: under each row and above the footer.
    auto card2 = makeCard (plainInfo());
    const auto image = paintCard (*card2);

    // The three footer lines fill the band from 336 to 372 + 18 and nothing below the rule else.
    juce::Rectangle<int> footerText;

    // The scan stops at x 800, left of the maker logo starting at 814, so only footer text is
    // found.
    for (int y = 325; y < 420; ++y)
        for (int px = 380; px < 800; ++px)
            if (image.getPixelAt (px, y).getAlpha() > 0)
                footerText = footerText.isEmpty() ? juce::Rectangle<int> (px, y, 1, 1) : footerText.getUnion ({ px, y, 1, 1 });

    EXPECT_GE (footerText.getY(), 336) << footerText.toString();
    EXPECT_LT (footerText.getY(), 336 + 9) << footerText.toString();
    EXPECT_LE (footerText.getBottom(), 372 + 18) << footerText.toString();
    EXPECT_GT (footerText.getBottom(), 372 + 9) << footerText.toString();

    // Row one spans 117 to 152 and row two 153 to 188, so their rules sit on 152 and 188. The
    // footer's rule is on 324, and the clear pixel below each shows every rule is one pixel high.
    for (const auto y : { 152, 188, 324 })
    {
        EXPECT_GT (image.getPixelAt (700, y).getAlpha(), 0) << y;
        EXPECT_EQ (image.getPixelAt (700, y + 1).getAlpha(), 0) << y;
    }
}

TEST (AboutCard, AccentKeyFillAndText)
{
    struct Case { juce::Colour accent; juce::Colour text; const char* what; };

    // Each accent is paired with the text colour expected on it: white on panel red, deep on
    // amber.
    for (const auto& c : { Case { orvik::theme::panelRed, juce::Colours::white, "panel red: white text" },
                           Case { orvik::theme::accent, orvik::theme::deep, "amber: deep text" } })
    {
        for (const auto enabled : { true, false })
        {
            const auto colour = c.accent;
            AboutCard::Key key ("CHECK FOR UPDATES");
            // accent points at a local colour that lives until after the paint.
            key.accent = &colour;
            key.setBounds (0, 0, 180, 36);
            key.setEnabled (enabled);

            const auto image = paintToImage (180, 36, [&] (juce::Graphics& g)
            {
                // A black background makes the composited colours predictable: the fill is the
                // accent laid over black.
                g.fillAll (juce::Colours::black);
                key.paintEntireComponent (g, true);
            });

            // A disabled key is expected at 40% alpha. Its fill is black overlaid with the accent
            // at alpha 0.4, and the text is scaled the same way.
            const auto e = enabled ? 1.0f : 0.4f;
            const auto fill = juce::Colours::black.overlaidWith (c.accent.withMultipliedAlpha (e));
            // Pixel (5, 18) lies left of the text area scanned from x 20, so it shows the bare
            // fill.
            EXPECT_TRUE (near (image.getPixelAt (5, 18), fill)) << c.what << " " << enabled << ": "
                                                               << image.getPixelAt (5, 18).toDisplayString (true);

            // The text's core: the pixel farthest from the fill.
            juce::Colour farthest = fill;
            auto distance = 0;

            for (int y = 8; y < 28; ++y)
            {
                for (int x = 20; x < 160; ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    const auto d = std::abs (p.getRed() - fill.getRed()) + std::abs (p.getGreen() - fill.getGreen())
                                 + std::abs (p.getBlue() - fill.getBlue());

                    if (d > distance)
                    {
                        distance = d;
                        farthest = p;
                    }
                }
            }

            // A tolerance of 6 allows for antialiasing, since the farthest pixel may not be fully
            // covered by a glyph.
            const auto text = fill.overlaidWith (c.text.withMultipliedAlpha (e));
            EXPECT_TRUE (near (farthest, text, 6)) << c.what << " " << enabled << ": " << farthest.toDisplayString (true)
                                                  << " vs " << text.toDisplayString (true);
        }
    }
}
