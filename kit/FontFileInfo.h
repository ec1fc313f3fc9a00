#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvik
{

// What the font kit needs from a TrueType file that JUCE doesn't expose: which characters the
// file's cmap maps to a real glyph, and the vertical metrics that set its em size. Immutable once
// read, so any thread may ask.
class FontFileInfo
{
public:
    // Reads the file's bytes; a damaged or unknown file gives an info that maps no character.
    FontFileInfo (const void* data, size_t size);

    bool hasGlyph (uint32_t codePoint) const noexcept;

    // The em as a proportion of ascent + descent, the unit JUCE's typefaces measure in.
    float emProportionOfHeight() const noexcept;

    bool isValid() const noexcept      { return unitsPerEm > 0 && ascender - descender > 0; }

private:
    void readCmap (const uint8_t* table, size_t length);
    void readFormat4 (const uint8_t* subtable, size_t length);
    void readFormat12 (const uint8_t* subtable, size_t length);
    void addCodePoint (uint32_t codePoint);

    std::vector<std::pair<uint32_t, uint32_t>> ranges; // inclusive, sorted, merged
    int unitsPerEm = 0;
    int ascender = 0;
    int descender = 0;
};

} // namespace orvik
