/*
 * Checks a byte range against strict UTF-8 in one forward pass. ASCII is taken a word at a time,
 * and each multi-byte sequence is judged by its lead byte. A juce::String is made only from bytes
 * that pass.
 */
#include "state/StrictUtf8.h"

#include <cstring>

namespace orvik
{

bool isStrictUtf8 (const char* bytes, size_t numBytes) noexcept
{
    // A null pointer passes only with a length of zero.
    if (bytes == nullptr)
        return numBytes == 0;

    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* const end = p + numBytes;

    while (p != end)
    {
        // ASCII eight bytes at a time: most of what we read is ASCII.
        while (end - p >= 8)
        {
            juce::uint64 word;
            // memcpy reads the word without needing an aligned load. A set top bit in any of its
            // eight bytes ends the fast path, and the byte-wise code below then starts at that
            // word's first byte.
            std::memcpy (&word, p, sizeof (word));

            if ((word & 0x8080808080808080ull) != 0)
                break;

            p += 8;
        }

        if (p == end)
            break;

        const auto lead = *p;

        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        // The second byte's range depends on the lead: it is what rules out over-long forms,
        // surrogates and values past U+10FFFF (RFC 3629, section 4).
        int length = 0;
        unsigned char low = 0x80, high = 0xbf;

        // Leads C0, C1 and F5 to FF reach the last branch and fail. For E0 80 80, the second byte
        // must be A0 to BF, so it fails.
        if (lead >= 0xc2 && lead <= 0xdf)       length = 2;
        else if (lead == 0xe0)                  { length = 3; low = 0xa0; }
        else if (lead >= 0xe1 && lead <= 0xec)  length = 3;
        else if (lead == 0xed)                  { length = 3; high = 0x9f; }
        else if (lead >= 0xee && lead <= 0xef)  length = 3;
        else if (lead == 0xf0)                  { length = 4; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  length = 4;
        else if (lead == 0xf4)                  { length = 4; high = 0x8f; }
        else                                    return false;

        // The length is checked before any byte past the lead is read, so a sequence cut short by
        // the end fails.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;

        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += length;
    }

    return true;
}

std::optional<juce::String> stringFromStrictUtf8 (const char* bytes, size_t numBytes)
{
    if (! isStrictUtf8 (bytes, numBytes))
        return {};

    return numBytes == 0 ? juce::String() : juce::String::fromUTF8 (bytes, (int) numBytes);
}

} // namespace orvik
