#include "editor/CaldrisPanel.h"

#include "engine/CaldrisProcessor.h"
#include "kit/Theme.h"
#include "kit/Typefaces.h"

#include <cmath>

namespace quarvel::ui
{

namespace
{
    // Typed text starts with a number ("2.5k", "-3 dB", ".5", "inf"), whatever follows it.
    bool startsWithNumber (const juce::String& text)
    {
        auto p = text.trim().getCharPointer();

        if (*p == '+' || *p == '-')
            ++p;

        if (*p == '.')
            ++p;

        return juce::CharacterFunctions::isDigit (*p) || juce::String (p).startsWithIgnoreCase ("inf");
    }

    // The words the parameter shows for itself (a choice's names, a filter's "Off" at the end of its
    // range) that the trimmed text equals, ignoring case; empty when it equals none.
    juce::String ownWordFor (const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        auto words = parameter.getAllValueStrings();
        words.add (parameter.getText (0.0f, 100));
        words.add (parameter.getText (1.0f, 100));

        for (const auto& word : words)
            if (word.trim().equalsIgnoreCase (text.trim()) && ! startsWithNumber (word))
                return word;

        return {};
    }
}

void CaldrisPanel::showValueEditor (const juce::String& paramId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* parameter = processor.getParameters().getParameter (paramId);
    Control* control = nullptr;

    for (const auto& c : controls)
    {
        if (paramId == c->getPart().paramId)
        {
            control = c.get();
            break;
        }
    }

    if (parameter == nullptr || control == nullptr)
        return;

    if (valueEditor != nullptr)
    {
        removeChildComponent (valueEditor.get());
        valueEditor.reset();
    }

    valueEditor = std::make_unique<juce::TextEditor>();
    auto& field = *valueEditor;
    field.setFont (orvik::makeFont (1, 14.0f, 0.04f));
    field.setJustification (juce::Justification::centred);
    field.setColour (juce::TextEditor::backgroundColourId, orvik::theme::tooltipBackground);
    field.setColour (juce::TextEditor::textColourId, orvik::theme::tooltipText);
    field.setColour (juce::TextEditor::outlineColourId, orvik::theme::tooltipText.withAlpha (0.35f));
    field.setColour (juce::TextEditor::focusedOutlineColourId, orvik::theme::tooltipText.withAlpha (0.6f));
    field.setColour (juce::TextEditor::highlightColourId, orvik::theme::accent.withAlpha (0.6f));
    field.setColour (juce::TextEditor::highlightedTextColourId, orvik::theme::tooltipText);
    field.setColour (juce::CaretComponent::caretColourId, orvik::theme::tooltipText);
    field.setIndents (2, 3);
    field.setText (parameter->getCurrentValueAsText(), false);
    field.selectAll();

    const auto area = control->getBounds();
    field.setBounds (area.getX() + area.getWidth() / 2 - 40, area.getY() + area.getHeight() / 2 - 11, 80, 22);

    const juce::String id (paramId);
    field.onReturnKey = [this, id, &field]
    {
        // A second Return before the field goes must not make a second gesture.
        if (field.getProperties().contains ("committed"))
            return;

        field.getProperties().set ("committed", true);
        applyTypedValue (id, field.getText());
        closeValueEditorLater (field);
    };
    field.onEscapeKey = [this, &field] { closeValueEditorLater (field); };
    field.onFocusLost = [this, &field] { closeValueEditorLater (field); };

    addAndMakeVisible (field);

    // A menu's action arrives later: the host may have hidden the window meanwhile.
    if (field.isShowing())
        field.grabKeyboardFocus();
}

// The field is still inside its own key or focus handler here. JUCE posts focus loss as a message,
// so a deletion may arrive after the field was replaced: it removes only the field that posted it.
void CaldrisPanel::closeValueEditorLater (juce::TextEditor& field)
{
    juce::MessageManager::callAsync ([safePanel = juce::Component::SafePointer<CaldrisPanel> (this),
                                      safeField = juce::Component::SafePointer<juce::TextEditor> (&field)]
    {
        if (safePanel == nullptr || safeField == nullptr || safePanel->valueEditor.get() != safeField.getComponent())
            return;

        safePanel->removeChildComponent (safePanel->valueEditor.get());
        safePanel->valueEditor.reset();
    });
}

bool CaldrisPanel::applyTypedValue (const juce::String& paramId, const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* parameter = processor.getParameters().getParameter (paramId);

    if (parameter == nullptr || text.trim().isEmpty())
        return false;

    // The parameters read text without a number as 0: garbage would set 0 dB or the bottom of a
    // range. A word of the parameter's own is given to it as the parameter writes it, since a
    // choice knows its names only in their own case.
    const auto word = ownWordFor (*parameter, text);

    if (word.isEmpty() && ! startsWithNumber (text))
        return false;

    // The framework reads "nan" as a number; the parameters take it for no number at all, but
    // typed in it is refused rather than taken for 0.
    if (word.isEmpty() && std::isnan (text.getDoubleValue()))
        return false;

    const auto value = parameter->getValueForText (word.isNotEmpty() ? word : text);

    if (! std::isfinite (value))
        return false;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    parameter->endChangeGesture();
    repaint();
    return true;
}

} // namespace quarvel::ui
