/*
 * Decodes palette PNGs that fit a narrow profile straight into premultiplied ARGB images, and
 * returns null for anything else. readChunks walks the chunk list into a Header, checking chunk
 * order and format, and collects the palette, the alphas, the compressed data and any band restart
 * offsets. IndexedPixels::read builds a premultiplied colour table from that. It then either keeps
 * a checked band table or inflates and checks the whole stream at once. writeRows maps each index
 * byte to a colour, from stored rows or from only the bands that cover the asked rows, and toImage
 * runs it over the full height.
 */
#include "editor/IndexedPngDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarvel::ui
{

namespace
{
    // Chunk data gathered by readChunks. firstData points into the caller's bytes, so it is only
    // usable while they live.
    struct Header
    {
        int width = 0, height = 0;
        int paletteSize = 0, alphaCount = 0;
        // 256 entries of three bytes each, the most a PNG palette holds.
        std::array<juce::uint8, 768> palette {};
        // At most one alpha per palette entry; entries past alphaCount count as opaque.
        std::array<juce::uint8, 256> alphas {};
        const juce::uint8* firstData = nullptr;   // the one IDAT chunk's bytes, when there is one
        size_t firstDataSize = 0;
        juce::MemoryBlock joinedData;             // all IDAT chunks' bytes, when there are several
        int dataChunks = 0;
        std::vector<juce::uint32> bandStarts;     // "frAM": where the stream restarts, per band of rows
    };

    // PNG stores chunk lengths and image sizes with the most significant byte first.
    juce::uint32 readBigEndian (const juce::uint8* p) noexcept
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
    }

    // Walks the chunks; false for anything the fast path doesn't take.
    bool readChunks (const juce::uint8* bytes, size_t size, Header& header)
    {
        static constexpr juce::uint8 signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

        // The 8 signature bytes plus the 25 of an IHDR chunk (12 bytes of length, type and CRC
        // around its 13-byte body) make the smallest input that can pass.
        if (size < 8 + 25 || std::memcmp (bytes, signature, 8) != 0)
            return false;

        bool hasHeader = false, hasEnd = false;

        // Every chunk takes 12 bytes besides its body. The walk stops at IEND even when bytes
        // follow it.
        for (size_t at = 8; at + 12 <= size && ! hasEnd;)
        {
            const auto length = (size_t) readBigEndian (bytes + at);

            // Here at + 12 <= size holds, so size - at - 12 cannot wrap; a body that runs past the
            // end rejects the input.
            if (length > size - at - 12)
                return false;

            const auto* type = bytes + at + 4;
            const auto* body = bytes + at + 8;
            // Steps over the body and the four CRC bytes after it.
            at += 12 + length;

            if (std::memcmp (type, "IHDR", 4) == 0)
            {
                // 8-bit palette indices, deflate, adaptive filtering, no interlace.
                if (hasHeader || length != 13 || body[8] != 8 || body[9] != 3 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                    return false;

                const auto w = readBigEndian (body), h = readBigEndian (body + 4);

                // Zero or oversized dimensions reject the input; a width of at most 16384 keeps a
                // stored row at 16385 bytes or fewer.
                if (w == 0 || h == 0 || w > 16384 || h > 65536)
                    return false;

                header.width = (int) w;
                header.height = (int) h;
                hasHeader = true;
            }
            else if (! hasHeader)
            {
                // Any chunk that comes before IHDR rejects the input.
                return false;
            }
            else if (std::memcmp (type, "PLTE", 4) == 0)
            {
                // One palette only, before any image data, made of whole RGB triples, at most 256
                // entries.
                if (header.paletteSize != 0 || header.dataChunks != 0 || length == 0 || length % 3 != 0 || length > 768)
                    return false;

                std::memcpy (header.palette.data(), body, length);
                header.paletteSize = (int) length / 3;
            }
            else if (std::memcmp (type, "tRNS", 4) == 0)
            {
                // tRNS must follow the palette and come before image data, with no more alphas
                // than palette entries.
                if (header.paletteSize == 0 || header.alphaCount != 0 || header.dataChunks != 0
                    || length == 0 || length > (size_t) header.paletteSize)
                    return false;

                std::memcpy (header.alphas.data(), body, length);
                header.alphaCount = (int) length;
            }
            else if (std::memcmp (type, "IDAT", 4) == 0)
            {
                if (header.paletteSize == 0)
                    return false;

                // A single IDAT is used in place. The bodies are copied only from the second chunk
                // on, and the first is copied in late, when the second arrives.
                if (header.dataChunks++ == 0)
                {
                    header.firstData = body;
                    header.firstDataSize = length;
                }
                else
                {
                    if (header.dataChunks == 2)
                        header.joinedData.append (header.firstData, header.firstDataSize);

                    header.joinedData.append (body, length);
                }
            }
            else if (std::memcmp (type, "frAM", 4) == 0)
            {
                // A count of equal bands of rows, then each band's first byte in the joined data;
                // ignored when odd.
                if (length >= 8 && length % 4 == 0 && readBigEndian (body) == length / 4 - 1)
                    for (size_t i = 4; i < length; i += 4)
                        header.bandStarts.push_back (readBigEndian (body + i));
            }
            else if (std::memcmp (type, "IEND", 4) == 0)
            {
                hasEnd = true;
            }
            else if ((type[0] & 0x20) == 0)
            {
                // A clear bit 5 in the first type byte marks a critical chunk in PNG. Ancillary
                // chunks this walk doesn't know fall through and are skipped.
                return false;   // an unknown critical chunk
            }
        }

        // Without transparency JUCE makes an RGB image: left to it.
        return hasEnd && header.dataChunks > 0 && header.alphaCount > 0;
    }

    // Loops because a decompressor may return fewer bytes than asked. A read of zero or less means
    // the stream ended early and fails the decode.
    bool readFully (juce::InputStream& in, juce::uint8* dest, size_t numBytes)
    {
        while (numBytes > 0)
        {
            // Asking for at most 1 MiB per call keeps the count within int.
            const auto got = in.read (dest, (int) juce::jmin (numBytes, (size_t) (1 << 20)));

            if (got <= 0)
                return false;

            dest += got;
            numBytes -= (size_t) got;
        }

        return true;
    }

    // Accepts the band table only when the rows split evenly into bands and each start lies inside
    // the data, strictly after the one before. The first start must be at least 2 because a zlib
    // stream opens with a two-byte header that the raw-deflate bands skip. Example: height 1200
    // with 12 starts gives 100 rows per band; height 1200 with 7 starts is rejected.
    bool restartsAtEveryBand (const std::vector<juce::uint32>& starts, int height, size_t compressedSize)
    {
        if (starts.empty() || height % (int) starts.size() != 0 || starts.front() < 2)
            return false;

        for (size_t i = 0; i < starts.size(); ++i)
            if (starts[i] >= compressedSize || (i > 0 && starts[i] <= starts[i - 1]))
                return false;

        return true;
    }
}

std::unique_ptr<IndexedPixels> IndexedPixels::read (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return {};

    Header header;

    if (! readChunks (static_cast<const juce::uint8*> (data), numBytes, header))
        return {};

    std::unique_ptr<IndexedPixels> pixels (new IndexedPixels());
    pixels->width = header.width;
    pixels->height = header.height;

    // The palette premultiplied exactly as JUCE's loader premultiplies each expanded pixel.
    for (int i = 0; i < header.paletteSize; ++i)
    {
        // Entries past alphaCount get alpha 0xff, as PNG treats palette entries that have no tRNS
        // value.
        const auto* rgb = header.palette.data() + 3 * i;
        auto& colour = pixels->colours[(size_t) i];
        colour.setARGB (i < header.alphaCount ? header.alphas[(size_t) i] : (juce::uint8) 0xff, rgb[0], rgb[1], rgb[2]);
        colour.premultiply();
    }

    pixels->paletteSize = header.paletteSize;

    // With one IDAT the stream points into the caller's data. With several, the joined copy moves
    // into the result, so the pointer lives as long as the result does.
    if (header.dataChunks == 1)
    {
        pixels->compressed = header.firstData;
        pixels->compressedSize = header.firstDataSize;
    }
    else
    {
        pixels->joinedData = std::move (header.joinedData);
        pixels->compressed = static_cast<const juce::uint8*> (pixels->joinedData.getData());
        pixels->compressedSize = pixels->joinedData.getSize();
    }

    // A banded file keeps only the compressed data. Rows are inflated per band in writeRows, so a
    // bad band shows up there and not here.
    if (restartsAtEveryBand (header.bandStarts, header.height, pixels->compressedSize))
    {
        pixels->bandStarts = std::move (header.bandStarts);
        pixels->rowsPerBand = header.height / (int) pixels->bandStarts.size();
        return pixels;
    }

    // One stream: inflated now, and checked as a whole.
    const auto rowBytes = (size_t) header.width + 1;
    // One filter byte plus width indices per row; e.g. width 100 and height 40 give 101 × 40 =
    // 4040 bytes.
    pixels->rows.malloc (rowBytes * (size_t) header.height);

    // A failed inflate or check drops the whole result, so the caller falls back to JUCE's
    // decoders.
    if (! pixels->inflate (pixels->compressed, pixels->compressedSize, juce::GZIPDecompressorInputStream::zlibFormat,
                           pixels->rows.get(), header.height))
        return {};

    return pixels;
}

// Serves both the whole zlib stream in read and one band's raw-deflate slice in writeRows. It
// reads exactly numRows × (width + 1) bytes, then checks every row.
bool IndexedPixels::inflate (const juce::uint8* source, size_t sourceSize, int format, juce::uint8* dest, int numRows) const
{
    juce::MemoryInputStream in (source, sourceSize, false);
    juce::GZIPDecompressorInputStream inflater (&in, false, (juce::GZIPDecompressorInputStream::Format) format);
    const auto rowBytes = (size_t) width + 1;

    if (! readFully (inflater, dest, rowBytes * (size_t) numRows))
        return false;

    for (int y = 0; y < numRows; ++y)
    {
        const auto* row = dest + rowBytes * (size_t) y;

        // Our artwork writes every row unfiltered; filtered rows are left to JUCE.
        if (row[0] != 0)
            return false;

        // With 256 palette entries every byte is a valid index, so the scan is skipped.
        if (paletteSize < 256 && *std::max_element (row + 1, row + rowBytes) >= paletteSize)
            return false;
    }

    return true;
}

void IndexedPixels::writeRows (juce::Image& image, int firstRow, int endRow) const
{
    jassert (image.getFormat() == juce::Image::ARGB && image.getWidth() == width && image.getHeight() == height);

    // Out-of-range requests shrink instead of failing; e.g. (-5, height + 10) becomes (0, height).
    // An empty range writes nothing.
    firstRow = juce::jlimit (0, height, firstRow);
    endRow = juce::jlimit (firstRow, height, endRow);

    if (firstRow == endRow)
        return;

    // The bitmap covers only the asked rows, hence the y - firstRow line offset below.
    const juce::Image::BitmapData pixels (image, 0, firstRow, width, endRow - firstRow, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) width + 1;

    auto writeRow = [&] (const juce::uint8* row, int y)
    {
        // Skips the filter byte. Each index copies one premultiplied colour into its pixel,
        // stepping by the bitmap's pixel stride.
        const auto* indices = row + 1;
        auto* dest = pixels.getLinePointer (y - firstRow);

        for (int x = 0; x < width; ++x)
            std::memcpy (dest + (size_t) x * (size_t) pixels.pixelStride, &colours[indices[x]], sizeof (juce::PixelARGB));
    };

    if (bandStarts.empty())
    {
        for (int y = firstRow; y < endRow; ++y)
            writeRow (rows.get() + rowBytes * (size_t) y, y);

        return;
    }

    // Each band inflates on its own from its restart point. A band that doesn't inflate cleanly
    // stays clear; the artwork's tests decode every band.
    juce::HeapBlock<juce::uint8> band (rowBytes * (size_t) rowsPerBand);

    // Starts at the band that holds firstRow and goes on while bands begin before endRow. E.g.
    // with 100 rows per band, rows [250, 420) inflate bands 2, 3 and 4 and write rows 250–299,
    // 300–399 and 400–419. Since endRow ≤ height, b stays inside the table.
    for (int b = firstRow / rowsPerBand; b * rowsPerBand < endRow; ++b)
    {
        const auto start = (size_t) bandStarts[(size_t) b];
        // A band ends where the next one starts; the last band ends at the end of the data.
        const auto end = (size_t) b + 1 < bandStarts.size() ? (size_t) bandStarts[(size_t) b + 1] : compressedSize;

        // Bands inflate as raw deflate rather than zlib, since they start past the stream's
        // header.
        if (! inflate (compressed + start, end - start, juce::GZIPDecompressorInputStream::deflateFormat, band.get(), rowsPerBand))
            continue;

        for (int y = juce::jmax (firstRow, b * rowsPerBand); y < juce::jmin (endRow, (b + 1) * rowsPerBand); ++y)
            writeRow (band.get() + rowBytes * (size_t) (y - b * rowsPerBand), y);
    }
}

juce::Image IndexedPixels::toImage() const
{
    // Cleared as JUCE's loader clears it, so that the padding past the last row matches too.
    juce::Image image (juce::Image::ARGB, width, height, true);
    writeRows (image, 0, height);
    // Sets the property JUCE's PNG loader attaches to images decoded with alpha, so both results
    // look alike to callers.
    image.getProperties()->set ("originalImageHadAlpha", true);
    return image;
}

juce::Image decodeIndexedPng (const void* data, size_t numBytes)
{
    if (auto pixels = IndexedPixels::read (data, numBytes))
        return pixels->toImage();

    return {};
}

} // namespace quarvel::ui
