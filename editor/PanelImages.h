#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quarvel::ui
{

// The panel's embedded images and layout file. Message thread; the decoded images and the parsed
// layout are process-wide and made on first use.

// name + "_1x." / "_2x." + extension, decoded once through the image cache; invalid when missing.
juce::Image loadPanelImage (const juce::String& name, const juce::String& extension, bool is2x);

// An embedded image file's bytes decoded: the palette filmstrips on a fast path, anything else by
// JUCE's decoders; invalid when nothing recognises them. Any thread.
juce::Image decodePanelImage (const void* data, int numBytes);

// The parsed "ui_layout.json"; void when the resource is missing or not valid JSON.
const juce::var& layout();
juce::var loadLayout();
juce::var parseLayout (const void* data, size_t numBytes);

// Swaps the process-wide layout; for tests and the render program only.
void replaceLayout (juce::var newLayout);

// [x0, y0, x1, y1] to (x0, y0, x1 - x0, y1 - y0); empty when the var is not such a list.
juce::Rectangle<float> readLayoutRect (const juce::var& corners);

// A JSON object; lists count as none.
inline bool isLayoutObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

// The layout's "parts" object, or void.
juce::var layoutParts();

// Whether this paint lands on a display of more than one physical pixel per panel pixel.
bool isPaintingAt2x (juce::Graphics& g);

// Draws frame `frame` of the filmstrip `name` into its layout box.
void drawFilmstripFrame (juce::Graphics& g, const juce::String& name, int frame, float opacity);

// Draws frame `frame` of the image `name` cut into `frames` equal rows, scaled into `box`: the one
// way filmstrips and knob shadows are drawn. A palette PNG is stored before its pixels, so the
// rows of the frame are completed first.
void drawImageFrame (juce::Graphics& g, const juce::String& name, int frames, int frame,
                     juce::Rectangle<float> box, float opacity);

} // namespace quarvel::ui
