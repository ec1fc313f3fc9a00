/*
 * Writes the panel's layout file as JSON text assembled by hand. It holds the panel size, the door
 * and screen rectangles, an empty bands list, and one object per layout entry keyed by its image
 * name. Each entry's centre and radius come from the part whose image matches. number formats
 * whole values with a ".0".
 */
#include "tools/artwork/LayoutFile.h"

#include "editor/PartTable.h"

namespace artwork
{

namespace
{
    using quarvel::ui::LayoutRect;

    juce::String number (double v)
    {
        // Whole values keep a decimal point, e.g. 12 becomes "12.0"; others get three decimals
        // with trailing zeros trimmed, e.g. 2.5 becomes "2.5".
        if (v == std::floor (v))
            return juce::String ((juce::int64) v) + ".0";

        return juce::String (v, 3).trimCharactersAtEnd ("0");
    }

    juce::String list (std::initializer_list<double> values)
    {
        juce::StringArray parts;

        for (auto v : values)
            parts.add (number (v));

        return "[" + parts.joinIntoString (", ") + "]";
    }

    juce::String rect (const LayoutRect& r)
    {
        return list ({ r.x0, r.y0, r.x1, r.y1 });
    }
}

juce::String layoutJson()
{
    using namespace quarvel::ui;

    juce::String json;
    json << "{\n"
         << "  \"size\": " << list ({ panelWidth, panelHeight }) << ",\n"
         << "  \"door\": " << rect (layoutDoor) << ",\n"
         << "  \"screen\": " << rect (layoutScreen) << ",\n"
         << "  \"bands\": [],\n"
         << "  \"parts\": {\n";

    for (int i = 0; i < numLayoutEntries; ++i)
    {
        const auto& entry = layoutEntries[i];
        const auto* part = findPartByImage (entry.image);
        // Every layout entry's image must match a part, because part is dereferenced below.
        jassert (part != nullptr);

        json << "    \"" << entry.image << "\": { \"kind\": \"" << (entry.kind == LayoutKind::knob ? "knob" : "lamp")
             << "\", \"frames\": " << entry.frames << ", \"centre\": " << list ({ part->x, part->y })
             << ", \"radius\": " << number (part->radius) << ", \"box\": " << rect (entry.box);

        if (entry.hasShadow())
            json << ", \"shadowBox\": " << rect (entry.shadowBox);

        // The comma goes only between entries, since JSON does not allow a trailing one.
        json << " }" << (i + 1 < numLayoutEntries ? "," : "") << "\n";
    }

    json << "  }\n}\n";
    return json;
}

} // namespace artwork
