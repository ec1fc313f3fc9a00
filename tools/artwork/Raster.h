#pragma once

#include <juce_graphics/juce_graphics.h>

// Pixel helpers of the artwork generator: every image is drawn at twice its panel size and the
// panel-size image is made from it by averaging 2 x 2 blocks.
namespace artwork
{

// RGBA in 0..1, not premultiplied.
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;
};

Rgba toRgba (juce::Colour c);
Rgba mix (const Rgba& from, const Rgba& to, float amount);
Rgba over (const Rgba& top, const Rgba& below);   // source-over of two straight-alpha colours

// Writes a straight-alpha colour into an ARGB (premultiplied) pixel.
void setPixel (juce::Image::BitmapData& data, int x, int y, const Rgba& c);

float smoothStep (float edge0, float edge1, float x);

// Panel-size image from the doubled one: each pixel is the rounded mean of a 2 x 2 block of
// premultiplied pixels.
juce::Image halve (const juce::Image& doubled);

juce::MemoryBlock encodePng (const juce::Image& image);
juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality);

// A fixed-seed generator for texture noise: the same numbers on every run.
class Noise
{
public:
    explicit Noise (juce::uint32 seed) noexcept : state (seed != 0 ? seed : 0x9e3779b9u) {}

    juce::uint32 next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    // Uniform in -1..1.
    float nextSigned() noexcept { return (float) (next() & 0xffffff) / (float) 0x7fffff - 1.0f; }

private:
    juce::uint32 state;
};

} // namespace artwork
