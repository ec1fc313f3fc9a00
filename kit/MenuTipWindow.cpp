/*
 * Tooltip window that offers tips only for TipRows painted with its own MenuLook, and none while a
 * mouse button is held.
 */
#include "kit/MenuTipWindow.h"

#include "kit/MenuLook.h"

namespace orvik
{

MenuTipWindow::MenuTipWindow (const MenuLook& look, TooltipLook& tooltipLook)
    : juce::TooltipWindow (nullptr, 700),
      menuLook (look)
{
    setLookAndFeel (&tooltipLook);
}

MenuTipWindow::~MenuTipWindow()
{
    setLookAndFeel (nullptr);
}

juce::String MenuTipWindow::getTipFor (juce::Component& component)
{
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};

    // Compared by address, so rows of another editor's menu look get no tip here.
    if (auto* row = dynamic_cast<TipRow*> (&component))
        if (&row->getLookAndFeel() == &menuLook)
            return row->getTooltip();

    return {};
}

} // namespace orvik
