/*
 * Checks that the panel's image decoding produces the same pixels as JUCE's own loader. PalettePng
 * builds small palette PNGs chunk by chunk, so that changing one field at a time moves an image
 * onto or off the fast IndexedPixels path, and sameImage compares each result byte for byte with
 * JUCE's decode. Further tests cover writing rows in pieces and the cache's deferred images, which
 * write each row range at most once. When the artwork is embedded, they also cover every resource
 * and whole rendered consoles.
 */
#include <gtest/gtest.h>

#include "editor/ImageCache.h"
#include "editor/IndexedPngDecoder.h"
#include "editor/PanelImages.h"
#include "kit/Resources.h"
#include "tests/editor/PanelFixture.h"

#include <cstring>

namespace
{

using quarvel::ui::IndexedPixels;

// This is the reference decode: every comparison in this file treats JUCE's result as the expected
// image.
juce::Image decodeWithJuce (const void* data, size_t size)
{
    return juce::ImageFileFormat::loadFrom (data, size);
}

// Same format, size and bytes in every row: what the renderer reads.
::testing::AssertionResult sameImage (const juce::Image& actual, const juce::Image& expected)
{
    // Two invalid images count as equal, while one valid and one invalid image fail at once.
    if (actual.isValid() != expected.isValid())
        return ::testing::AssertionFailure() << "valid " << actual.isValid() << ", expected " << expected.isValid();

    if (! expected.isValid())
        return ::testing::AssertionSuccess();

    if (actual.getFormat() != expected.getFormat() || actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "format or size differ";

    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);

    // Only pixelStride × width bytes of each line are compared, so any padding past the last pixel
    // is ignored.
    for (int y = 0; y < expected.getHeight(); ++y)
        if (std::memcmp (a.getLinePointer (y), e.getLinePointer (y), (size_t) (e.pixelStride * e.width)) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";

    return ::testing::AssertionSuccess();
}

//==============================================================================
// A small palette PNG built chunk by chunk, to reach the cases the artwork never writes.
struct PalettePng
{
    // With the defaults of 5×4 pixels and 6 entries, each stored row is 1 filter byte plus 5
    // indices, making 24 bytes in all.
    int width = 5, height = 4;
    int paletteSize = 6;
    int alphaCount = 3;            // 0: no transparency chunk
    // The compressed data is cut into this many IDAT chunks, and the last chunk takes any
    // remainder.
    int dataChunks = 1;
    int filteredRow = -1;          // this row gets filter 1 (sub)
    int indexPastPalette = -1;     // this row holds an index past the palette
    size_t truncateTo = 0;         // 0: whole
    int bands = 0;                 // > 0: stored blocks restarting at each band, listed in "frAM"
    juce::uint32 bandTableShift = 0;   // moves the listed starts, to spoil the table

    // Writes the signature, an IHDR for an 8-bit palette image, PLTE, an optional tRNS, the rows
    // as a zlib stream (or as banded stored blocks announced by a frAM chunk), and then IEND.
    // Truncation is applied last, so a cut can land anywhere in the file.
    juce::MemoryBlock encode() const
    {
        juce::MemoryOutputStream out;
        const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        out.write (signature, sizeof (signature));

        juce::MemoryOutputStream header;
        header.writeIntBigEndian (width);
        header.writeIntBigEndian (height);
        const juce::uint8 format[] { 8, 3, 0, 0, 0 };
        header.write (format, sizeof (format));
        chunk (out, "IHDR", header.getMemoryBlock());

        juce::MemoryBlock palette, alphas;
        for (int i = 0; i < paletteSize; ++i)
        {
            // Each entry gets its own colour. Alpha is 0 for entry 0 and 255 − 50i otherwise, so
            // the default 3-entry tRNS holds 0, 205 and 155, and entries 3 to 5 stay opaque.
            const juce::uint8 rgb[] { (juce::uint8) (40 * i), (juce::uint8) (255 - 30 * i), (juce::uint8) (17 * i + 5) };
            palette.append (rgb, 3);
            const auto alpha = (juce::uint8) (i == 0 ? 0 : 255 - 50 * i);
            if (i < alphaCount)
                alphas.append (&alpha, 1);
        }
        chunk (out, "PLTE", palette);
        if (alphaCount > 0)
            chunk (out, "tRNS", alphas);

        juce::MemoryBlock rows;
        for (int y = 0; y < height; ++y)
        {
            // The 64-byte buffer holds the filter byte plus up to 63 indices; the widest case uses
            // 40.
            juce::uint8 row[64] {};
            row[0] = (juce::uint8) (y == filteredRow ? 1 : 0);
            for (int x = 0; x < width; ++x)
                row[x + 1] = (juce::uint8) ((x + y) % paletteSize);
            if (y == indexPastPalette)
                row[2] = (juce::uint8) (paletteSize + 1);
            rows.append (row, (size_t) width + 1);
        }

        juce::MemoryOutputStream compressed;
        // frAM is written before the IDAT chunks that hold the stream its table points into.
        if (bands > 0)
            chunk (out, "frAM", storeInBands (rows, compressed));
        else
        {
            juce::GZIPCompressorOutputStream zip (compressed, 6);
            zip.write (rows.getData(), rows.getSize());
        }

        const auto& data = compressed.getMemoryBlock();
        // The data is split into equal parts and the last chunk takes the rest; for example, 31
        // bytes over 3 chunks gives 10, 10 and 11.
        const auto part = data.getSize() / (size_t) dataChunks;
        for (int c = 0; c < dataChunks; ++c)
        {
            const auto begin = part * (size_t) c;
            const auto end = c + 1 == dataChunks ? data.getSize() : begin + part;
            chunk (out, "IDAT", juce::MemoryBlock (static_cast<const char*> (data.getData()) + begin, end - begin));
        }
        chunk (out, "IEND", {});

        auto bytes = out.getMemoryBlock();
        // setSize cuts the finished file, chunk checksums included, down to its first truncateTo
        // bytes.
        if (truncateTo > 0)
            bytes.setSize (truncateTo);
        return bytes;
    }

    // A zlib stream of stored blocks, one per band, so that each band starts a block; returns the
    // "frAM" body listing where.
    juce::MemoryBlock storeInBands (const juce::MemoryBlock& rows, juce::MemoryOutputStream& stream) const
    {
        juce::MemoryOutputStream table;
        table.writeIntBigEndian (bands);
        const juce::uint8 zlibHeader[] { 0x78, 0x01 };
        stream.write (zlibHeader, 2);
        const auto bandBytes = rows.getSize() / (size_t) bands;
        const auto* bytes = static_cast<const juce::uint8*> (rows.getData());

        for (int b = 0; b < bands; ++b)
        {
            // Each table entry is a band's block-header offset plus bandTableShift. The first band
            // starts at 2, right after the zlib header; with the defaults and 2 bands, each block
            // carries 12 bytes, so the second band starts at 2 + 5 + 12 = 19.
            table.writeIntBigEndian ((int) (stream.getPosition() + bandTableShift));
            // This is a deflate stored-block header: the final flag is set on the last band only,
            // followed by the length and its one's complement, each as a 16-bit little-endian
            // value.
            const juce::uint8 blockHeader[] { (juce::uint8) (b + 1 == bands ? 1 : 0),
                                              (juce::uint8) (bandBytes & 0xff), (juce::uint8) (bandBytes >> 8),
                                              (juce::uint8) (~bandBytes & 0xff), (juce::uint8) ((~bandBytes >> 8) & 0xff) };
            stream.write (blockHeader, sizeof (blockHeader));
            stream.write (bytes + bandBytes * (size_t) b, bandBytes);
        }

        // Computes the Adler-32 of the uncompressed rows, which is written big-endian as the zlib
        // trailer.
        juce::uint32 a = 1, c = 0;
        for (size_t i = 0; i < rows.getSize(); ++i)
        {
            a = (a + bytes[i]) % 65521;
            c = (c + a) % 65521;
        }
        stream.writeIntBigEndian ((int) ((c << 16) | a));
        return table.getMemoryBlock();
    }

    // A bitwise PNG chunk checksum, taken over the type and body exactly as chunk() passes them.
    static juce::uint32 crc (const juce::uint8* data, size_t size)
    {
        juce::uint32 c = 0xffffffffu;
        for (size_t i = 0; i < size; ++i)
        {
            c ^= data[i];
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    }

    static void chunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& body)
    {
        // Each chunk is a big-endian body length, the 4-byte type, the body, and then the checksum
        // of the type plus body.
        out.writeIntBigEndian ((int) body.getSize());
        juce::MemoryBlock typed (type, 4);
        typed.append (body.getData(), body.getSize());
        out.write (typed.getData(), typed.getSize());
        out.writeIntBigEndian ((int) crc (static_cast<const juce::uint8*> (typed.getData()), typed.getSize()));
    }
};

// Each case must reach the fast reader exactly when isFast says so. Either way, decodePanelImage
// must match JUCE, whether it took the fast path or fell back.
TEST (PanelImageDecode, PalettePngsDecodeAsJuceDecodesThemOrGoToJuce)
{
    // A 3×2 ARGB image with one half-transparent pixel, written by JUCE as a full-colour PNG that
    // the palette reader must refuse.
    auto rgba = []
    {
        juce::Image image (juce::Image::ARGB, 3, 2, true);
        image.setPixelAt (1, 1, juce::Colour (0x80ff2010));
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool isFast;
    };

    // Encodes a default PalettePng after the lambda has changed one or two of its fields.
    auto palette = [] (auto change) { PalettePng png; change (png); return png.encode(); };

    // The fast cases include split data, a 256-entry palette, bands, and a band table shifted 500
    // bytes past the data, which is still expected to read as one stream. Filtered rows, an
    // out-of-range index, a missing tRNS, full colour and non-PNG input must all fall back.
    const Case cases[] {
        { "transparency for the first entries, the rest opaque", palette ([] (PalettePng&) {}), true },
        { "transparency for every entry", palette ([] (PalettePng& p) { p.alphaCount = p.paletteSize; }), true },
        { "data split over three chunks", palette ([] (PalettePng& p) { p.dataChunks = 3; }), true },
        { "a full palette of 256", palette ([] (PalettePng& p) { p.paletteSize = 256; p.width = 40; }), true },
        { "restarting in two bands", palette ([] (PalettePng& p) { p.bands = 2; }), true },
        { "a band table past the data: one stream", palette ([] (PalettePng& p) { p.bands = 2; p.bandTableShift = 500; }), true },
        { "no transparency chunk: JUCE makes it RGB", palette ([] (PalettePng& p) { p.alphaCount = 0; }), false },
        { "a filtered row", palette ([] (PalettePng& p) { p.filteredRow = 2; }), false },
        { "an index past the palette", palette ([] (PalettePng& p) { p.indexPastPalette = 1; }), false },
        { "full colour", rgba(), false },
        { "not a PNG", juce::MemoryBlock ("GIF89a not really", 17), false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (IndexedPixels::read (c.bytes.getData(), c.bytes.getSize()) != nullptr, c.isFast) << c.name;
        EXPECT_TRUE (sameImage (quarvel::ui::decodePanelImage (c.bytes.getData(), (int) c.bytes.getSize()),
                                decodeWithJuce (c.bytes.getData(), c.bytes.getSize())))
            << c.name;
    }

    // Not handed to JUCE: its PNG loader, built on Debian's libpng, crashes on a cut-short stream.
    PalettePng cutShort;
    // 90 bytes keeps the signature (8), IHDR (25), PLTE (30) and tRNS (15), which end at 78; the
    // next 8 bytes are the IDAT length and type, so the cut falls 4 bytes into the first IDAT
    // body.
    cutShort.truncateTo = 90;
    const auto bytes = cutShort.encode();
    EXPECT_EQ (IndexedPixels::read (bytes.getData(), bytes.getSize()), nullptr);
}

TEST (PanelImageDecode, RowsWrittenInPiecesMakeTheWholeImage)
{
    // With bands at 0 there is one zlib stream; with 3 there are three stored blocks of 18 bytes
    // each (9 rows × 6 bytes ÷ 3). Both must rebuild the same pixels.
    for (const auto bands : { 0, 3 })
    {
        PalettePng png;
        png.height = 9;
        png.bands = bands;
        const auto bytes = png.encode();
        const auto pixels = IndexedPixels::read (bytes.getData(), bytes.getSize());
        ASSERT_NE (pixels, nullptr) << bands;
        EXPECT_EQ (pixels->getBandCount(), juce::jmax (1, bands));

        juce::Image image (juce::Image::ARGB, pixels->getWidth(), pixels->getHeight(), true);
        // With 3 bands each band holds 3 rows, so asking for rows 5 to 8 starts midway through
        // band 1 (rows 3 to 5), and row 4, which shares that band, must stay clear.
        pixels->writeRows (image, 5, 9);
        EXPECT_EQ (image.getPixelAt (1, 4), juce::Colour()) << "rows not asked for stay clear, in a band or not; " << bands;
        // Pixel (2, 5) has index 7 mod 6 = 1, whose alpha is 205, so once written it is no longer
        // clear.
        EXPECT_NE (image.getPixelAt (2, 5), juce::Colour()) << bands;
        pixels->writeRows (image, 0, 5);
        image.getProperties()->set ("originalImageHadAlpha", true);
        EXPECT_TRUE (sameImage (image, decodeWithJuce (bytes.getData(), bytes.getSize()))) << bands;
    }
}

//==============================================================================
TEST (PanelImageDecode, DeferredRowsAreWrittenOnceEachWhenAsked)
{
    // The cache is cleared at the start and end so that the name carries nothing between tests.
    quarvel::ui::clearImageCache();
    std::vector<std::pair<int, int>> written;
    // The writer captures source. Once the test drops its own reference at reset, sourceAlive
    // shows whether the cache still holds the writer.
    auto source = std::make_shared<int> (0);
    std::weak_ptr<int> sourceAlive = source;

    const auto image = quarvel::ui::cachedDeferredImage ("deferred-test.png", [&]
    {
        return quarvel::ui::DeferredImage { juce::Image (juce::Image::ARGB, 2, 10, true),
                                            [&written, source] (juce::Image&, int first, int end) { written.emplace_back (first, end); } };
    });
    source.reset();
    ASSERT_TRUE (image.isValid());

    // The ranges overlap on purpose: (3, 6) writes only rows 4 to 6 because row 3 is done, and
    // (-5, 3) is clamped to 0 and writes only rows 0 to 2.
    quarvel::ui::completeCachedRows ("deferred-test.png", 2, 4);
    quarvel::ui::completeCachedRows ("deferred-test.png", 3, 6);
    quarvel::ui::completeCachedRows ("deferred-test.png", -5, 3);
    EXPECT_EQ (written, (std::vector<std::pair<int, int>> { { 2, 4 }, { 4, 6 }, { 0, 2 } }));
    EXPECT_FALSE (sourceAlive.expired());

    // An end past the height of 10 is clamped. The final range, 6 to 10, completes the image, and
    // the cache then drops the writer and source with it.
    quarvel::ui::completeCachedRows ("deferred-test.png", 0, 99);
    EXPECT_EQ (written.back(), std::make_pair (6, 10));
    EXPECT_TRUE (sourceAlive.expired()) << "the source goes once every row is written";

    written.clear();
    // Completed images and names that are not cached both write nothing.
    quarvel::ui::completeCachedRows ("deferred-test.png", 0, 10);
    quarvel::ui::completeCachedRows ("not-cached.png", 0, 10);
    EXPECT_TRUE (written.empty());
    quarvel::ui::clearImageCache();
}

//==============================================================================
class EmbeddedArtwork : public ::testing::Test
{
protected:
    // Probes for the 1x background and skips, rather than fails, when a build carries no artwork.
    void SetUp() override
    {
        int size = 0;
        if (quarvel::ui::findResourceByFileName ("bg_1x.jpg", size) == nullptr)
            GTEST_SKIP() << "the artwork is not embedded in this build";
    }
};

TEST_F (EmbeddedArtwork, EveryImageDecodesAsJuceDecodesItAndTheFilmstripsTakeTheFastPath)
{
    namespace res = orvik::resources;
    int fast = 0, knobStrips = 0;

    for (int i = 0; i < res::imageResourceCount; ++i)
    {
        const juce::String fileName (res::imageFileNames[i]);

        if (! fileName.endsWith (".png") && ! fileName.endsWith (".jpg"))
            continue;

        int size = 0;
        const auto* data = quarvel::ui::findResourceByFileName (fileName.toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << fileName;

        // Layout names drop the part after the last underscore, so drive_1x.png looks up drive.
        const auto* entry = quarvel::ui::findLayoutEntry (fileName.upToLastOccurrenceOf ("_", false, false).toRawUTF8());
        const auto isKnobStrip = entry != nullptr && entry->kind == quarvel::ui::LayoutKind::knob;
        knobStrips += isKnobStrip ? 1 : 0;

        if (const auto pixels = IndexedPixels::read (data, (size_t) size))
        {
            ++fast;
            // A knob strip restarts every 8 frames, so a strip of 128 frames would give 16 bands;
            // any fast image that is not a knob strip must have a single band.
            EXPECT_EQ (pixels->getBandCount(), isKnobStrip ? entry->frames / 8 : 1) << fileName << ": restarts every eighth frame";
        }

        EXPECT_TRUE (sameImage (quarvel::ui::decodePanelImage (data, size), decodeWithJuce (data, (size_t) size))) << fileName;
    }

    EXPECT_EQ (knobStrips, 28);
    EXPECT_EQ (fast, knobStrips) << "every knob filmstrip, and nothing else, is a palette PNG";
}

// The panel writes a filmstrip's frames only when it draws them: the pictures must not change.
TEST_F (EmbeddedArtwork, TheConsolePaintsAsWithWholeDecodedImages)
{
    using namespace caldris::test;
    namespace res = orvik::resources;

    // Renders at 1x and 2x, then moves lfGain and renders 2x again, so that frames first drawn
    // once the cache is warm are covered too.
    auto renderScene = []
    {
        PanelScene scene;
        scene.set ("lfGain", 6.5f);
        scene.set ("hpf", 120.0f);
        scene.set ("output", -3.0f);
        std::vector<juce::Image> pictures;
        for (const auto scale : { 1.0f, 2.0f })
            pictures.push_back (scene.render (scale));
        scene.set ("lfGain", -9.0f);
        pictures.push_back (scene.render (2.0f));
        return pictures;
    };

    quarvel::ui::clearImageCache();
    // First run: the cache starts empty, so images load through the panel's own decoding and rows
    // are written only as they are drawn.
    const auto lazy = renderScene();

    quarvel::ui::clearImageCache();
    // Second run: every resource is seeded whole from JUCE's decode, which is the reference the
    // lazy pictures must match.
    for (int i = 0; i < res::imageResourceCount; ++i)
    {
        int size = 0;
        const auto* data = quarvel::ui::findResourceByFileName (res::imageFileNames[i], size);
        seedImage (res::imageFileNames[i], decodeWithJuce (data, (size_t) size));
    }
    const auto whole = renderScene();
    quarvel::ui::clearImageCache();

    ASSERT_EQ (lazy.size(), whole.size());
    for (size_t i = 0; i < lazy.size(); ++i)
        EXPECT_TRUE (sameImage (lazy[i], whole[i])) << "picture " << i;
}

} // namespace
