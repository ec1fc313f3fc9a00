/*
 * Implements the plug-in window. The constructor wires the top bar and console callbacks to the
 * processor's platform, listens to the state broadcaster, undo manager and MIDI learn, then lays
 * out, scales, refreshes and posts the quick-start panel. Scaling goes through applyScale, which
 * sets the canvas transform and window size with applyingScale raised so that resized does not
 * store them back; a resize by the user is persisted instead. The destructor removes listeners,
 * menus, overlays, tooltips and alerts before it lets go of menuLook. A 33 ms timer refreshes the
 * top bar on every eighth tick.
 */
#include "editor/CaldrisEditor.h"

#include "browser/AboutCard.h"
#include "editor/EditorScale.h"
#include "editor/HelpTexts.h"
#include "engine/CaldrisProcessor.h"
#include "kit/GlassDrawing.h"
#include "kit/Logos.h"
#include "kit/Theme.h"
#include "online/UpdateNotices.h"
#include "state/Settings.h"

CaldrisEditor::View::View()
{
    // Opaque because paint fills the whole canvas, so nothing behind it needs painting.
    setOpaque (true);
}

void CaldrisEditor::View::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

CaldrisEditor::CaldrisEditor (CaldrisProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      panel (p, [] (const juce::String& paramId) { return quarvel::ui::controlTooltip (paramId); })
{
    // A VST3 host on Linux may build the editor on its own thread, holding the message lock.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    tooltipLook.setColour (juce::TooltipWindow::backgroundColourId, orvik::theme::tooltipBackground);
    tooltipLook.setColour (juce::TooltipWindow::textColourId, orvik::theme::tooltipText);
    tooltipLook.setColour (juce::TooltipWindow::outlineColourId, juce::Colours::transparentBlack);

    view.repaint();

    // The editor's accent and glass tint stay after it closes.
    orvik::setAccentColour (orvik::theme::panelRed);
    orvik::setGlassTintOpacity (0.86f);

    if (&getLookAndFeel() != &menuLook)
        setLookAndFeel (&menuLook);

    // Components with no look of their own, such as alerts and menus, use menuLook too; the
    // destructor clears this default only if it still points here.
    juce::LookAndFeel::setDefaultLookAndFeel (&menuLook);

    setTooltipsEnabled (tooltipsSetting());

    topBar.setLogos (orvik::loadSvgDrawable ("monogram-silver.svg"), orvik::loadSvgDrawable ("wordmark-silver.svg"));
    topBar.repaint();

    auto& platform = processor.getPlatform();
    topBar.onPrev = [this] { processor.getPlatform().step (-1); };
    topBar.onNext = [this] { processor.getPlatform().step (1); };
    topBar.onDefault = [this] { processor.getPlatform().loadFactoryPreset (0, false); };
    topBar.onSave = [this] { saveCurrentPreset(); };
    topBar.onSaveAs = [this] { showSaveAs(); };
    topBar.onUndo = [this] { processor.getPlatform().undo(); };
    topBar.onRedo = [this] { processor.getPlatform().redo(); };
    // Slot numbers outside 0..1 are clamped, so a stray 2 selects slot 1.
    topBar.onSlot = [this] (int slot) { processor.getPlatform().selectSlot (juce::jlimit (0, 1, slot)); };
    topBar.onCopy = [this]
    {
        processor.getPlatform().copySlotToOther();
        topBar.showCopied();
    };
    topBar.onMenu = [this] { showMainMenu(); };
    // Acts as a toggle: opens the browser when none is shown and closes it when one is.
    topBar.onName = [this] { showPresetBrowser (presetBrowser == nullptr); };
    topBar.onBadge = [this] { onBadgeClicked(); };

    panel.onControlMenu = [this] (const juce::String& paramId) { showControlMenu (paramId); };
    panel.onLogoClick = [this] { showQuickStart (true); };

    view.addAndMakeVisible (topBar);
    view.addAndMakeVisible (panel);
    addAndMakeVisible (view);

    platform.changeBroadcaster.addChangeListener (this);
    processor.getUndoManager().addChangeListener (this);
    platform.midiLearn.addChangeListener (this);

    editorLink.onUpdateState = [this]
    {
        refreshTopBar();

        if (aboutCard != nullptr)
            aboutCard->refreshRows();
    };
    editorLink.onUpdateAvailable = [this] (const orvik::online::UpdateInfo& info)
    {
        if (overlayMessageSink)
        {
            // The sink takes one message only: std::exchange empties it before the call, so a
            // later message, or one sent from inside the sink, goes the normal way.
            auto sink = std::exchange (overlayMessageSink, {});
            sink ("Version " + info.latest + " is available.");
        }

        showUpdateAlert (info);
    };
    editorLink.onMessage = [this] (const juce::String& text)
    {
        if (overlayMessageSink)
        {
            auto sink = std::exchange (overlayMessageSink, {});
            sink (text);
        }
        else
        {
            quarvel::ui::showMessage (this, text);
        }
    };

    setWantsKeyboardFocus (true);
    setResizable (true, true);
    layoutAndLimits();
    // Fits the saved scale to the display now; parentHierarchyChanged fits it again once the
    // window has a peer.
    applyScale (platform.uiScale(), true);
    refreshTopBar();
    refreshLearnState();
    editorLink.opened();
    // 33 ms gives about 30 ticks a second, so the top bar refreshes roughly every 264 ms.
    startTimer (33);
    // Last, so the quick-start check sees a fully built editor.
    postQuickStartAtOpening();
}

CaldrisEditor::~CaldrisEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD

    stopTimer();

    // A delta parameter left on (0.5 or more, normalised) is set back to 0 inside a full gesture,
    // so the host records the change.
    if (auto* delta = processor.getParameters().getParameter ("delta"); delta != nullptr && delta->getValue() >= 0.5f)
    {
        delta->beginChangeGesture();
        delta->setValueNotifyingHost (0.0f);
        delta->endChangeGesture();
    }

    auto& platform = processor.getPlatform();
    // Listeners are removed first, so no change callback reaches an editor being torn down.
    platform.changeBroadcaster.removeChangeListener (this);
    processor.getUndoManager().removeChangeListener (this);
    platform.midiLearn.removeChangeListener (this);

    // A menu still open uses menuLook, which goes with the editor.
    juce::PopupMenu::dismissAllActiveMenus();
    // The overlay and the file chooser go while the look-and-feels they may use still exist.
    closeOverlay();
    fileChooser.reset();
    setTooltipsEnabled (false);
    dismissAlertsUsingMenuLook();

    // If the default has since been set to another look, that one is left in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &menuLook)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

// An alert still open uses menuLook and is centred on this editor, both about to go: it is deleted
// with the editor. Dismissed only, it would live until the next message loop pass and lay itself
// out around the deleted editor on any look change. The modal manager lets go of a component
// deleted under it and still calls its callback, with 0.
void CaldrisEditor::dismissAlertsUsingMenuLook()
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    // Counts down, so deleting an alert does not shift the indices still to visit.
    for (int i = modal.getNumModalComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            if (&alert->getLookAndFeel() == &menuLook)
                delete alert;
}

void CaldrisEditor::postQuickStartAtOpening()
{
    // Shown on the first opening ever, and afterwards at each opening only while the start-up
    // setting is on.
    const auto isFirstOpening = ! orvik::settings::getBool ("quickStartSeen", false);

    if (! isFirstOpening && ! quickStartAtStartupSetting())
        return;

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CaldrisEditor> (this)]
    {
        // The editor may be gone by the time this runs, or an overlay may already be open; in
        // either case nothing is shown.
        if (safe == nullptr || safe->overlay != nullptr)
            return;

        safe->showQuickStart (true);

        // Written only once the panel has really opened: a host that opens an editor just to read
        // its size must not use up the first-run panel.
        if (safe->quickStartPanel != nullptr)
            markQuickStartSeen();
    });
}

void CaldrisEditor::layoutAndLimits()
{
    view.setBounds (0, 0, quarvel::ui::EditorScale::canvasWidth, quarvel::ui::EditorScale::canvasHeight);
    topBar.setBounds (0, 0, 1000, 40);
    panel.setBounds (0, 40, 1000, 480);

    // setResizeLimits can resize the window, and with applyingScale raised resized does not take
    // that as the user's scale.
    const juce::ScopedValueSetter<bool> applying (applyingScale, true);
    setResizeLimits (750, 390, 2000, 1040);
    // The limits are 0.75x (750 x 390) and 2x (2000 x 1040) of the 1000 x 520 canvas, and the
    // ratio keeps that shape while resizing.
    getConstrainer()->setFixedAspectRatio (1000.0 / 520.0);
}

std::optional<juce::Rectangle<int>> CaldrisEditor::currentUserArea() const
{
    // The test hook, when set, replaces the display lookup entirely.
    if (userAreaForFit)
        return userAreaForFit();

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // A window not yet showing has no screen bounds to match, so the primary display stands in.
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds())
                                      : displays.getPrimaryDisplay();

    if (display == nullptr)
        return std::nullopt;

    return display->userArea.toNearestInt();
}

void CaldrisEditor::applyScale (float scale, bool fitToScreen)
{
    // The user area is looked up only when fitting is asked for a scale above 1; at or below 1
    // none is passed.
    const auto wantsFit = fitToScreen && scale > 1.0f;
    const auto s = quarvel::ui::fitScale (scale, fitToScreen, wantsFit ? currentUserArea() : std::nullopt);

    currentScale = s;
    view.setTransform (juce::AffineTransform::scale (s));

    const juce::ScopedValueSetter<bool> applying (applyingScale, true);
    // At a scale of 1.5 this asks for 1500 x 780.
    setSize (juce::roundToInt (1000.0f * s), juce::roundToInt (520.0f * s));
    view.repaint();
}

void CaldrisEditor::setScaleAndPersist (float scale)
{
    applyScale (scale, false);
    // currentScale is stored rather than the argument, so what is persisted is the scale fitScale
    // actually applied.
    processor.getPlatform().setUiScale (currentScale);
}

void CaldrisEditor::resized()
{
    const auto w = getWidth();

    if (w <= 0)
        return;

    // The width alone gives the scale, since the aspect ratio keeps the height in step: a width of
    // 1250 gives 1.25.
    const auto a = (float) w / 1000.0f;
    view.setTransform (juce::AffineTransform::scale (a));

    // Sizes set by applyScale, and changes within the tolerance, are not persisted, so rounding of
    // the window size does not creep into the saved scale.
    if (applyingScale || std::abs (a - currentScale) <= quarvel::ui::EditorScale::changeTolerance)
        return;

    currentScale = a;
    processor.getPlatform().setUiScale (a);
}

void CaldrisEditor::parentHierarchyChanged()
{
    // The saved scale once more, fitted to the display the window ends up on. (JUCE 7 gives a
    // plug-in's windows display scale 1 on Linux already, so the CLAP-only top-level window step
    // has nothing to do here.)
    if (scaleRestoreScheduled || getPeer() == nullptr)
        return;

    scaleRestoreScheduled = true;
    // Deferred to a later message so that the window has settled on its display before the fit
    // reads it.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CaldrisEditor> (this)]
    {
        if (safe != nullptr && safe->isShowing())
            safe->applyScale (safe->processor.getPlatform().uiScale(), true);
    });
}

void CaldrisEditor::paint (juce::Graphics& g)
{
    g.fillAll (menuLook.findColour (juce::ResizableWindow::backgroundColourId));
}

bool CaldrisEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    // Only command shortcuts are handled; returning false lets any other key pass on.
    if (! modifiers.isCommandDown())
        return false;

    // Upper-cased so that 'z' and 'Z' match alike.
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    auto& platform = processor.getPlatform();

    if (code == 'Z')
    {
        // Command-Shift-Z redoes and Command-Z undoes; Command-Y also redoes, but Command-Shift-Y
        // is left unhandled.
        if (modifiers.isShiftDown())
            platform.redo();
        else
            platform.undo();

        return true;
    }

    if (code == 'Y' && ! modifiers.isShiftDown())
    {
        platform.redo();
        return true;
    }

    // Command-Shift-C copies the active slot to the other one and flashes the top bar's
    // confirmation.
    if (code == 'C' && modifiers.isShiftDown())
    {
        platform.copySlotToOther();
        topBar.showCopied();
        return true;
    }

    return false;
}

void CaldrisEditor::timerCallback()
{
    // The panel repaints its own learn outline while a parameter is armed.
    if (++tickCount % 8 == 0)
        refreshTopBar();
}

void CaldrisEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& platform = processor.getPlatform();

    // A MIDI learn change only affects the panel's learn state, so the top bar is left alone.
    if (source == &platform.midiLearn)
    {
        refreshLearnState();
        return;
    }

    refreshTopBar();

    // Only a state change can alter what the open browser shows, so undo changes do not repaint
    // it.
    if (source == &platform.changeBroadcaster && presetBrowser != nullptr)
        presetBrowser->repaint();
}

void CaldrisEditor::refreshTopBar()
{
    auto& platform = processor.getPlatform();
    const auto bank = platform.presetBank();
    // Any bank other than user or file is labelled FACTORY.
    const juce::String source = bank == quarvel::PresetBank::user ? "USER"
                              : bank == quarvel::PresetBank::file ? "FILE"
                                                                  : "FACTORY";

    topBar.setPresetName (platform.presetName(), source);
    topBar.setUndoRedoEnabled (platform.canUndo(), platform.canRedo());
    topBar.setSlot (platform.activeSlot(), platform.copyDirectionLabel());

    topBar.setBadge (orvik::online::currentBadgeText());
}

void CaldrisEditor::refreshLearnState()
{
    const auto& learn = processor.getPlatform().midiLearn;
    std::vector<quarvel::ui::CaldrisPanel::LearnMapping> mappings;

    // Each mapping of controller number to parameter id becomes one LearnMapping, in the order
    // midiMappings returns them.
    for (const auto& [cc, paramId] : learn.midiMappings())
        mappings.push_back ({ cc, paramId });

    panel.setLearnState (learn.learningParameterId(), std::move (mappings));
}

bool CaldrisEditor::tooltipsSetting()
{
    return orvik::settings::getBool ("tooltips", true);
}

void CaldrisEditor::setTooltips (bool on)
{
    orvik::settings::setBool ("tooltips", on);
    setTooltipsEnabled (on);
}

void CaldrisEditor::setTooltipsEnabled (bool on)
{
    // The tooltip window and the menu tip window are created and destroyed as a pair; asking for
    // the state already in place does nothing.
    if (on && tooltipWindow == nullptr)
    {
        // A child of the scaled canvas, so that its tips show at the editor's scale.
        tooltipWindow = std::make_unique<juce::TooltipWindow> (&popupParent(), 700);
        tooltipWindow->setLookAndFeel (&tooltipLook);
        tooltipWindow->setAlwaysOnTop (true);
        menuTipWindow = std::make_unique<orvik::MenuTipWindow> (menuLook, tooltipLook);
    }
    else if (! on && tooltipWindow != nullptr)
    {
        menuTipWindow.reset();
        tooltipWindow->setLookAndFeel (nullptr);
        tooltipWindow.reset();
    }
}
