/*
 * Float colour maths and pixel I/O for the generator. Colours stay straight-alpha floats while
 * mixed and composited, setPixel premultiplies them into ARGB pixels, and halve makes each 1x
 * image from its 2x one by box averaging. The encoders wrap JUCE's PNG and JPEG formats.
 */
#include "tools/artwork/Raster.h"

namespace artwork
{

Rgba toRgba (juce::Colour c)
{
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha() };
}

Rgba mix (const Rgba& from, const Rgba& to, float amount)
{
    return { from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
             from.b + (to.b - from.b) * amount, from.a + (to.a - from.a) * amount };
}

Rgba over (const Rgba& top, const Rgba& below)
{
    // Source-over alpha: two fully transparent inputs return an all-zero colour instead of
    // dividing by zero.
    const auto a = top.a + below.a * (1.0f - top.a);

    if (a <= 0.0f)
        return {};

    // Premultiplied sum divided by the result alpha, giving straight alpha back: red at 0.5 over
    // opaque black gives alpha 1 and red 0.5.
    auto channel = [&] (float t, float b) { return (t * top.a + b * below.a * (1.0f - top.a)) / a; };
    return { channel (top.r, below.r), channel (top.g, below.g), channel (top.b, below.b), a };
}

void setPixel (juce::Image::BitmapData& data, int x, int y, const Rgba& c)
{
    // Rounds to nearest and clamps, so 1.0 gives 255 and small negative values give 0.
    auto to8 = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0f)); };
    const auto a = juce::jlimit (0.0f, 1.0f, c.a);
    const auto alpha = to8 (a);

    // Premultiply from the rounded alpha so a pixel never holds a channel above its alpha.
    const auto k = (float) alpha / 255.0f;
    // The caller must pass ARGB bitmap data; the pixel is written in place.
    auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
    p->setARGB (alpha, to8 (juce::jlimit (0.0f, 1.0f, c.r) * k), to8 (juce::jlimit (0.0f, 1.0f, c.g) * k),
                to8 (juce::jlimit (0.0f, 1.0f, c.b) * k));
}

float smoothStep (float edge0, float edge1, float x)
{
    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    // Cubic ease, 0 at edge0 and 1 at edge1, with zero slope at both ends.
    return t * t * (3.0f - 2.0f * t);
}

juce::Image halve (const juce::Image& doubled)
{
    jassert (doubled.getWidth() % 2 == 0 && doubled.getHeight() % 2 == 0);
    const auto w = doubled.getWidth() / 2;
    const auto h = doubled.getHeight() / 2;
    juce::Image result (doubled.getFormat(), w, h, false, juce::SoftwareImageType());

    const juce::Image::BitmapData src (doubled, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
    // pixelStride is bytes per pixel, so a[c + channels] is the right neighbour's matching byte
    // for any format.
    const auto channels = src.pixelStride;

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto* a = src.getPixelPointer (2 * x, 2 * y);
            const auto* b = src.getPixelPointer (2 * x, 2 * y + 1);
            auto* out = dst.getPixelPointer (x, y);

            // Adding 2 before dividing rounds: 10, 11, 11, 11 sums to 45 and becomes 47 / 4 = 11.
            for (int c = 0; c < channels; ++c)
                out[c] = (juce::uint8) ((a[c] + a[c + channels] + b[c] + b[c + channels] + 2) / 4);
        }
    }

    return result;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    png.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

} // namespace artwork
