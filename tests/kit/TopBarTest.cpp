/*
 * Exercises the top bar. Its eleven keys are checked for position at two widths, names, tooltips
 * and callbacks. The tests also cover the clickable preset name field and update badge, hover
 * tracking, the timed COPIED notice, the cached background image and what each setter repaints.
 * keys() returns them in a fixed order the tests index into: 0 to 6 are prev, next, default, save,
 * save as, undo and redo; 7 and 8 are slots A and B; 9 is copy and 10 is menu. Clicks are
 * delivered later on the message thread, so tests pump messages with runUntil.
 */
#include "kit/TopBar.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

using orvik::TopBar;

namespace
{
    // Full expected tooltips; every key's tooltip holds a label, a spaced separator and a
    // description.
    const juce::String presetsTip = juce::String (juce::CharPointer_UTF8 ("PRESETS \xc2\xb7 Click the name for the list; the arrows step through."));
    const juce::String updateTip = juce::String (juce::CharPointer_UTF8 ("UPDATE \xc2\xb7 A newer version is available: what is new, and the download link."));

    class TopBarTest : public ::testing::Test
    {
    protected:
        // Installed before each test, ahead of any component being created.
        void SetUp() override { caldris::test::installXErrorHandler(); }
    };
}

TEST_F (TopBarTest, KeyBoundsAtTwoWidths)
{
    TopBar bar ("CALDRIS EQ");
    // A new bar is 1000 by 40 before any setSize.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 1000, 40));

    for (const auto width : { 1000, 1237 })
    {
        SCOPED_TRACE (width);
        bar.setSize (width, 40);
        const auto keys = bar.keys();

        for (size_t i = 0; i < keys.size(); ++i)
        {
            const auto& place = TopBar::keyPlaces[i];
            // A key marked fromRight sits at width − rightKeysOffset + place.x, rounded, so it
            // follows the right edge; other keys keep place.x at any width.
            const auto x = place.fromRight ? (float) width - TopBar::rightKeysOffset + place.x : place.x;
            EXPECT_EQ (keys[i]->getBounds(), juce::Rectangle<int> (juce::roundToInt (x), place.y, place.width, place.height)) << i;
        }
    }

    bar.setSize (1000, 40);
    const auto keys = bar.keys();
    // At width 1000, slot A, slot B, copy and menu sit at 839, 869, 899 and 959, steps of 30, 30
    // and 60.
    EXPECT_EQ (keys[7]->getX(), 839);
    EXPECT_EQ (keys[8]->getX(), 869);
    EXPECT_EQ (keys[9]->getX(), 899);
    EXPECT_EQ (keys[10]->getX(), 959);
    // menuKey() must return the same object as the last entry of keys().
    EXPECT_EQ (&bar.menuKey(), keys[10]);
}

TEST_F (TopBarTest, KeysCarryTheirNamesTooltipsAndCallbacks)
{
    TopBar bar ("CALDRIS EQ");
    std::vector<juce::String> calls;
    // name is captured by value because the returned lambda outlives the call to record; calls is
    // captured by reference.
    const auto record = [&] (const char* name) { return [&calls, name] { calls.push_back (name); }; };
    bar.onPrev = record ("prev");
    bar.onNext = record ("next");
    bar.onDefault = record ("default");
    bar.onSave = record ("save");
    bar.onSaveAs = record ("saveAs");
    bar.onUndo = record ("undo");
    bar.onRedo = record ("redo");
    bar.onCopy = record ("copy");
    bar.onMenu = record ("menu");
    bar.onSlot = [&] (int slot) { calls.push_back ("slot" + juce::String (slot)); };

    // Index i pairs a key's component name with the callback its click must fire; both slot keys
    // go to onSlot with their slot number.
    const char* expected[] = { "prev", "next", "default", "save", "saveAs", "undo", "redo", "slot0", "slot1", "copy", "menu" };
    const char* names[] = { "prev", "next", "default", "SAVE", "SAVE AS", "undo", "redo", "A", "B", "A > B", "menu" };
    const auto keys = bar.keys();

    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (keys[i]->getName(), names[i]);
        EXPECT_TRUE (keys[i]->getTooltip().contains (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))));
        calls.clear();
        keys[i]->triggerClick();
        // triggerClick delivers the click asynchronously, so messages are pumped until a call is
        // recorded.
        caldris::test::runUntil ([&] { return ! calls.empty(); });
        // Each click must fire exactly one callback.
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0], expected[i]);
    }

    EXPECT_EQ (keys[0]->getTooltip(), presetsTip);
    EXPECT_EQ (keys[5]->getTooltip(), juce::String (juce::CharPointer_UTF8 ("UNDO \xc2\xb7 Undo the last change (Ctrl/Cmd+Z).")));
    EXPECT_STREQ (keys[2]->symbol, "\xe2\x9f\xb2");
    EXPECT_EQ (keys[2]->symbolSize, 14.0f);
    EXPECT_EQ (keys[0]->symbolSize, 17.0f);
    EXPECT_EQ (keys[3]->symbol, nullptr);
    EXPECT_EQ (keys[9]->getButtonText(), juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B")));
    // Slot A starts selected.
    EXPECT_TRUE (keys[7]->getToggleState());
    EXPECT_FALSE (keys[8]->getToggleState());

    // A click on B reports the slot but does not toggle the key; setSlot does.
    keys[8]->triggerClick();
    // This condition never holds, so it just pumps messages for 50 ms to deliver the click.
    caldris::test::runUntil ([] { return false; }, 50);
    EXPECT_FALSE (keys[8]->getToggleState());
    // setSlot (1, …) selects B, deselects A and gives the copy key its new label.
    bar.setSlot (1, juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A")));
    EXPECT_FALSE (keys[7]->getToggleState());
    EXPECT_TRUE (keys[8]->getToggleState());

    // The arguments are undo enabled, then redo enabled.
    bar.setUndoRedoEnabled (false, true);
    EXPECT_FALSE (keys[5]->isEnabled());
    EXPECT_TRUE (keys[6]->isEnabled());

    // Empty callbacks are simply not called.
    TopBar silent ("CALDRIS EQ");
    // Clicks on every key of a bar with no callbacks assigned must be harmless; the pump below
    // delivers them.
    for (auto* key : silent.keys())
        key->triggerClick();
    caldris::test::runUntil ([] { return false; }, 50);
}

TEST_F (TopBarTest, ClicksOnTheNameAndTheBadge)
{
    TopBar bar ("CALDRIS EQ");
    int names = 0, badges = 0;
    bar.onName = [&] { ++names; };
    bar.onBadge = [&] { ++badges; };

    bar.setBadge ("UPDATE 1.2");
    const auto badge = bar.badgeBounds();
    // The badge sits 11.5 from the top, is 16 high and ends at x = 412.9.
    EXPECT_FLOAT_EQ (badge.getRight(), 412.9f);
    EXPECT_FLOAT_EQ (badge.getY(), 11.5f);
    EXPECT_FLOAT_EQ (badge.getHeight(), 16.0f);
    const auto inBadge = badge.getCentre();

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    struct Click { const char* name; juce::Point<float> at; juce::ModifierKeys mods; bool dragged; int names, badges; };

    // Only an undragged left-button release fires. On the badge it fires onBadge alone, elsewhere
    // in the name field onName; drags, the right button and points outside fire nothing.
    for (const auto& c : { Click { "badge", inBadge, left, false, 0, 1 },
                           Click { "name", { 200.0f, 20.0f }, left, false, 1, 0 },
                           Click { "name's last column is outside", { 417.9f, 20.0f }, left, false, 0, 0 },
                           Click { "dragged", { 200.0f, 20.0f }, left, true, 0, 0 },
                           Click { "dragged on the badge", inBadge, left, true, 0, 0 },
                           Click { "right button", { 200.0f, 20.0f }, right, false, 0, 0 },
                           Click { "right button on the badge", inBadge, right, false, 0, 0 },
                           Click { "outside", { 600.0f, 20.0f }, left, false, 0, 0 } })
    {
        SCOPED_TRACE (c.name);
        names = badges = 0;
        // mouseUp is called directly with an event built by the support code.
        bar.mouseUp (caldris::test::mouseAt (bar, c.at, c.mods, 1, c.dragged));
        EXPECT_EQ (names, c.names);
        EXPECT_EQ (badges, c.badges);
    }

    // The badge has its own tooltip, the rest of the name field shows the presets tip, and empty
    // space shows none.
    EXPECT_EQ (bar.tooltipAt (inBadge.roundToInt()), updateTip);
    EXPECT_EQ (bar.tooltipAt ({ 200, 20 }), presetsTip);
    EXPECT_TRUE (bar.tooltipAt ({ 600, 20 }).isEmpty());

    // A longer badge keeps its right edge.
    bar.setBadge ("UPDATE 12.34.56 AVAILABLE");
    // The badge grows leftward from a fixed right edge at 412.9.
    EXPECT_FLOAT_EQ (bar.badgeBounds().getRight(), 412.9f);
    EXPECT_LT (bar.badgeBounds().getX(), badge.getX());

    // Without a badge its former place is the name field.
    bar.setBadge ({});
    EXPECT_TRUE (bar.badgeBounds().isEmpty());
    names = badges = 0;
    // With no badge, the same point falls into the name field and fires onName.
    bar.mouseUp (caldris::test::mouseAt (bar, inBadge, caldris::test::leftButton()));
    EXPECT_EQ (names, 1);
    EXPECT_EQ (badges, 0);
    EXPECT_EQ (bar.tooltipAt (inBadge.roundToInt()), presetsTip);
}

TEST_F (TopBarTest, HoverFollowsTheNameArea)
{
    TopBar bar ("CALDRIS EQ");
    bar.mouseMove (caldris::test::mouseAt (bar, { 200.0f, 20.0f }, {}));
    // Hover turns on at (200, 20) and at (141.9, 6.5) but not at (100, 20); mouseExit clears it
    // whatever the point.
    EXPECT_TRUE (bar.isHoveringName());
    bar.mouseMove (caldris::test::mouseAt (bar, { 100.0f, 20.0f }, {}));
    EXPECT_FALSE (bar.isHoveringName());
    bar.mouseMove (caldris::test::mouseAt (bar, { 141.9f, 6.5f }, {}));
    EXPECT_TRUE (bar.isHoveringName());
    bar.mouseExit (caldris::test::mouseAt (bar, { 200.0f, 20.0f }, {}));
    EXPECT_FALSE (bar.isHoveringName());
}

TEST_F (TopBarTest, CopiedNoticeReturnsToTheCurrentLabel)
{
    TopBar bar ("CALDRIS EQ");
    auto& copy = *bar.keys()[9];
    const auto ba = juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A"));

    // Taken before showCopied, so the elapsed time covers the whole notice.
    const auto start = juce::Time::getMillisecondCounter();
    bar.showCopied();
    EXPECT_EQ (copy.getButtonText(), "COPIED");

    // setSlot during the notice stores the new label, but the copy key keeps COPIED until the
    // notice ends.
    bar.setSlot (1, ba);
    EXPECT_EQ (copy.getButtonText(), "COPIED") << "the new label waits for the notice to end";

    ASSERT_TRUE (caldris::test::runUntil ([&] { return copy.getButtonText() != "COPIED"; }, 3000));
    // The bound of 800 ms, below the 900 ms notice, leaves slack for timer granularity.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 800u) << "the notice stays for 900 ms";
    EXPECT_EQ (copy.getButtonText(), ba);

    // A bar destroyed before its one-shot fires: the one-shot does nothing.
    auto gone = std::make_unique<TopBar> ("CALDRIS EQ");
    gone->showCopied();
    gone.reset();
    // The 1100 ms pump outlasts the notice, so the one-shot fires after the bar is gone and must
    // touch nothing.
    caldris::test::runUntil ([] { return false; }, 1100);
}

TEST_F (TopBarTest, BackgroundIsCachedPerScaleAndWidth)
{
    TopBar bar ("CALDRIS EQ");
    // The cache is sized in physical pixels: 1000 by 40 at scale 1.
    caldris::test::paintComponent (bar, 1.0f);
    const auto first = bar.cachedBackground();
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 1000);
    EXPECT_EQ (first.getHeight(), 40);

    caldris::test::paintComponent (bar, 1.0f);
    // Same scale and size: Image == compares shared pixel data, so this proves the image is reused
    // rather than repainted.
    EXPECT_TRUE (bar.cachedBackground() == first) << "reused";

    caldris::test::paintComponent (bar, 2.0f);
    EXPECT_FALSE (bar.cachedBackground() == first);
    // Scale 2 doubles both sides, giving 2000 by 80.
    EXPECT_EQ (bar.cachedBackground().getWidth(), 2000);
    EXPECT_EQ (bar.cachedBackground().getHeight(), 80);

    bar.setSize (1200, 40);
    caldris::test::paintComponent (bar, 2.0f);
    // A width change also rebuilds it: 1200 at scale 2 gives 2400.
    EXPECT_EQ (bar.cachedBackground().getWidth(), 2400);

    // The bottom line: deep x 0.625, each channel truncated.
    const auto bottom = bar.cachedBackground().getPixelAt (5, 79);
    // deep is 0xff14161d, so 0x14·0.625 = 12.5 → 0x0c, 0x16·0.625 = 13.75 → 0x0d and 0x1d·0.625 =
    // 18.125 → 0x12. Row 79 is the last of 80.
    EXPECT_EQ (bottom.getARGB(), 0xff0c0d12u);
}

// The source label is drawn from the source alone: a change of it under the same name shows.
TEST_F (TopBarTest, TheSourceLabelChangesUnderTheSameName)
{
    // Paints a fresh bar set to name and source; this is the reference a reused bar must match.
    const auto drawn = [] (const juce::String& name, const juce::String& source)
    {
        TopBar reference ("CALDRIS EQ");
        reference.setPresetName (name, source);
        return caldris::test::paintComponent (reference);
    };

    TopBar bar ("CALDRIS EQ");
    // Each source differs from the one before, including the empty one, so every step must repaint
    // while the name stays the same.
    const char* const sources[] { "FACTORY", "USER", "FILE", "", "FACTORY" };
    auto previous = caldris::test::paintComponent (bar);

    for (const auto* source : sources)
    {
        bar.setPresetName ("Vocal Air", source);
        const auto now = caldris::test::paintComponent (bar);
        EXPECT_TRUE (caldris::test::sameImages (now, drawn ("Vocal Air", source))) << source;
        // The image must also differ from the step before, proving the source alone changed it.
        EXPECT_FALSE (caldris::test::sameImages (now, previous)) << source;
        previous = now;
    }
}

TEST_F (TopBarTest, SettersStoreAndPaint)
{
    TopBar bar ("CALDRIS EQ");
    const auto before = caldris::test::paintComponent (bar);
    bar.setPresetName ("Default", "FACTORY");
    // A new bar already paints as Default from FACTORY, so setting that again changes nothing.
    EXPECT_TRUE (caldris::test::sameImages (before, caldris::test::paintComponent (bar)));

    bar.setPresetName ("Vocal Air", "USER");
    const auto renamed = caldris::test::paintComponent (bar);
    EXPECT_FALSE (caldris::test::sameImages (before, renamed));

    // Only the name field changes.
    for (int y = 0; y < 40; y += 3)
        for (const auto x : { 5, 60, 120, 430, 700, 990 })
            EXPECT_EQ (before.getPixelAt (x, y), renamed.getPixelAt (x, y)) << x << "," << y;

    // An empty DrawablePath replaces the built-in monogram, and nullptr is passed for the second
    // logo.
    bar.setLogos (std::make_unique<juce::DrawablePath>(), nullptr);
    const auto withLogo = caldris::test::paintComponent (bar);
    EXPECT_FALSE (caldris::test::sameImages (withLogo, renamed)) << "the fallback monogram is gone";
}
