#pragma once

// Scripted states of the console panel, shared by the review renderer, the paint benchmark and the
// panel tests: a prepared processor, a panel on an injected clock, audio and mouse at will.

#include "editor/CaldrisPanel.h"
#include "engine/CaldrisProcessor.h"

#include <cmath>
#include <memory>

namespace caldris::review
{

struct PanelScene
{
    explicit PanelScene (double sampleRate = 48000.0, int blockSize = 512)
        : sampleRate (sampleRate), blockSize (blockSize)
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
                const auto v = amplitude * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * frequencyHz / rate;
                buffer.setSample (0, k, v);
                buffer.setSample (1, k, v);
            }

            processor->processBlock (buffer, midi);
        }

        tick();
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
    scene.set ("hmfChan", 2.0f);
    scene.set ("hfGain", 3.0f);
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

    for (int i = 0; i < 4; ++i)
        scene.playTick (3000.0f, 0.5f);

    scene.panel->setLearnState ("lmfGain", { { 74, "lfGain" }, { 21, "hmfFreq" }, { 12, "mix" } });
    scene.hover ("hf_freq");
    scene.tick();
}

} // namespace caldris::review
