#pragma once

#include "editor/ImageCache.h"
#include "editor/PanelImages.h"
#include "tools/render/PanelScenes.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace caldris::test
{

using caldris::review::PanelScene;
using quarvel::ui::CaldrisPanel;

// Counts change gestures as the host sees them.
struct GestureCounter : juce::AudioProcessorListener
{
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; ++open; maxOpen = std::max (maxOpen, open); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; --open; }

    juce::AudioProcessor& processor;
    int begins = 0, ends = 0, open = 0, maxOpen = 0, changes = 0;
};

// Undo steps recorded since the history was last cleared (undoes them all to count).
inline int countUndoSteps (juce::UndoManager& undo)
{
    int steps = 0;
    while (undo.canUndo() && undo.undo())
        ++steps;
    return steps;
}

inline juce::Image solidImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Puts an image into the process-wide cache under its file name, as if decoded.
inline void seedImage (const juce::String& fileName, const juce::Image& image)
{
    quarvel::ui::cachedImage (fileName, [&image] { return image; });
}

// A layout and images of plain colours for the parts of the part table; the cache and the
// process-wide layout are restored when it goes.
struct SeededArtwork
{
    SeededArtwork() : savedLayout (quarvel::ui::layout()) { quarvel::ui::clearImageCache(); }

    ~SeededArtwork()
    {
        quarvel::ui::replaceLayout (savedLayout);
        quarvel::ui::clearImageCache();
    }

    juce::DynamicObject* addEntry (const juce::String& image, int frames, juce::Rectangle<int> box, juce::Rectangle<int> shadowBox = {})
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("kind", shadowBox.isEmpty() ? "lamp" : "knob");
        entry->setProperty ("frames", frames);
        entry->setProperty ("box", corners (box));

        if (! shadowBox.isEmpty())
            entry->setProperty ("shadowBox", corners (shadowBox));

        parts->setProperty (image, juce::var (entry));
        return entry;
    }

    void install()
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("parts", juce::var (parts.get()));
        quarvel::ui::replaceLayout (juce::var (root));
    }

    // Every part of the table with a filmstrip whose frames differ, shadows and a background.
    void seedWholePanel()
    {
        for (const auto& part : quarvel::ui::partTable())
        {
            if (part.onScreen)
                continue;

            const bool isKnob = part.kind == quarvel::ui::PartKind::knob;
            const auto size = isKnob ? juce::roundToInt (2.6f * part.radius) : juce::roundToInt (part.width + 8.0f);
            const auto height = isKnob ? size : juce::roundToInt (part.height + 8.0f);
            const juce::Rectangle<int> box (juce::roundToInt (part.x) - size / 2, juce::roundToInt (part.y) - height / 2, size, height);
            const auto frames = isKnob ? 128 : 2;
            addEntry (part.image, frames, box, isKnob ? box.expanded (12).translated (-6, 6) : juce::Rectangle<int>());

            for (const auto scale : { 1, 2 })
            {
                juce::Image strip (juce::Image::ARGB, size * scale, height * scale * frames, true);
                juce::Graphics g (strip);

                for (int f = 0; f < frames; ++f)
                {
                    g.setColour (juce::Colour::fromHSV ((float) f / (float) frames, 0.8f, 0.9f, 1.0f));
                    g.fillEllipse (juce::Rectangle<int> (0, f * height * scale, size * scale, height * scale).toFloat().reduced (1.0f));
                }

                const auto suffix = scale == 2 ? "_2x.png" : "_1x.png";
                seedImage (juce::String (part.image) + suffix, strip);

                if (isKnob)
                    seedImage (juce::String (part.image) + "_shadow" + suffix,
                               solidImage ((size + 24) * scale, (size + 24) * scale, juce::Colours::black.withAlpha (0.3f)));
            }
        }

        for (const auto scale : { 1, 2 })
        {
            juce::Image background (juce::Image::RGB, 1000 * scale, 480 * scale, false);
            juce::Graphics g (background);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff303438), 0.0f, 0.0f, juce::Colour (0xff101214),
                                                     0.0f, 480.0f * (float) scale, false));
            g.fillAll();
            seedImage (scale == 2 ? "bg_2x.jpg" : "bg_1x.jpg", background);
        }

        install();
    }

    static juce::var corners (juce::Rectangle<int> r)
    {
        return juce::Array<juce::var> { r.getX(), r.getY(), r.getRight(), r.getBottom() };
    }

    juce::var savedLayout;
    juce::DynamicObject::Ptr parts { new juce::DynamicObject() };
};

} // namespace caldris::test
