#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>
#include <vector>

namespace quarvel::ui
{

// The panel's palette PNGs (8-bit indices, a transparency chunk, no interlace, unfiltered rows),
// written as premultiplied ARGB rows on demand: pixel for pixel what JUCE's PNG loader gives,
// without its full-size RGBA copy and per-pixel conversion. A filmstrip whose stream restarts at
// bands of frames (the artwork's "frAM" chunk) inflates a band only when rows of it are written;
// any other is inflated and checked when read. Any other PNG, or anything unexpected, reads as null and the
// caller uses JUCE's decoders. No shared state: any thread.
class IndexedPixels
{
public:
    // The data must outlive the result (embedded resources do).
    static std::unique_ptr<IndexedPixels> read (const void* data, size_t numBytes);

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    // Bands of rows that inflate on their own; 1 for one stream.
    int getBandCount() const noexcept { return bandStarts.empty() ? 1 : (int) bandStarts.size(); }

    // Writes rows [firstRow, endRow) into an ARGB image of this size.
    void writeRows (juce::Image& image, int firstRow, int endRow) const;

    // All rows into a new image, as JUCE's loader returns it.
    juce::Image toImage() const;

private:
    IndexedPixels() = default;

    // Inflates numRows rows into dest and checks their filter bytes and indices.
    bool inflate (const juce::uint8* source, size_t sourceSize, int format, juce::uint8* dest, int numRows) const;

    int width = 0, height = 0, paletteSize = 0;
    std::array<juce::PixelARGB, 256> colours {};
    const juce::uint8* compressed = nullptr;   // the zlib stream
    size_t compressedSize = 0;
    juce::MemoryBlock joinedData;              // owns the stream when it came in several chunks
    std::vector<juce::uint32> bandStarts;     // restart points, one per band of rows; empty for one stream
    int rowsPerBand = 0;
    juce::HeapBlock<juce::uint8> rows;         // one stream's rows: filter byte, then indices
};

// IndexedPixels::read then toImage; invalid where read gives null.
juce::Image decodeIndexedPng (const void* data, size_t numBytes);

} // namespace quarvel::ui
