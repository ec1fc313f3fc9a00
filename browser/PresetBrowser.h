#pragma once

#include "browser/PresetBrowserModel.h"
#include "kit/GlassButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orvik
{

// The full-size preset list that the editor shows in its glass overlay: a search box, a category
// sidebar, the list with favourite stars and preamp chips, a footer and six keys. It gets all
// its data and performs all its actions through its callback bundle, and never deletes itself:
// closing is asked of the editor. Message thread.
class PresetBrowser : public juce::Component,
                      public juce::TooltipClient,
                      public juce::TextEditor::Listener
{
public:
    using Item = PresetBrowserItem;
    using ChipLook = PresetBrowserChipLook;
    using Callbacks = PresetBrowserCallbacks;
    using Geometry = PresetBrowserGeometry;

    explicit PresetBrowser (Callbacks callbacks);
    ~PresetBrowser() override;

    // Re-reads the items and favourites; the selection key stays.
    void refresh();
    juce::PopupMenu rowMenu (const Item& item);

    const PresetBrowserModel& model() const noexcept { return state; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    juce::String getTooltip() override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

private:
    // The recent keys matter only to the "Recent" filter; each read goes to the settings file.
    juce::StringArray recentKeysFor (const juce::String& filter) const;
    std::vector<int> visibleIndices() const;
    std::vector<Item> visibleItems() const;
    const Item* selectedItem() const { return state.selectedItem(); }
    int rowsPerPage() const { return state.rowsPerPage(); }
    bool isKeepOpen() const;

    void select (const Item& item);
    void loadSelected();
    void toggleFavourite (const Item& item);
    void setFilter (const juce::String& name);
    void updateButtons();
    int rowAt (juce::Point<int> position, int visibleCount) const;
    int sidebarEntryAt (juce::Point<int> position) const;
    bool isInStarZone (juce::Point<int> position) const;
    juce::Rectangle<int> listArea() const;
    juce::Rectangle<int> rowArea (int rowOnPage) const;
    juce::Rectangle<int> sidebarArea (int entry) const;
    void setHover (int category, int row);

    void remove (const Item& item);
    void rename (const Item& item);
    void showDialog (juce::AlertWindow* window, std::function<void (int result)> onResult);

    // Open rename and delete dialogs: they go with the browser, which they are about, and so
    // never outlive the look-and-feel they were given.
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> dialogs;

    PresetBrowserModel state;
    juce::TextEditor searchBox;
    GlassButton factoryButton { "FACTORY" };
    GlassButton userButton { "USER" };
    GlassButton deleteButton { "DELETE" };
    GlassButton saveAsButton { "SAVE AS..." };
    GlassButton loadButton { "LOAD" };
    GlassButton keepOpenButton { "KEEP OPEN" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

} // namespace orvik
