#pragma once

// A preset name in many scripts, and what a test of its drawing compares against: the same name
// with its Chinese, Japanese and Korean characters replaced by one no font has (drawn as the
// missing-glyph box), and whether fontconfig lists an installed font for those characters.

#include <juce_graphics/juce_graphics.h>

#include <fontconfig/fontconfig.h>

namespace caldris::test
{

inline juce::String everyScriptName()
{
    return juce::String::fromUTF8 ("Bass Gr\xc3\xb6\xc3\x9f" "e \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 "
                                   "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe6\x97\xa5\xe6\x9c\xac "
                                   "\xed\x95\x9c\xea\xb5\xad \xe2\x9c\x93");
}

// A private-use character of the last plane: no font draws it.
constexpr juce::juce_wchar noFontHas = 0x10fffd;

inline bool isHanKanaOrHangul (juce::juce_wchar c)
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af) || (c >= 0xf900 && c <= 0xfaff);
}

inline juce::String withBoxes (const juce::String& text)
{
    juce::String result;

    for (auto c : text)
        result += juce::String::charToString (isHanKanaOrHangul (c) ? noFontHas : c);

    return result;
}

// Empty when fontconfig lists an installed scalable font for each Chinese, Japanese or Korean
// character of the text; otherwise why a test of them is skipped.
inline juce::String whyNoInstalledFontFor (const juce::String& text)
{
    for (auto c : text)
    {
        if (! isHanKanaOrHangul (c))
            continue;

        auto* pattern = FcPatternCreate();
        auto* characters = FcCharSetCreate();
        FcCharSetAddChar (characters, (FcChar32) c);
        FcPatternAddCharSet (pattern, FC_CHARSET, characters);
        FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
        auto* objects = FcObjectSetBuild (FC_FILE, nullptr);
        auto* fonts = FcFontList (nullptr, pattern, objects);
        const auto found = fonts != nullptr && fonts->nfont > 0;

        if (fonts != nullptr)
            FcFontSetDestroy (fonts);

        FcObjectSetDestroy (objects);
        FcCharSetDestroy (characters);
        FcPatternDestroy (pattern);

        if (! found)
            return "no installed font has U+" + juce::String::toHexString ((int) c).toUpperCase()
                 + " (install a CJK font package, e.g. fonts-wqy-zenhei or fonts-noto-cjk)";
    }

    return {};
}

// The smallest rectangle holding every pixel with some ink.
inline juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> ink;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}

} // namespace caldris::test
