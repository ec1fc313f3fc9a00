// The popups scene: the main menu with a tip showing, a knob's and a lamp's control menu, the typed
// value entry and the REPLACE question of SAVE AS. Real menus and alerts are shown.

#include "editor/CaldrisEditor.h"
#include "editor/CaldrisPanel.h"
#include "editor/PanelControl.h"
#include "engine/CaldrisProcessor.h"
#include "kit/MenuLook.h"
#include "state/PresetFiles.h"
#include "state/Settings.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

#include <iostream>

namespace
{

using caldris::review::runMessages;
using caldris::review::writePng;

// A top-level window's area in screen pixels: a window's desktop scale (a menu aimed at a scaled
// editor has one) multiplies its logical bounds.
juce::Rectangle<int> physicalBounds (const juce::Component& window)
{
    return (window.getBounds().toFloat() * window.getDesktopScaleFactor()).getSmallestIntegerContainer();
}

// The process's top-level windows painted, in their order, into one picture of an area of the
// screen: what the user sees there (the editor, a menu, a tip over it).
juce::Image screenArea (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff101216));

    auto& desktop = juce::Desktop::getInstance();

    // Tips last: they float over everything.
    juce::Array<juce::Component*> windows;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)) == nullptr)
            windows.add (desktop.getComponent (i));

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)) != nullptr)
            windows.add (desktop.getComponent (i));

    for (auto* window : windows)
    {
        if (window == nullptr || ! window->isVisible() || window->getWidth() < 20)
            continue;

        const auto bounds = physicalBounds (*window);

        if (! bounds.intersects (area))
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (bounds.getPosition() - area.getPosition());
        g.addTransform (juce::AffineTransform::scale (window->getDesktopScaleFactor()));
        window->paintEntireComponent (g, true);
    }

    return image;
}

struct Scene
{
    Scene (float scale)
    {
        processor.getPlatform().setUiScale (scale);
        editor = std::make_unique<CaldrisEditor> (processor);

        // The virtual display is smaller than the 200 % window: fitting would bring it down.
        editor->userAreaForFit = [] { return std::optional<juce::Rectangle<int>> ({ 0, 0, 3840, 2160 }); };
        editor->setScaleAndPersist (scale);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible (true);
        editor->toFront (true);
        editor->grabKeyboardFocus();
        runMessages (300);
    }

    ~Scene()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessages (50);
        editor.reset();
        runMessages (50);
    }

    const quarvel::ui::CaldrisPanel::Control& control (const char* image)
    {
        return *editor->getPanel().findControl (image);
    }

    juce::Point<int> screenCentreOf (const juce::Component& c)
    {
        return c.getScreenBounds().getCentre();
    }

    juce::Component* waitForMenu()
    {
        for (int i = 0; i < 200; ++i)
        {
            runMessages (10);

            if (auto* menu = juce::ModalComponentManager::getInstance()->getModalComponent (0))
                return menu;
        }

        return nullptr;
    }

    CaldrisProcessor processor;
    std::unique_ptr<CaldrisEditor> editor;
};

// A control menu at the control's centre, in its part of the console.
juce::Image controlMenu (float scale, const char* image, const char* paramId)
{
    Scene scene (scale);
    auto& c = scene.control (image);
    juce::Desktop::setMousePosition (scene.screenCentreOf (c));
    runMessages (100);
    scene.editor->showControlMenu (paramId);

    // The menu closes itself when the display takes the focus from it: looked at only while open.
    juce::Component::SafePointer<juce::Component> menu (scene.waitForMenu());

    if (menu == nullptr)
        return {};

    runMessages (200);

    if (menu == nullptr)
        return {};

    const auto area = menu->getScreenBounds().getUnion (c.getScreenBounds()).expanded (juce::roundToInt (24 * scale));
    return screenArea (area.getIntersection (scene.editor->getScreenBounds()));
}

juce::Image mainMenu (float scale)
{
    Scene scene (scale);
    scene.editor->showMainMenu();
    juce::Component::SafePointer<juce::Component> menu (scene.waitForMenu());

    if (menu == nullptr)
        return {};

    // Hover "Keep preset list open" until its tip shows.
    runMessages (200);

    if (menu == nullptr)
        return {};

    const juce::Component* row = nullptr;

    std::function<void (const juce::Component&)> find = [&] (const juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* tip = dynamic_cast<const orvik::TipRow*> (child); tip != nullptr && tip->heldItem().text == "Keep preset list open")
                row = child;

            find (*child);
        }
    };
    find (*menu);

    if (row != nullptr)
    {
        const auto rowArea = (row->getScreenBounds().toFloat() * menu->getDesktopScaleFactor()).toNearestInt();
        juce::Desktop::setMousePosition (rowArea.getCentre());

        // Xvfb moves the pointer without telling the window; the move is handed to its peer as
        // the X server would. The menu and its row are looked up again after each wait.
        const juce::Component::SafePointer<juce::Component> heldRow (const_cast<juce::Component*> (row));

        for (auto dx : { -6.0f, 0.0f })
        {
            auto* peer = menu != nullptr && heldRow != nullptr ? menu->getPeer() : nullptr;

            if (peer == nullptr)
                break;

            const auto inMenu = menu->getLocalPoint (heldRow.getComponent(), heldRow->getLocalBounds().getCentre()).toFloat();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inMenu.translated (dx, 0.0f), {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
            runMessages (60);
        }

        runMessages (1500);
    }

    if (menu == nullptr)
    {
        std::cout << "the main menu closed before it was painted" << std::endl;
        return {};
    }

    auto area = physicalBounds (*menu).getUnion (scene.editor->getTopBar().menuKey().getScreenBounds());

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (juce::Desktop::getInstance().getComponent (i)); tip != nullptr && tip->isVisible())
            area = area.getUnion (physicalBounds (*tip));

    if (row == nullptr || area == physicalBounds (*menu).getUnion (scene.editor->getTopBar().menuKey().getScreenBounds()))
    {
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        std::cout << "no tip showed over the menu; under mouse: " << (under != nullptr ? typeid (*under).name() : "none")
                  << ", tooltips " << scene.editor->areTooltipsShown() << ", foreground " << juce::Process::isForegroundProcess() << std::endl;
    }

    return screenArea (area.expanded (juce::roundToInt (16 * scale)).getIntersection ({ 0, 0, 2000, 1080 }));
}

juce::Image typedEntry (float scale)
{
    Scene scene (scale);
    auto& panel = scene.editor->getPanel();
    // Painted at once: on a virtual display the editor window may lose the focus, which closes
    // the field, as it should.
    panel.showValueEditor ("lmfFreq");

    auto* field = panel.getValueEditor();

    if (field == nullptr)
        return {};

    const auto area = field->getScreenBounds().expanded (juce::roundToInt (70 * scale), juce::roundToInt (40 * scale));
    return screenArea (area.getIntersection (scene.editor->getScreenBounds()));
}

juce::Image replaceQuestion (float scale)
{
    Scene scene (scale);
    quarvel::presets::PresetMeta meta;
    scene.processor.getPlatform().saveUserPreset ("Warm Bus Glue", meta, true);
    scene.editor->saveAsWith ("Warm Bus Glue", "User", {}, {}, false);
    runMessages (200);

    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));

    if (alert == nullptr)
        return {};

    const auto snapshot = alert->createComponentSnapshot (alert->getLocalBounds(), true, scale);
    alert->exitModalState (0);
    runMessages (100);
    return snapshot;
}

} // namespace

bool caldris::review::popupsScene (const juce::File& out)
{
    orvik::settings::setBool ("quickStartSeen", true);
    orvik::settings::setBool ("tooltips", true);

    auto ok = true;

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto file = [&] (const char* name) { return out.getChildFile (pngName (name, scale)); };

        ok &= writePng (mainMenu (scale), file ("main-menu"));
        ok &= writePng (controlMenu (scale, "lmf_freq", "lmfFreq"), file ("control-menu-knob"));
        ok &= writePng (controlMenu (scale, "lf_m", "lfChan"), file ("control-menu-lamp"));
        ok &= writePng (typedEntry (scale), file ("typed-entry"));
        ok &= writePng (replaceQuestion (scale), file ("replace-question"));
    }

    return ok;
}
