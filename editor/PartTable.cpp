/*
 * Defines the console's parts as a fixed table: every knob, lamp, choice lamp, toggle and
 * on-screen button with its parameter id, image name, position in panel coordinates and label.
 * Small helpers fill each Part positionally, so the order of values in them has to match Part's
 * fields. partTable builds the list once on first use and hands out references into it;
 * findPartByImage and findLayoutEntry search linearly by image name. layoutEntries gives each
 * image's box on the panel, and for knobs a shadow box, which the panel uses to size repaint
 * regions.
 */
#include "editor/PartTable.h"

#include <cstring>

namespace quarvel::ui
{

namespace
{
    // Per-band parameter ids, image names and the band's panel name, so each band's five parts are
    // built by one loop body.
    struct Band
    {
        const char* gain;
        const char* freq;
        const char* on;
        const char* chan;
        const char* gainImage;
        const char* freqImage;
        const char* onImage;
        const char* mImage;
        const char* sImage;
        const char* name;
    };

    // Bands in order from LF to HF; the array index decides each band's column on the panel.
    const Band bands[] {
        { "lfGain", "lfFreq", "lfOn", "lfChan", "lf_gain", "lf_freq", "lf_on", "lf_m", "lf_s", "LF" },
        { "lmfGain", "lmfFreq", "lmfOn", "lmfChan", "lmf_gain", "lmf_freq", "lmf_on", "lmf_m", "lmf_s", "LMF" },
        { "hmfGain", "hmfFreq", "hmfOn", "hmfChan", "hmf_gain", "hmf_freq", "hmf_on", "hmf_m", "hmf_s", "HMF" },
        { "hfGain", "hfFreq", "hfOn", "hfChan", "hf_gain", "hf_freq", "hf_on", "hf_m", "hf_s", "HF" },
    };

    Part knob (const char* id, const char* image, float x, float y, float radius, const char* label, bool invert = false)
    {
        // Knobs have a radius but no width or height, index -1, and are never on the screen.
        return { id, PartKind::knob, image, x, y, radius, 0.0f, 0.0f, -1, invert, label, false };
    }

    // The index is the parameter value the lamp stands for: a choice's option, 1 or 2 for a
    // channel's M and S, and -1 for toggles.
    Part lamp (const char* id, PartKind kind, const char* image, float x, float y, float w, float h,
               int index, const char* label, bool onScreen = false)
    {
        return { id, kind, image, x, y, 0.0f, w, h, index, false, label, onScreen };
    }

    Part screenKnob (const char* id, const char* image, float x, float w, const char* label)
    {
        // Screen knobs all sit on the screen's button row at y 259, 12 pixels high, with zero
        // radius, and are drawn as buttons showing their value.
        return { id, PartKind::knob, image, x, 259.0f, 0.0f, w, 12.0f, -1, false, label, true };
    }
}

std::vector<Part> buildPartTable()
{
    std::vector<Part> parts;
    // Exactly 41 parts: 5 front knobs and lamp, 20 band parts, 6 choice lamps, 2 toggles, 2 knobs
    // and 6 screen parts.
    parts.reserve (41);

    parts.push_back (knob ("drive", "drive", 94.0f, 403.0f, 21.0f, "DRIVE"));
    parts.push_back (knob ("interact", "interact", 176.0f, 403.0f, 21.0f, "INTERACT"));
    // The drive indicator shares the drive knob's parameter id; its 4.5 radius sets the glow reach
    // used for its repaint region.
    parts.push_back ({ "drive", PartKind::indicator, "driveled", 134.0f, 365.0f, 4.5f, 0.0f, 0.0f, -1, false, "", false });
    parts.push_back (knob ("hpf", "hpf", 254.0f, 347.0f, 14.0f, "HPF"));
    parts.push_back (knob ("lpf", "lpf", 254.0f, 423.0f, 14.0f, "LPF", true));

    for (int i = 0; i < 4; ++i)
    {
        const auto& b = bands[i];
        // Columns are 123.5 wide starting at 286, centred half a column in: LF at 347.75, LMF
        // 471.25, HMF 594.75, HF 718.25.
        const auto c = 286.0f + 123.5f * ((float) i + 0.5f);

        parts.push_back (knob (b.gain, b.gainImage, c, 365.0f, 22.0f, b.name));
        parts.push_back (knob (b.freq, b.freqImage, c, 435.0f, 15.0f, "FREQ"));
        parts.push_back (lamp (b.on, PartKind::toggle, b.onImage, c - 43.0f, 313.0f, 22.0f, 13.0f, -1, "ON"));
        // M and S lamps both belong to the band's channel parameter and differ only in index and
        // position.
        parts.push_back (lamp (b.chan, PartKind::channel, b.mImage, c + 31.0f, 313.0f, 14.0f, 13.0f, 1, "M"));
        parts.push_back (lamp (b.chan, PartKind::channel, b.sImage, c + 47.0f, 313.0f, 14.0f, 13.0f, 2, "S"));
    }

    // Preamp and transformer lamps interleave row by row; the top row is the strongest option.
    parts.push_back (lamp ("preamp", PartKind::choice, "pre0", 810.0f, 327.0f, 34.0f, 17.0f, 2, "HOT"));
    // Choice indices count down the rows, so the top row, index 2, is the highest value of each
    // parameter.
    parts.push_back (lamp ("transfo", PartKind::choice, "trf0", 854.0f, 327.0f, 38.0f, 17.0f, 2, "IRON"));
    parts.push_back (lamp ("preamp", PartKind::choice, "pre1", 810.0f, 355.0f, 34.0f, 17.0f, 1, "WARM"));
    parts.push_back (lamp ("transfo", PartKind::choice, "trf1", 854.0f, 355.0f, 38.0f, 17.0f, 1, "NICKEL"));
    parts.push_back (lamp ("preamp", PartKind::choice, "pre2", 810.0f, 383.0f, 34.0f, 17.0f, 0, "CLEAN"));
    parts.push_back (lamp ("transfo", PartKind::choice, "trf2", 854.0f, 383.0f, 38.0f, 17.0f, 0, "OFF"));
    parts.push_back (lamp ("autoGain", PartKind::toggle, "autogain", 898.0f, 325.0f, 30.0f, 22.0f, -1, "AUTO"));
    parts.push_back (lamp ("eqIn", PartKind::toggle, "power", 936.0f, 325.0f, 30.0f, 22.0f, -1, "EQ IN"));
    parts.push_back (knob ("scale", "scale", 898.0f, 395.0f, 14.0f, "SCALE"));
    parts.push_back (knob ("output", "output", 936.0f, 395.0f, 14.0f, "OUTPUT"));

    // ORIG is index 0, which the screen code reads as step below 0.5.
    parts.push_back (lamp ("step", PartKind::choice, "scr_orig", 116.0f, 259.0f, 34.0f, 12.0f, 0, "ORIG", true));
    parts.push_back (lamp ("step", PartKind::choice, "scr_fine", 150.0f, 259.0f, 30.0f, 12.0f, 1, "FINE", true));
    parts.push_back (lamp ("delta", PartKind::toggle, "scr_delta", 200.0f, 259.0f, 42.0f, 12.0f, -1, "DELTA", true));
    parts.push_back (screenKnob ("mix", "scr_mix", 262.0f, 58.0f, "MIX"));
    parts.push_back (screenKnob ("tolerance", "scr_tol", 328.0f, 58.0f, "TOL"));
    parts.push_back (screenKnob ("hmfDyn", "scr_dyn", 606.0f, 74.0f, "HMF DYN"));

    return parts;
}

const std::vector<Part>& partTable()
{
    // Built on first call and kept for the program's life, so the returned references and pointers
    // stay valid.
    static const std::vector<Part> table = buildPartTable();
    return table;
}

const Part* findPartByImage (const char* image)
{
    // A null name finds nothing rather than reaching strcmp.
    if (image == nullptr)
        return nullptr;

    for (const auto& part : partTable())
        if (std::strcmp (part.image, image) == 0)
            return &part;

    return nullptr;
}

//==============================================================================
namespace
{
    // Knob entries carry both a box and a shadow box; lamp entries leave the shadow box empty.
    constexpr LayoutEntry knobEntry (const char* image, LayoutRect box, LayoutRect shadow)
    {
        return { image, LayoutKind::knob, 128, box, shadow };
    }

    constexpr LayoutEntry lampEntry (const char* image, LayoutRect box)
    {
        return { image, LayoutKind::lamp, 2, box, {} };
    }
}

const LayoutEntry layoutEntries[numLayoutEntries] {
    // Read as left, top, right and bottom, the drive box is centred on 93.5, 403.5, beside the
    // drive knob's centre of 94, 403.
    knobEntry ("drive", { 66, 376, 121, 431 }, { 18, 348, 139, 469 }),
    knobEntry ("interact", { 148, 376, 203, 431 }, { 100, 348, 221, 469 }),
    knobEntry ("hpf", { 235, 329, 272, 366 }, { 203, 310, 284, 391 }),
    knobEntry ("lpf", { 235, 405, 272, 442 }, { 203, 386, 284, 467 }),
    knobEntry ("lf_gain", { 319, 337, 376, 394 }, { 268, 307, 394, 434 }),
    knobEntry ("lf_freq", { 328, 416, 367, 455 }, { 293, 396, 380, 480 }),
    knobEntry ("lmf_gain", { 442, 337, 499, 394 }, { 392, 307, 518, 434 }),
    knobEntry ("lmf_freq", { 451, 416, 490, 455 }, { 417, 396, 503, 480 }),
    knobEntry ("hmf_gain", { 566, 337, 623, 394 }, { 515, 307, 641, 434 }),
    knobEntry ("hmf_freq", { 575, 416, 614, 455 }, { 540, 396, 627, 480 }),
    knobEntry ("hf_gain", { 689, 337, 746, 394 }, { 639, 307, 765, 434 }),
    knobEntry ("hf_freq", { 698, 416, 737, 455 }, { 664, 396, 750, 480 }),
    knobEntry ("scale", { 879, 377, 916, 414 }, { 847, 358, 928, 439 }),
    knobEntry ("output", { 917, 377, 954, 414 }, { 885, 358, 966, 439 }),
    lampEntry ("driveled", { 126, 357, 142, 373 }),
    lampEntry ("lf_on", { 289, 302, 320, 324 }),
    lampEntry ("lf_m", { 367, 302, 390, 324 }),
    lampEntry ("lf_s", { 383, 302, 406, 324 }),
    lampEntry ("lmf_on", { 413, 302, 444, 324 }),
    lampEntry ("lmf_m", { 491, 302, 514, 324 }),
    lampEntry ("lmf_s", { 507, 302, 530, 324 }),
    lampEntry ("hmf_on", { 536, 302, 567, 324 }),
    lampEntry ("hmf_m", { 614, 302, 637, 324 }),
    lampEntry ("hmf_s", { 630, 302, 653, 324 }),
    lampEntry ("hf_on", { 660, 302, 691, 324 }),
    lampEntry ("hf_m", { 738, 302, 761, 324 }),
    lampEntry ("hf_s", { 754, 302, 777, 324 }),
    lampEntry ("pre0", { 789, 314, 831, 340 }),
    lampEntry ("pre1", { 789, 342, 831, 368 }),
    lampEntry ("pre2", { 789, 370, 831, 396 }),
    lampEntry ("trf0", { 831, 314, 877, 340 }),
    lampEntry ("trf1", { 831, 342, 877, 368 }),
    lampEntry ("trf2", { 831, 370, 877, 396 }),
    lampEntry ("autogain", { 879, 310, 917, 340 }),
    lampEntry ("power", { 917, 310, 955, 340 }),
};

const LayoutEntry* findLayoutEntry (const char* image)
{
    // A null name finds nothing; otherwise the first entry whose image name matches is returned.
    if (image == nullptr)
        return nullptr;

    for (const auto& entry : layoutEntries)
        if (std::strcmp (entry.image, image) == 0)
            return &entry;

    return nullptr;
}

} // namespace quarvel::ui
