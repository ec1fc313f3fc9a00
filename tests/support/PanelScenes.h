#pragma once

// Scripted states of the console panel, shared by the review renderer, the paint benchmark and the
// panel tests: a prepared processor, a panel on an injected clock, audio and mouse at will.

#include "editor/CaldrisPanel.h"
#include "editor/ImageCache.h"
#include "editor/PanelImages.h"
#include "engine/CaldrisProcessor.h"

#include <cmath>
#include <memory>

namespace caldris::review
{

struct PanelScene
{
    explicit PanelScene (double rate = 48000.0, int block = 512)
        : sampleRate (rate), blockSize (block)
    {
        processor = std::make_unique<CaldrisProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
        panel = std::make_unique<quarvel::ui::CaldrisPanel> (*processor, nullptr);
        panel->stopTimer();
        panel->setClock ([this] { return now; });
    }

    ~PanelScene()
    {
        panel.reset();
        processor.reset();
    }

    void set (const char* id, float realValue)
    {
        auto* parameter = processor->getParameters().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    float get (const char* id) const { return processor->getParameters().getRawParameterValue (id)->load(); }

    // Runs one timer tick 1/30 s after the previous one.
    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            now += 1.0 / 30.0;
            panel->timerCallback();
        }
    }

    // Plays a stereo sine through the processor for one tick's worth of audio, then ticks.
    void playTick (float frequencyHz, float amplitude)
    {
        play (frequencyHz, amplitude);
        tick();
    }

    void play (float frequencyHz, float amplitude) { play (frequencyHz, amplitude, amplitude); }

    // The same sine at a level of its own in each channel.
    void play (float frequencyHz, float leftAmplitude, float rightAmplitude)
    {
        const auto rate = sampleRate;
        const int samples = (int) (rate / 30.0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < samples; done += blockSize)
        {
            const auto n = std::min (blockSize, samples - done);
            buffer.setSize (2, n, false, false, true);

            for (int k = 0; k < n; ++k)
            {
                const auto v = (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * frequencyHz / rate;
                buffer.setSample (0, k, leftAmplitude * v);
                buffer.setSample (1, k, rightAmplitude * v);
            }

            processor->processBlock (buffer, midi);
        }
    }

    // A full paint at a scale, as the editor's peer would do it.
    juce::Image render (float scale) const
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * scale), juce::roundToInt (480 * scale), true);
        paintOnto (image, scale, {});
        return image;
    }

    // Paints onto an existing picture, only inside `areas` when given.
    void paintOnto (juce::Image& image, float scale, const juce::RectangleList<int>& areas) const
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        if (! areas.isEmpty())
            g.reduceClipRegion (areas);

        panel->paint (g);
    }

    juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {},
                                 juce::Point<float> downPosition = {}, int clicks = 1) const
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto time = juce::Time::getCurrentTime();
        return { source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, time, downPosition, time, clicks, false };
    }

    void hover (const char* image)
    {
        auto* control = panel->findControl (image);
        control->mouseEnter (mouseEvent (*control, control->getLocalBounds().getCentre().toFloat()));
    }

    std::unique_ptr<CaldrisProcessor> processor;
    std::unique_ptr<quarvel::ui::CaldrisPanel> panel;
    double now = 1.0;
    double phase = 0.0;
    double sampleRate;
    int blockSize;
};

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

// A layout and images of plain colours for the parts of the part table, as tests and the
// benchmark use them while the real artwork is absent; the cache and the process-wide layout are
// restored when it goes.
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
                    // Clipped to the frame: JUCE sizes a path's edge table by the clip, here the whole strip.
                    const juce::Rectangle<int> frame (0, f * height * scale, size * scale, height * scale);
                    const juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (frame);
                    g.setColour (juce::Colour::fromHSV ((float) f / (float) frames, 0.8f, 0.9f, 1.0f));
                    g.fillEllipse (frame.toFloat().reduced (1.0f));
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

// Bands boosted, M/S lit, auto-gain, HMF DYN, a sine in the analyser held, learn armed with
// CC badges and a hover bubble.
inline void makeBusy (PanelScene& scene)
{
    scene.set ("lfGain", 6.0f);
    scene.set ("lfFreq", 90.0f);
    scene.set ("lfChan", 1.0f);
    scene.set ("lmfGain", -4.5f);
    scene.set ("lmfFreq", 700.0f);
    scene.set ("hmfGain", 5.0f);
    scene.set ("hfChan", 2.0f);
    scene.set ("hfGain", 3.0f);
    scene.set ("hfFreq", 15000.0f);
    scene.set ("hpf", 40.0f);
    scene.set ("drive", 4.0f);
    scene.set ("preamp", 1.0f);
    scene.set ("transfo", 2.0f);
    scene.set ("autoGain", 1.0f);
    scene.set ("hmfDyn", -24.0f);
    scene.set ("mix", 80.0f);
    scene.set ("tolerance", 25.0f);

    for (int i = 0; i < 20; ++i)
        scene.playTick (1000.0f, 0.5f);

    scene.panel->setAnalyserMode (quarvel::ui::CaldrisPanel::AnalyserMode::hold);

    for (int i = 0; i < 6; ++i)
        scene.playTick (3000.0f, 0.9f);

    scene.panel->setLearnState ("lmfGain", { { 74, "lfGain" }, { 21, "hmfFreq" }, { 12, "mix" } });
    scene.hover ("hf_freq");
    scene.tick();
}

} // namespace caldris::review
