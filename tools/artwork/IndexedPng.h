#pragma once

#include <juce_graphics/juce_graphics.h>

// Palette PNGs for the knob filmstrips: 256 colours with alpha, chosen by median cut over the
// whole strip (one light, so every frame shares its shades). A quarter of the bytes of a full-colour
// strip; no dithering, so a turning knob never shimmers.
// For a strip of frames the compressed rows restart (a full flush) at every eighth frame, and a
// private ancillary chunk "frAM" lists where: the panel then inflates only the bands of frames it
// shows. Other decoders skip the chunk and read one ordinary stream.
namespace artwork
{

juce::MemoryBlock encodeIndexedPng (const juce::Image& image, int frames = 1);

} // namespace artwork
