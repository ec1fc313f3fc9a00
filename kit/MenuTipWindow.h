#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvik
{

class MenuLook;
class TooltipLook;

// Shows the tooltips of tip rows in popup menus. The editor's own tooltip window is its child, and
// a child tooltip window ignores every other window, menus included; this one lives on the desktop
// and answers only for tip rows drawn with its editor's menu look, so two open editors never show
// one tip twice. The editor makes and deletes it with its own tooltip window. Message thread.
class MenuTipWindow : public juce::TooltipWindow
{
public:
    MenuTipWindow (const MenuLook& menuLook, TooltipLook& tooltipLook);
    ~MenuTipWindow() override;

    juce::String getTipFor (juce::Component&) override;

private:
    const MenuLook& menuLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuTipWindow)
};

} // namespace orvik
