/*
 * Checks the embedded console artwork against the layout tables. It covers the size of every image
 * at 1x and 2x, knob pointers that follow the frame index, lamps whose frame 0 matches the
 * background, and shadows that fall down and left while fading over parts drawn earlier. It also
 * checks that 1x images are averaged 2x ones, samples colours on the background, compares the
 * layout JSON with layoutEntries, and reruns the generator to compare bytes. image() decodes each
 * resource once into a map and hands out Image copies. Layout coordinates are 1x panel units; they
 * become frame pixels by subtracting the entry's box origin and multiplying by the scale.
 */
#include "editor/PartTable.h"
#include "kit/Resources.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <map>

// The embedded console artwork against the layout it is drawn for: the images the panel composes
// in image mode must line up with the part table, the background and each other.
namespace
{

using quarvel::ui::LayoutEntry;
using quarvel::ui::LayoutKind;
using quarvel::ui::LayoutRect;
using quarvel::ui::Part;
using quarvel::ui::PartKind;

constexpr float pi = juce::MathConstants<float>::pi;

// A missing resource gives an empty block, which later decodes to an invalid image.
juce::MemoryBlock embedded (const juce::String& fileName)
{
    int size = 0;
    const auto* data = quarvel::ui::findResourceByFileName (fileName.toRawUTF8(), size);
    return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

// Decoded once per program and let go when JUCE shuts down, before its leak checks at exit.
struct DecodedImages : juce::DeletedAtShutdown
{
    std::map<juce::String, juce::Image> images;
};

// The map's owner is created on the first call and deleted by JUCE at shutdown. An image that
// fails to load is cached as invalid, and tests catch it through isValid or size checks. Every
// image is converted to ARGB so that pixel reads behave the same for JPEG and PNG.
juce::Image image (const juce::String& fileName)
{
    static auto& decoded = (new DecodedImages())->images;
    auto found = decoded.find (fileName);

    if (found == decoded.end())
    {
        const auto bytes = embedded (fileName);
        found = decoded.emplace (fileName, juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize())
                                               .convertedToFormat (juce::Image::ARGB)).first;
    }

    return found->second;
}

// For example, fileOf ("lf_gain", 2) gives "lf_gain_2x.png" and fileOf ("bg", 1, "jpg") gives
// "bg_1x.jpg".
juce::String fileOf (const juce::String& stem, int scale, const char* extension = "png")
{
    return stem + "_" + juce::String (scale) + "x." + extension;
}

const Part& partOf (const LayoutEntry& entry)
{
    // Dereferences without a check, so every layout entry must have a part with the same image
    // name.
    return *quarvel::ui::findPartByImage (entry.image);
}

// Premultiplied pixel as four ints a, r, g, b.
std::array<int, 4> pixel (const juce::Image& img, int x, int y)
{
    const auto p = img.getPixelAt (x, y).getPixelARGB();
    return { p.getAlpha(), p.getRed(), p.getGreen(), p.getBlue() };
}

// The largest absolute difference over the four channels. For example, {255,10,20,30} against
// {250,12,20,33} gives 5.
int maxChannelDifference (std::array<int, 4> a, std::array<int, 4> b)
{
    int d = 0;

    for (size_t i = 0; i < 4; ++i)
        d = std::max (d, std::abs (a[i] - b[i]));

    return d;
}

// One frame of a strip as its own image.
juce::Image frameOf (const juce::Image& strip, int frames, int frame)
{
    // Frames are stacked vertically at equal heights. A 7296-pixel lf_gain strip with 128 frames
    // has 57-pixel frames. createCopy gives the frame its own pixels instead of a view into the
    // strip.
    const auto h = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, frame * h, strip.getWidth(), h }).createCopy();
}

class Artwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test is skipped when the background resource is missing, so a build without
        // embedded artwork passes without checks.
        if (quarvel::ui::findResourceByFileName ("bg_1x.jpg", size) == nullptr)
            GTEST_SKIP() << "the artwork is not embedded in this build";
    }

    // Only receives the size reported by the lookup in SetUp.
    int size = 0;
};

//==============================================================================
TEST_F (Artwork, EveryEntryHasBothScalesFramedLikeItsBox)
{
    // 1x sizes of the kinds of image: knob filmstrips, lamps and switches, shadows.
    const std::map<juce::String, std::pair<int, int>> tabled {
        { "lf_gain", { 57, 7296 } }, { "lf_freq", { 39, 4992 } }, { "drive", { 55, 7040 } }, { "hpf", { 37, 4736 } },
        { "lf_on", { 31, 44 } }, { "lf_m", { 23, 44 } }, { "pre0", { 42, 52 } }, { "trf2", { 46, 52 } },
        { "autogain", { 38, 60 } }, { "driveled", { 16, 32 } },
        { "lf_gain_shadow", { 126, 127 } }, { "lf_freq_shadow", { 87, 84 } }, { "lmf_freq_shadow", { 86, 84 } },
        { "interact_shadow", { 121, 121 } }, { "output_shadow", { 81, 81 } },
    };

    // Both scales must be exact multiples of the 1x box. Stems listed in tabled must also match
    // the pinned 1x size, so a box that changes along with its image is still caught.
    auto checkSize = [&] (const juce::String& stem, int w, int h)
    {
        for (int scale : { 1, 2 })
        {
            const auto img = image (fileOf (stem, scale));
            ASSERT_TRUE (img.isValid()) << fileOf (stem, scale);
            EXPECT_EQ (img.getWidth(), w * scale) << fileOf (stem, scale);
            EXPECT_EQ (img.getHeight(), h * scale) << fileOf (stem, scale);
        }

        if (const auto t = tabled.find (stem); t != tabled.end())
        {
            EXPECT_EQ (std::make_pair (w, h), t->second) << stem;
        }
    };

    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        // A strip is one box wide and holds frames boxes stacked, so its height is the box height
        // times the frame count.
        checkSize (entry.image, (int) entry.box.width(), (int) entry.box.height() * entry.frames);

        if (entry.hasShadow())
            checkSize (juce::String (entry.image) + "_shadow", (int) entry.shadowBox.width(), (int) entry.shadowBox.height());
    }

    for (int scale : { 1, 2 })
    {
        const auto bg = image (fileOf ("bg", scale, "jpg"));
        EXPECT_EQ (bg.getWidth(), 1000 * scale);
        EXPECT_EQ (bg.getHeight(), 480 * scale);
    }
}

//==============================================================================
// Pointer angle of one frame: the mean direction of pointer-coloured pixels on the cap, where the
// cream is plain. Red pointers on gain knobs, dark ones elsewhere.
float measuredPointerAngle (const juce::Image& frame, juce::Point<float> axis, float radius, bool redPointer)
{
    // Only the ring between 0.22 and 0.52 of the radius is sampled. Each pixel adds its unit
    // direction from the axis, weighted by how pointer-coloured it is. A red weight of (R − G −
    // 20) / 120 gives 1 for R=200, G=60. atan2 (sx, −sy) measures clockwise from straight up,
    // because y grows downward: a pointer pointing up gives 0° and one pointing right gives 90°.
    double sx = 0, sy = 0;

    for (int y = 0; y < frame.getHeight(); ++y)
    {
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto dx = (float) x + 0.5f - axis.x;
            const auto dy = (float) y + 0.5f - axis.y;
            const auto r = std::hypot (dx, dy);

            if (r < 0.22f * radius || r > 0.52f * radius)
                continue;

            // Weighted by how much of the pixel the pointer covers, so edge pixels count in part.
            const auto c = frame.getPixelAt (x, y);
            const auto weight = redPointer ? juce::jlimit (0.0f, 1.0f, (float) (c.getRed() - c.getGreen() - 20) / 120.0f)
                                           : juce::jlimit (0.0f, 1.0f, (0.62f - c.getPerceivedBrightness()) / 0.45f);
            sx += weight * dx / r;
            sy += weight * dy / r;
        }
    }

    return juce::radiansToDegrees (std::atan2 ((float) sx, (float) -sy));
}

TEST_F (Artwork, KnobFramesTurnThePointerAboutThePartCentre)
{
    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        if (entry.kind != LayoutKind::knob)
            continue;

        const auto& part = partOf (entry);
        const auto red = juce::String (entry.image).endsWith ("_gain");

        for (int scale : { 1, 2 })
        {
            const auto strip = image (fileOf (entry.image, scale));
            // The part centre, moved into frame pixels of this strip's scale.
            const juce::Point<float> axis ((part.x - entry.box.x0) * (float) scale, (part.y - entry.box.y0) * (float) scale);
            const auto radius = part.radius * (float) scale;

            for (int f : { 0, 64, 127 })
            {
                SCOPED_TRACE (fileOf (entry.image, scale) + " frame " + juce::String (f));
                const auto frame = frameOf (strip, entry.frames, f);
                // The sweep is 270° across frames 0 to 127. Frame 0 gives −135°, frame 64 gives
                // about 1.06° and frame 127 gives 135°, each within 2°.
                const auto expected = (float) f / 127.0f * 270.0f - 135.0f;
                EXPECT_NEAR (measuredPointerAngle (frame, axis, radius, red), expected, 2.0f);

                // Transparent outside the knob, so the engraved scale around it shows; solid on it.
                for (int y = 0; y < frame.getHeight(); ++y)
                    for (int x = 0; x < frame.getWidth(); ++x)
                        if (std::hypot ((float) x + 0.5f - axis.x, (float) y + 0.5f - axis.y) > radius + 1.5f)
                        {
                            // ASSERT ends the test at the first leaking pixel, which avoids a
                            // flood of failures from one strip.
                            ASSERT_EQ (frame.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
                        }

                // The pixel on the axis must be fully opaque.
                EXPECT_EQ (frame.getPixelAt ((int) axis.x, (int) axis.y).getAlpha(), 255);
            }
        }
    }
}

// The light stays put: away from both pointers, the cap of frame 0 equals the cap of frame 127.
TEST_F (Artwork, OnlyPointerAndKnurlTurn)
{
    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        if (entry.kind != LayoutKind::knob)
            continue;

        const auto& part = partOf (entry);
        const auto strip = image (fileOf (entry.image, 2));
        const auto first = frameOf (strip, entry.frames, 0);
        const auto last = frameOf (strip, entry.frames, entry.frames - 1);
        const juce::Point<float> axis ((part.x - entry.box.x0) * 2.0f, (part.y - entry.box.y0) * 2.0f);
        const auto radius = part.radius * 2.0f;

        // along is the projection onto the pointer's direction at that angle. A pixel counts as
        // far when it lies behind the axis or more than 8 pixels (at 2x) from the pointer's line.
        auto farFromPointer = [&] (float dx, float dy, float degrees)
        {
            const auto a = juce::degreesToRadians (degrees);
            const auto along = dx * std::sin (a) - dy * std::cos (a);
            return along < 0.0f || std::hypot (dx - along * std::sin (a), dy + along * std::cos (a)) > 8.0f;
        };

        int compared = 0;

        for (int y = 0; y < first.getHeight(); ++y)
        {
            for (int x = 0; x < first.getWidth(); ++x)
            {
                const auto dx = (float) x + 0.5f - axis.x;
                const auto dy = (float) y + 0.5f - axis.y;

                // Compares only the inner half of the cap, leaving out bands around the pointer at
                // both end positions.
                if (std::hypot (dx, dy) > 0.5f * radius || ! farFromPointer (dx, dy, -135.0f) || ! farFromPointer (dx, dy, 135.0f))
                    continue;

                ++compared;
                ASSERT_LE (maxChannelDifference (pixel (first, x, y), pixel (last, x, y)), 2) << entry.image << " " << x << ", " << y;
            }
        }

        // Keeps the test from passing vacuously when the exclusions leave too few pixels to
        // compare.
        EXPECT_GT (compared, 100) << entry.image;
    }
}

//==============================================================================
TEST_F (Artwork, LampFrameZeroIsWhatTheBackgroundShows)
{
    for (int scale : { 1, 2 })
    {
        const auto bg = image (fileOf ("bg", scale, "jpg"));

        for (const auto& entry : quarvel::ui::layoutEntries)
        {
            if (entry.kind != LayoutKind::lamp)
                continue;

            SCOPED_TRACE (fileOf (entry.image, scale));
            const auto& part = partOf (entry);
            const auto strip = image (fileOf (entry.image, scale));
            const auto x0 = (int) entry.box.x0 * scale;
            const auto y0 = (int) entry.box.y0 * scale;
            const auto area = bg.getClippedImage ({ x0, y0, (int) entry.box.width() * scale, (int) entry.box.height() * scale }).createCopy();

            // Draws one frame over a copy of the background under the box, the same way the panel
            // composes it.
            auto composed = [&] (int frame)
            {
                auto copy = area.createCopy();
                juce::Graphics g (copy);
                g.drawImageAt (frameOf (strip, entry.frames, frame), 0, 0);
                return copy;
            };

            // The lamp itself: its rectangle (or the indicator's disc) in frame pixels.
            const auto halfW = part.kind == PartKind::indicator ? part.radius : part.width / 2.0f;
            const auto halfH = part.kind == PartKind::indicator ? part.radius : part.height / 2.0f;
            const juce::Rectangle<float> lamp ((part.x - entry.box.x0 - halfW) * (float) scale, (part.y - entry.box.y0 - halfH) * (float) scale,
                                               2.0f * halfW * (float) scale, 2.0f * halfH * (float) scale);

            const auto off = composed (0);
            const auto on = composed (1);
            const auto frame0 = frameOf (strip, entry.frames, 0);
            double offDifference = 0, onDifference = 0;
            int worst = 0, lampPixels = 0;

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    // How far frame 0 composed onto the background strays from the bare
                    // background.
                    const auto d = maxChannelDifference (pixel (off, x, y), pixel (area, x, y));
                    worst = std::max (worst, d);
                    offDifference += d;

                    // Frame 0 paints the lamp only: no glow around it.
                    if (! lamp.expanded (1.5f * (float) scale).contains ((float) x + 0.5f, (float) y + 0.5f))
                    {
                        EXPECT_EQ (frame0.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
                    }

                    if (lamp.contains ((float) x + 0.5f, (float) y + 0.5f))
                    {
                        onDifference += maxChannelDifference (pixel (on, x, y), pixel (area, x, y));
                        ++lampPixels;
                    }
                }
            }

            // Frame 0 may differ from the background by at most 28 in any channel and by 4 on
            // average. Frame 1 must change the lamp's own pixels by at least 30 on average.
            EXPECT_LE (worst, 28);
            EXPECT_LE (offDifference / (area.getWidth() * area.getHeight()), 4.0);
            EXPECT_GE (onDifference / lampPixels, 30.0);
        }
    }
}

//==============================================================================
struct ShadowCase
{
    const char* knob;
    // The image name of the part that lies under the shadow.
    const char* over;   // a part drawn before this knob's shadow
};

// A knob's shadow falls on neighbours that the panel has already drawn; there it must vanish.
const ShadowCase shadowCases[] {
    { "drive", "driveled" }, { "interact", "driveled" }, { "interact", "drive" },
    { "output", "scale" }, { "scale", "trf2" }, { "scale", "trf1" },
    { "lmf_gain", "lf_s" }, { "hmf_gain", "lmf_s" }, { "hf_gain", "hmf_s" },
    { "lf_gain", "hpf" }, { "lf_gain", "lpf" },
};

// Works in 1x panel units. Knobs get a 1-unit margin, indicators a 4-unit margin, and every other
// kind is tested as its rectangle.
bool covers (const Part& p, float x, float y)
{
    // A knob with its soft edge; the indicator with its bezel and glow.
    if (p.kind == PartKind::knob || p.kind == PartKind::indicator)
        return std::hypot (x - p.x, y - p.y) <= p.radius + (p.kind == PartKind::indicator ? 4.0f : 1.0f);

    return std::abs (x - p.x) <= p.width / 2.0f && std::abs (y - p.y) <= p.height / 2.0f;
}

TEST_F (Artwork, ShadowsFallDownLeftAndVanishOverWhatCameBefore)
{
    for (const auto& c : shadowCases)
    {
        const auto* entry = quarvel::ui::findLayoutEntry (c.knob);
        const auto* under = quarvel::ui::findPartByImage (c.over);
        ASSERT_TRUE (entry != nullptr && under != nullptr) << c.knob;

        for (int scale : { 1, 2 })
        {
            const auto shadow = image (fileOf (juce::String (c.knob) + "_shadow", scale));
            int worst = 0, overlap = 0;

            for (int y = 0; y < shadow.getHeight(); ++y)
            {
                for (int x = 0; x < shadow.getWidth(); ++x)
                {
                    // Takes each shadow pixel's centre back to panel units. At 2x, x=3 maps to
                    // shadowBox.x0 + 1.75.
                    const auto px = entry->shadowBox.x0 + ((float) x + 0.5f) / (float) scale;
                    const auto py = entry->shadowBox.y0 + ((float) y + 0.5f) / (float) scale;

                    if (covers (*under, px, py))
                    {
                        ++overlap;
                        worst = std::max (worst, (int) shadow.getPixelAt (x, y).getAlpha());
                    }
                }
            }

            EXPECT_GT (overlap, 0) << c.knob << " over " << c.over << ": the boxes should meet";
            // Over the earlier part, no shadow pixel may have an alpha above 8 out of 255.
            EXPECT_LE (worst, 8) << c.knob << " over " << c.over << " at " << scale << "x";
        }
    }

    // The alpha-weighted centroid of each 1x shadow must lie more than 0.5 units left of the part
    // centre and more than 0.3 units below it, since y grows downward.
    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        if (! entry.hasShadow())
            continue;

        const auto& part = partOf (entry);
        const auto shadow = image (fileOf (juce::String (entry.image) + "_shadow", 1));
        double sum = 0, sx = 0, sy = 0;

        for (int y = 0; y < shadow.getHeight(); ++y)
        {
            for (int x = 0; x < shadow.getWidth(); ++x)
            {
                const auto a = shadow.getPixelAt (x, y).getAlpha();
                sum += a;
                sx += a * (entry.shadowBox.x0 + x + 0.5);
                sy += a * (entry.shadowBox.y0 + y + 0.5);
            }
        }

        ASSERT_GT (sum, 0.0) << entry.image;
        EXPECT_LT (sx / sum, part.x - 0.5) << entry.image << " falls left";
        EXPECT_GT (sy / sum, part.y + 0.3) << entry.image << " falls down";
    }
}

//==============================================================================
// The 1x images are the 2x ones averaged over 2 x 2 blocks (the knob strips through their own
// palettes, the background through JPEG).
TEST_F (Artwork, HalfScaleIsTheDoubleScaleAveraged)
{
    juce::StringArray stems { "bg" };

    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        stems.add (entry.image);

        if (entry.hasShadow())
            stems.add (juce::String (entry.image) + "_shadow");
    }

    for (const auto& stem : stems)
    {
        // Only the background is stored as JPEG; every layout image and shadow is PNG.
        const auto extension = stem == "bg" ? "jpg" : "png";
        const auto small = image (fileOf (stem, 1, extension));
        const auto large = image (fileOf (stem, 2, extension));
        ASSERT_EQ (large.getWidth(), 2 * small.getWidth()) << stem;
        double total = 0;

        for (int y = 0; y < small.getHeight(); ++y)
        {
            for (int x = 0; x < small.getWidth(); ++x)
            {
                std::array<int, 4> mean {};

                for (auto [dx, dy] : { std::pair { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } })
                {
                    const auto p = pixel (large, 2 * x + dx, 2 * y + dy);

                    for (size_t i = 0; i < 4; ++i)
                        mean[i] += p[i];
                }

                // Adding 2 before dividing by 4 rounds to the nearest value, with halves rounding
                // up. A sum of 10 gives 3.
                for (auto& m : mean)
                    m = (m + 2) / 4;

                total += maxChannelDifference (mean, pixel (small, x, y));
            }
        }

        // The test bounds the mean difference over the whole image, which leaves room for palette
        // and JPEG error in single pixels.
        const auto averageDifference = total / (small.getWidth() * small.getHeight());
        EXPECT_LE (averageDifference, 2.0) << stem;
    }
}

//==============================================================================
float frequencyToX (float hz) { return 78.0f + 772.0f * std::log (hz / 20.0f) / std::log (1000.0f); }

TEST_F (Artwork, BackgroundCarriesScreenBezelGridAndMeters)
{
    const auto bg = image ("bg_1x.jpg");

    struct Probe
    {
        const char* what;
        int x, y;
        juce::uint32 colour;
    };

    // frequencyToX places 20 Hz at x=78 and 20 kHz at 850 on a log scale. 1 kHz lands at 515.2,
    // which rounds to 515, and 100 Hz lands at about 257.9, which rounds to 258.
    const auto gridX = juce::roundToInt (frequencyToX (1000.0f));
    const Probe probes[] {
        { "screen bezel", 62, 150, 0xff050506 },
        { "display", 500, 110, 0xff0c0d0e },
        { "grid line at 1 kHz", gridX, 110, 0xff2a2f35 },
        { "grid line at 100 Hz", juce::roundToInt (frequencyToX (100.0f)), 200, 0xff2a2f35 },
        { "meter bezel", 874, 150, 0xff050506 },
        { "meter area", 910, 150, 0xff0c0d0e },
        { "first meter track", 892, 150, 0xff2a2f35 },
        { "second meter track", 928, 150, 0xff2a2f35 },
    };

    for (const auto& p : probes)
    {
        // Each colour channel must be within 5. Alpha is not compared, because the background is
        // JPEG.
        const auto c = bg.getPixelAt (p.x, p.y);
        const juce::Colour wanted (p.colour);
        EXPECT_LE (std::abs (c.getRed() - wanted.getRed()), 5) << p.what;
        EXPECT_LE (std::abs (c.getGreen() - wanted.getGreen()), 5) << p.what;
        EXPECT_LE (std::abs (c.getBlue() - wanted.getBlue()), 5) << p.what;
    }

    // Nothing on the background under the screen buttons: plain display there.
    const auto display = juce::Colour (0xff0c0d0e);

    for (const auto& part : quarvel::ui::partTable())
    {
        if (! part.onScreen)
            continue;

        // Each on-screen part's rectangle is shrunk by one pixel on every side, and only the green
        // channel is held within 6 of the display colour.
        for (auto y = (int) (part.y - part.height / 2.0f) + 1; y < (int) (part.y + part.height / 2.0f) - 1; ++y)
            for (auto x = (int) (part.x - part.width / 2.0f) + 1; x < (int) (part.x + part.width / 2.0f) - 1; ++x)
                ASSERT_LE (std::abs (bg.getPixelAt (x, y).getGreen() - display.getGreen()), 6) << part.image << " " << x << ", " << y;
    }
}

//==============================================================================
LayoutRect rectOf (const juce::var& v)
{
    // The array is read as x0, y0, x1, y1, the same order that operator== compares.
    return { (float) v[0], (float) v[1], (float) v[2], (float) v[3] };
}

bool operator== (const LayoutRect& a, const LayoutRect& b)
{
    // Exact float comparison, so the numbers parsed from the JSON must come out bit-equal to the
    // table's.
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST_F (Artwork, LayoutFileMatchesThePartTable)
{
    const auto bytes = embedded ("ui_layout.json");
    const auto layout = juce::JSON::parse (bytes.toString());
    ASSERT_TRUE (layout.isObject());

    EXPECT_EQ ((float) layout["size"][0], 1000.0f);
    EXPECT_EQ ((float) layout["size"][1], 480.0f);
    EXPECT_TRUE (rectOf (layout["door"]) == quarvel::ui::layoutDoor);
    EXPECT_TRUE (rectOf (layout["screen"]) == quarvel::ui::layoutScreen);
    EXPECT_TRUE (layout["bands"].isArray());

    auto* parts = layout["parts"].getDynamicObject();
    ASSERT_NE (parts, nullptr);
    // The count must match too, so the JSON can hold no parts beyond the table's entries.
    EXPECT_EQ (parts->getProperties().size(), quarvel::ui::numLayoutEntries);

    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        SCOPED_TRACE (entry.image);
        const auto e = parts->getProperty (entry.image);
        ASSERT_TRUE (e.isObject());
        const auto& part = partOf (entry);

        // Any kind other than knob is expected to be written as "lamp".
        EXPECT_EQ (e["kind"].toString(), entry.kind == LayoutKind::knob ? "knob" : "lamp");
        EXPECT_EQ ((int) e["frames"], entry.frames);
        EXPECT_EQ ((float) e["centre"][0], part.x);
        EXPECT_EQ ((float) e["centre"][1], part.y);
        EXPECT_TRUE (rectOf (e["box"]) == entry.box);

        if (entry.hasShadow())
        {
            EXPECT_TRUE (rectOf (e["shadowBox"]) == entry.shadowBox);
        }
        else
        {
            // An entry without a shadow must leave shadowBox out of the JSON entirely.
            EXPECT_FALSE (e.hasProperty ("shadowBox"));
        }
    }
}

//==============================================================================
// The generator run again, into a fresh folder, writes exactly the bytes the build embedded.
TEST_F (Artwork, GeneratorWritesTheSameBytesEveryRun)
{
    const auto folder = juce::File::createTempFile ("caldris-artwork");
    ASSERT_TRUE (folder.createDirectory());

    juce::ChildProcess generator;
    // The tool's path and the fonts folder come from compile-time definitions.
    ASSERT_TRUE (generator.start (juce::StringArray { CALDRIS_ARTWORK_TOOL, "--out", folder.getFullPathName(),
                                                       "--fonts", CALDRIS_FONTS_DIR }));
    const auto output = generator.readAllProcessOutput();
    // The output can end before the process does; JUCE's exit code reads 0 for a running child
    // and leaves it unreaped, a zombie that later tests of this program would count.
    ASSERT_TRUE (generator.waitForProcessToFinish (60000)) << output;
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    // Every image resource must be written, and each one must match the embedded bytes exactly.
    for (int i = 0; i < orvik::resources::imageResourceCount; ++i)
    {
        const juce::String name (orvik::resources::imageFileNames[i]);
        juce::MemoryBlock written;
        ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (written)) << name;
        EXPECT_TRUE (written == embedded (name)) << name;
    }

    folder.deleteRecursively();
}

} // namespace
