#include "editor/IndexedPngDecoder.h"

#include <algorithm>
#include <cstring>

namespace quarvel::ui
{

namespace
{
    struct Header
    {
        int width = 0, height = 0;
        int paletteSize = 0, alphaCount = 0;
        std::array<juce::uint8, 768> palette {};
        std::array<juce::uint8, 256> alphas {};
        const juce::uint8* firstData = nullptr;   // the one IDAT chunk's bytes, when there is one
        size_t firstDataSize = 0;
        juce::MemoryBlock joinedData;             // all IDAT chunks' bytes, when there are several
        int dataChunks = 0;
    };

    juce::uint32 readBigEndian (const juce::uint8* p) noexcept
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
    }

    // Walks the chunks; false for anything the fast path doesn't take.
    bool readChunks (const juce::uint8* bytes, size_t size, Header& header)
    {
        static constexpr juce::uint8 signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

        if (size < 8 + 25 || std::memcmp (bytes, signature, 8) != 0)
            return false;

        bool hasHeader = false, hasEnd = false;

        for (size_t at = 8; at + 12 <= size && ! hasEnd;)
        {
            const auto length = (size_t) readBigEndian (bytes + at);

            if (length > size - at - 12)
                return false;

            const auto* type = bytes + at + 4;
            const auto* body = bytes + at + 8;
            at += 12 + length;

            if (std::memcmp (type, "IHDR", 4) == 0)
            {
                // 8-bit palette indices, deflate, adaptive filtering, no interlace.
                if (hasHeader || length != 13 || body[8] != 8 || body[9] != 3 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                    return false;

                const auto w = readBigEndian (body), h = readBigEndian (body + 4);

                if (w == 0 || h == 0 || w > 16384 || h > 65536)
                    return false;

                header.width = (int) w;
                header.height = (int) h;
                hasHeader = true;
            }
            else if (! hasHeader)
            {
                return false;
            }
            else if (std::memcmp (type, "PLTE", 4) == 0)
            {
                if (header.paletteSize != 0 || header.dataChunks != 0 || length == 0 || length % 3 != 0 || length > 768)
                    return false;

                std::memcpy (header.palette.data(), body, length);
                header.paletteSize = (int) length / 3;
            }
            else if (std::memcmp (type, "tRNS", 4) == 0)
            {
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
            else if (std::memcmp (type, "IEND", 4) == 0)
            {
                hasEnd = true;
            }
            else if ((type[0] & 0x20) == 0)
            {
                return false;   // an unknown critical chunk
            }
        }

        // Without transparency JUCE makes an RGB image: left to it.
        return hasEnd && header.dataChunks > 0 && header.alphaCount > 0;
    }

    bool readFully (juce::InputStream& in, juce::uint8* dest, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto got = in.read (dest, (int) juce::jmin (numBytes, (size_t) (1 << 20)));

            if (got <= 0)
                return false;

            dest += got;
            numBytes -= (size_t) got;
        }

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
        const auto* rgb = header.palette.data() + 3 * i;
        auto& colour = pixels->colours[(size_t) i];
        colour.setARGB (i < header.alphaCount ? header.alphas[(size_t) i] : (juce::uint8) 0xff, rgb[0], rgb[1], rgb[2]);
        colour.premultiply();
    }

    const auto* compressed = header.dataChunks == 1 ? header.firstData : static_cast<const juce::uint8*> (header.joinedData.getData());
    const auto compressedSize = header.dataChunks == 1 ? header.firstDataSize : header.joinedData.getSize();
    juce::MemoryInputStream source (compressed, compressedSize, false);
    juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);

    const auto rowBytes = (size_t) header.width + 1;
    pixels->numRowBytes = rowBytes * (size_t) header.height;
    pixels->rows.malloc (pixels->numRowBytes);

    if (! readFully (inflater, pixels->rows.get(), pixels->numRowBytes))
        return {};

    for (int y = 0; y < header.height; ++y)
    {
        const auto* row = pixels->rows.get() + rowBytes * (size_t) y;

        // Our artwork writes every row unfiltered; filtered rows are left to JUCE.
        if (row[0] != 0)
            return {};

        if (header.paletteSize < 256 && *std::max_element (row + 1, row + rowBytes) >= header.paletteSize)
            return {};
    }

    return pixels;
}

void IndexedPixels::writeRows (juce::Image& image, int firstRow, int endRow) const
{
    jassert (image.getFormat() == juce::Image::ARGB && image.getWidth() == width && image.getHeight() == height);

    firstRow = juce::jlimit (0, height, firstRow);
    endRow = juce::jlimit (firstRow, height, endRow);

    if (firstRow == endRow)
        return;

    const juce::Image::BitmapData pixels (image, 0, firstRow, width, endRow - firstRow, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) width + 1;

    for (int y = firstRow; y < endRow; ++y)
    {
        const auto* indices = rows.get() + rowBytes * (size_t) y + 1;
        auto* dest = pixels.getLinePointer (y - firstRow);

        for (int x = 0; x < width; ++x)
            std::memcpy (dest + (size_t) x * (size_t) pixels.pixelStride, &colours[indices[x]], sizeof (juce::PixelARGB));
    }
}

juce::Image IndexedPixels::toImage() const
{
    // Cleared as JUCE's loader clears it, so that the padding past the last row matches too.
    juce::Image image (juce::Image::ARGB, width, height, true);
    writeRows (image, 0, height);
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
