#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <random>
#include <string>

namespace caldris::test
{

// Whether XML 1.0 lets a document hold the character (its Char production: tab, line feed,
// carriage return, and everything from the space up, less the surrogates, U+FFFE and U+FFFF).
inline bool isXmlCharacter (juce::juce_wchar c)
{
    struct Range { juce::uint32 first, last; };
    static constexpr Range left[] { { 0x0, 0x8 }, { 0xb, 0xc }, { 0xe, 0x1f }, { 0xd800, 0xdfff }, { 0xfffe, 0xffff } };

    for (const auto& r : left)
        if ((juce::uint32) c >= r.first && (juce::uint32) c <= r.last)
            return false;

    return (juce::uint32) c <= 0x10ffff;
}

// The text less what XML can't hold: what a file the plug-in writes can give back of it.
inline juce::String keptByXml (const juce::String& text)
{
    std::u32string kept;

    for (auto c : text)
        if (isXmlCharacter (c))
            kept += (char32_t) c;

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (kept.c_str())));
}

inline juce::String textOf (const std::u32string& characters)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (characters.c_str())));
}

// Random text from a fixed seed: every Unicode plane, the non-characters, the controls, lone
// surrogates, XML's own specials and long runs of multi-byte characters.
class RandomText
{
public:
    explicit RandomText (std::uint32_t seed) : random (seed) {}

    juce::juce_wchar character()
    {
        switch (pick (12))
        {
            case 0:  return (juce::juce_wchar) (0x20 + pick (0x5f));                         // ASCII, '&' '<' '"' among it
            case 1:  return (juce::juce_wchar) (juce::String ("&<>\"'\t\n\r ")[(int) pick (9)]);
            case 2:  return (juce::juce_wchar) (1 + pick (0x1f));                            // C0 controls
            case 3:  return (juce::juce_wchar) (0x7f + pick (0x21));                         // DEL and C1
            case 4:  return (juce::juce_wchar) (0xa0 + pick (0x1b0));                        // Latin
            case 5:  return (juce::juce_wchar) (0x4e00 + pick (0x5200));                     // CJK
            case 6:  return (juce::juce_wchar) (0xfdd0 + pick (0x20));                       // non-characters
            case 7:  return (juce::juce_wchar) (0xfff0 + pick (0x10));                       // specials, U+FFFE, U+FFFF
            case 8:  return (juce::juce_wchar) (0xd800 + pick (0x800));                      // lone surrogates
            case 9:  return (juce::juce_wchar) (0x1f300 + pick (0x400));                     // emoji
            case 10: return (juce::juce_wchar) (((1 + pick (16)) << 16) | (0xfffe + pick (2))); // each plane's last two
            default: return (juce::juce_wchar) (((1 + pick (16)) << 16) | pick (0x10000));  // anywhere in planes 1-16
        }
    }

    // Up to `maxLength` characters; now and then one character repeated, a long multi-byte run.
    juce::String text (int maxLength)
    {
        std::u32string characters;
        const auto length = (int) pick ((juce::uint32) maxLength + 1);

        if (pick (4) == 0)
            characters.assign ((size_t) length, (char32_t) character());
        else
            for (int i = 0; i < length; ++i)
                characters += (char32_t) character();

        return textOf (characters);
    }

    juce::uint32 pick (juce::uint32 count) { return std::uniform_int_distribution<juce::uint32> (0, count - 1) (random); }

private:
    std::mt19937 random;
};

} // namespace caldris::test
