/*
 * Builds and shows the right-click menu for one parameter, with items that depend on its type,
 * MIDI learn entries and its help text. buildControlMenu only assembles the menu. showControlMenu
 * builds it, drops it when it has nothing but separators, and opens it at the mouse. Items that
 * touch the editor run through act, so they do nothing once the editor is gone.
 */
#include "editor/CaldrisEditor.h"

#include "editor/EditorActions.h"
#include "kit/Popups.h"
#include "editor/HelpTexts.h"
#include "editor/ParameterGesture.h"
#include "engine/CaldrisProcessor.h"

using quarvel::ui::act;
using quarvel::ui::setInGesture;

juce::PopupMenu CaldrisEditor::buildControlMenu (const juce::String& paramId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::PopupMenu menu;
    auto* parameter = processor.getParameters().getParameter (paramId);

    // An unknown ID gives a menu with no items, which showControlMenu then declines to show.
    if (parameter == nullptr)
        return menu;

    menu.addSectionHeader (parameter->getName (40));

    // Choice parameters list every choice and tick the current index. Choosing one sets the value
    // that normalisedLegal gives for that index.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        const auto current = choice->getIndex();

        for (int i = 0; i < choice->choices.size(); ++i)
            menu.addItem (orvik::makeMenuItem (choice->choices[i], {},
                                               [choice, i] { setInGesture (*choice, quarvel::ui::normalisedLegal (*choice, (float) i)); },
                                               true, i == current));
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        // Bools are shown as Off/On. Anything above half of the normalised range counts as On.
        const auto isOn = parameter->getValue() > 0.5f;
        menu.addItem (orvik::makeMenuItem ("Off", {}, [parameter] { setInGesture (*parameter, 0.0f); }, true, ! isOn));
        menu.addItem (orvik::makeMenuItem ("On", {}, [parameter] { setInGesture (*parameter, 1.0f); }, true, isOn));
    }
    else
    {
        // Continuous parameters offer a reset to their default, labelled with the default's text
        // cut to 24 characters, and typed entry through the panel's value editor.
        const auto defaultText = parameter->getText (parameter->getDefaultValue(), 24);
        menu.addItem (orvik::makeMenuItem ("Default (" + defaultText + ")", "Dbl-click",
                                           [parameter] { setInGesture (*parameter, parameter->getDefaultValue()); }));
        menu.addItem (orvik::makeMenuItem (juce::String (juce::CharPointer_UTF8 ("Type a value\xe2\x80\xa6")), {},
                                           act (*this, [paramId] (CaldrisEditor& e) { e.getPanel().showValueEditor (paramId); })));
    }

    menu.addSeparator();

    // A negative CC means this parameter has no MIDI mapping.
    auto& learn = processor.getPlatform().midiLearn;
    const auto cc = learn.ccForParameter (paramId);

    // While this very parameter is waiting to be learnt, the only learn entry is Cancel, so a
    // second start cannot be queued.
    if (learn.learningParameterId() == paramId)
    {
        menu.addItem (orvik::makeMenuItem ("Cancel MIDI learn", {},
                                           act (*this, [] (CaldrisEditor& e) { e.getProcessor().getPlatform().midiLearn.cancelMidiLearn(); })));
    }
    else
    {
        const auto text = cc >= 0 ? "MIDI learn (now CC " + juce::String (cc) + ")" : juce::String ("MIDI learn");
        menu.addItem (orvik::makeMenuItem (text, {},
                                           act (*this, [paramId] (CaldrisEditor& e) { e.getProcessor().getPlatform().midiLearn.startMidiLearn (paramId); })));
    }

    // The Clear entry appears only when a mapping exists.
    if (cc >= 0)
        menu.addItem (orvik::makeMenuItem ("Clear MIDI (CC " + juce::String (cc) + ")", {},
                                           act (*this, [paramId] (CaldrisEditor& e) { e.getProcessor().getPlatform().midiLearn.forgetMidiMapping (paramId); })));

    // IDs with no help text get no trailing separator or help line. The help line has no action
    // and is passed false.
    if (const auto help = quarvel::ui::controlTooltip (paramId); help.isNotEmpty())
    {
        menu.addSeparator();
        menu.addItem (orvik::makeMenuItem (help, {}, nullptr, false));
    }

    return menu;
}

void CaldrisEditor::showControlMenu (const juce::String& paramId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto menu = buildControlMenu (paramId);
    bool hasItem = false;

    // A section header is not a separator, so in practice only the unknown-ID case ends up with
    // nothing to show.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        hasItem = hasItem || ! it.getItem().isSeparator;

    if (! hasItem)
        return;

    // The menu is anchored to a zero-size area at the pointer, so it opens where the click
    // happened, within the panel.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();

    orvik::showMenu (std::move (menu), *this, juce::PopupMenu::Options()
                                                  .withParentComponent (&panel)
                                                  .withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }));
}
