/*
 * Builds the editor's main popup menu afresh each time it is shown. Settings, parameter values,
 * MIDI mappings and the update state are read at build time, so ticks and right-hand labels show
 * that moment. Entries that need the editor pass act a lambda that takes the editor; the rest run
 * plain lambdas or change a parameter inside a gesture. Helpers in the anonymous namespace build
 * the choice and value submenus and the labels. showMainMenu anchors the finished menu under the
 * top bar's menu key.
 */
#include "editor/CaldrisEditor.h"

#include "browser/UserManual.h"

#include "editor/EditorActions.h"
#include "kit/Popups.h"
#include "editor/EditorScale.h"
#include "editor/HelpTexts.h"
#include "editor/ParameterGesture.h"
#include "engine/CaldrisProcessor.h"
#include "online/Diagnostics.h"
#include "state/Desktop.h"
#include "state/PresetFiles.h"
#include "state/Settings.h"

#include <cmath>

using quarvel::ui::act;
using quarvel::ui::setInGesture;

namespace
{
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    // Right-hand label for the toggle entries.
    juce::String onOff (bool isOn)
    {
        return isOn ? "ON" : "OFF";
    }

    // Attaches the help text to an entry as a tip row.
    juce::PopupMenu::Item withTip (juce::PopupMenu::Item item, const juce::String& tip)
    {
        return orvik::makeTipRowItem (std::move (item), tip);
    }

    // Opens a folder in the file manager once it exists; nothing visible when it can't be made.
    void openFolder (const juce::File& folder)
    {
        if (folder.getFullPathName().isEmpty())
            return;

        // Creates the folder when it is missing. The isDirectory check after it means a failed
        // creation opens nothing.
        folder.createDirectory();

        if (folder.isDirectory())
            orvik::desktop::openWithSystem (folder.getFullPathName());
    }

    // Adds one entry per choice string, ticked at the current index and marked default at the
    // default one. The index comes from the plain value; e.g. three choices span 0–2, so a
    // normalised 0.5 maps to 1. Picking entry i sets the legal normalised value for i in one
    // gesture.
    juce::PopupMenu choiceMenu (juce::RangedAudioParameter& parameter)
    {
        juce::PopupMenu menu;
        const auto& range = parameter.getNormalisableRange();
        const auto current = juce::roundToInt (range.convertFrom0to1 (parameter.getValue()));
        const auto byDefault = juce::roundToInt (range.convertFrom0to1 (parameter.getDefaultValue()));
        const auto choices = parameter.getAllValueStrings();

        for (int i = 0; i < choices.size(); ++i)
        {
            // Captures the parameter by pointer so the entry's action can run after this function
            // has returned.
            auto* p = &parameter;
            menu.addItem (orvik::makeMenuItem (choices[i], i == byDefault ? "default" : "",
                                               [p, i] { setInGesture (*p, quarvel::ui::normalisedLegal (*p, (float) i)); },
                                               true, i == current));
        }

        return menu;
    }

    // Offers fixed plain values. Each becomes a legal normalised value first, so the label, the
    // tick and the action all use the value the parameter will really hold. Ticks and default
    // marks compare within 1e-4 normalised.
    juce::PopupMenu valueMenu (juce::RangedAudioParameter& parameter, std::initializer_list<float> values)
    {
        juce::PopupMenu menu;
        const auto now = parameter.getValue();
        const auto byDefault = parameter.getDefaultValue();

        for (auto value : values)
        {
            const auto n = quarvel::ui::normalisedLegal (parameter, value);
            auto* p = &parameter;
            menu.addItem (orvik::makeMenuItem (parameter.getText (n, 24),
                                               std::abs (n - byDefault) < 1.0e-4f ? "default" : "",
                                               [p, n] { setInGesture (*p, n); },
                                               true, std::abs (now - n) < 1.0e-4f));
        }

        return menu;
    }

    // Falls back to the raw id when the tree has no such parameter, so a mapping to an unknown id
    // still shows a name.
    juce::String shortName (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramId)
    {
        if (auto* parameter = parameters.getParameter (paramId))
            return parameter->getName (32);

        return paramId;
    }
}

juce::PopupMenu CaldrisEditor::buildMainMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::PopupMenu menu;
    auto& parameters = processor.getParameters();
    auto& checker = orvik::online::UpdateChecker::instance();
    // Turns the UTF-8 tip literals into juce strings.
    const auto tip = [] (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); };

    // The entry and its alert show the one copy read here.
    if (const auto update = checker.availableUpdate())
        menu.addItem (withTip (orvik::makeMenuItem ("Update available: " + update->latest + ellipsis, {},
                                                    act (*this, [shown = *update] (CaldrisEditor& e) { e.showUpdateAlert (shown); })),
                               tip ("UPDATE \xc2\xb7 what is new, and the download link")));

    // Loads factory preset 0 through the platform.
    menu.addItem (withTip (orvik::makeMenuItem ("Init preset", {},
                                                act (*this, [] (CaldrisEditor& e) { e.getProcessor().getPlatform().loadFactoryPreset (0, false); })),
                           tip ("INIT \xc2\xb7 every musical control back to its default (the session settings stay)")));
    menu.addItem (withTip (orvik::makeMenuItem ("Load preset file" + ellipsis, {}, act (*this, [] (CaldrisEditor& e) { e.loadPresetFile(); })),
                           tip ("LOAD FILE \xc2\xb7 opens a .caldris preset file from anywhere")));
    menu.addItem (withTip (orvik::makeMenuItem ("Save preset file" + ellipsis, {}, act (*this, [] (CaldrisEditor& e) { e.savePresetFile(); })),
                           tip ("SAVE FILE \xc2\xb7 saves the current settings as a .caldris file to share")));
    menu.addItem (withTip (orvik::makeMenuItem ("Open presets folder", {}, [] { openFolder (quarvel::presets::userPresetsDirectory()); }),
                           tip ("PRESETS FOLDER \xc2\xb7 opens the folder with your user presets")));
    // On click it flips the stored setting, then refreshes the browser so the list changes at
    // once.
    menu.addItem (withTip (orvik::makeMenuItem ("Show hidden presets", onOff (orvik::settings::getBool ("showHiddenPresets", false)),
                                                act (*this, [] (CaldrisEditor& e)
                                                {
                                                    orvik::settings::setBool ("showHiddenPresets", ! orvik::settings::getBool ("showHiddenPresets", false));
                                                    e.refreshPresetBrowser();
                                                })),
                           tip ("HIDDEN PRESETS \xc2\xb7 show the factory presets you hid (right-click a preset > Hide)")));
    menu.addItem (withTip (orvik::makeMenuItem ("Keep preset list open", onOff (presetKeepOpenSetting()),
                                                act (*this, [] (CaldrisEditor&) { setPresetKeepOpen (! presetKeepOpenSetting()); })),
                           tip ("KEEP OPEN \xc2\xb7 on: a click in the preset list loads the preset and the list stays open (audition); "
                                "off: a click loads it and closes the list")));
    menu.addSeparator();

    juce::PopupMenu sizes;

    // One entry per scale step, labelled in rounded percent and ticked when within 0.001 of
    // currentScale; e.g. 1.25 gives "125 %".
    for (auto scale : quarvel::ui::EditorScale::steps)
        sizes.addItem (orvik::makeMenuItem (juce::String (juce::roundToInt (scale * 100.0f)) + " %", {},
                                            act (*this, [scale] (CaldrisEditor& e) { e.setScaleAndPersist (scale); }),
                                            true, std::abs (scale - currentScale) < 0.001f));

    // The label shows the current scale, even a free size from the corner grip that matches no
    // step.
    menu.addItem (withTip (orvik::makeSubMenuItem ("UI size", sizes, juce::String (juce::roundToInt (currentScale * 100.0f)) + " %"),
                           tip ("UI SIZE \xc2\xb7 window size from 75 to 200 % (100 % by default); the corner grip resizes freely")));
    menu.addItem (withTip (orvik::makeMenuItem ("Tooltips", onOff (tooltipsSetting()),
                                                act (*this, [] (CaldrisEditor& e) { e.setTooltips (! tooltipsSetting()); })),
                           tip ("TOOLTIPS \xc2\xb7 show or hide these help balloons")));
    menu.addSeparator();
    menu.addSectionHeader ("SOUND");

    // Only choice parameters get a submenu here; a missing id or a parameter of another type adds
    // no entry.
    for (const auto& [id, text] : { std::pair { "step", "Step" }, { "os", "Oversampling" }, { "preamp", "Preamp" }, { "transfo", "Transformer" } })
        if (auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id)))
            menu.addItem (withTip (orvik::makeSubMenuItem (text, choiceMenu (*parameter), parameter->getCurrentValueAsText()),
                                   quarvel::ui::controlTooltip (id)));

    // Plain values in the parameters' own units; valueMenu turns them into normalised values.
    const std::initializer_list<float> driveValues { 0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f };
    const std::initializer_list<float> percentValues { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f };

    // Any parameter type is taken here. getCurrentValueAsText labels the submenu with the present
    // value.
    for (const auto& [id, text, values] : { std::tuple { "drive", "Drive", driveValues },
                                            { "mix", "Mix", percentValues },
                                            { "tolerance", "Tolerance", percentValues } })
        if (auto* parameter = parameters.getParameter (id))
            menu.addItem (withTip (orvik::makeSubMenuItem (text, valueMenu (*parameter, values), parameter->getCurrentValueAsText()),
                                   quarvel::ui::controlTooltip (id)));

    for (const auto& [id, text] : { std::pair { "autoGain", "Auto gain" }, { "delta", "Delta" } })
    {
        if (auto* parameter = parameters.getParameter (id))
        {
            // The state at building time decides, even if the value moves while the menu is open.
            const auto wasOn = parameter->getValue() >= 0.5f;
            menu.addItem (withTip (orvik::makeMenuItem (text, onOff (wasOn), [parameter, wasOn] { setInGesture (*parameter, wasOn ? 0.0f : 1.0f); }),
                                   quarvel::ui::controlTooltip (id)));
        }
    }

    menu.addSeparator();

    // The armed id and the mapping list are read once, so the learn, cancel, forget and clear
    // entries agree with one another.
    auto& learn = processor.getPlatform().midiLearn;
    const auto armed = learn.learningParameterId();
    const auto mappings = learn.midiMappings();

    juce::PopupMenu learnable;

    // processor.getParameters() gives the value tree state used above, so the cast reaches
    // AudioProcessor's list of every parameter.
    for (auto* p : static_cast<juce::AudioProcessor&> (processor).getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        // Only ranged, automatable parameters can be learned.
        if (ranged == nullptr || ! ranged->isAutomatable())
            continue;

        const auto id = ranged->getParameterID();
        const auto cc = learn.ccForParameter (id);
        // The right-hand label shows the learned CC, and nothing when ccForParameter is negative.
        // The armed parameter is ticked.
        learnable.addItem (orvik::makeMenuItem (ranged->getName (32), cc >= 0 ? "CC " + juce::String (cc) : juce::String(),
                                                act (*this, [id] (CaldrisEditor& e) { e.getProcessor().getPlatform().midiLearn.startMidiLearn (id); }),
                                                true, id == armed));
    }

    juce::PopupMenu midi;
    midi.addItem (withTip (orvik::makeSubMenuItem ("Learn", learnable),
                           tip ("LEARN \xc2\xb7 pick a control, then move a knob or fader on your MIDI controller")));

    // Cancel appears only while a parameter is armed, and names it.
    if (armed.isNotEmpty())
        midi.addItem (orvik::makeMenuItem ("Cancel learn", shortName (parameters, armed),
                                           act (*this, [] (CaldrisEditor& e) { e.getProcessor().getPlatform().midiLearn.cancelMidiLearn(); })));

    midi.addSeparator();

    // A disabled hint entry with no action.
    if (mappings.empty())
        midi.addItem (orvik::makeMenuItem ("No mappings yet", "Right-click a control", nullptr, false));

    // Each mapping gets its own forget entry. The init-capture copies the id out of the structured
    // binding, which a lambda cannot capture directly before C++20.
    for (const auto& [cc, id] : mappings)
        midi.addItem (withTip (orvik::makeMenuItem ("Forget CC " + juce::String (cc) + "  " + shortName (parameters, id), {},
                                                    act (*this, [paramId = id] (CaldrisEditor& e)
                                                    {
                                                        e.getProcessor().getPlatform().midiLearn.forgetMidiMapping (paramId);
                                                    })),
                               tip ("FORGET \xc2\xb7 removes this controller from the control")));

    midi.addSeparator();
    // Disabled when there is nothing to clear.
    midi.addItem (orvik::makeMenuItem ("Clear all", {}, act (*this, [] (CaldrisEditor& e) { e.getProcessor().getPlatform().midiLearn.clearMidiMappings(); }),
                                       ! mappings.empty()));

    // The submenu label counts mappings, e.g. three give "3 CC", and stays empty when there are
    // none.
    menu.addItem (withTip (orvik::makeSubMenuItem ("MIDI learn", midi, mappings.empty() ? juce::String() : juce::String ((int) mappings.size()) + " CC"),
                           tip ("MIDI \xc2\xb7 learn a controller for a control, forget one, or clear them all (right-click a control too)")));
    menu.addSeparator();

    // Flips the stored flag, which defaults to on. The editor isn't needed, so the action is a
    // plain lambda.
    menu.addItem (withTip (orvik::makeMenuItem ("Check for updates", onOff (orvik::settings::getBool ("checkForUpdates", true)),
                                                [] { orvik::settings::setBool ("checkForUpdates", ! orvik::settings::getBool ("checkForUpdates", true)); }),
                           tip ("UPDATES \xc2\xb7 once a day at most, when the plug-in opens; a plain request, no personal data")));
    menu.addItem (withTip (orvik::makeMenuItem ("Check now", {}, act (*this, [] (CaldrisEditor& e) { e.getEditorLink().checkNow(); })),
                           tip ("CHECK NOW \xc2\xb7 look for a newer version right away")));
    menu.addSeparator();

    menu.addItem (withTip (orvik::makeMenuItem ("User manual", {}, [] { quarvel::ui::openManual(); }),
                           tip ("MANUAL \xc2\xb7 opens the PDF user manual")));
    // The summary text is built when the entry is clicked, not when the menu is built.
    menu.addItem (withTip (orvik::makeMenuItem ("Copy system info", {},
                                                act (*this, [] (CaldrisEditor& e)
                                                {
                                                    juce::SystemClipboard::copyTextToClipboard (quarvel::ui::setupSummaryText (e.getProcessor()));
                                                })),
                           tip ("SYSTEM INFO \xc2\xb7 copies version, format, host, OS, sample rate, buffer and latency for support (no personal data)")));
    menu.addItem (withTip (orvik::makeMenuItem ("Open log folder", {}, [] { openFolder (orvik::diag::logFolder()); }),
                           tip ("LOG FOLDER \xc2\xb7 caldris.log: what the plug-in did (load, sample rate, errors); attach it to a support e-mail")));
    // The label shows the plug-in's version string.
    menu.addItem (withTip (orvik::makeMenuItem ("About CALDRIS EQ", "v" + juce::String (JucePlugin_VersionString),
                                                act (*this, [] (CaldrisEditor& e) { e.showAbout(); })),
                           tip ("ABOUT \xc2\xb7 version, build, credits and the user manual")));

    return menu;
}

// Shows a menu built for this moment, anchored to the top bar's menu key and at least 236 pixels
// wide.
void CaldrisEditor::showMainMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD

    orvik::showMenu (buildMainMenu(), *this, juce::PopupMenu::Options()
                                                 .withTargetComponent (&topBar.menuKey())
                                                 .withMinimumWidth (236));
}
