/*
 * Turns an image into an 8-bit palette PNG with transparency. Visible colours (alpha above 0) are
 * counted, sorted into a fixed order and split by a weighted median cut into at most 255 boxes;
 * each box's pixel-weighted mean becomes a palette entry, and index 0 stays fully transparent. The
 * rows of indices are deflated in bands, restarted at every eighth filmstrip frame when the frame
 * count and height allow. Chunks are written with their CRCs, plus a frAM chunk of band offsets
 * when there is more than one band; an empty block means zlib failed.
 */
#include "tools/artwork/IndexedPng.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace artwork
{

namespace
{
    struct Entry
    {
        std::array<int, 4> c;   // premultiplied a, r, g, b
        juce::uint32 count;
        int box;
    };

    struct Box
    {
        size_t begin, end;   // range in the entry list
    };

    // Channel weights: the eye sees green most, and edges (alpha) must stay smooth.
    constexpr std::array<int, 4> weight { 3, 2, 4, 1 };

    // Picks the channel with the largest weighted spread in the box and scores the box for
    // splitting. A single entry scores -1 and no spread scores 0, and the caller splits only
    // scores above 0. E.g. an alpha spread of 50 (weight 3 → 150) over 400 pixels scores 150²·20 =
    // 450000.
    int widestChannel (const std::vector<Entry>& entries, const Box& box, juce::int64& score)
    {
        std::array<int, 4> lo { 255, 255, 255, 255 }, hi { 0, 0, 0, 0 };
        juce::int64 pixels = 0;

        for (auto i = box.begin; i < box.end; ++i)
        {
            pixels += entries[i].count;

            for (int k = 0; k < 4; ++k)
            {
                lo[(size_t) k] = std::min (lo[(size_t) k], entries[i].c[(size_t) k]);
                hi[(size_t) k] = std::max (hi[(size_t) k], entries[i].c[(size_t) k]);
            }
        }

        int best = 0;
        juce::int64 bestRange = -1;

        for (int k = 0; k < 4; ++k)
        {
            const juce::int64 range = (hi[(size_t) k] - lo[(size_t) k]) * weight[(size_t) k];

            if (range > bestRange)
            {
                bestRange = range;
                best = k;
            }
        }

        // Split where both the spread and the share of pixels are large.
        score = box.end - box.begin < 2 ? -1 : bestRange * bestRange * (juce::int64) std::sqrt ((double) pixels);
        return best;
    }

    // Table-driven CRC-32 as PNG chunks need; the caller passes the start value and writeChunk
    // does the final inversion.
    juce::uint32 crc32 (const juce::uint8* data, size_t size, juce::uint32 crc = 0xffffffffu)
    {
        static const auto table = []
        {
            std::array<juce::uint32, 256> t {};

            for (juce::uint32 n = 0; n < 256; ++n)
            {
                auto c = n;

                for (int k = 0; k < 8; ++k)
                    c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

                t[n] = c;
            }

            return t;
        }();

        for (size_t i = 0; i < size; ++i)
            crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);

        return crc;
    }

    void writeChunk (juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& body)
    {
        // PNG chunk layout: big-endian body length, four-letter type, body, then a CRC over type
        // and body together, which is why they are joined into one block first.
        out.writeIntBigEndian ((int) body.getSize());
        juce::MemoryBlock typed (type, 4);
        typed.append (body.getData(), body.getSize());
        out.write (typed.getData(), typed.getSize());
        out.writeIntBigEndian ((int) (crc32 (static_cast<const juce::uint8*> (typed.getData()), typed.getSize()) ^ 0xffffffffu));
    }
}

namespace
{
    // Deflates rows of indices into one zlib stream, restarting it (a full flush) at every band of
    // rows; returns the stream's offset of each band's first byte, or nothing when zlib fails.
    std::vector<juce::uint32> deflateBands (const std::vector<juce::uint8>& rows, size_t bandBytes, int bands,
                                            juce::MemoryBlock& compressed)
    {
        z_stream stream {};

        // Window bits 15 give the zlib wrapper that IDAT requires, with its two-byte header and
        // checksum trailer.
        if (deflateInit2 (&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};

        std::vector<juce::uint32> starts;
        std::vector<juce::uint8> buffer (1 << 16);
        auto* input = const_cast<juce::uint8*> (rows.data());

        // Feeds one band, then drains deflate until the input is used up and an output pass leaves
        // room, meaning all flushed output is out; Z_BUF_ERROR only reports no progress and is not
        // treated as failure.
        auto run = [&] (size_t bytes, int flush)
        {
            stream.next_in = input;
            stream.avail_in = (uInt) bytes;
            input += bytes;

            for (;;)
            {
                stream.next_out = buffer.data();
                stream.avail_out = (uInt) buffer.size();
                const auto result = deflate (&stream, flush);
                compressed.append (buffer.data(), buffer.size() - stream.avail_out);

                if (result == Z_STREAM_END || (stream.avail_in == 0 && stream.avail_out != 0))
                    return result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR;

                if (result != Z_OK && result != Z_BUF_ERROR)
                    return false;
            }
        };

        // The two-byte zlib header goes out with the first band's data.
        bool ok = true;

        for (int b = 0; b < bands && ok; ++b)
        {
            // Later bands start at the stream's length so far, which already counts the header.
            starts.push_back (b == 0 ? 2u : (juce::uint32) compressed.getSize());
            // A full flush ends a band on a byte boundary with the dictionary reset, so a band can
            // be inflated without the ones before it; the last band finishes the stream.
            ok = run (bandBytes, b + 1 < bands ? Z_FULL_FLUSH : Z_FINISH);
        }

        deflateEnd (&stream);
        return ok ? starts : std::vector<juce::uint32>();
    }
}

juce::MemoryBlock encodeIndexedPng (const juce::Image& source, int frames)
{
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    const auto w = image.getWidth();
    const auto h = image.getHeight();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    auto pixelAt = [&] (int x, int y) { return reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y)); };

    // Distinct visible colours with their counts, in a fixed order.
    std::unordered_map<juce::uint32, juce::uint32> counts;

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const auto* p = pixelAt (x, y); p->getAlpha() != 0)
                ++counts[p->getNativeARGB()];

    std::vector<Entry> entries;
    entries.reserve (counts.size());

    for (const auto& [argb, count] : counts)
        entries.push_back ({ { (int) (argb >> 24), (int) ((argb >> 16) & 0xff), (int) ((argb >> 8) & 0xff), (int) (argb & 0xff) }, count, 0 });

    // Sorting fixes the order that the hash map leaves undefined, so the same image always yields
    // the same palette and bytes.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.c < b.c; });

    // Median cut into at most 255 boxes; index 0 stays fully transparent.
    std::vector<Box> boxes;

    if (! entries.empty())
        boxes.push_back ({ 0, entries.size() });

    while (boxes.size() < 255)
    {
        int chosen = -1, channel = 0;
        juce::int64 bestScore = 0;

        for (size_t b = 0; b < boxes.size(); ++b)
        {
            juce::int64 score = 0;
            const auto k = widestChannel (entries, boxes[b], score);

            if (score > bestScore)
            {
                bestScore = score;
                chosen = (int) b;
                channel = k;
            }
        }

        // Stops early when no box has more than one entry with any spread, so fewer than 255
        // colours may be used.
        if (chosen < 0)
            break;

        auto& box = boxes[(size_t) chosen];
        const auto first = entries.begin() + (std::ptrdiff_t) box.begin;
        const auto last = entries.begin() + (std::ptrdiff_t) box.end;
        // Ties fall back to the whole colour so the order, and thus the split, is the same on
        // every run.
        std::sort (first, last, [channel] (const Entry& a, const Entry& b)
        {
            return a.c[(size_t) channel] != b.c[(size_t) channel] ? a.c[(size_t) channel] < b.c[(size_t) channel] : a.c < b.c;
        });

        juce::uint64 total = 0, half = 0;

        for (auto it = first; it != last; ++it)
            total += it->count;

        auto split = box.begin;

        // Walks until the running count reaches half the box's pixels. E.g. counts 1, 1, 10 (total
        // 12) walk past all three, and the clamp below moves the split back so the boxes hold {1,
        // 1} and {10}.
        for (auto it = first; it != last && half * 2 < total; ++it, ++split)
            half += it->count;

        // Keeps both halves non-empty, so every box holds at least one entry and the mean below
        // never divides by zero.
        split = juce::jlimit (box.begin + 1, box.end - 1, split);
        boxes.push_back ({ split, box.end });
        boxes[(size_t) chosen].end = split;
    }

    // Palette: the pixel-weighted mean of each box, stored straight (not premultiplied).
    juce::MemoryBlock palette, alphas;
    // Entry 0 is transparent black; the boxes take indices 1 to 255, which fit in a byte.
    palette.append ("\0\0\0", 3);
    alphas.append ("\0", 1);
    std::unordered_map<juce::uint32, juce::uint8> indexOf;

    for (size_t b = 0; b < boxes.size(); ++b)
    {
        std::array<double, 4> sum {};
        double n = 0;

        for (auto i = boxes[b].begin; i < boxes[b].end; ++i)
        {
            for (int k = 0; k < 4; ++k)
                sum[(size_t) k] += (double) entries[i].c[(size_t) k] * entries[i].count;

            n += entries[i].count;
        }

        // Un-premultiplies the mean: alpha 128 with a mean red of 64 gives 64·255/128 = 127.5,
        // stored as 128. Alpha is held at 1 or more so the division never meets zero.
        const auto a = juce::jlimit (1, 255, (int) std::lround (sum[0] / n));
        const juce::uint8 straight[] { (juce::uint8) juce::jlimit (0, 255, (int) std::lround (sum[1] / n * 255.0 / a)),
                                       (juce::uint8) juce::jlimit (0, 255, (int) std::lround (sum[2] / n * 255.0 / a)),
                                       (juce::uint8) juce::jlimit (0, 255, (int) std::lround (sum[3] / n * 255.0 / a)) };
        palette.append (straight, 3);
        const auto alpha = (juce::uint8) a;
        alphas.append (&alpha, 1);

        for (auto i = boxes[b].begin; i < boxes[b].end; ++i)
        {
            const auto& c = entries[i].c;
            indexOf[((juce::uint32) c[0] << 24) | ((juce::uint32) c[1] << 16) | ((juce::uint32) c[2] << 8) | (juce::uint32) c[3]]
                = (juce::uint8) (b + 1);
        }
    }

    // Rows of indices, filter type 0, deflated; restarted at every frame when the rows split evenly.
    std::vector<juce::uint8> rows ((size_t) (w + 1) * (size_t) h);

    for (int y = 0; y < h; ++y)
    {
        auto* row = rows.data() + (size_t) (w + 1) * (size_t) y;
        row[0] = 0;

        for (int x = 0; x < w; ++x)
        {
            const auto* p = pixelAt (x, y);
            row[(size_t) x + 1] = p->getAlpha() == 0 ? 0 : indexOf.at (p->getNativeARGB());
        }
    }

    // Restarting at every frame would cost the strip's likeness between neighbouring frames: every
    // eighth frame costs little in bytes and still spares the panel all but a band of frames.
    constexpr int framesPerBand = 8;
    // E.g. 128 frames give 16 bands and 2 frames give one; the bands must also divide the height
    // so each band holds whole rows, starting at a row's filter byte.
    auto bands = frames >= framesPerBand && frames % framesPerBand == 0 ? frames / framesPerBand : 1;

    if (h % bands != 0)
        bands = 1;

    juce::MemoryBlock compressed;
    const auto starts = deflateBands (rows, rows.size() / (size_t) bands, bands, compressed);

    if (starts.empty())
        return {};

    juce::MemoryOutputStream out;
    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, sizeof (signature));

    juce::MemoryOutputStream header;
    header.writeIntBigEndian (w);
    header.writeIntBigEndian (h);
    const juce::uint8 format[] { 8, 3, 0, 0, 0 };   // 8-bit indices, palette, deflate, filter 0, no interlace
    header.write (format, sizeof (format));

    writeChunk (out, "IHDR", header.getMemoryBlock());
    writeChunk (out, "PLTE", palette);
    // tRNS gives one alpha per palette entry in the same order, so index 0 draws fully
    // transparent.
    writeChunk (out, "tRNS", alphas);

    if (bands > 1)
    {
        juce::MemoryOutputStream bandStarts;
        bandStarts.writeIntBigEndian (bands);

        for (const auto start : starts)
            bandStarts.writeIntBigEndian ((int) start);

        // frAM holds the band count, then each band's offset in the zlib data; its lower-case
        // first letter marks it ancillary, which lets standard decoders skip it.
        writeChunk (out, "frAM", bandStarts.getMemoryBlock());
    }

    // All compressed data goes into this one IDAT chunk, so the band offsets are also offsets into
    // its body.
    writeChunk (out, "IDAT", compressed);
    writeChunk (out, "IEND", {});
    return out.getMemoryBlock();
}

} // namespace artwork
