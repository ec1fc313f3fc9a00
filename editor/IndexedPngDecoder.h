#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

namespace quarvel::ui
{

// The panel's palette PNGs (8-bit indices, a transparency chunk, no interlace, unfiltered rows)
// inflated to their indices, and written as premultiplied ARGB rows on demand: pixel for pixel what
// JUCE's PNG loader gives, without its full-size RGBA copy and per-pixel conversion. A filmstrip
// then costs a quarter of its decoded size until its frames are shown. Any other PNG, or anything
// unexpected, reads as null and the caller uses JUCE's decoders. No shared state: any thread.
class IndexedPixels
{
public:
    static std::unique_ptr<IndexedPixels> read (const void* data, size_t numBytes);

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    // Writes rows [firstRow, endRow) into an ARGB image of this size.
    void writeRows (juce::Image& image, int firstRow, int endRow) const;

    // All rows into a new image, as JUCE's loader returns it.
    juce::Image toImage() const;

private:
    IndexedPixels() = default;

    int width = 0, height = 0;
    std::array<juce::PixelARGB, 256> colours {};
    juce::HeapBlock<juce::uint8> rows;   // each row's filter byte, then its indices; not cleared first
    size_t numRowBytes = 0;
};

// IndexedPixels::read then toImage; invalid where read gives null.
juce::Image decodeIndexedPng (const void* data, size_t numBytes);

} // namespace quarvel::ui
