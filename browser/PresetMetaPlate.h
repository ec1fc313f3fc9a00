#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvik
{

// The small glass card on which a preset gets its name, category, tags and description, shown
// over a blurred picture of the view it covers. It edits four values and hands them back; it
// knows nothing of presets or files. It owns itself: it hides when it closes and is deleted on a
// later turn of the message thread, or at once with the component it covers. Message thread.
class PresetMetaPlate : public juce::Component,
                        public juce::TextEditor::Listener,
                        public juce::ComponentListener
{
public:
    struct Values
    {
        juce::String name;
        juce::String category;
        juce::StringArray tags;
        juce::String description;
    };

    struct Options
    {
        juce::StringArray categories;
        std::function<juce::StringArray (const juce::String&)> parseTags;
        juce::StringArray knownTags;
    };

    // A text box that repaints the plate when it gains or loses the focus, so the field's
    // highlight follows it.
    class Box : public juce::TextEditor
    {
    public:
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
    };

    // What the mouse is over.
    enum HoverCode
    {
        hoverNothing = 0,
        hoverSave = 1,
        hoverCancel = 2,
        hoverAddTag = 3,
        hoverCategory = 4,
        hoverChip = 10
    };

    static constexpr int cardWidth = 480;
    static constexpr int cardHeight = 296;
    static constexpr int maxTagLength = 32;

    PresetMetaPlate (juce::Image&& backdrop, const juce::String& title, bool isNew, const Values& values,
                     Options options, std::function<void (const Values&)> onSave);
    ~PresetMetaPlate() override;

    // Hides the plate and deletes it later; runs once.
    void close();

    // Geometry in the plate's unscaled units.
    juce::Rectangle<int> cardBounds() const;
    juce::Rectangle<int> nameField() const;
    juce::Rectangle<int> categoryField() const;
    juce::Rectangle<int> tagsField() const;
    juce::Rectangle<int> descriptionField() const;
    juce::Rectangle<int> saveBounds() const;
    juce::Rectangle<int> cancelBounds() const;

    struct TagRow
    {
        std::vector<juce::Rectangle<float>> slots; // the chips shown, the overflow slot if any, then the add slot
        int chipsShown = 0;
    };

    TagRow layoutTagRow() const;

    // State that tests and the editor's callers may read.
    const juce::StringArray& currentTags() const noexcept { return tags; }
    int currentCategoryIndex() const noexcept { return categoryIndex; }
    bool isTagEntryOpen() const noexcept { return tagEntryOpen; }
    bool isClosing() const noexcept { return closing; }
    int hoverCode() const noexcept { return hover; }
    juce::String tagSuggestion() const;
    Values collectValues() const;
    Box& nameEditor() noexcept { return nameBox; }
    Box& descriptionEditor() noexcept { return descriptionBox; }
    Box& tagEditor() noexcept { return tagBox; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    void componentBeingDeleted (juce::Component&) override;

private:
    friend void showPresetMetaPlate (juce::Component&, const juce::String&, bool, const Values&, Options,
                                     std::function<void (const Values&)>, float);

    void save();
    juce::StringArray parseTags (const juce::String& text) const;
    void addTag (const juce::String& text);
    void commitTagInput();
    void openTagEntry();
    void showCategoryMenu();
    void styleBox (Box& box, const juce::Font& font, juce::Colour colour);

    juce::Component::SafePointer<juce::Component> parentRef;
    juce::Image backdrop;
    juce::String title;
    bool isNew;
    Options options;
    std::function<void (const Values&)> onSave;
    Box nameBox;
    Box descriptionBox;
    Box tagBox;
    juce::StringArray tags;
    int categoryIndex = 0;
    bool tagEntryOpen = false;
    int hover = hoverNothing;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMetaPlate)
};

// Opens a plate over the parent, drawn in units of 1 / scale so that it covers the parent
// exactly, and gives it the focus. The plate owns itself.
void showPresetMetaPlate (juce::Component& parent, const juce::String& title, bool isNew,
                          const PresetMetaPlate::Values& values, PresetMetaPlate::Options options,
                          std::function<void (const PresetMetaPlate::Values&)> onSave, float scale);

// Tags from typed text without a preset store: split at commas, trimmed, leading "#" dropped,
// lower case, no empties or repeats.
juce::StringArray defaultTagNormaliser (const juce::String& text);

void drawInputField (juce::Graphics& g, juce::Rectangle<float> r, bool highlighted);
void drawPlateKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool hovered, bool primary);
void drawScrewHead (juce::Graphics& g, juce::Point<float> centre);

} // namespace orvik
