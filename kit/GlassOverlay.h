#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvik
{

// The modal layer that shows a large panel on a rounded glass card over a blurred, dimmed picture
// of its parent. It only hosts and decorates: the owner adds it, sets its bounds, gives it focus,
// and removes and deletes it when the on-close callback asks. Message thread.
//
// The backdrop never changes while the overlay is open, so the card and its shadow are drawn once
// per size and scale into an image and blitted; the card's opaque middle is a child of its own, so
// nothing behind it repaints.
class GlassOverlay : public juce::Component
{
public:
    class CloseButton : public juce::Button
    {
    public:
        CloseButton();
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloseButton)
    };

    GlassOverlay (juce::Component& parent, std::unique_ptr<juce::Component> content,
                  juce::Point<int> contentSize, std::function<void()> onClose);
    ~GlassOverlay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    CloseButton& getCloseButton() noexcept { return closeButton; }
    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::Image& getBackdrop() const noexcept { return backdrop; }

    // The backdrop's steps: halving by 2 x 2 averages while that stays at least twice the target,
    // a high-quality resample only when halving misses it; one radius-4 box blur of rows then columns.
    static juce::Image reduceImage (const juce::Image& source, int targetWidth, int targetHeight);
    static void boxBlurPass (juce::Image& image);

    // The card's shadow: the pixels of JUCE's DropShadow (black at alpha 115, radius 30, offset
    // (0, 8)) for the card's rounded path, made once per card size and whole scale. Message thread.
    static void drawCardShadow (juce::Graphics& g, juce::Rectangle<int> card);

private:
    class CardFace;

    juce::Image backdrop;
    std::unique_ptr<juce::Component> content;
    juce::Point<int> contentSize;
    juce::Rectangle<int> card;
    CloseButton closeButton;
    std::function<void()> onClose;

    std::unique_ptr<CardFace> face;
    juce::Image cardImage;
    juce::Rectangle<int> cardImageArea;
    float cardImageScale = 0.0f;

    void requestClose();
    void drawCardImage (juce::Graphics&, float scale);
    void paintCardLayers (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassOverlay)
};

} // namespace orvik
