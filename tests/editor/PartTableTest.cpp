/*
 * Pins down the part table the editor builds its controls from. One test compares every row, in
 * order, with a hand-written copy of the console layout. Another checks that partTable returns the
 * same object on each call and that findPartByImage finds parts by image name, giving nullptr for
 * unknown names and for null. The last cross-checks layoutEntries against the parts: each
 * off-screen part has exactly one entry whose box holds it, and the entry's kind, frame count and
 * shadow follow the part's kind.
 */
#include "editor/PartTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace
{

using quarvel::ui::PartKind;

// Expected values for one part. It has the same fields as a table row except invert and onScreen,
// which the test derives from the image name.
struct Row
{
    const char* paramId;
    PartKind kind;
    const char* image;
    float x, y, radius, width, height;
    // index pairs a channel or choice part with the parameter value it stands for, M 1 and S 2, or
    // preamp HOT 2 down to CLEAN 0; all other parts carry −1.
    int index;
    const char* label;
};

// One-letter aliases keep the row table narrow.
constexpr auto K = PartKind::knob;
constexpr auto T = PartKind::toggle;
constexpr auto C = PartKind::choice;
constexpr auto H = PartKind::channel;

// The console as drawn up: band centres 347.75, 471.25, 594.75, 718.25.
const Row expectedRows[] {
    { "drive", K, "drive", 94, 403, 21, 0, 0, -1, "DRIVE" },
    { "interact", K, "interact", 176, 403, 21, 0, 0, -1, "INTERACT" },
    { "drive", PartKind::indicator, "driveled", 134, 365, 4.5f, 0, 0, -1, "" },
    { "hpf", K, "hpf", 254, 347, 14, 0, 0, -1, "HPF" },
    { "lpf", K, "lpf", 254, 423, 14, 0, 0, -1, "LPF" },
    { "lfGain", K, "lf_gain", 347.75f, 365, 22, 0, 0, -1, "LF" },
    { "lfFreq", K, "lf_freq", 347.75f, 435, 15, 0, 0, -1, "FREQ" },
    { "lfOn", T, "lf_on", 304.75f, 313, 0, 22, 13, -1, "ON" },
    { "lfChan", H, "lf_m", 378.75f, 313, 0, 14, 13, 1, "M" },
    { "lfChan", H, "lf_s", 394.75f, 313, 0, 14, 13, 2, "S" },
    { "lmfGain", K, "lmf_gain", 471.25f, 365, 22, 0, 0, -1, "LMF" },
    { "lmfFreq", K, "lmf_freq", 471.25f, 435, 15, 0, 0, -1, "FREQ" },
    { "lmfOn", T, "lmf_on", 428.25f, 313, 0, 22, 13, -1, "ON" },
    { "lmfChan", H, "lmf_m", 502.25f, 313, 0, 14, 13, 1, "M" },
    { "lmfChan", H, "lmf_s", 518.25f, 313, 0, 14, 13, 2, "S" },
    { "hmfGain", K, "hmf_gain", 594.75f, 365, 22, 0, 0, -1, "HMF" },
    { "hmfFreq", K, "hmf_freq", 594.75f, 435, 15, 0, 0, -1, "FREQ" },
    { "hmfOn", T, "hmf_on", 551.75f, 313, 0, 22, 13, -1, "ON" },
    { "hmfChan", H, "hmf_m", 625.75f, 313, 0, 14, 13, 1, "M" },
    { "hmfChan", H, "hmf_s", 641.75f, 313, 0, 14, 13, 2, "S" },
    { "hfGain", K, "hf_gain", 718.25f, 365, 22, 0, 0, -1, "HF" },
    { "hfFreq", K, "hf_freq", 718.25f, 435, 15, 0, 0, -1, "FREQ" },
    { "hfOn", T, "hf_on", 675.25f, 313, 0, 22, 13, -1, "ON" },
    { "hfChan", H, "hf_m", 749.25f, 313, 0, 14, 13, 1, "M" },
    { "hfChan", H, "hf_s", 765.25f, 313, 0, 14, 13, 2, "S" },
    { "preamp", C, "pre0", 810, 327, 0, 34, 17, 2, "HOT" },
    { "transfo", C, "trf0", 854, 327, 0, 38, 17, 2, "IRON" },
    { "preamp", C, "pre1", 810, 355, 0, 34, 17, 1, "WARM" },
    { "transfo", C, "trf1", 854, 355, 0, 38, 17, 1, "NICKEL" },
    { "preamp", C, "pre2", 810, 383, 0, 34, 17, 0, "CLEAN" },
    { "transfo", C, "trf2", 854, 383, 0, 38, 17, 0, "OFF" },
    { "autoGain", T, "autogain", 898, 325, 0, 30, 22, -1, "AUTO" },
    { "eqIn", T, "power", 936, 325, 0, 30, 22, -1, "EQ IN" },
    { "scale", K, "scale", 898, 395, 14, 0, 0, -1, "SCALE" },
    { "output", K, "output", 936, 395, 14, 0, 0, -1, "OUTPUT" },
    { "step", C, "scr_orig", 116, 259, 0, 34, 12, 0, "ORIG" },
    { "step", C, "scr_fine", 150, 259, 0, 30, 12, 1, "FINE" },
    { "delta", T, "scr_delta", 200, 259, 0, 42, 12, -1, "DELTA" },
    { "mix", K, "scr_mix", 262, 259, 0, 58, 12, -1, "MIX" },
    { "tolerance", K, "scr_tol", 328, 259, 0, 58, 12, -1, "TOL" },
    { "hmfDyn", K, "scr_dyn", 606, 259, 0, 74, 12, -1, "HMF DYN" },
};

TEST (PartTable, RowsInTableOrder)
{
    const auto& parts = quarvel::ui::partTable();
    // ASSERT stops on a size mismatch, so the loop never indexes past either array.
    ASSERT_EQ (parts.size(), std::size (expectedRows));

    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& p = parts[i];
        const auto& e = expectedRows[i];
        SCOPED_TRACE ("row " + std::to_string (i + 1) + " " + e.image);

        EXPECT_STREQ (p.paramId, e.paramId);
        EXPECT_EQ (p.kind, e.kind);
        EXPECT_STREQ (p.image, e.image);
        EXPECT_FLOAT_EQ (p.x, e.x);
        EXPECT_FLOAT_EQ (p.y, e.y);
        EXPECT_FLOAT_EQ (p.radius, e.radius);
        EXPECT_FLOAT_EQ (p.width, e.width);
        EXPECT_FLOAT_EQ (p.height, e.height);
        EXPECT_EQ (p.index, e.index);
        EXPECT_STREQ (p.label, e.label);
        // Only the lpf row is inverted, and only rows whose image begins with scr_ are on the
        // screen; rfind at position 0 is a prefix test.
        EXPECT_EQ (p.invert, std::string (e.image) == "lpf");
        EXPECT_EQ (p.onScreen, std::string (e.image).rfind ("scr_", 0) == 0);
    }
}

TEST (PartTable, BuiltOnceAndFoundByImage)
{
    // The same address on two calls shows the table is built once and returned by reference.
    EXPECT_EQ (&quarvel::ui::partTable(), &quarvel::ui::partTable());

    const auto* s = quarvel::ui::findPartByImage ("hmf_s");
    ASSERT_NE (s, nullptr);
    EXPECT_STREQ (s->paramId, "hmfChan");
    EXPECT_EQ (quarvel::ui::findPartByImage ("nothing"), nullptr);
    EXPECT_EQ (quarvel::ui::findPartByImage (nullptr), nullptr);
}

// Every knob and lamp off the screen has exactly one layout entry, whose box holds the part:
// a knob's whole radius, a lamp's rectangle; frame counts as the filmstrips carry them.
TEST (PartTable, LayoutEntriesMatchTheParts)
{
    using quarvel::ui::LayoutKind;
    // Image names seen so far, used to catch duplicate entries.
    std::set<std::string> seen;

    for (const auto& entry : quarvel::ui::layoutEntries)
    {
        SCOPED_TRACE (entry.image);
        EXPECT_TRUE (seen.insert (entry.image).second) << "duplicate entry";

        const auto* part = quarvel::ui::findPartByImage (entry.image);
        ASSERT_NE (part, nullptr);
        // An entry must never name an on-screen part.
        EXPECT_FALSE (part->onScreen);

        const auto isKnob = part->kind == PartKind::knob;
        EXPECT_EQ (entry.kind, isKnob ? LayoutKind::knob : LayoutKind::lamp);
        EXPECT_EQ (entry.frames, isKnob ? 128 : 2);
        EXPECT_EQ (entry.hasShadow(), isKnob);

        // Knobs and the indicator use their radius for both half sizes, and other lamps use half
        // their width and height. For example, lf_on at x 304.75 with width 22 needs x0 ≤ 293.75
        // and x1 ≥ 315.75.
        const auto halfW = isKnob || part->kind == PartKind::indicator ? part->radius : part->width / 2;
        const auto halfH = isKnob || part->kind == PartKind::indicator ? part->radius : part->height / 2;
        EXPECT_LE (entry.box.x0, part->x - halfW);
        EXPECT_GE (entry.box.x1, part->x + halfW);
        EXPECT_LE (entry.box.y0, part->y - halfH);
        EXPECT_GE (entry.box.y1, part->y + halfH);

        if (isKnob)
        {
            // Knob boxes must be square, and a knob's shadow box wider than its box.
            EXPECT_EQ (entry.box.width(), entry.box.height());
            EXPECT_GT (entry.shadowBox.width(), entry.box.width());
        }
    }

    // Counts the off-screen parts: of the 41 rows, 6 are on screen, leaving 35. That count must
    // match both the entries seen and the fixed figure below.
    size_t drawnParts = 0;

    for (const auto& part : quarvel::ui::partTable())
        if (! part.onScreen)
        {
            ++drawnParts;
            EXPECT_NE (quarvel::ui::findLayoutEntry (part.image), nullptr) << part.image;
        }

    EXPECT_EQ (drawnParts, seen.size());
    EXPECT_EQ (seen.size(), 35u);
}

} // namespace
