#pragma once

#include "browser/PresetBrowser.h"
#include "editor/CaldrisPanel.h"
#include "kit/GlassOverlay.h"
#include "kit/MenuLook.h"
#include "kit/MenuTipWindow.h"
#include "kit/TopBar.h"
#include "online/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CaldrisProcessor;

namespace orvik { class AboutCard; }
namespace quarvel::ui { class QuickStartPanel; }

// The plug-in's window: the top bar and the console on a 1000 x 520 canvas shown at 0.75 to 2x,
// its look-and-feels, tooltips, shortcuts, the overlay host and the listeners that bring the state
// model, undo and MIDI learn to the screen. Created by the processor, destroyed by the host.
// Message thread.
class CaldrisEditor : public juce::AudioProcessorEditor,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    explicit CaldrisEditor (CaldrisProcessor& processor);
    ~CaldrisEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // The canvas, scaled as a whole; the parent of overlays and of the metadata plate.
    class View : public juce::Component
    {
    public:
        View();
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (View)
    };

    // Scaling.
    void applyScale (float scale, bool fitToScreen);
    void setScaleAndPersist (float scale);
    float getCurrentScale() const noexcept { return currentScale; }

    // Tooltips, and the "tooltips" setting (default true).
    void setTooltipsEnabled (bool on);
    static bool tooltipsSetting();
    void setTooltips (bool on);
    bool areTooltipsShown() const noexcept { return tooltipWindow != nullptr; }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

    void refreshTopBar();
    void refreshLearnState();

    // Actions and overlays.
    void closeLater (std::function<void (CaldrisEditor&)> fn);
    void openOverlay (std::unique_ptr<juce::Component> content, juce::Point<int> size);
    void closeOverlay();
    void closeOverlayAndFocus();
    void showPresetBrowser (bool show);
    void refreshPresetBrowser();
    void showQuickStart (bool show);
    void showAbout();
    void onBadgeClicked();
    juce::PopupMenu buildMainMenu();
    void showMainMenu();
    juce::PopupMenu buildControlMenu (const juce::String& paramId);
    void showControlMenu (const juce::String& paramId);
    void saveCurrentPreset();
    void showSaveAs();
    void saveAsWith (const juce::String& name, const juce::String& category, const juce::StringArray& tags,
                     const juce::String& description, bool overwrite);
    void showEditMeta (const juce::String& presetName);
    void loadPresetFile();
    void savePresetFile();

    // What a preset file dialog is asked for. Every dialog goes through launchFileDialog; when it is
    // empty (always, outside tests) the system's own dialog answers, later, on the message thread.
    struct FileDialogRequest
    {
        juce::String title;
        juce::File startFile;
        juce::String pattern;
        int flags = 0;
    };
    using FileDialogResult = std::function<void (const juce::File& chosen)>;
    std::function<void (const FileDialogRequest&, FileDialogResult)> launchFileDialog;
    void showUpdateAlert (const orvik::online::UpdateInfo& info);

    static bool presetKeepOpenSetting();
    static void setPresetKeepOpen (bool on);
    static bool quickStartAtStartupSetting();
    static void setQuickStartAtStartup (bool on);
    static bool markQuickStartSeen();

    // What the tests and the other editor parts reach.
    CaldrisProcessor& getProcessor() noexcept { return processor; }
    orvik::MenuLook& getMenuLook() noexcept { return menuLook; }
    View& getView() noexcept { return view; }

    // What the editor's alerts and tips are opened for: the scaled canvas, so that they show at its scale.
    juce::Component& popupParent() noexcept { return view; }
    orvik::TopBar& getTopBar() noexcept { return topBar; }
    quarvel::ui::CaldrisPanel& getPanel() noexcept { return panel; }
    orvik::GlassOverlay* getOverlay() const noexcept { return overlay.get(); }
    orvik::PresetBrowser* getPresetBrowser() const noexcept { return presetBrowser; }
    orvik::online::EditorLink& getEditorLink() noexcept { return editorLink; }
    int getTickCount() const noexcept { return tickCount; }

    // The display's user area the fit reads; tests replace it.
    std::function<std::optional<juce::Rectangle<int>>()> userAreaForFit;

private:
    void layoutAndLimits();
    std::optional<juce::Rectangle<int>> currentUserArea() const;
    void dismissAlertsUsingMenuLook();
    void postQuickStartAtOpening();
    void runFileDialog (const FileDialogRequest& request, FileDialogResult onResult);
    void saveFileChosen (const juce::File& chosen);

    CaldrisProcessor& processor;
    orvik::MenuLook menuLook;
    orvik::TooltipLook tooltipLook;
    orvik::online::EditorLink editorLink;
    View view;
    orvik::TopBar topBar { "CALDRIS EQ" };
    quarvel::ui::CaldrisPanel panel;
    std::unique_ptr<orvik::GlassOverlay> overlay;
    orvik::PresetBrowser* presetBrowser = nullptr;
    orvik::AboutCard* aboutCard = nullptr;
    quarvel::ui::QuickStartPanel* quickStartPanel = nullptr;
    std::function<void (const juce::String&)> overlayMessageSink;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<orvik::MenuTipWindow> menuTipWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    float currentScale = 1.0f;
    bool applyingScale = false;
    bool scaleRestoreScheduled = false;
    int tickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrisEditor)
};

namespace quarvel::ui
{
// The editor's plain alert: "CALDRIS EQ", the text and one "OK" for Return and Escape; async.
void showMessage (CaldrisEditor* editor, const juce::String& text);
} // namespace quarvel::ui
