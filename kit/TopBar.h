#pragma once

#include "kit/ToolKey.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace orvik
{

// The editor's strip above the main panel: logos or title, the preset-name field with its source
// label and badge, and eleven tool keys. It knows nothing of the state model: actions leave through
// the callbacks, state comes in through the setters. Message thread.
class TopBar : public juce::Component,
               public juce::TooltipClient
{
public:
    // Key geometry: x for the left keys, or the offset from x0 = width - 900 for the right ones.
    struct KeyPlace
    {
        float x;
        bool fromRight;
        int y, width, height;
    };

    static constexpr int numKeys = 11;
    static constexpr std::array<KeyPlace, numKeys> keyPlaces {{
        { 114.0f, false, 8, 22, 23 },  // prev
        { 424.0f, false, 8, 22, 23 },  // next
        { 452.0f, false, 8, 24, 23 },  // default
        { 482.0f, false, 8, 40, 23 },  // SAVE
        { 528.0f, false, 8, 54, 23 },  // SAVE AS
        { 588.0f, false, 8, 28, 24 },  // undo
        { 622.0f, false, 8, 28, 24 },  // redo
        { 739.4f, true, 8, 24, 23 },   // A
        { 769.3f, true, 8, 24, 23 },   // B
        { 799.2f, true, 8, 52, 23 },   // COPY
        { 859.2f, true, 7, 29, 25 },   // menu
    }};

    static constexpr float rightKeysOffset = 900.0f;
    static constexpr float badgeRight = 412.9f;
    static constexpr float sourceRightWithoutBadge = 407.9f;

    explicit TopBar (const juce::String& title);
    ~TopBar() override;

    std::function<void()> onPrev, onNext, onDefault, onSave, onSaveAs, onUndo, onRedo, onCopy, onMenu, onName, onBadge;
    std::function<void (int)> onSlot;

    void setPresetName (const juce::String& name, const juce::String& source);
    void setBadge (const juce::String& text);
    void setSlot (int slot, const juce::String& copyLabel);
    void setUndoRedoEnabled (bool canUndo, bool canRedo);
    void setLogos (std::unique_ptr<juce::Drawable> monogram, std::unique_ptr<juce::Drawable> wordmark);
    void showCopied();

    juce::Button& menuKey() noexcept { return menu; }
    static juce::Rectangle<float> nameArea() noexcept { return { 141.9f, 6.5f, 276.0f, 26.0f }; }
    juce::Rectangle<float> badgeBounds() const;

    // The keys in table order, for the owner's tests and the gallery.
    std::array<parts::ToolKey*, numKeys> keys() noexcept;
    juce::String tooltipAt (juce::Point<int> position) const;
    bool isHoveringName() const noexcept { return hover; }
    const juce::Image& cachedBackground() const noexcept { return background; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

private:
    juce::String title;
    juce::String presetName { "Default" };
    juce::String source { "FACTORY" };
    juce::String badge;
    juce::String copyLabel;
    int slot = 0;
    bool hover = false;
    std::unique_ptr<juce::Drawable> monogram, wordmark;
    juce::Image background;
    float backgroundScale = 0.0f;

    parts::ToolKey prev { "prev", false }, next { "next", false }, defaultKey { "default", false },
        save { "SAVE", false }, saveAs { "SAVE AS", false }, undo { "undo", false }, redo { "redo", false },
        a { "A", true }, b { "B", true }, copy { "A > B", false }, menu { "menu", false };

    void updateHover (juce::Point<float> position);
    void repaintNameArea();
    void rebuildBackground (float scale);
    void paintLogos (juce::Graphics&);
    void paintNameWell (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

} // namespace orvik
