#pragma once

#include <juce_graphics/juce_graphics.h>

// Palette PNGs for the knob filmstrips: 256 colours with alpha, chosen by median cut over the
// whole strip (one light, so every frame shares its shades). A quarter of the bytes of a full-colour
// strip; no dithering, so a turning knob never shimmers.
namespace artwork
{

juce::MemoryBlock encodeIndexedPng (const juce::Image& image);

} // namespace artwork
