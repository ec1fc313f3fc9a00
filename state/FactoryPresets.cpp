/*
 * Holds the built-in presets as a static table of UTF-8 rows and turns them, once per process,
 * into the typed lists the rest of the plug-in reads. rows() is the raw data; factoryPresetTable()
 * converts each row through makeDef and keeps its quick-start flag; allFactoryPresets() puts
 * "Init" first and then the table regrouped in factoryCategories() order, which becomes the host's
 * program list; quickStartEntries() picks the flagged rows. Each list is a function-local static,
 * so the first call on any thread builds it and later calls share the same constant storage. The
 * remaining functions only read allFactoryPresets or a given PresetDef.
 */
#include "state/FactoryPresets.h"

namespace quarvel::presets
{

namespace
{
    // One raw preset as written in the table, before any conversion; values pair a parameter id
    // with a value in that parameter's real units rather than a normalised 0..1 value, and tags is
    // a single space-separated string that tagsFrom splits later.
    struct Row
    {
        const char* category;
        const char* name;
        // Read only by factoryPresetTable; it survives on FactoryPreset but is dropped when a
        // preset is copied into the PresetDef list of allFactoryPresets.
        bool quickStart;
        // Kept in table order; an empty list, as Init has, sets no parameter explicitly.
        std::vector<std::pair<const char*, float>> values;
        const char* description;
        const char* tags;
    };

    // Lowercases the text and splits it on single spaces, then drops the empty tokens that doubled
    // or trailing spaces leave: "vocal air bright clean" gives four tags, and "a  b " gives just
    // "a" and "b".
    juce::StringArray tagsFrom (const char* text)
    {
        juce::StringArray tags;
        tags.addTokens (juce::String::fromUTF8 (text).toLowerCase(), " ", "");
        tags.removeEmptyStrings();
        return tags;
    }

    // Category, name, description and tags are decoded as UTF-8, while parameter ids go through
    // the plain String constructor, which matches the ASCII ids used in the table.
    PresetDef makeDef (const char* category, const char* name, const std::vector<std::pair<const char*, float>>& values,
                       const char* description, const char* tags)
    {
        PresetDef def;
        def.category = juce::String::fromUTF8 (category);
        def.name = juce::String::fromUTF8 (name);

        // Each id is wrapped as a juce::String one by one, so the PresetDef keeps the row's order
        // of values.
        for (const auto& [id, value] : values)
            def.values.emplace_back (juce::String (id), value);

        def.description = juce::String::fromUTF8 (description);
        def.tags = tagsFrom (tags);
        return def;
    }

    // Built once on first call; every other list in this file is derived from it, so editing a row
    // here changes the program list, the quick starts and the tag list together. Row order inside
    // a category sets program order, and a row whose category is not in factoryCategories still
    // reaches factoryPresetTable and quickStartEntries but never allFactoryPresets.
    const std::vector<Row>& rows()
    {
        static const std::vector<Row> table {
        { u8"Vocals", u8"Vocal Presence", true,
          { { "lmfGain", -2.0f }, { "lmfFreq", 400.0f }, { "hmfGain", 4.0f }, { "hmfFreq", 3000.0f }, { "hfGain", 1.5f }, { "hfFreq", 12000.0f }, { "hpf", 80.0f } },
          u8"Brings the voice forward: a little boxiness out, presence up, rumble gone.",
          u8"vocal presence forward" },
        { u8"Vocals", u8"Vocal Air", false,
          { { "lmfGain", -1.5f }, { "lmfFreq", 250.0f }, { "hmfGain", 1.0f }, { "hmfFreq", 5000.0f }, { "hfGain", 5.0f }, { "hfFreq", 15000.0f }, { "hpf", 90.0f }, { "preamp", 0.0f } },
          u8"Open air on top through the clean preamp, the low mids eased.",
          u8"vocal air bright clean" },
        { u8"Vocals", u8"Vocal De-Ess", false,
          { { "hmfFreq", 7000.0f }, { "hmfGain", 0.0f }, { "hmfDyn", -28.0f }, { "hpf", 80.0f } },
          u8"DYNAMIC HMF at 7 kHz: the esses dip only when they spit, the voice stays open.",
          u8"vocal deess sibilance dynamic" },
        { u8"Vocals", u8"Vocal Smooth Top", false,
          { { "hmfGain", 2.5f }, { "hmfFreq", 4000.0f }, { "hmfDyn", -24.0f }, { "hfGain", 2.0f }, { "hfFreq", 12000.0f }, { "hpf", 90.0f } },
          u8"Presence and air up, the HMF pulls itself back on hard notes.",
          u8"vocal smooth bright dynamic" },
        { u8"Vocals", u8"Vocal Warmth", false,
          { { "lmfGain", 2.0f }, { "lmfFreq", 250.0f }, { "hmfGain", -1.0f }, { "hmfFreq", 3000.0f }, { "hfGain", 1.0f }, { "hfFreq", 12000.0f }, { "transfo", 1.0f }, { "hpf", 70.0f } },
          u8"Chest and body through the nickel iron, a little edge taken off.",
          u8"vocal warm body nickel" },
        { u8"Vocals", u8"Rap Vocal Punch", false,
          { { "lmfGain", 2.0f }, { "lmfFreq", 1000.0f }, { "hmfGain", 3.0f }, { "hmfFreq", 3000.0f }, { "hpf", 100.0f }, { "preamp", 2.0f }, { "drive", 4.0f } },
          u8"Forward and dense: upper mids up, the hot preamp adds bite.",
          u8"vocal rap punch hot" },
        { u8"Vocals", u8"Backing Vocals Tuck", false,
          { { "lmfGain", -2.0f }, { "lmfFreq", 500.0f }, { "hfGain", -2.0f }, { "hfFreq", 10000.0f }, { "hpf", 150.0f }, { "lpf", 14000.0f } },
          u8"Thinner and softer so the stack sits behind the lead.",
          u8"vocal backing tuck thin" },
        { u8"Drums", u8"Kick Weight", true,
          { { "lfGain", 5.0f }, { "lfFreq", 50.0f }, { "lmfGain", -4.0f }, { "lmfFreq", 400.0f }, { "hmfGain", 3.0f }, { "hmfFreq", 3000.0f }, { "hpf", 30.0f }, { "transfo", 2.0f } },
          u8"Deep weight through the iron, the boxy middle scooped, the beater clicks.",
          u8"kick weight iron scoop" },
        { u8"Drums", u8"Snare Crack", false,
          { { "lfGain", 2.0f }, { "lfFreq", 150.0f }, { "lmfGain", -2.5f }, { "lmfFreq", 1000.0f }, { "hmfGain", 4.0f }, { "hmfFreq", 5000.0f }, { "hpf", 80.0f }, { "drive", 4.0f } },
          u8"Body under the snare, the ring down, crack on top.",
          u8"snare crack body" },
        { u8"Drums", u8"Drum Bus Glue", true,
          { { "lfGain", 2.0f }, { "lfFreq", 80.0f }, { "hmfGain", 1.5f }, { "hmfFreq", 5000.0f }, { "hfGain", 2.0f }, { "hfFreq", 12000.0f }, { "preamp", 2.0f }, { "drive", 5.0f }, { "transfo", 1.0f }, { "autoGain", 1.0f } },
          u8"The hot preamp and nickel iron pull the kit together; auto-gain keeps the level fair.",
          u8"drums bus glue hot" },
        { u8"Drums", u8"Kick Click", false,
          { { "lfGain", 2.0f }, { "lfFreq", 50.0f }, { "lmfGain", -3.0f }, { "lmfFreq", 250.0f }, { "hmfGain", 5.0f }, { "hmfFreq", 5000.0f }, { "hpf", 25.0f } },
          u8"Low end kept, the beater clicks through a busy mix.",
          u8"kick click attack" },
        { u8"Drums", u8"Snare Fat", false,
          { { "lfGain", 3.0f }, { "lfFreq", 220.0f }, { "lmfGain", 1.5f }, { "lmfFreq", 800.0f }, { "hfGain", 2.0f }, { "hfFreq", 12000.0f }, { "transfo", 1.0f }, { "hpf", 60.0f } },
          u8"More body and ring weight, a touch of top for the wires.",
          u8"snare fat body nickel" },
        { u8"Drums", u8"Toms Clean Up", false,
          { { "lfGain", 2.5f }, { "lfFreq", 100.0f }, { "lmfGain", -4.0f }, { "lmfFreq", 400.0f }, { "hmfGain", 2.0f }, { "hmfFreq", 5000.0f }, { "hpf", 50.0f }, { "lpf", 12000.0f } },
          u8"Boom kept, the cardboard middle and the cymbal spill pulled down.",
          u8"toms cleanup scoop" },
        { u8"Drums", u8"Overheads Smooth", false,
          { { "lmfGain", -1.5f }, { "lmfFreq", 500.0f }, { "hmfGain", 0.0f }, { "hmfFreq", 5000.0f }, { "hmfDyn", -26.0f }, { "hfGain", 2.5f }, { "hfFreq", 15000.0f }, { "hpf", 120.0f } },
          u8"Shimmer on top; DYNAMIC HMF dips the clang only when the cymbals crash.",
          u8"overheads cymbals smooth dynamic" },
        { u8"Drums", u8"Hi-Hat Tame", false,
          { { "hmfGain", -2.0f }, { "hmfFreq", 7000.0f }, { "hmfDyn", -24.0f }, { "hfGain", 1.0f }, { "hfFreq", 15000.0f }, { "hpf", 250.0f } },
          u8"Hats without the pain: a steady 7 kHz dip that digs deeper on hard hits.",
          u8"hihat tame dynamic" },
        { u8"Drums", u8"Room Crush", false,
          { { "lfGain", 4.0f }, { "lfFreq", 100.0f }, { "lmfGain", -3.0f }, { "lmfFreq", 500.0f }, { "hfGain", 4.0f }, { "hfFreq", 10000.0f }, { "preamp", 2.0f }, { "drive", 8.0f }, { "transfo", 2.0f }, { "autoGain", 1.0f } },
          u8"Room mics pushed hard through the hot preamp and iron, auto-gain on.",
          u8"drums room crush hot iron" },
        { u8"Bass", u8"Bass Growl", true,
          { { "lfGain", 3.0f }, { "lfFreq", 80.0f }, { "lmfGain", 3.5f }, { "lmfFreq", 800.0f }, { "hmfGain", -2.0f }, { "hmfFreq", 3000.0f }, { "lpf", 8000.0f }, { "preamp", 2.0f }, { "drive", 6.0f }, { "transfo", 2.0f } },
          u8"Driven and round: low end and growl up, the click tamed.",
          u8"bass growl drive iron" },
        { u8"Bass", u8"Bass DI Round", false,
          { { "lfGain", 2.0f }, { "lfFreq", 80.0f }, { "lmfGain", -2.0f }, { "lmfFreq", 250.0f }, { "hmfGain", 1.5f }, { "hmfFreq", 2000.0f }, { "hpf", 30.0f }, { "lpf", 10000.0f }, { "transfo", 1.0f } },
          u8"A DI bass made round and steady, mud out, a hint of string.",
          u8"bass di round nickel" },
        { u8"Bass", u8"Bass Pick Definition", false,
          { { "lmfGain", -1.5f }, { "lmfFreq", 400.0f }, { "hmfGain", 4.0f }, { "hmfFreq", 2000.0f }, { "hfGain", 1.5f }, { "hfFreq", 8000.0f }, { "hpf", 35.0f } },
          u8"Pick attack and note edges for a bass that has to read on small speakers.",
          u8"bass pick definition mids" },
        { u8"Bass", u8"Sub Tight", false,
          { { "lfGain", 3.0f }, { "lfFreq", 50.0f }, { "lmfGain", -3.0f }, { "lmfFreq", 250.0f }, { "hpf", 30.0f }, { "interact", 50.0f } },
          u8"Deep and controlled: sub up, the low-mid bloom cut, little interaction.",
          u8"bass sub tight" },
        { u8"Bass", u8"Synth Bass Grit", false,
          { { "lfGain", 2.0f }, { "lfFreq", 100.0f }, { "lmfGain", 3.0f }, { "lmfFreq", 1000.0f }, { "preamp", 2.0f }, { "drive", 7.0f }, { "transfo", 2.0f }, { "lpf", 9000.0f } },
          u8"Hot preamp and iron give a synth bass growl that cuts.",
          u8"bass synth grit drive" },
        { u8"Instruments", u8"Acoustic Sparkle", false,
          { { "lmfGain", -2.5f }, { "lmfFreq", 250.0f }, { "hmfGain", 2.0f }, { "hmfFreq", 7000.0f }, { "hfGain", 3.5f }, { "hfFreq", 12000.0f }, { "hpf", 70.0f }, { "preamp", 0.0f } },
          u8"Less boom, more string detail on acoustic guitar.",
          u8"acoustic guitar sparkle bright" },
        { u8"Instruments", u8"Electric Bite", false,
          { { "lmfGain", -1.5f }, { "lmfFreq", 500.0f }, { "hmfGain", 4.5f }, { "hmfFreq", 3000.0f }, { "hfGain", -2.0f }, { "hfFreq", 8000.0f }, { "hpf", 90.0f }, { "drive", 4.0f } },
          u8"Bite and cut for electric guitars, the fizz rolled back.",
          u8"electric guitar bite mids" },
        { u8"Instruments", u8"Synth Pad Warmth", false,
          { { "lfGain", 2.0f }, { "lfFreq", 100.0f }, { "lmfGain", 2.5f }, { "lmfFreq", 500.0f }, { "hfGain", -3.0f }, { "hfFreq", 10000.0f }, { "lpf", 12000.0f }, { "transfo", 1.0f } },
          u8"Warm, soft pads that sit behind the lead.",
          u8"synth pad keys warm dark" },
        { u8"Instruments", u8"Piano Clarity", false,
          { { "lmfGain", -2.0f }, { "lmfFreq", 400.0f }, { "hmfGain", 1.5f }, { "hmfFreq", 5000.0f }, { "hfGain", 2.0f }, { "hfFreq", 12000.0f }, { "hpf", 40.0f }, { "preamp", 0.0f } },
          u8"Less low-mid cloud, more definition and air, clean preamp.",
          u8"piano clarity clean" },
        { u8"Instruments", u8"Strummed Acoustic Tame", false,
          { { "lfGain", -2.0f }, { "lfFreq", 150.0f }, { "hmfGain", 1.5f }, { "hmfFreq", 3000.0f }, { "hmfDyn", -24.0f }, { "hfGain", 2.0f }, { "hfFreq", 12000.0f }, { "hpf", 80.0f } },
          u8"Bright strums without the harsh strokes: the HMF backs off on the loud ones.",
          u8"acoustic strum tame dynamic" },
        { u8"Instruments", u8"Electric Crunch Smooth", false,
          { { "lmfGain", 1.5f }, { "lmfFreq", 800.0f }, { "hmfGain", 0.0f }, { "hmfFreq", 3000.0f }, { "hmfDyn", -22.0f }, { "hfGain", -3.0f }, { "hfFreq", 8000.0f }, { "hpf", 90.0f } },
          u8"Crunch guitars keep their bite; harsh pick-ups are filed down only when they flare.",
          u8"electric guitar crunch smooth dynamic" },
        { u8"Instruments", u8"Keys Warm Body", false,
          { { "lfGain", 1.5f }, { "lfFreq", 150.0f }, { "lmfGain", 2.0f }, { "lmfFreq", 400.0f }, { "hfGain", -1.5f }, { "hfFreq", 10000.0f }, { "transfo", 1.0f } },
          u8"Electric piano and organ with more wood and less glass.",
          u8"keys warm body" },
        { u8"Instruments", u8"Strings Silk", false,
          { { "lmfGain", -1.5f }, { "lmfFreq", 500.0f }, { "hmfGain", -1.0f }, { "hmfFreq", 3000.0f }, { "hfGain", 3.0f }, { "hfFreq", 15000.0f }, { "hpf", 60.0f }, { "preamp", 0.0f } },
          u8"Silky top on strings, the scratchy upper mids eased.",
          u8"strings silk air" },
        { u8"Instruments", u8"Brass Edge Control", false,
          { { "lmfGain", 1.5f }, { "lmfFreq", 1000.0f }, { "hmfGain", 0.0f }, { "hmfFreq", 3000.0f }, { "hmfDyn", -20.0f }, { "hpf", 100.0f } },
          u8"Brass stays bright on soft lines and stops shouting on the loud ones.",
          u8"brass edge dynamic" },
        { u8"Mix Bus", u8"Console Clean", false,
          { { "preamp", 0.0f }, { "drive", 0.0f } },
          u8"The console path with the clean preamp and no drive: a flat start for subtle moves.",
          u8"mix console clean flat" },
        { u8"Mix Bus", u8"Mix Bus Polish", true,
          { { "lfGain", 1.5f }, { "lfFreq", 50.0f }, { "lmfGain", -1.0f }, { "lmfFreq", 250.0f }, { "hfGain", 2.0f }, { "hfFreq", 15000.0f }, { "scale", 70.0f }, { "drive", 3.0f }, { "transfo", 1.0f }, { "autoGain", 1.0f } },
          u8"A gentle lift at both ends, scaled to 70 %, nickel weight underneath.",
          u8"mix bus master polish" },
        { u8"Mix Bus", u8"Wide Top M/S", false,
          { { "lfGain", 1.5f }, { "lfFreq", 80.0f }, { "lfChan", 1.0f }, { "hfGain", 4.0f }, { "hfFreq", 12000.0f }, { "hfChan", 2.0f } },
          u8"Air on the sides only, the low end kept in the middle.",
          u8"mix wide midside air" },
        { u8"Mix Bus", u8"Master Tone Gentle", false,
          { { "lfGain", 1.0f }, { "lfFreq", 50.0f }, { "lmfGain", -0.5f }, { "lmfFreq", 250.0f }, { "hfGain", 1.5f }, { "hfFreq", 15000.0f }, { "scale", 50.0f }, { "preamp", 0.0f }, { "drive", 0.0f } },
          u8"Half a dB here and there, scaled to 50 % for final touches.",
          u8"master gentle tone" },
        { u8"Mix Bus", u8"Mix Harshness Control", false,
          { { "hmfFreq", 3000.0f }, { "hmfGain", 0.0f }, { "hmfDyn", -22.0f }, { "drive", 1.0f } },
          u8"No static moves: the 3 kHz band only dips when the mix gets harsh.",
          u8"mix harshness dynamic" },
        { u8"Mix Bus", u8"Mid Focus M/S", false,
          { { "lmfGain", 1.5f }, { "lmfFreq", 1000.0f }, { "lmfChan", 1.0f }, { "hmfGain", -1.5f }, { "hmfFreq", 3000.0f }, { "hmfChan", 2.0f }, { "hfGain", 2.0f }, { "hfFreq", 12000.0f }, { "hfChan", 2.0f } },
          u8"Vocal range forward in the middle, the sides smoother and more open.",
          u8"mix midside focus" },
        { u8"Creative", u8"Wild Interact", true,
          { { "interact", 150.0f }, { "lfGain", 8.0f }, { "lfFreq", 80.0f }, { "lmfGain", -6.0f }, { "lmfFreq", 1000.0f }, { "hmfGain", 6.0f }, { "hmfFreq", 3000.0f }, { "hfGain", 5.0f }, { "hfFreq", 10000.0f }, { "preamp", 2.0f }, { "drive", 6.0f } },
          u8"INTERACT at 150 %: big moves that pull on each other, pushed hard.",
          u8"creative wild interact exaggerated" },
        { u8"Creative", u8"Telephone", false,
          { { "hpf", 250.0f }, { "lpf", 3000.0f }, { "lfGain", -12.0f }, { "lfFreq", 150.0f }, { "lmfGain", 6.0f }, { "lmfFreq", 1000.0f }, { "hfGain", -12.0f }, { "hfFreq", 8000.0f }, { "preamp", 2.0f }, { "drive", 7.0f } },
          u8"Narrow, honky and driven: a voice down the line.",
          u8"creative telephone lofi" },
        { u8"Creative", u8"AM Radio", false,
          { { "hpf", 250.0f }, { "lpf", 5000.0f }, { "lmfGain", 4.0f }, { "lmfFreq", 2000.0f }, { "lfGain", -15.0f }, { "lfFreq", 220.0f }, { "preamp", 2.0f }, { "drive", 9.0f } },
          u8"A small speaker in another room, driven hard.",
          u8"creative radio lofi" },
        { u8"Creative", u8"Big Iron Drive", false,
          { { "lfGain", 6.0f }, { "lfFreq", 100.0f }, { "hfGain", 4.0f }, { "hfFreq", 10000.0f }, { "preamp", 2.0f }, { "drive", 10.0f }, { "transfo", 2.0f }, { "interact", 150.0f }, { "autoGain", 1.0f } },
          u8"Everything to the right: full drive, iron and 150 % interaction.",
          u8"creative iron drive saturate" },
        };
        return table;
    }

    // Init is not in the table, so this is its only entry; after it each category is scanned in
    // factoryCategories order and matching presets are copied in table order. With the current
    // table that gives Init, the seven Vocals rows, then Drums and so on, so "Vocal Presence"
    // lands at index 1 and "Kick Weight" at index 8.
    std::vector<PresetDef> buildAllFactoryPresets()
    {
        std::vector<PresetDef> all;
        // The empty value list means factoryPresetValues returns an empty set for Init.
        all.push_back (makeDef ("Init", "Init", {}, "Every control at its default.", "default init"));

        // Pushing a FactoryPreset into a vector of PresetDef copies only the base part, so
        // quickStart does not reach the program list; the nested scan costs categories times
        // presets, and it runs once.
        for (const auto& category : factoryCategories())
            for (const auto& preset : factoryPresetTable())
                if (preset.category == category)
                    all.push_back (preset);

        return all;
    }
}

// Each row becomes a FactoryPreset: makeDef fills the PresetDef base, then the flag is set on the
// derived part.
const std::vector<FactoryPreset>& factoryPresetTable()
{
    // The lambda runs only on the first call, from whichever thread gets there first; later
    // callers receive the finished vector.
    static const std::vector<FactoryPreset> table = []
    {
        std::vector<FactoryPreset> result;

        for (const auto& row : rows())
        {
            FactoryPreset preset;
            // Assigning through the base reference replaces only the inherited fields, leaving
            // quickStart at its default false until the next line sets it.
            static_cast<PresetDef&> (preset) = makeDef (row.category, row.name, row.values, row.description, row.tags);
            preset.quickStart = row.quickStart;
            result.push_back (std::move (preset));
        }

        return result;
    }();

    return table;
}

// The order of this list is the order of categories in the host's program list; rows are matched
// against it with juce::String equality, which is exact and case-sensitive.
const juce::StringArray& factoryCategories()
{
    static const juce::StringArray categories { "Vocals", "Drums", "Bass", "Instruments", "Mix Bus", "Creative" };
    return categories;
}

// The first call also builds factoryPresetTable and factoryCategories inside
// buildAllFactoryPresets, since their statics are created on their own first use, so no
// initialisation order between the statics needs managing.
const std::vector<PresetDef>& allFactoryPresets()
{
    static const std::vector<PresetDef> all = buildAllFactoryPresets();
    return all;
}

// Flagged rows in table order, not category order: the title is the name in capitals ("Kick
// Weight" gives "KICK WEIGHT"), and presetName keeps the exact name so that factoryPresetIndex can
// find it.
const std::vector<QuickStartEntry>& quickStartEntries()
{
    static const std::vector<QuickStartEntry> entries = []
    {
        std::vector<QuickStartEntry> result;

        for (const auto& preset : factoryPresetTable())
            if (preset.quickStart)
                result.push_back ({ preset.name.toUpperCase(), preset.description, preset.name });

        return result;
    }();

    return entries;
}

// A linear scan of allFactoryPresets, so the result is also the host program number: "Init" gives
// 0 and "Vocal Presence" 1. Matching is exact, the first of equal names would win, and an unknown
// or differently cased name gives -1.
int factoryPresetIndex (const juce::String& name)
{
    const auto& all = allFactoryPresets();

    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name)
            return (int) i;

    return -1;
}

// Builds an id-to-value set from a preset's list, widening each float to double; values stay in
// real units. NamedValueSet::set replaces an existing name, so if an id were listed twice the
// later value would win.
juce::NamedValueSet factoryPresetValues (const PresetDef& preset)
{
    juce::NamedValueSet values;

    for (const auto& [id, value] : preset.values)
        values.set (juce::Identifier (id), (double) value);

    return values;
}

// Gathers every distinct tag across allFactoryPresets, Init's "default" and "init" included; the
// list is rebuilt on every call rather than cached.
juce::StringArray allFactoryTags()
{
    juce::StringArray tags;

    for (const auto& preset : allFactoryPresets())
        for (const auto& tag : preset.tags)
            tags.addIfNotAlreadyThere (tag);

    // sort(true) ignores case; the tags are already lowercase from tagsFrom, so this gives plain
    // alphabetical order.
    tags.sort (true);
    return tags;
}

} // namespace quarvel::presets
