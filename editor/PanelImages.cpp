/*
 * Finds embedded resources by file name, decodes images through the image cache, keeps the parsed
 * layout file, and draws filmstrip frames from it. loadPanelImage goes through the cache to
 * readResource, which returns a palette PNG as a blank ARGB image plus a row writer;
 * drawImageFrame completes a frame's rows in the cache before cutting the frame out. The layout is
 * a function-local static parsed on the first call of layout or replaceLayout.
 */
#include "editor/PanelImages.h"

#include "editor/ImageCache.h"
#include "editor/IndexedPngDecoder.h"
#include "kit/Resources.h"

namespace quarvel::ui
{

namespace
{
    juce::var& layoutStore()
    {
        // Built once; replaceLayout also passes through here, so the embedded file is parsed even
        // when it is replaced at once.
        static juce::var parsed = loadLayout();
        return parsed;
    }

    juce::String panelImageFileName (const juce::String& name, const juce::String& extension, bool is2x)
    {
        // "knob", "png", true gives "knob_2x.png".
        return name + (is2x ? "_2x." : "_1x.") + extension;
    }

    // Palette filmstrips are inflated now and their rows written when first drawn; anything else is
    // decoded whole.
    DeferredImage readResource (const juce::String& fileName)
    {
        int size = 0;
        const auto* data = findResourceByFileName (fileName.toRawUTF8(), size);

        if (data == nullptr || size < 5)
            return {};

        // The image starts cleared and the row writer holds its own reference to the palette
        // pixels, keeping them alive as long as the writer.
        if (std::shared_ptr<IndexedPixels> pixels = IndexedPixels::read (data, (size_t) size))
        {
            juce::Image image (juce::Image::ARGB, pixels->getWidth(), pixels->getHeight(), true);
            image.getProperties()->set ("originalImageHadAlpha", true);
            return { image, [pixels] (juce::Image& target, int firstRow, int endRow) { pixels->writeRows (target, firstRow, endRow); } };
        }

        // Any other format is decoded whole here and gets no row writer.
        return { decodePanelImage (data, size), {} };
    }
}

juce::Image decodePanelImage (const void* data, int numBytes)
{
    if (data == nullptr || numBytes < 5)
        return {};

    // The palette decoder is tried first; only when it yields nothing does JUCE detect the format
    // from a stream over the bytes, which it does not own.
    if (auto image = decodeIndexedPng (data, (size_t) numBytes); image.isValid())
        return image;

    juce::MemoryInputStream stream (data, (size_t) numBytes, false);
    return juce::ImageFileFormat::loadFrom (stream);
}

juce::Image loadPanelImage (const juce::String& name, const juce::String& extension, bool is2x)
{
    const auto fileName = panelImageFileName (name, extension, is2x);
    return cachedDeferredImage (fileName, [&fileName] { return readResource (fileName); });
}

juce::var parseLayout (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    juce::var result;

    // Text that fails to parse gives void, so callers see the same result as for a missing
    // resource.
    if (juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes), result).failed())
        return {};

    return result;
}

juce::var loadLayout()
{
    int size = 0;
    const auto* data = findResourceByFileName ("ui_layout.json", size);
    // A negative size clamps to 0, which parseLayout turns into void.
    return parseLayout (data, (size_t) juce::jmax (0, size));
}

const juce::var& layout()
{
    return layoutStore();
}

void replaceLayout (juce::var newLayout)
{
    layoutStore() = std::move (newLayout);
}

juce::var layoutParts()
{
    const auto& root = layout();
    // A missing "parts" key also gives void through the subscript.
    return isLayoutObject (root) ? root["parts"] : juce::var();
}

juce::Rectangle<float> readLayoutRect (const juce::var& corners)
{
    const auto* list = corners.getArray();

    if (list == nullptr || list->size() < 4)
        return {};

    // Corners are read through double; [10, 20, 110, 60] gives x 10, y 20, width 100, height 40.
    const auto x0 = (float) (double) list->getReference (0);
    const auto y0 = (float) (double) list->getReference (1);
    const auto x1 = (float) (double) list->getReference (2);
    const auto y1 = (float) (double) list->getReference (3);
    return { x0, y0, x1 - x0, y1 - y0 };
}

bool isPaintingAt2x (juce::Graphics& g)
{
    // Any scale above 1.01, such as 1.25 or 2, picks the _2x images.
    return g.getInternalContext().getPhysicalPixelScaleFactor() > 1.01f;
}

void drawFilmstripFrame (juce::Graphics& g, const juce::String& name, int frame, float opacity)
{
    // A name absent from "parts" gives void, so nothing is drawn; the frame count comes from
    // "frames" and the box from "box".
    const auto entry = layoutParts()[juce::Identifier (name)];

    if (isLayoutObject (entry))
        drawImageFrame (g, name, (int) entry["frames"], frame, readLayoutRect (entry["box"]), opacity);
}

void drawImageFrame (juce::Graphics& g, const juce::String& name, int frameCount, int frame,
                     juce::Rectangle<float> box, float opacity)
{
    const juce::Rectangle<int> target (juce::roundToInt (box.getX()), juce::roundToInt (box.getY()),
                                       juce::roundToInt (box.getWidth()), juce::roundToInt (box.getHeight()));

    // Nothing is decoded for a frame that this paint can't show.
    if (target.isEmpty() || opacity <= 0.002f || ! g.clipRegionIntersects (target))
        return;

    const auto is2x = isPaintingAt2x (g);
    const auto image = loadPanelImage (name, "png", is2x);

    if (! image.isValid())
        return;

    const auto frames = juce::jmax (1, frameCount);
    // Integer division: a strip 1000 rows high with 3 frames has 333-row frames and leaves its
    // last row unused.
    const auto frameHeight = image.getHeight() / frames;

    // A strip shorter than its frame count has no whole frame to show.
    if (frameHeight <= 0)
        return;

    // An out-of-range frame clamps: frame 7 of 5 draws frame 4.
    const auto f = juce::jlimit (0, frames - 1, frame);
    // Without this the palette image's rows for this frame would still hold the cleared pixels
    // when cut out below.
    completeCachedRows (panelImageFileName (name, "png", is2x), f * frameHeight, (f + 1) * frameHeight);
    const auto strip = image.getClippedImage ({ 0, f * frameHeight, image.getWidth(), frameHeight });

    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    // Width scales to the target width and one frame's height to the target height; the clipped
    // image starts at its own origin, so only the target's position is added.
    g.drawImageTransformed (strip, juce::AffineTransform::scale ((float) target.getWidth() / (float) image.getWidth(),
                                                                 (float) target.getHeight() / (float) frameHeight)
                                       .translated ((float) target.getX(), (float) target.getY()));
    // Opacity is reset so later drawing on this context is opaque.
    g.setOpacity (1.0f);
}

} // namespace quarvel::ui
