/*
 * Holds the editor's deferred and overlay actions: the guarded callback wrapper, the message box,
 * and the one overlay slot shared by the preset browser, quick start and about card. openOverlay
 * always closes the current overlay first, and closeOverlay clears every content pointer. So each
 * show method records its pointer only after openOverlay has run. Close requests coming from
 * inside an overlay are deferred through closeLater. The last group of functions reads and writes
 * the persistent settings flags.
 */
#include "editor/EditorActions.h"

#include "browser/AboutCard.h"
#include "browser/ProductInfo.h"
#include "browser/QuickStartPanel.h"
#include "browser/QuickStartTiles.h"
#include "editor/CaldrisEditor.h"
#include "engine/CaldrisProcessor.h"
#include "browser/BrowserAdapter.h"
#include "kit/Alerts.h"
#include "online/UpdateNotices.h"
#include "kit/Logos.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "online/UpdateAlert.h"
#include "state/Settings.h"

#include <algorithm>

namespace quarvel::ui
{

std::function<void()> act (CaldrisEditor& editor, std::function<void (CaldrisEditor&)> fn)
{
    // The SafePointer becomes null when the editor component is deleted, so a late call neither
    // runs fn nor touches freed memory. An empty fn is skipped as well.
    return [safe = juce::Component::SafePointer<CaldrisEditor> (&editor), fn = std::move (fn)]
    {
        if (safe != nullptr && fn)
            fn (*safe);
    };
}

void showMessage (CaldrisEditor* editor, const juce::String& text)
{
    // With no editor, the box gets no parent and no menu look.
    orvik::showMessageBox (editor != nullptr ? &editor->popupParent() : nullptr,
                           editor != nullptr ? &editor->getMenuLook() : nullptr, "CALDRIS EQ", text);
}

} // namespace quarvel::ui

void CaldrisEditor::closeLater (std::function<void (CaldrisEditor&)> fn)
{
    // Runs fn on a later message loop turn, not inside the current callback. The overlay that
    // asked to close is therefore not deleted while its own code is still running.
    juce::MessageManager::callAsync (quarvel::ui::act (*this, std::move (fn)));
}

void CaldrisEditor::openOverlay (std::unique_ptr<juce::Component> content, juce::Point<int> size)
{
    // Only one overlay exists at a time. Opening a new one discards the old one and its content
    // pointers.
    closeOverlay();

    overlay = std::make_unique<orvik::GlassOverlay> (view, std::move (content), size, [this]
    {
        closeLater ([] (CaldrisEditor& editor) { editor.closeOverlayAndFocus(); });
    });

    view.addAndMakeVisible (*overlay);

    // e shrinks the content to fit, up to a cap. For {1180, 560}: 976/1180 ≈ 0.827 and 508/560 ≈
    // 0.907, so the cap 0.8228571 wins. The sizes used in this file ({1100, 470} and {960, 420})
    // give the cap too.
    const auto e = std::min ({ 976.0f / (float) size.x, 508.0f / (float) size.y, 0.8228571f });
    // The bounds are divided by e, so after the scale transform the overlay covers 1000 × 520. For
    // e = 0.8228571 the bounds are 1215 × 632.
    overlay->setBounds (0, 0, juce::roundToInt (1000.0f / e), juce::roundToInt (520.0f / e));
    overlay->setTransform (juce::AffineTransform::scale (e));
    // Takes keyboard focus only when the overlay is on screen.
    overlay->toFront (overlay->isShowing());
}

void CaldrisEditor::closeOverlay()
{
    if (overlay != nullptr)
    {
        view.removeChildComponent (overlay.get());
        overlay.reset();
    }

    // These point into the overlay's content, which was just deleted, so all of them are cleared
    // whichever overlay was open.
    presetBrowser = nullptr;
    aboutCard = nullptr;
    quickStartPanel = nullptr;
    overlayMessageSink = nullptr;
}

void CaldrisEditor::closeOverlayAndFocus()
{
    closeOverlay();

    // Focus goes back to the editor only if it is on screen.
    if (isShowing())
        grabKeyboardFocus();
}

void CaldrisEditor::refreshPresetBrowser()
{
    if (presetBrowser != nullptr)
        presetBrowser->refresh();
}

void CaldrisEditor::showPresetBrowser (bool show)
{
    if (! show)
    {
        // Hiding closes the overlay only when the browser is what it shows, so a quick start or
        // about card stays open.
        if (presetBrowser != nullptr)
            closeOverlay();

        return;
    }

    if (presetBrowser != nullptr)
        return;

    auto callbacks = quarvel::ui::presetCallbacks (processor);

    callbacks.load = [this] (const orvik::PresetBrowserItem& item)
    {
        auto& platform = processor.getPlatform();

        // User presets load by file name, and an empty name is ignored. Factory presets load by
        // the index found for their name.
        if (item.isUser())
        {
            if (item.name.isNotEmpty())
                platform.loadFile (quarvel::presets::userPresetFile (item.name));
        }
        else
        {
            platform.loadFactoryPreset (quarvel::presets::factoryPresetIndex (item.name), true);
        }
    };
    callbacks.saveAs = [this] { showSaveAs(); };
    callbacks.editMeta = [this] (const orvik::PresetBrowserItem& item) { showEditMeta (item.name); };
    // Deferred, and checked again at run time, because the overlay may have changed before the
    // call runs.
    callbacks.close = [this]
    {
        closeLater ([] (CaldrisEditor& editor)
        {
            if (editor.presetBrowser != nullptr)
                editor.closeOverlay();
        });
    };
    callbacks.keepOpen = [] { return presetKeepOpenSetting(); };
    callbacks.setKeepOpen = [] (bool on) { setPresetKeepOpen (on); };

    auto browser = std::make_unique<orvik::PresetBrowser> (std::move (callbacks));
    auto* shown = browser.get();
    openOverlay (std::move (browser), { 1180, 560 });
    // Set after openOverlay, because openOverlay's closeOverlay call would otherwise clear it.
    presetBrowser = shown;

    if (presetBrowser->isShowing())
        presetBrowser->grabKeyboardFocus();
}

void CaldrisEditor::showQuickStart (bool show)
{
    if (! show)
    {
        if (quickStartPanel != nullptr)
            closeOverlay();

        return;
    }

    if (quickStartPanel != nullptr)
        return;

    auto tiles = quarvel::ui::quickStartTiles (processor.getParameters(), processor.getPlatform().identity().presetName);

    quarvel::ui::QuickStartPanel::Callbacks callbacks;
    callbacks.pick = [this] (const juce::String& name)
    {
        processor.getPlatform().loadFactoryPreset (quarvel::presets::factoryPresetIndex (name), true);
    };
    // Closes the quick start and opens the browser in one deferred step, so the quick start is not
    // deleted from inside its own callback.
    callbacks.browseAll = [this]
    {
        closeLater ([] (CaldrisEditor& editor)
        {
            editor.closeOverlay();
            editor.showPresetBrowser (true);
        });
    };
    callbacks.close = [this]
    {
        closeLater ([] (CaldrisEditor& editor)
        {
            if (editor.quickStartPanel != nullptr)
                editor.closeOverlay();
        });
    };
    callbacks.showAtStartup = [] { return quickStartAtStartupSetting(); };
    callbacks.setShowAtStartup = [] (bool on) { setQuickStartAtStartup (on); };

    auto quickStart = std::make_unique<quarvel::ui::QuickStartPanel> (std::move (tiles.tiles), tiles.initial, std::move (callbacks),
                                                                      orvik::loadSvgDrawable ("wordmark-silver.svg"));
    auto* shown = quickStart.get();
    openOverlay (std::move (quickStart), { 1100, 470 });
    // Set after openOverlay for the same reason as presetBrowser.
    quickStartPanel = shown;

    if (shown->isShowing())
        shown->grabKeyboardFocus();
}

// There is no hide path here. The card goes away through the overlay's close or through another
// overlay opening.
void CaldrisEditor::showAbout()
{
    if (aboutCard != nullptr)
        return;

    auto info = quarvel::ui::aboutInfo();
    info.checkNow = [this] (std::function<void (const juce::String&)> sink)
    {
        // The sink lives only while the card is open, since closeOverlay clears it.
        overlayMessageSink = std::move (sink);
        editorLink.checkNow();
    };

    auto card = std::make_unique<orvik::AboutCard> (std::move (info));
    auto* shown = card.get();
    openOverlay (std::move (card), { 960, 420 });
    aboutCard = shown;
}

void CaldrisEditor::onBadgeClicked()
{
    // The badge shows the checker's news; only an update badge opens the alert.
    const auto update = orvik::online::UpdateChecker::instance().availableUpdate();

    // A badge can carry other news, so only text starting with "UPDATE" opens the alert.
    if (update.has_value() && orvik::online::badgeText (true, update->latest).startsWith ("UPDATE"))
        showUpdateAlert (*update);
}

void CaldrisEditor::showUpdateAlert (const orvik::online::UpdateInfo& info)
{
    orvik::showUpdateAlert (&popupParent(), &menuLook, info);
}

bool CaldrisEditor::presetKeepOpenSetting()
{
    // Both settings flags default to false when they have never been stored.
    return orvik::settings::getBool ("presetKeepOpen", false);
}

void CaldrisEditor::setPresetKeepOpen (bool on)
{
    orvik::settings::setBool ("presetKeepOpen", on);
}

bool CaldrisEditor::quickStartAtStartupSetting()
{
    return orvik::settings::getBool ("quickStartAtStartup", false);
}

void CaldrisEditor::setQuickStartAtStartup (bool on)
{
    orvik::settings::setBool ("quickStartAtStartup", on);
}

// True only on the first call ever. Once the flag is stored, every later call returns false.
bool CaldrisEditor::markQuickStartSeen()
{
    if (orvik::settings::getBool ("quickStartSeen", false))
        return false;

    orvik::settings::setBool ("quickStartSeen", true);
    return true;
}
