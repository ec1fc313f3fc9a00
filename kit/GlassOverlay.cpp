/*
 * Builds the glass overlay. The constructor snapshots the parent, shrinks it to a quarter by
 * averaging halvings and softens it with three box-blur passes into a fixed backdrop. resized
 * centres the card, places the close button and drops the cached card image. Painting dims
 * everything and then draws that image, which paintCardLayers fills with the shadow, the backdrop
 * seen through the rounded card, the tint, a sheen and an outline. The shadow comes from a blur
 * that copies JUCE's drop shadow and is kept in a small process-wide cache keyed by card size and
 * scale. Escape, the close button and clicks outside the card all go to the owner's close
 * callback.
 */
#include "kit/GlassOverlay.h"

#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvik
{

namespace
{
    constexpr float cardCorner = 16.0f;
    constexpr int shadowRadius = 30;
    constexpr int shadowOffsetY = 8;
    // Pixels at this distance inside the card's edges lie wholly inside its rounded corners.
    constexpr int opaqueInset = 5;

    // Gives a software ARGB copy, so BitmapData can address its bytes directly and later writes
    // leave the caller's image alone.
    juce::Image toSoftwareArgb (const juce::Image& image)
    {
        auto argb = image.convertedToFormat (juce::Image::ARGB);
        return juce::SoftwareImageType().convert (argb).createCopy();
    }

    // Reads ARGB or RGB (whose first three bytes are ARGB's) and writes ARGB; RGB is opaque.
    juce::Image halve (const juce::Image& source)
    {
        // Integer halving drops an odd last row or column: a 5 x 3 source gives 2 x 1, reading
        // only its first four columns and two rows.
        const auto w = source.getWidth() / 2, h = source.getHeight() / 2;
        juce::Image result (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
        const auto stride = in.pixelStride;
        // RGB's stride of 3 limits the averaging to its three colour bytes, while ARGB averages
        // all four, alpha included.
        const auto channels = juce::jmin (stride, 4);

        for (int y = 0; y < h; ++y)
        {
            const auto* row0 = in.getLinePointer (2 * y);
            const auto* row1 = in.getLinePointer (2 * y + 1);
            auto* dest = out.getLinePointer (y);

            for (int x = 0; x < w; ++x)
            {
                const auto* p1 = row0 + 2 * x * stride;
                const auto* p3 = row1 + 2 * x * stride;
                auto* d = dest + x * out.pixelStride;

                // Rounded mean of the 2 x 2 block: 10, 11, 12 and 13 give (46 + 2) >> 2 = 12.
                for (int c = 0; c < channels; ++c)
                    d[c] = (juce::uint8) ((p1[c] + p1[c + stride] + p3[c] + p3[c + stride] + 2) >> 2);

                // RGB has no alpha to average, so the output pixel is made fully opaque.
                if (channels == 3)
                    d[juce::PixelARGB::indexA] = 255;
            }
        }

        return result;
    }

    // One radius-4 pass over a line of n pixels; each line reads only its unblurred values.
    void blurLine (juce::uint8* first, int stride, int n, std::vector<juce::uint8>& scratch)
    {
        // Four bytes per pixel are assumed, so callers hand it ARGB lines only.
        scratch.resize ((size_t) n * 4);
        // Clamping the index repeats the end pixels past each edge, so the window always averages
        // nine values.
        const auto at = [&] (int p, int c) { return (int) first[(size_t) (juce::jlimit (0, n - 1, p) * stride + c)]; };

        for (int c = 0; c < 4; ++c)
        {
            int sum = 0;

            // Primes the window centred on pixel 0, whose four left taps all read the first pixel.
            for (int p = -4; p <= 4; ++p)
                sum += at (p, c);

            for (int p = 0; p < n; ++p)
            {
                // Truncating division: a lone 255 among zeros becomes 255 / 9 = 28 on each of nine
                // pixels.
                scratch[(size_t) (p * 4 + c)] = (juce::uint8) (sum / 9);
                // Slides the window by one: adds the value entering at p + 5 and removes the one
                // leaving at p - 4, both clamped as in the priming.
                sum += at (juce::jmin (p + 5, n - 1), c) - at (juce::jmax (p - 4, 0), c);
            }
        }

        // Copied back only after all four channels are done, because the running sums must read
        // the line's original values.
        for (int p = 0; p < n; ++p)
            for (int c = 0; c < 4; ++c)
                first[(size_t) (p * stride + c)] = scratch[(size_t) (p * 4 + c)];
    }

    // JUCE's 3-tap blur of a single-channel image, 2 x radius times per line, rows then columns,
    // with the same arithmetic; the columns run side by side so that memory is read in order.
    void blurLikeDropShadow (juce::Image& image, int radius)
    {
        const juce::Image::BitmapData bm (image, juce::Image::BitmapData::readWrite);
        // With the radius of 30 used here, that is sixty passes each way.
        const auto w = bm.width, h = bm.height, repetitions = 2 * radius;

        for (int y = 0; y < h; ++y)
        {
            auto* d = bm.getLinePointer (y);

            for (int i = 0; i < repetitions; ++i)
            {
                // last keeps the left neighbour's value from before this pass, since d[x - 1] has
                // already been overwritten.
                juce::uint32 last = d[0];
                // Edge pixels still divide by 3, so the missing neighbour counts as zero and the
                // shape fades towards the image border.
                d[0] = (juce::uint8) ((d[0] + d[1] + 1) / 3);

                for (int x = 1; x < w - 1; ++x)
                {
                    const juce::uint32 current = d[x];
                    d[x] = (juce::uint8) ((last + current + d[x + 1] + 1) / 3);
                    last = current;
                }

                d[w - 1] = (juce::uint8) ((last + d[w - 1] + 1) / 3);
            }
        }

        // One saved value per column: rows are walked top to bottom, and each row's values from
        // before the pass are kept for the row below.
        std::vector<juce::uint8> last ((size_t) w);

        for (int i = 0; i < repetitions; ++i)
        {
            auto* first = bm.getLinePointer (0);
            const auto* second = bm.getLinePointer (1);

            // The top row likewise counts the row above it as zero.
            for (int x = 0; x < w; ++x)
            {
                last[(size_t) x] = first[x];
                first[x] = (juce::uint8) ((first[x] + second[x] + 1) / 3);
            }

            for (int y = 1; y < h - 1; ++y)
            {
                auto* row = bm.getLinePointer (y);
                const auto* below = bm.getLinePointer (y + 1);

                for (int x = 0; x < w; ++x)
                {
                    const auto current = row[x];
                    row[x] = (juce::uint8) ((last[(size_t) x] + current + below[x] + 1) / 3);
                    last[(size_t) x] = current;
                }
            }

            // The bottom row counts the row below it as zero.
            auto* bottom = bm.getLinePointer (h - 1);

            for (int x = 0; x < w; ++x)
                bottom[x] = (juce::uint8) ((last[(size_t) x] + bottom[x] + 1) / 3);
        }
    }

    // The card shadows of the last few card sizes and scales, at device resolution: every overlay
    // of a size casts the same shadow, and making it is most of the cost of a first paint.
    struct ShadowLayer
    {
        // cardSize and scale form the lookup key; image holds the shadow area drawn at that device
        // scale.
        juce::Point<int> cardSize;
        float scale;
        juce::Image image;
    };

    // Deleted when JUCE shuts down, before its leak checks run at static destruction, and made
    // again on the next use.
    struct ShadowLayers final : private juce::DeletedAtShutdown
    {
        // Clears the global pointer so that shadowLayers() makes a fresh cache instead of using a
        // deleted one.
        ~ShadowLayers() override
        {
            if (current == this)
                current = nullptr;
        }

        std::vector<ShadowLayer> layers;
        // Process-wide, and reached only from drawCardShadow, which asserts the message thread.
        static inline ShadowLayers* current = nullptr;
    };

    // Created lazily on first use and again after each shutdown deletion.
    std::vector<ShadowLayer>& shadowLayers()
    {
        if (ShadowLayers::current == nullptr)
            ShadowLayers::current = new ShadowLayers();

        return ShadowLayers::current->layers;
    }

    // Paints the card's rounded path white into a cleared single-channel mask the size of area,
    // shifted by offset and moved into area's local coordinates, then blurs it; the caller fills
    // the mask with the shadow colour. For an unclipped area the card lands at (31, 31) in the
    // mask, wherever the card is.
    juce::Image blurredCardShape (juce::Rectangle<int> cardArea, juce::Rectangle<int> area, juce::Point<int> offset)
    {
        juce::Image shape (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Path path;
            path.addRoundedRectangle (cardArea.toFloat(), cardCorner);
            juce::Graphics g (shape);
            g.setColour (juce::Colours::white);
            g.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()), (float) (offset.y - area.getY())));
        }

        blurLikeDropShadow (shape, shadowRadius);
        return shape;
    }
}

void GlassOverlay::drawCardShadow (juce::Graphics& g, juce::Rectangle<int> cardArea)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::Point<int> offset (0, shadowOffsetY);
    const auto colour = juce::Colours::black.withAlpha ((juce::uint8) 0x73);
    // Expanded by radius + 1 so the blur can fade out on every side; a 600 x 400 card gives a 662
    // x 462 area.
    const auto whole = (cardArea + offset).expanded (shadowRadius + 1);
    // The clip is expanded by the same margin so that pixels just outside it still feed the blur
    // of those inside.
    const auto area = whole.getIntersection (g.getClipBounds().expanded (shadowRadius + 1));

    // Both blur passes read a second row and column, so an area of two pixels or less on either
    // side is skipped.
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    // The cache is used only when logical pixels map onto whole device pixels, at scales such as 1
    // or 2.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto isWholeScale = juce::approximatelyEqual (scale, std::round (scale));

    // A clipped shadow, or one at a fractional scale, is made on the spot.
    if (area != whole || ! isWholeScale)
    {
        g.setColour (colour);
        // The mask is filled with the current colour, at logical resolution.
        g.drawImageAt (blurredCardShape (cardArea, area, offset), area.getX(), area.getY(), true);
        return;
    }

    auto& layers = shadowLayers();
    // Keyed by size alone: an unclipped mask always holds the card at the same offset, so all
    // cards of one size share a layer.
    const juce::Point<int> size (cardArea.getWidth(), cardArea.getHeight());
    auto found = std::find_if (layers.begin(), layers.end(), [&] (const ShadowLayer& l)
    {
        return l.cardSize == size && juce::approximatelyEqual (l.scale, scale);
    });

    if (found == layers.end())
    {
        // Drawn as the shadow itself would be drawn, onto a clear layer at the same pixel grid.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) area.getWidth() * scale),
                           juce::roundToInt ((float) area.getHeight() * scale), true, juce::SoftwareImageType());
        {
            juce::Graphics lg (image);
            // The layer is scale times larger, so at scale 2 a 662 x 462 area becomes 1324 x 924
            // pixels, and the mask is rasterised through the same scaling as on screen.
            lg.addTransform (juce::AffineTransform::scale (scale));
            lg.setColour (colour);
            lg.drawImageAt (blurredCardShape (cardArea, area, offset), 0, 0, true);
        }

        // At most three layers are kept; the oldest insertion goes first, because a hit does not
        // move its entry.
        if (layers.size() >= 3)
            layers.erase (layers.begin());

        layers.push_back ({ size, scale, image });
        found = layers.end() - 1;
    }

    // Scaling by 1 / scale undoes the layer's enlargement, so at a whole scale each layer pixel
    // meets exactly one device pixel.
    g.drawImageTransformed (found->image, juce::AffineTransform::scale (1.0f / scale)
                                              .translated ((float) area.getX(), (float) area.getY()));
}

//==============================================================================
// The card's middle, wholly covered by the opaque blurred backdrop: being an opaque child, it keeps
// the parent and the overlay from painting what it hides.
class GlassOverlay::CardFace : public juce::Component
{
public:
    explicit CardFace (GlassOverlay& o) : overlay (o)
    {
        // Clicks fall through to the overlay, whose mouseDown ignores points inside the card.
        setInterceptsMouseClicks (false, false);
        setOpaque (true);
    }

    void paint (juce::Graphics& g) override
    {
        // Shifts to the overlay's coordinates so the shared card image lands exactly where the
        // overlay would draw it.
        g.setOrigin (-getPosition());
        overlay.drawCardImage (g, g.getInternalContext().getPhysicalPixelScaleFactor());
    }

private:
    GlassOverlay& overlay;
};

//==============================================================================
GlassOverlay::CloseButton::CloseButton()
    : juce::Button ("close")
{
}

void GlassOverlay::CloseButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto circle = halfPixelInset ({ 0.0f, 0.0f, w, h });

    g.setColour (highlightTint (isHighlighted ? 0.16f : 0.10f));
    g.fillEllipse (circle);
    g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x33));
    g.drawEllipse (circle, 1.0f);

    // Pressing nudges the cross half a pixel down.
    const auto d = isDown ? 0.5f : 0.0f;
    // The cross runs 10 pixels in from each edge, from 10 to 18 on a 28-pixel button, and the jmax
    // keeps it from running backwards on a button smaller than 20.
    const auto right = juce::jmax (w - 10.0f, 10.0f), bottom = juce::jmax (h - 10.0f, 10.0f) + d;
    g.setColour (theme::text);
    g.drawLine (10.0f, 10.0f + d, right, bottom, 1.6f);
    g.drawLine (right, 10.0f + d, 10.0f, bottom, 1.6f);
}

//==============================================================================
GlassOverlay::GlassOverlay (juce::Component& parent, std::unique_ptr<juce::Component> contentToShow,
                            juce::Point<int> size, std::function<void()> closeCallback)
    : content (std::move (contentToShow)),
      contentSize (size),
      onClose (std::move (closeCallback))
{
    // Taken once, at scale 1 and with the parent's children; later changes to the parent never
    // reach the backdrop.
    const auto snapshot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);

    if (snapshot.isValid())
    {
        // A quarter of the parent's size, at least 1 x 1: 1200 x 800 becomes 300 x 200 through two
        // exact halvings.
        backdrop = reduceImage (snapshot, juce::jmax (1, snapshot.getWidth() / 4), juce::jmax (1, snapshot.getHeight() / 4));

        // Three radius-4 box passes in a row give a smoother falloff than a single box.
        for (int pass = 0; pass < 3; ++pass)
            boxBlurPass (backdrop);
    }

    // Added hidden, because resized decides whether the face may show; it is added before the
    // content and the close button so that both stay above it.
    face = std::make_unique<CardFace> (*this);
    addChildComponent (*face);

    if (content != nullptr)
        addAndMakeVisible (*content);

    addAndMakeVisible (closeButton);
    closeButton.setTooltip ("Close");
    closeButton.onClick = [this] { requestClose(); };

    // Needed for Escape to reach keyPressed once the owner gives the overlay focus.
    setWantsKeyboardFocus (true);
}

GlassOverlay::~GlassOverlay() = default;

void GlassOverlay::requestClose()
{
    if (onClose)
        onClose();
}

void GlassOverlay::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Centred with integer halves: a 1000 x 700 overlay with 600 x 400 content gives (200, 150,
    // 600, 400).
    card = { w / 2 - contentSize.x / 2, h / 2 - contentSize.y / 2, contentSize.x, contentSize.y };

    if (content != nullptr)
        content->setBounds (card);

    // A 28 x 28 button with 14 pixels between it and the card's top and right edges.
    closeButton.setBounds (card.getRight() - 42, card.getY() + 14, 28, 28);

    // The middle is opaque only where the backdrop shows, and only if the backdrop is.
    auto isOpaqueBackdrop = backdrop.isValid();

    // Every backdrop pixel's alpha is checked, and a single translucent pixel keeps the face
    // hidden.
    if (isOpaqueBackdrop)
    {
        const juce::Image::BitmapData data (backdrop, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < data.height && isOpaqueBackdrop; ++y)
            for (int x = 0; x < data.width && isOpaqueBackdrop; ++x)
                isOpaqueBackdrop = data.getLinePointer (y)[x * data.pixelStride + juce::PixelARGB::indexA] == 255;
    }

    // Inset by opaqueInset so the opaque face stays clear of the card's rounded corners, which the
    // overlay paints itself.
    face->setBounds (card.reduced (opaqueInset));
    face->setVisible (isOpaqueBackdrop && ! face->getBounds().isEmpty());

    // Any new layout invalidates the card image, and the next paint rebuilds it.
    cardImage = {};
    cardImageScale = 0.0f;
}

void GlassOverlay::paintCardLayers (juce::Graphics& g) const
{
    // Layers go shadow, backdrop, tint, sheen, outline, each painted over the ones before.
    const auto cardArea = card.toFloat();
    juce::Path path;
    path.addRoundedRectangle (cardArea, cardCorner);

    drawCardShadow (g, card);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (backdrop.isValid())
    {
        // The backdrop is stretched over the whole overlay, so the card shows the blurred part of
        // the parent that lies behind it.
        const auto transform = juce::AffineTransform::scale ((float) getWidth() / (float) backdrop.getWidth(),
                                                             (float) getHeight() / (float) backdrop.getHeight());
        g.setFillType (juce::FillType (backdrop, transform));
        g.fillPath (path);
    }

    // glassTintOpacity is a writable global, so it is clamped to 0 to 1 here.
    g.setColour (theme::surface.withAlpha (juce::jlimit (0.0f, 1.0f, glassTintOpacity)));
    g.fillPath (path);

    // A faint highlight at the card's top fades to nothing at its bottom.
    g.setGradientFill (juce::ColourGradient (theme::glassHighlight.withAlpha ((juce::uint8) 0x0f), 0.0f, cardArea.getY(),
                                             theme::glassHighlight.withAlpha ((juce::uint8) 0), 0.0f, cardArea.getBottom(), false));
    g.fillPath (path);

    g.setColour (theme::glassHighlight.withAlpha ((juce::uint8) 0x24));
    g.drawRoundedRectangle (halfPixelInset (cardArea), cardCorner, 1.0f);
}

void GlassOverlay::drawCardImage (juce::Graphics& g, float scale)
{
    if (card.isEmpty())
        return;

    // Rebuilt after resized clears it, or when painting happens at a different device scale.
    if (! cardImage.isValid() || ! juce::approximatelyEqual (scale, cardImageScale))
    {
        // Covers the whole shadow: the shadow reaches 23 above, 39 below and 31 to each side of
        // the card, while this area spans 32 above, 40 below and 32 to each side.
        cardImageArea = card.expanded (shadowRadius + 2).withTrimmedBottom (-shadowOffsetY);
        cardImageScale = scale;
        cardImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) cardImageArea.getWidth() * scale)),
                                 juce::jmax (1, juce::roundToInt ((float) cardImageArea.getHeight() * scale)), true,
                                 juce::SoftwareImageType());
        juce::Graphics ig (cardImage);
        // Maps overlay coordinates onto the image's pixels, so paintCardLayers draws in the
        // overlay's own coordinates.
        ig.addTransform (juce::AffineTransform::translation ((float) -cardImageArea.getX(), (float) -cardImageArea.getY())
                             .scaled ((float) cardImage.getWidth() / (float) cardImageArea.getWidth(),
                                      (float) cardImage.getHeight() / (float) cardImageArea.getHeight()));
        paintCardLayers (ig);
    }

    // At whole scales this is a pixel-for-pixel blit.
    g.drawImageTransformed (cardImage, juce::AffineTransform::scale ((float) cardImageArea.getWidth() / (float) cardImage.getWidth(),
                                                                     (float) cardImageArea.getHeight() / (float) cardImage.getHeight())
                                           .translated ((float) cardImageArea.getX(), (float) cardImageArea.getY()));
}

void GlassOverlay::paint (juce::Graphics& g)
{
    // Dims whatever lies behind the overlay; only the card shows the blurred backdrop.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    drawCardImage (g, g.getInternalContext().getPhysicalPixelScaleFactor());
}

bool GlassOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Takes only a bare Escape, and only when a callback exists; every other key returns false so
    // it can be handled elsewhere.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()
        || ! onClose)
        return false;

    onClose();
    return true;
}

void GlassOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    // A press outside the card's half-open bounds closes; a press inside that reaches the overlay
    // does nothing.
    if (p.x < card.getX() || p.x >= card.getRight() || p.y < card.getY() || p.y >= card.getBottom())
        requestClose();
}

//==============================================================================
juce::Image GlassOverlay::reduceImage (const juce::Image& source, int targetWidth, int targetHeight)
{
    // The first halving reads the source as it is (an opaque parent snapshots as RGB), sparing a
    // converted copy of the full-size picture.
    const auto isReadable = source.isValid() && (source.getFormat() == juce::Image::ARGB || source.getFormat() == juce::Image::RGB)
                            && dynamic_cast<juce::SoftwareImageType*> (source.getPixelData()->createType().get()) != nullptr;
    // Any other format, or a non-software image, is first converted to a software ARGB copy.
    auto current = isReadable ? source : toSoftwareArgb (source);

    // Halving stops once another halving would drop below the target: 900 x 600 aimed at 300 x 150
    // halves once to 450 x 300, then resamples.
    while (current.getWidth() >= 2 * targetWidth && current.getHeight() >= 2 * targetHeight)
        current = halve (current);

    // An exact hit is returned as it is only when it is ARGB and a new image; the unhalved source
    // itself, or an RGB result, is copied, so the caller never shares the source's pixels.
    if (current.getWidth() == targetWidth && current.getHeight() == targetHeight)
        return current.getFormat() == juce::Image::ARGB && current != source ? current : toSoftwareArgb (current);

    juce::Image result (juce::Image::ARGB, targetWidth, targetHeight, true, juce::SoftwareImageType());
    juce::Graphics g (result);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (current, result.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    return result;
}

void GlassOverlay::boxBlurPass (juce::Image& image)
{
    if (! image.isValid())
        return;

    // blurLine assumes four bytes per pixel, so any other format becomes ARGB first.
    if (image.getFormat() != juce::Image::ARGB)
        image = toSoftwareArgb (image);

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::vector<juce::uint8> scratch;

    for (int y = 0; y < data.height; ++y)
        blurLine (data.getLinePointer (y), data.pixelStride, data.width, scratch);

    // Columns reuse blurLine with the line stride as the pixel step, so each column is blurred
    // from the result of the row pass.
    for (int x = 0; x < data.width; ++x)
        blurLine (data.getLinePointer (0) + x * data.pixelStride, data.lineStride, data.height, scratch);
}

} // namespace orvik
