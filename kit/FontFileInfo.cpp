/*
 * Reads a TrueType file's table directory to get units per em (head), ascender and descender
 * (hhea, else OS/2), and cmap coverage as inclusive code-point ranges. The constructor is the only
 * writer. hasGlyph binary-searches the ranges, and emProportionOfHeight turns the metrics into a
 * scale. Every read is checked against the given size; a table that is missing or too short leaves
 * its fields at zero or the ranges empty.
 */
#include "kit/FontFileInfo.h"

#include <algorithm>
#include <cstring>

namespace orvik
{

namespace
{
    // Font tables are big-endian, so these read the high byte first.
    uint16_t read16 (const uint8_t* p) noexcept    { return (uint16_t) ((p[0] << 8) | p[1]); }
    int16_t readSigned16 (const uint8_t* p) noexcept { return (int16_t) read16 (p); }

    uint32_t read32 (const uint8_t* p) noexcept
    {
        return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
    }

    struct Table
    {
        const uint8_t* data = nullptr;
        size_t length = 0;
    };

    // The directory is a 12-byte header with numTables at offset 4, followed by 16-byte records:
    // tag, checksum, offset, length.
    Table findTable (const uint8_t* file, size_t size, const char* tag) noexcept
    {
        if (size < 12)
            return {};

        const auto numTables = read16 (file + 4);

        for (size_t i = 0; i < numTables; ++i)
        {
            const auto record = 12 + 16 * i;

            // Stops at the first record that would run past the file.
            if (record + 16 > size)
                break;

            if (std::memcmp (file + record, tag, 4) != 0)
                continue;

            const auto offset = read32 (file + record + 8);
            const auto length = read32 (file + record + 12);

            // Written as length > size - offset so the sum can't overflow. For example, size 1000,
            // offset 900 and length 200 is rejected.
            if (offset > size || length > size - offset)
                return {};

            // The first record with a matching tag wins.
            return { file + offset, length };
        }

        return {};
    }
}

FontFileInfo::FontFileInfo (const void* data, size_t size)
{
    const auto* file = static_cast<const uint8_t*> (data);

    // Null data leaves everything zero, so isValid is false and no character has a glyph.
    if (file == nullptr)
        return;

    // unitsPerEm sits at byte 18 of head, so at least 20 bytes are needed.
    if (const auto head = findTable (file, size, "head"); head.length >= 20)
        unitsPerEm = read16 (head.data + 18);

    if (const auto hhea = findTable (file, size, "hhea"); hhea.length >= 8)
    {
        // Ascender is at byte 4 of hhea and descender at byte 6; descender is signed, usually
        // negative, so ascender - descender is the full height.
        ascender = readSigned16 (hhea.data + 4);
        descender = readSigned16 (hhea.data + 6);
    }

    // FreeType falls back to the OS/2 typographic metrics when hhea has none.
    if (ascender == 0 && descender == 0)
        if (const auto os2 = findTable (file, size, "OS/2"); os2.length >= 72)
        {
            ascender = readSigned16 (os2.data + 68);
            descender = readSigned16 (os2.data + 70);
        }

    if (const auto cmap = findTable (file, size, "cmap"); cmap.data != nullptr)
        readCmap (cmap.data, cmap.length);
}

bool FontFileInfo::hasGlyph (uint32_t codePoint) const noexcept
{
    // upper_bound finds the first range starting after codePoint, so the range before it is the
    // only candidate. With ranges (32,126) and (160,255), 200 checks (160,255) and is found; 150
    // checks (32,126) and fails.
    const auto after = std::upper_bound (ranges.begin(), ranges.end(), codePoint,
                                         [] (uint32_t c, const auto& range) { return c < range.first; });
    return after != ranges.begin() && codePoint <= std::prev (after)->second;
}

float FontFileInfo::emProportionOfHeight() const noexcept
{
    // For example, unitsPerEm 2048, ascender 1900 and descender -500 give 2048 / 2400 = 0.853. An
    // invalid info gives 1.
    return isValid() ? (float) unitsPerEm / (float) (ascender - descender) : 1.0f;
}

void FontFileInfo::readCmap (const uint8_t* table, size_t length)
{
    if (length < 4)
        return;

    // Prefer the full Unicode map (format 12), then the BMP one (format 4).
    const uint8_t* best = nullptr;
    size_t bestLength = 0;
    int bestRank = 0;
    // After the version come numSubtables, then 8-byte records of platform, encoding and offset.
    const auto numSubtables = read16 (table + 2);

    for (size_t i = 0; i < numSubtables; ++i)
    {
        const auto record = 4 + 8 * i;

        if (record + 8 > length)
            break;

        const auto platform = read16 (table + record);
        const auto encoding = read16 (table + record + 2);
        const auto offset = read32 (table + record + 4);

        // Skips records whose subtable doesn't leave room to read its format.
        if (offset + 4 > length)
            continue;

        // Counts platform 0 with any encoding, or Windows platform 3 with encoding 1 or 10.
        const auto isUnicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const auto format = read16 (table + offset);
        // Rank 2 is format 12, rank 1 is format 4, and everything else is 0. The strict > below
        // keeps the first subtable of each rank.
        const auto rank = ! isUnicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;

        if (rank > bestRank)
        {
            best = table + offset;
            // Passes the length up to the end of the cmap; each reader then clips it to its own
            // length field.
            bestLength = length - offset;
            bestRank = rank;
        }
    }

    if (bestRank == 2)
        readFormat12 (best, bestLength);
    else if (bestRank == 1)
        readFormat4 (best, bestLength);
}

void FontFileInfo::readFormat4 (const uint8_t* subtable, size_t length)
{
    if (length < 14)
        return;

    // The subtable's length is at byte 2 and segCountX2 at byte 6. After endCodes and a 2-byte pad
    // come startCodes, idDelta and idRangeOffset, each 2 * segments bytes.
    length = std::min (length, (size_t) read16 (subtable + 2));
    const size_t segments = read16 (subtable + 6) / 2;
    const size_t endCodes = 14;
    const size_t startCodes = endCodes + 2 * segments + 2;
    const size_t deltas = startCodes + 2 * segments;
    const size_t rangeOffsets = deltas + 2 * segments;

    // All four arrays must fit within the clipped length.
    if (rangeOffsets + 2 * segments > length)
        return;

    for (size_t s = 0; s < segments; ++s)
    {
        const uint32_t end = read16 (subtable + endCodes + 2 * s);
        const uint32_t start = read16 (subtable + startCodes + 2 * s);
        const auto delta = read16 (subtable + deltas + 2 * s);
        const auto rangeOffset = read16 (subtable + rangeOffsets + 2 * s);

        // Stops before 0xffff, which skips the closing segment; c is 32-bit, so the loop can't
        // wrap.
        for (uint32_t c = start; c <= end && c != 0xffff; ++c)
        {
            uint16_t glyph = 0;

            if (rangeOffset == 0)
            {
                // Adds delta modulo 65536 through the uint16 cast.
                glyph = (uint16_t) (c + delta);
            }
            else
            {
                // idRangeOffset counts from the address of its own entry, so it is added to that
                // entry's position, plus 2 bytes for each step past start.
                const auto at = rangeOffsets + 2 * s + rangeOffset + 2 * (c - start);

                // An index past the subtable ends this segment; later segments still run.
                if (at + 2 > length)
                    break;

                if (const auto raw = read16 (subtable + at); raw != 0)
                    glyph = (uint16_t) (raw + delta);
            }

            // Glyph 0 is the missing-glyph box, so only non-zero glyphs count as coverage.
            if (glyph != 0)
                addCodePoint (c);
        }
    }
}

void FontFileInfo::readFormat12 (const uint8_t* subtable, size_t length)
{
    if (length < 16)
        return;

    // Format 12 has a 32-bit length at byte 4 and nGroups at 12, followed by 12-byte groups
    // (start, end, startGlyph) from byte 16.
    length = std::min (length, (size_t) read32 (subtable + 4));
    const auto groups = read32 (subtable + 12);

    for (size_t g = 0; g < groups; ++g)
    {
        const auto at = 16 + 12 * g;

        if (at + 12 > length)
            break;

        auto start = read32 (subtable + at);
        // Clips the end to 0x10ffff, the last Unicode code point.
        const auto end = std::min (read32 (subtable + at + 4), (uint32_t) 0x10ffff);

        if (read32 (subtable + at + 8) == 0)
            ++start; // glyph 0 is the missing-glyph box

        if (start <= end)
            ranges.emplace_back (start, end);
    }

    // Sorts by start, then by end.
    std::sort (ranges.begin(), ranges.end());

    // Merge touching or overlapping groups so the search finds one range per run.
    std::vector<std::pair<uint32_t, uint32_t>> merged;

    for (const auto& range : ranges)
    {
        // The + 1 also joins adjacent ranges: (65,70) and (71,80) become (65,80). The end never
        // exceeds 0x10ffff, so the addition can't wrap.
        if (! merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max (merged.back().second, range.second);
        else
            merged.push_back (range);
    }

    ranges = std::move (merged);
}

void FontFileInfo::addCodePoint (uint32_t codePoint)
{
    // Format 4 segments come in ascending order, so appending keeps the list sorted.
    if (! ranges.empty() && ranges.back().second + 1 == codePoint)
        ranges.back().second = codePoint;
    else if (ranges.empty() || ranges.back().second < codePoint)
        ranges.emplace_back (codePoint, codePoint);
}

} // namespace orvik
