/*
 * Tests GlassOverlay's static image steps and its behaviour as a component over a parent.
 * reduceImage shrinks a snapshot by integer 2 x 2 averaging while halving can still reach the
 * target, then resamples. boxBlurPass spreads a pixel over a 9 x 9 square, and drawCardShadow must
 * match JUCE's DropShadow pixel for pixel. The component tests place an overlay over a Parent that
 * paints opaquely. They then check the card layout, the backdrop size, which clicks and keys call
 * the close callback, and that repeated paints agree.
 */
#include "kit/GlassOverlay.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

using orvik::GlassOverlay;

namespace
{
    juce::Image patterned (int width, int height)
    {
        // Opaque, with channels that change with position and wrap at 256, so any averaging
        // mistake shows.
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7 + y), (juce::uint8) (x * 3 + y * 5), (juce::uint8) (y * 11), (juce::uint8) 255));

        return image;
    }

    // One 2 x 2 halving by the rule, written out for the test.
    juce::Image halveByHand (const juce::Image& in)
    {
        // Integer halving drops an odd last row or column. For example, 1002 x 522 gives 501 x
        // 261, then 250 x 130.
        juce::Image out (juce::Image::ARGB, in.getWidth() / 2, in.getHeight() / 2, false, juce::SoftwareImageType());

        for (int y = 0; y < out.getHeight(); ++y)
            for (int x = 0; x < out.getWidth(); ++x)
            {
                const auto p = [&] (int dx, int dy) { return in.getPixelAt (2 * x + dx, 2 * y + dy); };
                const auto mean = [&] (auto channel)
                {
                    // The rounded mean of the four samples: add 2, then shift right by 2. For 10,
                    // 11, 11 and 11 the sum is 43, plus 2 is 45, and the shift gives 11.
                    return (juce::uint8) (((int) channel (p (0, 0)) + channel (p (1, 0)) + channel (p (0, 1)) + channel (p (1, 1)) + 2) >> 2);
                };
                out.setPixelAt (x, y, juce::Colour (mean ([] (juce::Colour c) { return c.getRed(); }),
                                                    mean ([] (juce::Colour c) { return c.getGreen(); }),
                                                    mean ([] (juce::Colour c) { return c.getBlue(); }),
                                                    mean ([] (juce::Colour c) { return c.getAlpha(); })));
            }

        return out;
    }

    struct Parent : juce::Component
    {
        // Fills opaquely so the snapshot behind the overlay has no transparency.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
    };

    class GlassOverlayTest : public ::testing::Test
    {
    protected:
        void SetUp() override { caldris::test::installXErrorHandler(); }
    };
}

TEST_F (GlassOverlayTest, ReductionHalvesWhileItCanThenResamples)
{
    struct Case { int width, height, targetWidth, targetHeight, halvings; bool resampled; };

    // 2 x 2 halves once to exactly 1 x 1. 100 x 3 halves to 50 x 1 and must then resample to 25 x
    // 1. The two larger images halve twice, and the odd sizes lose their last row and column.
    for (const auto& c : { Case { 2, 2, 1, 1, 1, false }, Case { 100, 3, 25, 1, 1, true },
                           Case { 1002, 522, 250, 130, 2, false }, Case { 1000, 520, 250, 130, 2, false } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        const auto source = patterned (c.width, c.height);
        // An RGB snapshot must reduce to the same pixels as the ARGB one.
        ASSERT_TRUE (caldris::test::sameImages (GlassOverlay::reduceImage (source.convertedToFormat (juce::Image::RGB), c.targetWidth, c.targetHeight),
                                                GlassOverlay::reduceImage (source, c.targetWidth, c.targetHeight)))
            << "an opaque parent snapshots as RGB";
        const auto reduced = GlassOverlay::reduceImage (source, c.targetWidth, c.targetHeight);
        ASSERT_EQ (reduced.getWidth(), c.targetWidth);
        ASSERT_EQ (reduced.getHeight(), c.targetHeight);

        // A resampled result is checked only for size.
        if (! c.resampled)
        {
            auto expected = source;

            for (int i = 0; i < c.halvings; ++i)
                expected = halveByHand (expected);

            EXPECT_TRUE (caldris::test::sameImages (reduced, expected));
        }
    }
}

TEST_F (GlassOverlayTest, BlurKeepsAUniformImageAndSpreadsALonePixel)
{
    juce::Image uniform (juce::Image::ARGB, 31, 17, false, juce::SoftwareImageType());
    uniform.clear (uniform.getBounds(), juce::Colour (0xff336699));
    const auto before = uniform.createCopy();
    // A uniform image must pass through unchanged, edges included.
    GlassOverlay::boxBlurPass (uniform);
    EXPECT_TRUE (caldris::test::sameImages (uniform, before));

    // A lone 255 becomes a 9 x 9 square of 255 / 9 / 9 = 3 (each step truncates).
    juce::Image lone (juce::Image::ARGB, 21, 21, true, juce::SoftwareImageType());
    lone.setPixelAt (10, 10, juce::Colours::white);
    GlassOverlay::boxBlurPass (lone);

    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
        {
            const auto isInSquare = std::abs (x - 10) <= 4 && std::abs (y - 10) <= 4;
            const juce::Image::BitmapData data (lone, juce::Image::BitmapData::readOnly);
            const auto* pixel = data.getPixelPointer (x, y);
            // Alpha is read straight from the bitmap data: 3 inside the square, 0 everywhere else.
            ASSERT_EQ ((int) pixel[juce::PixelARGB::indexA], isInSquare ? 3 : 0) << x << "," << y;
        }
}

TEST_F (GlassOverlayTest, CardShadowHasTheDropShadowsPixels)
{
    struct Case { const char* name; juce::Rectangle<int> card; juce::Rectangle<int> clip; float scale; };

    // Each case paints once with drawCardShadow and once with JUCE's DropShadow, alpha 0x73,
    // radius 30, offset 8 down, around a rounded rectangle of corner radius 16. The second case
    // uses the same card size at a new position.
    for (const auto& c : { Case { "whole", { 50, 40, 120, 70 }, { 0, 0, 260, 200 }, 1.0f },
                           Case { "same size again, from the cache", { 61, 43, 120, 70 }, { 0, 0, 260, 200 }, 1.0f },
                           Case { "at 200 %", { 50, 40, 120, 70 }, { 0, 0, 260, 200 }, 2.0f },
                           Case { "clipped", { 50, 40, 120, 70 }, { 100, 0, 60, 200 }, 1.0f } })
    {
        SCOPED_TRACE (c.name);
        const auto draw = [&] (bool isJuce)
        {
            return caldris::test::paintToImage (260, 200, [&] (juce::Graphics& g)
            {
                // The clip applies to both drawings, so a clipped shadow must match as well.
                g.reduceClipRegion (c.clip);

                if (isJuce)
                {
                    juce::Path path;
                    path.addRoundedRectangle (c.card.toFloat(), 16.0f);
                    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x73), 30, { 0, 8 }).drawForPath (g, path);
                }
                else
                {
                    GlassOverlay::drawCardShadow (g, c.card);
                }
            }, c.scale);
        };

        EXPECT_TRUE (caldris::test::sameImages (draw (false), draw (true)));
    }
}

TEST_F (GlassOverlayTest, LayoutIsIntegerHalved)
{
    Parent parent;
    parent.setSize (1215, 632);
    GlassOverlay overlay (parent, std::make_unique<juce::Component>(), { 960, 420 }, {});
    overlay.setBounds (parent.getLocalBounds());

    // The card is centred with halves rounded down: (1215 - 960) / 2 = 127 and (632 - 420) / 2 =
    // 106.
    EXPECT_EQ (overlay.getCardBounds(), juce::Rectangle<int> (127, 106, 960, 420));
    EXPECT_EQ (overlay.getContent()->getBounds(), overlay.getCardBounds());
    // The card's right edge is 127 + 960 = 1087, and 1087 - 14 - 28 = 1045, while 106 + 14 = 120.
    // So the 28 x 28 button sits 14 in from the card's top right.
    EXPECT_EQ (overlay.getCloseButton().getBounds(), juce::Rectangle<int> (1045, 120, 28, 28));
    EXPECT_EQ (overlay.getCloseButton().getTooltip(), "Close");
    // Two integer halvings of the parent: 1215 gives 607 then 303, and 632 gives 316 then 158.
    EXPECT_EQ (overlay.getBackdrop().getWidth(), 303);
    EXPECT_EQ (overlay.getBackdrop().getHeight(), 158);
    EXPECT_TRUE (overlay.getWantsKeyboardFocus());

    // A parent of no size leaves the backdrop invalid; the overlay still paints.
    Parent empty;
    // Null content and an empty close callback are both accepted.
    GlassOverlay bare (empty, nullptr, { 100, 50 }, {});
    bare.setSize (300, 200);
    EXPECT_FALSE (bare.getBackdrop().isValid());
    const auto image = caldris::test::paintComponent (bare);
    // The centre pixel still has alpha, so the overlay paints even without a backdrop.
    EXPECT_GT (image.getPixelAt (150, 100).getAlpha(), 0);
}

TEST_F (GlassOverlayTest, ClickAndKeyRules)
{
    Parent parent;
    parent.setSize (1215, 632);
    int closes = 0;
    GlassOverlay overlay (parent, std::make_unique<juce::Component>(), { 960, 420 }, [&] { ++closes; });
    overlay.setBounds (parent.getLocalBounds());
    const auto card = overlay.getCardBounds();

    struct Press { const char* name; juce::Point<float> at; bool closes; };

    // The card spans x 127 to 1086 and y 106 to 525. Presses on its first and last columns keep it
    // open. Presses at x = getRight, y = getBottom and y = 105 fall outside and close it.
    for (const auto& p : { Press { "left of the card", { 126.0f, 200.0f }, true },
                           Press { "card's left column", { 127.0f, 200.0f }, false },
                           Press { "last column inside", { (float) card.getRight() - 1.0f, 200.0f }, false },
                           Press { "x = card right is outside", { (float) card.getRight(), 200.0f }, true },
                           Press { "below", { 500.0f, (float) card.getBottom() }, true },
                           Press { "above", { 500.0f, 105.0f }, true } })
    {
        SCOPED_TRACE (p.name);
        closes = 0;
        // Handed straight to mouseDown rather than sent as a real mouse event.
        overlay.mouseDown (caldris::test::mouseAt (overlay, p.at, caldris::test::leftButton()));
        EXPECT_EQ (closes, p.closes ? 1 : 0);
    }

    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Key { const char* name; KeyPress key; bool used; };

    // Only plain Escape is used and closes. With any modifier, or with Return, keyPressed returns
    // false and nothing closes.
    for (const auto& k : { Key { "Escape", KeyPress (KeyPress::escapeKey), true },
                           Key { "Shift+Escape", KeyPress (KeyPress::escapeKey, ModifierKeys::shiftModifier, 0), false },
                           Key { "Ctrl+Escape", KeyPress (KeyPress::escapeKey, ModifierKeys::ctrlModifier, 0), false },
                           Key { "Alt+Escape", KeyPress (KeyPress::escapeKey, ModifierKeys::altModifier, 0), false },
                           Key { "Return", KeyPress (KeyPress::returnKey), false } })
    {
        SCOPED_TRACE (k.name);
        closes = 0;
        EXPECT_EQ (overlay.keyPressed (k.key), k.used);
        EXPECT_EQ (closes, k.used ? 1 : 0);
    }

    closes = 0;
    overlay.getCloseButton().triggerClick();
    // The click reaches the callback only once the message loop runs, so wait for the count.
    caldris::test::runUntil ([&] { return closes > 0; });
    EXPECT_EQ (closes, 1);

    // Without a callback Escape is not used and nothing closes.
    GlassOverlay silent (parent, nullptr, { 100, 100 }, {});
    silent.setBounds (parent.getLocalBounds());
    EXPECT_FALSE (silent.keyPressed (KeyPress (KeyPress::escapeKey)));
    silent.mouseDown (caldris::test::mouseAt (silent, { 1.0f, 1.0f }, caldris::test::leftButton()));
}

TEST_F (GlassOverlayTest, CachedCardPaintsWhatTheCardHides)
{
    Parent parent;
    parent.setSize (600, 300);
    GlassOverlay overlay (parent, std::make_unique<juce::Component>(), { 300, 150 }, {});
    overlay.setBounds (parent.getLocalBounds());

    // The card's middle is opaque, so the parent under it need not paint; around it the parent
    // shows through the dim.
    parent.addAndMakeVisible (overlay);
    const auto withParent = caldris::test::paintComponent (parent);
    const auto card = overlay.getCardBounds();
    const auto middle = withParent.getPixelAt (card.getCentreX(), card.getCentreY());
    // The card's centre is fully opaque in the parent's paint.
    EXPECT_EQ (middle.getAlpha(), 255);

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // Two paints at the same scale must match, at both 1x and 2x.
        const auto first = caldris::test::paintComponent (parent, scale);
        const auto again = caldris::test::paintComponent (parent, scale);
        EXPECT_TRUE (caldris::test::sameImages (first, again));
    }

    // The dim outside the card: black at alpha 89 over the parent.
    const auto corner = withParent.getPixelAt (2, 2);
    const auto expected = juce::Colours::darkslategrey.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    EXPECT_NEAR (corner.getRed(), expected.getRed(), 1);
    EXPECT_NEAR (corner.getGreen(), expected.getGreen(), 1);
    parent.removeChildComponent (&overlay);
}
