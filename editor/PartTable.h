#pragma once

#include <cstdint>
#include <vector>

// The console's constant geometry: the parts that can be touched and where the panel's images sit.
// Plain data without GUI dependencies, so the build-time artwork generator and the panel read the
// same numbers. Any thread once built.
namespace quarvel::ui
{

enum class PartKind : std::int32_t
{
    knob = 0,       // filmstrip knob or on-screen value field
    toggle = 1,     // lamp of a boolean parameter
    choice = 2,     // lamp of one option of a choice parameter
    channel = 3,    // a band's M or S lamp
    indicator = 4   // lamp that only shows its parameter's state
};

struct Part
{
    const char* paramId;
    PartKind kind;
    const char* image;      // layout key and stem of the resource file names
    float x, y;             // centre in panel pixels
    float radius;           // knobs and the indicator; 0 otherwise
    float width, height;    // lamps and on-screen items; 0 for knobs
    std::int32_t index;     // option a choice or channel lamp selects; -1 otherwise
    bool invert;            // displayed value is 1 minus the normalised value
    const char* label;
    bool onScreen;
};

std::vector<Part> buildPartTable();

// Built on first use and never changed.
const std::vector<Part>& partTable();

// The part whose image is the given name, or null (on-screen names included).
const Part* findPartByImage (const char* image);

//==============================================================================
// One image entry of the layout file. Rectangles are two corners in panel pixels.
struct LayoutRect
{
    float x0, y0, x1, y1;

    constexpr float width() const noexcept { return x1 - x0; }
    constexpr float height() const noexcept { return y1 - y0; }
};

enum class LayoutKind
{
    knob,
    lamp
};

struct LayoutEntry
{
    const char* image;
    LayoutKind kind;
    int frames;
    LayoutRect box;         // one frame's place on the panel
    LayoutRect shadowBox;   // knobs only; all zero for lamps

    constexpr bool hasShadow() const noexcept { return kind == LayoutKind::knob; }
};

inline constexpr int numLayoutEntries = 35;
extern const LayoutEntry layoutEntries[numLayoutEntries];

const LayoutEntry* findLayoutEntry (const char* image);

// Panel-wide rectangles of the layout file, as (x0, y0, x1, y1).
inline constexpr float panelWidth = 1000.0f;
inline constexpr float panelHeight = 480.0f;
inline constexpr LayoutRect layoutDoor { 44.0f, 5.0f, 956.0f, 285.0f };
inline constexpr LayoutRect layoutScreen { 66.0f, 20.0f, 862.0f, 270.0f };

} // namespace quarvel::ui
