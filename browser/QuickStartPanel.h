#pragma once

#include "kit/GlassButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace quarvel::ui
{

// Positions and colours of the quick-start panel, in its own 1100 x 470 units.
struct QuickStartGeometry
{
    static constexpr int width = 1100, height = 470;
    static constexpr int columns = 3;
    static constexpr int tileX = 30, tileY = 112, tileWidth = 334, tileHeight = 128;
    static constexpr int columnStep = 352, rowStep = 146;
    static constexpr juce::uint32 selectedFill = 0xe0263049, plainFill = 0xd00c1120;

    static juce::Rectangle<int> startupToggle() noexcept { return { 26, 418, 200, 26 }; }
    static juce::Rectangle<int> start() noexcept { return { 960, 412, 110, 38 }; }
    static juce::Rectangle<int> browseAll() noexcept { return { start().getX() - 164, 412, 152, 38 }; }
    static juce::Rectangle<float> logo() noexcept { return { 30.0f, 16.0f, 122.0f, 49.0f }; }
    static constexpr float footerCentreX = 490.0f;

    // Tile i sits in column i mod 3, row i div 3.
    static juce::Rectangle<int> tileBounds (int index) noexcept;

    // The first of `tileCount` tiles under the point; -1 over a gap or outside the grid.
    static int tileAt (juce::Point<int> position, int tileCount) noexcept;
};

// A handful of factory presets as large tiles to start from, with the "Show at start-up" switch.
// It holds no preset logic: the editor gives it the tiles and its callbacks, the panel reports the
// choice. Shown in the editor's glass overlay, which owns and deletes it. Message thread.
class QuickStartPanel : public juce::Component
{
public:
    struct Tile
    {
        juce::String title;
        juce::String description;
        juce::String summary;
        juce::String presetName;
    };

    // Each may be empty; an empty one is skipped.
    struct Callbacks
    {
        std::function<void (const juce::String& presetName)> pick;
        std::function<void()> browseAll;
        std::function<void()> close;
        std::function<bool()> showAtStartup;
        std::function<void (bool)> setShowAtStartup;
    };

    // The start-up switch's look: only its tick box is the panel's own.
    class Check : public juce::LookAndFeel_V4
    {
    public:
        Check() = default;

        void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                          bool ticked, bool isEnabled, bool isHighlighted, bool isDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Check)
    };

    QuickStartPanel (std::vector<Tile> tiles, int initialIndex, Callbacks callbacks,
                     std::unique_ptr<juce::Drawable> logo);
    ~QuickStartPanel() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // What the editor's tests and the review renders reach.
    int getSelected() const noexcept { return selected; }
    int getNumTiles() const noexcept { return (int) tiles.size(); }
    orvik::GlassButton& getBrowseAllButton() noexcept { return browseAllButton; }
    orvik::GlassButton& getStartButton() noexcept { return startButton; }
    juce::ToggleButton& getStartupToggle() noexcept { return startupToggle; }

private:
    void choose();
    void select (int index);

    std::vector<Tile> tiles;
    int selected = 0;
    Callbacks callbacks;
    std::unique_ptr<juce::Drawable> logo;
    orvik::GlassButton browseAllButton { "BROWSE ALL" };
    orvik::GlassButton startButton { "START" };
    juce::ToggleButton startupToggle { "Show at start-up" };
    Check check;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickStartPanel)
};

// The panel's painting, one free function per part, so that tests paint a part into an image
// without a window. Coordinates are the panel's own units. Message thread.
namespace quickStartPaint
{
    // The red-tinted band, the logo or the product name, the title and the subtitle.
    void header (juce::Graphics& g, const juce::Drawable* logo);
    void tile (juce::Graphics& g, const QuickStartPanel::Tile& tile, juce::Rectangle<int> bounds, bool isSelected);
    void footer (juce::Graphics& g);
    void tickBox (juce::Graphics& g, juce::Rectangle<float> area, bool ticked, bool isHighlighted);

    // One line in the area, squeezed to 0.9 of its width before it is shortened.
    void fittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);
}

} // namespace quarvel::ui
