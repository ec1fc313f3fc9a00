/*
 * Checks the embedded resource tables and the lookups over them. The font table holds seven Barlow
 * faces followed by DejaVu Sans, and the image table holds the artwork in a fixed order. Each
 * table is a pair of parallel name arrays ending in nullptr. Lookups by resource name
 * (getFontResource, getImageResource) and by file name (findFontByFileName,
 * findResourceByFileName) must return the same pointer and size. A failed lookup must give nullptr
 * and set size to zero. The logo tests parse SVG text and load the embedded monogram and logos as
 * drawables.
 */
#include "kit/Logos.h"
#include "kit/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace res = orvik::resources;

namespace
{
    // Each row pairs a typeface's file name with its resource name, in the same index order as the
    // font table.
    const char* const typefaceFiles[][2] = {
        { "BarlowCondensed-Regular.ttf",  "BarlowCondensedRegular_ttf" },
        { "BarlowCondensed-SemiBold.ttf", "BarlowCondensedSemiBold_ttf" },
        { "BarlowCondensed-Bold.ttf",     "BarlowCondensedBold_ttf" },
        { "BarlowCondensed-Black.ttf",    "BarlowCondensedBlack_ttf" },
        { "Barlow-Regular.ttf",           "BarlowRegular_ttf" },
        { "Barlow-SemiBold.ttf",          "BarlowSemiBold_ttf" },
        { "Barlow-Bold.ttf",              "BarlowBold_ttf" },
    };

    // Builds the resource name a file name must have: dashes are dropped and dots become
    // underscores, so "monogram-silver.svg" gives "monogramsilver_svg".
    std::string resourceNameOf (std::string fileName)
    {
        std::string name;

        for (auto c : fileName)
            if (c != '-')
                name += c == '.' ? '_' : c;

        return name;
    }

    // The image table's file names in table order: knob filmstrips, knob shadows, lamps and
    // switches (each at 1x and 2x), then the background, the layout file and the logos.
    std::vector<std::string> artworkFileNames()
    {
        // Each knob gives four files (two filmstrips, two shadows), and each lamp gives two, so
        // the table totals 14·4 + 21·2 + 6 = 104 names.
        const char* const knobs[] = { "lf_gain", "lmf_gain", "hmf_gain", "hf_gain", "lf_freq", "lmf_freq",
                                      "hmf_freq", "hf_freq", "drive", "interact", "hpf", "lpf", "scale", "output" };
        const char* const lamps[] = { "lf_on", "lmf_on", "hmf_on", "hf_on", "lf_m", "lf_s", "lmf_m", "lmf_s",
                                      "hmf_m", "hmf_s", "hf_m", "hf_s", "pre0", "pre1", "pre2", "trf0", "trf1",
                                      "trf2", "autogain", "power", "driveled" };
        std::vector<std::string> names;

        // Copying each C string into a std::string lets + build the names; all filmstrips precede
        // any shadow.
        for (const std::string knob : knobs)
            names.insert (names.end(), { knob + "_1x.png", knob + "_2x.png" });
        for (const std::string knob : knobs)
            names.insert (names.end(), { knob + "_shadow_1x.png", knob + "_shadow_2x.png" });
        for (const std::string lamp : lamps)
            names.insert (names.end(), { lamp + "_1x.png", lamp + "_2x.png" });

        names.insert (names.end(), { "bg_1x.jpg", "bg_2x.jpg", "ui_layout.json", "monogram-silver.svg",
                                     "wordmark-silver.svg", "orvik-horizontal-reversed.svg" });
        return names;
    }

    // Passes only a non-null block longer than the 12-byte sfnt header that starts with the
    // TrueType version 0x00010000. A null or zero-size result from a failed lookup fails it.
    bool isTrueType (const void* data, int size)
    {
        const unsigned char trueType[] = { 0, 1, 0, 0 };
        return data != nullptr && size > 12 && std::memcmp (data, trueType, 4) == 0;
    }
}

TEST (Resources, FontTableHoldsTheSevenTypefacesInIndexOrderThenDejaVuSans)
{
    // The count excludes the nullptr terminators checked at index 8.
    ASSERT_EQ (res::fontResourceCount, 8);

    for (int i = 0; i < 7; ++i)
    {
        EXPECT_STREQ (res::fontFileNames[i], typefaceFiles[i][0]) << i;
        EXPECT_STREQ (res::fontResourceNames[i], typefaceFiles[i][1]) << i;
    }

    EXPECT_STREQ (res::fontFileNames[7], "DejaVuSans.ttf");
    EXPECT_STREQ (res::fontResourceNames[7], "DejaVuSans_ttf");
    // Both name arrays end in nullptr one past the last entry.
    EXPECT_EQ (res::fontFileNames[8], nullptr);
    EXPECT_EQ (res::fontResourceNames[8], nullptr);

    for (int i = 0; i < res::fontResourceCount; ++i)
    {
        // Size starts at -1 so a lookup that never writes it is caught.
        int size = -1;
        const auto* data = res::getFontResource (res::fontResourceNames[i], size);
        EXPECT_TRUE (isTrueType (data, size)) << res::fontFileNames[i];
        EXPECT_STREQ (res::getFontOriginalFilename (res::fontResourceNames[i]), res::fontFileNames[i]);

        int byFileSize = -1;
        // The file-name lookup must reach the very same bytes and report the same size.
        EXPECT_EQ (res::findFontByFileName (res::fontFileNames[i], byFileSize), data);
        EXPECT_EQ (byFileSize, size);
    }
}

TEST (Resources, LookupsOfNullEmptyUnknownOrWrongKindOfNameGiveNullAndSizeZero)
{
    struct Case { const char* what; const char* name; };
    // Resource names match exactly and by case. A file name, a prefix, one extra character or
    // another case must each fail.
    const Case cases[] = {
        { "null", nullptr },
        { "empty", "" },
        { "unknown", "NoSuchFont_ttf" },
        { "file name, not resource name", "Barlow-Bold.ttf" },
        { "prefix of a name", "BarlowBold" },
        { "name with a suffix", "BarlowBold_ttf_" },
        { "other case", "barlowbold_ttf" },
    };

    for (const auto& c : cases)
    {
        // Size is preset to a nonzero value, proving that a failed lookup writes zero rather than
        // leaving it alone.
        int size = 123;
        EXPECT_EQ (res::getFontResource (c.name, size), nullptr) << c.what;
        EXPECT_EQ (size, 0) << c.what;

        size = 123;
        EXPECT_EQ (res::getImageResource (c.name, size), nullptr) << c.what;
        EXPECT_EQ (size, 0) << c.what;

        EXPECT_EQ (res::getFontOriginalFilename (c.name), nullptr) << c.what;
    }

    // By file name, a resource name is the unknown one.
    for (const char* fileName : { (const char*) nullptr, "", "BarlowBold_ttf", "barlow-bold.ttf",
                                  "lf_gain_1x_png", "no-such-file.png" })
    {
        int size = 123;
        // Resource names and miscased or unknown file names must all miss by file name, for fonts
        // and images alike.
        EXPECT_EQ (res::findFontByFileName (fileName, size), nullptr) << (fileName ? fileName : "null");
        EXPECT_EQ (size, 0);

        size = 123;
        EXPECT_EQ (quarvel::ui::findResourceByFileName (fileName, size), nullptr) << (fileName ? fileName : "null");
        EXPECT_EQ (size, 0);
    }
}

TEST (Resources, AStringSharingAResourceNamesHashIsNotThatResource)
{
    // Under h = 31h + c, raising the next-to-last byte by one and lowering the last by 31 keeps the
    // hash: "..._ttf" and "..._tuG" collide.
    const std::string name = res::fontResourceNames[0];
    ASSERT_EQ (name.substr (name.size() - 2), "tf");
    // 116·31 + 102 = 3698 for "tf" and 117·31 + 71 = 3698 for "uG", so the twin hashes like the
    // real name. The lookup must therefore also compare the strings.
    const auto twin = name.substr (0, name.size() - 2) + "uG";

    int size = 123;
    EXPECT_EQ (res::getFontResource (twin.c_str(), size), nullptr);
    EXPECT_EQ (size, 0);
    // The genuine name still resolves, so a failure above is not a broken table.
    EXPECT_NE (res::getFontResource (name.c_str(), size), nullptr);
}

TEST (Resources, ImageTableHoldsTheArtworkUnderItsResourceNames)
{
    // A build without embedded artwork has an empty image table, and the order check would have
    // nothing to compare.
    if (res::imageResourceCount == 0)
        GTEST_SKIP() << "the artwork is not embedded in this build";

    const auto expected = artworkFileNames();
    ASSERT_EQ (res::imageResourceCount, (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (res::imageFileNames[i], expected[i]) << i;

    int size = 0;
    EXPECT_NE (res::getImageResource ("lf_gain_1x_png", size), nullptr);
    EXPECT_GT (size, 0);
    // The file name is not a resource name, so this lookup fails and zeroes size.
    EXPECT_EQ (res::getImageResource ("lf_gain_1x.png", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Resources, ImageTableFollowsTheFileNamingRule)
{
    // Two file names differing only by dashes would map to one resource name; this set catches
    // such a clash.
    std::set<std::string> resourceNames;

    for (int i = 0; i < res::imageResourceCount; ++i)
    {
        const std::string fileName = res::imageFileNames[i];
        EXPECT_EQ (res::imageResourceNames[i], resourceNameOf (fileName)) << fileName;
        EXPECT_TRUE (resourceNames.insert (res::imageResourceNames[i]).second) << fileName;

        int size = -1, byFileSize = -1;
        const auto* data = res::getImageResource (res::imageResourceNames[i], size);
        EXPECT_NE (data, nullptr) << fileName;
        EXPECT_GT (size, 0) << fileName;
        EXPECT_EQ (quarvel::ui::findResourceByFileName (fileName.c_str(), byFileSize), data) << fileName;
        EXPECT_EQ (byFileSize, size) << fileName;
    }

    // This is the terminator. With no artwork the count is zero and element 0 must be nullptr.
    EXPECT_EQ (res::imageFileNames[res::imageResourceCount], nullptr);
}

TEST (Resources, EmbeddedTextIsFollowedByAZeroByte)
{
    int size = 0;
    const auto* data = static_cast<const char*> (res::getFontResource ("DejaVuSans_ttf", size));
    ASSERT_NE (data, nullptr);
    // data[size] is read one past the reported size, so the embedder must append a zero byte for
    // embedded text to be usable as a C string.
    EXPECT_EQ (data[size], 0);
}

TEST (Logos, UnknownFilesAndMalformedSvgGiveNoDrawable)
{
    // Each input lacks something the parser needs. The last one differs from the accepted input
    // below by its viewBox and its closing tag.
    for (const auto* text : { "", "<svg><g>", "not xml at all", "<html><body/></html>",
                             "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0 L1 1\"/>" })
        EXPECT_EQ (orvik::parseSvgDrawable (text), nullptr) << text;

    EXPECT_NE (orvik::parseSvgDrawable ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                                        "<path d=\"M0 0 L10 10 L0 10 Z\"/></svg>"), nullptr);

    // loadSvgDrawable looks up by file name, so an unknown file, an empty name or a font's
    // resource name gives nullptr.
    EXPECT_EQ (orvik::loadSvgDrawable ("no-such-logo.svg"), nullptr);
    EXPECT_EQ (orvik::loadSvgDrawable (""), nullptr);
    EXPECT_EQ (orvik::loadSvgDrawable ("BarlowBold_ttf"), nullptr);
}

TEST (Logos, MonogramContentAreaIsItsViewBox)
{
    int size = 0;

    // The monogram is found by file name; the test is skipped when the build embeds no artwork.
    if (quarvel::ui::findResourceByFileName ("monogram-silver.svg", size) == nullptr)
        GTEST_SKIP() << "the artwork is not embedded in this build";

    const auto monogram = orvik::monogramDrawable();
    ASSERT_NE (monogram, nullptr);
    // monogramDrawable must give a composite whose content area is 256 by 256 from the origin, and
    // whose drawn bounds are not empty.
    auto* composite = dynamic_cast<juce::DrawableComposite*> (monogram.get());
    ASSERT_NE (composite, nullptr);
    EXPECT_EQ (composite->getContentArea(), juce::Rectangle<float> (0, 0, 256, 256));
    EXPECT_FALSE (monogram->getDrawableBounds().isEmpty());

    for (auto* logo : { "wordmark-silver.svg", "orvik-horizontal-reversed.svg" })
        EXPECT_NE (orvik::loadSvgDrawable (logo), nullptr) << logo;
}
