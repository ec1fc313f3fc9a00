#pragma once

#include "editor/PanelModel.h"
#include "engine/LevelMeter.h"
#include "engine/SpectrumAnalyser.h"
#include "editor/PartTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class CaldrisProcessor;

namespace quarvel::ui
{

// The console below the top bar: knobs, lamps, the screen with curve, analyser and meters.
// Paints every part itself from the part table, in images or, without artwork, in vectors; its
// Controls only take the mouse. Repaints only what changed since the last tick. Message thread.
class CaldrisPanel : public juce::Component,
                     public juce::Timer
{
public:
    using Part = quarvel::ui::Part;
    using PartKind = quarvel::ui::PartKind;

    enum class AnalyserMode { fast = 0, slow = 1, hold = 2 };

    struct LearnMapping
    {
        int cc = 0;
        juce::String paramId;
    };

    class Control;

    CaldrisPanel (CaldrisProcessor& processor, std::function<juce::String (const juce::String&)> helpText);
    ~CaldrisPanel() override;

    // Set by the editor.
    std::function<void (const juce::String& paramId)> onControlMenu;
    std::function<void()> onLogoClick;

    // Typed value entry over the parameter's first Control: Return commits, Escape and focus loss
    // cancel, and the field goes one message later. A new field replaces an open one unapplied.
    // Text that is neither a number ("2.5k", "-3 dB") nor one of the parameter's own words (a
    // filter's "Off", a choice's name, in any case) changes nothing.
    void showValueEditor (const juce::String& paramId);
    // The commit step alone: the parameter's own parse, clamped, in one gesture. False when no
    // parameter has the ID, or the text is blank, neither a number nor one of the parameter's
    // words, or parses to no number.
    bool applyTypedValue (const juce::String& paramId, const juce::String& text);
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }

    void setLearnState (const juce::String& pendingParamId, std::vector<LearnMapping> mappings);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    // Painters, each drawing only what meets the clip region.
    void paintScreen (juce::Graphics& g, bool imagesAvailable);
    void paintAnalyser (juce::Graphics& g, const ScreenModel& model);
    juce::Path buildCurvePath (const ScreenModel& model) const;
    void paintScreenControls (juce::Graphics& g, const ScreenModel& model);
    void paintMeters (juce::Graphics& g, bool imagesAvailable);
    void paintOverlay (juce::Graphics& g);
    void paintFallbackPanel (juce::Graphics& g);
    void paintFallbackControls (juce::Graphics& g);

    juce::String knobValueText (const Control& control) const;

    // What each area shows right now; painting and the repaint check read the same values.
    ScreenModel makeScreenModel();
    MeterModel makeMeterModel() const;
    ControlModel makeControlModel (const Control& control) const;
    IndicatorModel makeIndicatorModel (const Part& part) const;

    // Compares what every area would show now with what it showed, and repaints the areas that
    // changed. Every repaint of the panel goes through invalidate.
    void repaintChanged();
    void invalidate (juce::Rectangle<int> area);
    std::function<void (juce::Rectangle<int>)> onInvalidate;

    // Seconds on a monotonic clock; tests inject their own.
    void setClock (std::function<double()> secondsNow);

    CaldrisProcessor& getProcessor() noexcept { return processor; }
    const std::vector<std::unique_ptr<Control>>& getControls() const noexcept { return controls; }
    Control* findControl (const juce::String& image) const;
    AnalyserMode getAnalyserMode() const noexcept { return (AnalyserMode) analyser.mode; }
    void setAnalyserMode (AnalyserMode mode);
    float getDim() const noexcept { return dim; }
    int getTick() const noexcept { return tick; }
    caldris::SpectrumAnalyser& getAnalyser() noexcept { return analyser; }
    caldris::LevelMeter& getMeter (int channel) noexcept { return meters[(size_t) channel]; }

    // The area a Control's look can reach: bounds, learn outline, badge, bubble and image boxes.
    juce::Rectangle<int> controlRegion (const Control& control, const ControlModel& model) const;
    static juce::Rectangle<int> indicatorRegion (const Part& part);

    static float parameterValue (const juce::RangedAudioParameter& parameter);

private:
    float rawValue (const char* paramId) const;
    bool isLit (const Part& part, const juce::RangedAudioParameter& parameter) const;
    bool imagesAvailable (juce::Graphics& g) const;
    void paintImageParts (juce::Graphics& g);
    void paintVectorBackground (juce::Graphics& g);
    void closeValueEditorLater (juce::TextEditor& field);

    CaldrisProcessor& processor;
    std::vector<std::unique_ptr<Control>> controls;
    std::unique_ptr<juce::Drawable> monogram, wordmark;
    std::unique_ptr<juce::TextEditor> valueEditor;
    juce::String learnParamId;
    std::vector<LearnMapping> learnMappings;
    float dim = 1.0f;
    double lastTickTime = 0.0;
    int tick = 0;
    caldris::SpectrumAnalyser analyser;
    std::array<caldris::LevelMeter, 2> meters;

    std::function<double()> clock;
    juce::Image vectorBackground;
    float vectorBackgroundScale = 0.0f;

    // What each area showed when it was last repainted.
    struct Shown
    {
        ControlModel model;
        juce::Rectangle<int> region;
        bool isValid = false;
    };
    std::vector<Shown> shownControls;
    std::vector<std::pair<const Part*, IndicatorModel>> shownIndicators;
    ScreenModel shownScreen;
    MeterModel shownMeters;
    bool isScreenShown = false, areMetersShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrisPanel)
};

} // namespace quarvel::ui

#include "editor/PanelControl.h"
