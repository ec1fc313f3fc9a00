/*
 * Paints the console through PanelScene, using seeded artwork and layouts, and reads single pixels
 * to check the choices the panel makes. These include which background suits the scale, when
 * drawing falls back to vectors, which filmstrip frame a value shows, how short strips and
 * deferred images draw, and how lamps dim under bypass. pixel() takes logical coordinates, so the
 * same points hold at 1x and 2x. frameColour gives each frame from 0 to 127 its own colour.
 */
#include <gtest/gtest.h>

#include "tests/editor/PanelFixture.h"

namespace
{

using namespace caldris::test;

const auto red = juce::Colour (0xffff0000);
const auto blue = juce::Colour (0xff0000ff);

// Scaled coordinates are truncated: (5, 5) reads pixel (5, 5) at 1.01 and pixel (10, 10) at 2.
juce::Colour pixel (const juce::Image& image, float scale, float x, float y)
{
    return image.getPixelAt ((int) (x * scale), (int) (y * scale));
}

// Red rises and blue falls by 2 per frame while green stays at 40, so frame 0 is (0, 40, 255),
// frame 64 is (128, 40, 127) and frame 127 is (254, 40, 1).
juce::Colour frameColour (int frame)
{
    return juce::Colour ((juce::uint8) (frame * 2), (juce::uint8) 40, (juce::uint8) (255 - frame * 2));
}

// A filmstrip whose frame f is filled with frameColour (f).
juce::Image numberedStrip (int width, int frameHeight, int frames)
{
    // Frames are stacked top to bottom, with frame f starting at row f × frameHeight.
    juce::Image strip (juce::Image::ARGB, width, frameHeight * frames, false);
    for (int f = 0; f < frames; ++f)
        strip.clear ({ 0, f * frameHeight, width, frameHeight }, frameColour (f));
    return strip;
}

// Both backgrounds are solid, and the 2x one is exactly twice the 1x size, so a single sampled
// pixel shows which one was drawn.
void seedBackgrounds (juce::Colour oneX, juce::Colour twoX)
{
    seedImage ("bg_1x.jpg", solidImage (1000, 480, oneX));
    seedImage ("bg_2x.jpg", solidImage (2000, 960, twoX));
}

// Returns the colour drawn at (5, 5) with no artwork and an empty layout; every fallback case
// expects this vector-panel colour.
juce::Colour fallbackCorner()
{
    SeededArtwork none;
    quarvel::ui::replaceLayout ({});
    PanelScene scene;
    return pixel (scene.render (1.0f), 1.0f, 5.0f, 5.0f);
}

TEST (PanelPaint, ScaleChoosesTheImages)
{
    SeededArtwork art;
    art.install();
    seedBackgrounds (red, blue);
    PanelScene scene;

    EXPECT_EQ (pixel (scene.render (1.0f), 1.0f, 5, 5), red);
    EXPECT_EQ (pixel (scene.render (1.01f), 1.01f, 5, 5), red);
    EXPECT_EQ (pixel (scene.render (1.02f), 1.02f, 5, 5), blue);
    EXPECT_EQ (pixel (scene.render (2.0f), 2.0f, 5, 5), blue);
}

TEST (PanelPaint, FallbackWithoutUsableArtwork)
{
    // This must differ from red, or the cases could not tell vector drawing apart from the seeded
    // background.
    const auto vector = fallbackCorner();
    ASSERT_NE (vector, red);

    struct Case
    {
        const char* name;
        std::function<void (SeededArtwork&)> setUp;
        float scale;
        juce::Colour expected;
    };

    // A JSON text cut off mid-value, passed through parseLayout and then installed.
    const auto badJson = [] (SeededArtwork&)
    {
        const juce::String text ("{ \"parts\": { \"drive\": ");
        quarvel::ui::replaceLayout (quarvel::ui::parseLayout (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    // A missing background, a missing or broken layout, or parts that are not an object all lead
    // to the vector panel. A missing 1x background falls back at 1x only, because 2x still finds
    // its own image.
    const Case cases[] {
        { "images and layout", [] (SeededArtwork& a) { a.install(); seedBackgrounds (red, blue); }, 1.0f, red },
        { "no background", [] (SeededArtwork& a) { a.install(); seedImage ("bg_1x.jpg", {}); seedImage ("bg_2x.jpg", {}); }, 1.0f, vector },
        { "no layout", [] (SeededArtwork&) { quarvel::ui::replaceLayout ({}); seedBackgrounds (red, blue); }, 1.0f, vector },
        { "bad JSON", [badJson] (SeededArtwork& a) { badJson (a); seedBackgrounds (red, blue); }, 1.0f, vector },
        { "parts not an object",
          [] (SeededArtwork&) { quarvel::ui::replaceLayout (juce::JSON::parse ("{ \"parts\": [1, 2] }")); seedBackgrounds (red, blue); },
          1.0f, vector },
        { "only bg_1x missing at 1x", [] (SeededArtwork& a) { a.install(); seedImage ("bg_1x.jpg", {}); seedImage ("bg_2x.jpg", solidImage (2000, 960, blue)); }, 1.0f, vector },
        { "only bg_1x missing at 2x", [] (SeededArtwork& a) { a.install(); seedImage ("bg_1x.jpg", {}); seedImage ("bg_2x.jpg", solidImage (2000, 960, blue)); }, 2.0f, blue },
    };

    for (const auto& c : cases)
    {
        SeededArtwork art;
        c.setUp (art);
        PanelScene scene;
        EXPECT_EQ (pixel (scene.render (c.scale), c.scale, 5, 5), c.expected) << c.name;
    }

    // Null input of size 0 gives a void var.
    EXPECT_TRUE (quarvel::ui::parseLayout (nullptr, 0).isVoid());
}

TEST (PanelPaint, KnobFrames)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        SeededArtwork art;
        // Each entry gives a name, a frame count, the knob box and the shadow box. (93, 403) is
        // the centre of drive's box (66 + 27, 376 + 27), and (30, 360) lies in its shadow box
        // only.
        art.addEntry ("drive", 128, { 66, 376, 55, 55 }, { 18, 348, 121, 121 });
        art.addEntry ("lpf", 128, { 235, 405, 37, 37 }, { 203, 386, 81, 81 });
        art.install();
        seedBackgrounds (juce::Colours::black, juce::Colours::black);
        const auto s = (int) scale;
        // The strips scale with the render, so at 2x each drive frame is 110 pixels square.
        seedImage (scale > 1.5f ? "drive_2x.png" : "drive_1x.png", numberedStrip (55 * s, 55 * s, 128));
        seedImage (scale > 1.5f ? "lpf_2x.png" : "lpf_1x.png", numberedStrip (37 * s, 37 * s, 128));

        PanelScene scene;
        scene.set ("drive", 0.0f);
        auto image = scene.render (scale);
        EXPECT_EQ (pixel (image, scale, 93, 403), frameColour (0)) << scale;
        EXPECT_EQ (pixel (image, scale, 30, 360), juce::Colours::black) << "missing shadow draws nothing";
        EXPECT_EQ (pixel (image, scale, 253, 423), frameColour (0)) << "LPF at normalised 1 shows frame 0";

        scene.set ("drive", 10.0f);
        scene.set ("lpf", 3000.0f);
        scene.set ("bypass", 1.0f);
        // Advances 60 ticks after bypass, the same count the lamp test uses to reach its dimmed
        // state.
        scene.tick (60);
        image = scene.render (scale);
        EXPECT_EQ (pixel (image, scale, 93, 403), frameColour (127)) << "knobs keep full opacity while bypassed";
        EXPECT_EQ (pixel (image, scale, 253, 423), frameColour (127));

        scene.set ("drive", 5.0f);
        // Drive 5 is expected to show frame 64, midway along the 128 frames.
        EXPECT_EQ (pixel (scene.render (scale), scale, 93, 403), frameColour (64));
    }
}

// Puts an image into the cache as a palette PNG is stored: blank until its rows are asked for.
void seedDeferredImage (const juce::String& fileName, const juce::Image& pixels)
{
    // The factory returns a blank image and a writer that copies the requested rows from pixels,
    // so any frame drawn without asking for its rows would come out blank.
    quarvel::ui::cachedDeferredImage (fileName, [&pixels]
    {
        juce::Image blank (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        return quarvel::ui::DeferredImage { blank, [pixels] (juce::Image& target, int firstRow, int endRow)
        {
            for (int y = firstRow; y < endRow; ++y)
                for (int x = 0; x < pixels.getWidth(); ++x)
                    target.setPixelAt (x, y, pixels.getPixelAt (x, y));
        } };
    });
}

TEST (PanelPaint, PaletteKnobsAndShadowsAreDrawn)
{
    SeededArtwork art;
    // One frame and a shadow, both stored as deferred images, so the picture shows them only if
    // painting asks for their rows.
    art.addEntry ("interact", 1, { 148, 376, 55, 55 }, { 100, 348, 121, 121 });
    art.install();
    seedBackgrounds (juce::Colours::black, juce::Colours::black);
    seedDeferredImage ("interact_1x.png", numberedStrip (55, 20, 1));
    seedDeferredImage ("interact_shadow_1x.png", solidImage (121, 121, juce::Colours::white));

    PanelScene scene;
    const auto image = scene.render (1.0f);
    EXPECT_EQ (pixel (image, 1, 175, 400), frameColour (0)) << "the knob's frame";
    EXPECT_EQ (pixel (image, 1, 110, 360), juce::Colours::white) << "the shadow";
}

TEST (PanelPaint, ShortStripsAndShadows)
{
    SeededArtwork art;
    art.addEntry ("drive", 128, { 66, 376, 55, 55 }, { 18, 348, 121, 121 });
    art.addEntry ("interact", 1, { 148, 376, 55, 55 }, { 100, 348, 121, 121 });
    art.install();
    seedBackgrounds (juce::Colours::black, juce::Colours::black);
    seedImage ("drive_1x.png", numberedStrip (55, 1, 100)); // shorter than its 128 frames
    seedImage ("interact_1x.png", numberedStrip (55, 20, 3));
    seedImage ("interact_shadow_1x.png", solidImage (121, 121, juce::Colours::white));

    PanelScene scene;
    const auto image = scene.render (1.0f);
    // 128 frames in a 100-row strip gives a frame height of 100 / 128, which is 0 in integer
    // arithmetic.
    EXPECT_EQ (pixel (image, 1, 93, 403), juce::Colours::black) << "zero frame height draws nothing";
    EXPECT_EQ (pixel (image, 1, 110, 360), juce::Colours::white) << "shadow drawn into its box";
    // With one frame, the 60-row strip is squeezed into the 55-pixel box. y = 420 is 44 pixels
    // into the box, and 44 × 60 / 55 = 48 lies in frame 2 (rows 40 to 59); y = 380 is 4 pixels in,
    // which falls in frame 0.
    EXPECT_EQ (pixel (image, 1, 175, 420), frameColour (2)) << "one frame: the whole strip fills the box";
    EXPECT_EQ (pixel (image, 1, 175, 380), frameColour (0));
}

TEST (PanelPaint, LitLampsFollowTheDim)
{
    SeededArtwork art;
    art.addEntry ("lf_on", 2, { 289, 302, 31, 22 });
    art.addEntry ("driveled", 2, { 126, 357, 16, 16 });
    art.install();
    seedBackgrounds (juce::Colours::black, juce::Colours::black);
    // The lamp has two frames of 22 rows, red then white, and the lit lamp is expected to show the
    // white one.
    juce::Image lamp (juce::Image::ARGB, 31, 44, false);
    lamp.clear ({ 0, 0, 31, 22 }, red);
    lamp.clear ({ 0, 22, 31, 22 }, juce::Colours::white);
    seedImage ("lf_on_1x.png", lamp);
    seedImage ("driveled_1x.png", numberedStrip (16, 16, 2));

    PanelScene scene;
    auto image = scene.render (1.0f);
    EXPECT_EQ (pixel (image, 1, 300, 312), juce::Colours::white);
    EXPECT_EQ (pixel (image, 1, 134, 365), frameColour (1)) << "drive above 0 lights its lamp";

    scene.set ("bypass", 1.0f);
    scene.tick (60);
    image = scene.render (1.0f);
    // The expected value is white's red channel, 255 × 0.15 ≈ 38, over the black background.
    EXPECT_NEAR (pixel (image, 1, 300, 312).getRed(), 38, 1) << "a lit lamp at dim 0.15";

    scene.set ("lfOn", 0.0f);
    scene.set ("drive", 0.0f);
    image = scene.render (1.0f);
    EXPECT_EQ (pixel (image, 1, 300, 312), juce::Colours::black) << "unlit lamps are not drawn";
    EXPECT_EQ (pixel (image, 1, 134, 365), juce::Colours::black);
}

TEST (PanelPaint, VectorFallbackParts)
{
    SeededArtwork none;
    quarvel::ui::replaceLayout ({});
    PanelScene scene;
    scene.set ("drive", 0.0f);
    auto image = scene.render (1.0f);

    // Compares each channel within a tolerance and ignores alpha, to allow for antialiased vector
    // drawing.
    const auto near = [] (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
            && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
            && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    };

    EXPECT_PRED3 (near, pixel (image, 1, 296, 317), juce::Colour (0xffc8202a), 2) << "lit lamp";
    EXPECT_PRED3 (near, pixel (image, 1, 86, 410), juce::Colour (0xff141414), 24) << "pointer at -135 degrees";
    EXPECT_PRED3 (near, pixel (image, 1, 182, 256), juce::Colour (0xff14161a), 2) << "screen button fill";

    // These two points lie on the outlines of the two screen buttons named in the messages.
    const auto litOutline = pixel (image, 1, 150, 253);
    const auto unlitOutline = pixel (image, 1, 116, 253);
    EXPECT_GT (litOutline.getRed(), 2 * litOutline.getGreen()) << "FINE's outline in the accent";
    EXPECT_LT (std::abs (unlitOutline.getRed() - unlitOutline.getGreen()), 12) << "ORIG's outline in the line colour";

    scene.set ("lfOn", 0.0f);
    scene.set ("drive", 10.0f);
    image = scene.render (1.0f);
    EXPECT_PRED3 (near, pixel (image, 1, 296, 317), juce::Colour (0xff2a2b2d), 2) << "unlit lamp";
    EXPECT_GT (pixel (image, 1, 86, 410).getRed(), 0xa0) << "the cap shows where the pointer was";

    // Lit lamps fade towards the unlit colour with the dim.
    scene.set ("lfOn", 1.0f);
    scene.set ("bypass", 1.0f);
    scene.tick (60);
    image = scene.render (1.0f);
    // interpolatedWith at 0.85 leaves 15% of the lit colour, matching the 0.15 dim that the image
    // lamps reach.
    EXPECT_PRED3 (near, pixel (image, 1, 296, 317), juce::Colour (0xffc8202a).interpolatedWith (juce::Colour (0xff2a2b2d), 0.85f), 2);
}

} // namespace
