/*
 * Opens the plug-in's editor through the CLAP gui extension at host scales 1 and 1.5 and editor
 * scales 1, 1.5 and 2, and measures two popups in screen pixels: one row of the preset list's
 * right-click menu and a message alert. openAt sets the editor's scale, opens and closes both
 * popups and returns their sizes. The sizes at both scales 1 form the base, and every later size
 * must be that base times the editor scale times the host scale. The gui is created and given its
 * host scale before openAt runs, and is destroyed before the next host scale.
 */
#include <gtest/gtest.h>

#include "browser/PresetBrowser.h"
#include "editor/CaldrisEditor.h"
#include "plugin/clap/ClapPlugin.h"
#include "tests/support/ClapTestHost.h"
#include "tests/support/GuiTestSupport.h"

// The editor as the CLAP module makes it (inside its frame, under the host's scale): the row menu of
// the preset list and the editor's alerts show at the editor's scale times the host's.
namespace
{

using caldris::test::ClapInstance;

// Both fields stay zero when their popup does not open, which the base checks below catch.
struct Opened
{
    float rowHeight = 0.0f;
    juce::Point<float> alert;
};

Opened openAt (CaldrisEditor& editor, float scale)
{
    editor.setScaleAndPersist (scale);
    Opened opened;

    // The scale JUCE derives for a component through its parents and the desktop, which turns its
    // logical size into screen pixels.
    const auto onScreen = [] (juce::Component& c) { return juce::Component::getApproximateScaleFactorForComponent (&c); };

    editor.showPresetBrowser (true);

    if (auto* browser = editor.getPresetBrowser())
    {
        using G = orvik::PresetBrowserGeometry;
        // A right click inside the first row opens the row menu as the modal component.
        browser->mouseDown (caldris::test::mouseAt (*browser, juce::Point<int> (400, G::firstRowTop + 19),
                                                    caldris::test::rightButton()));

        if (auto* menu = juce::Component::getCurrentlyModalComponent(); menu != nullptr && menu->getNumChildComponents() > 0)
            opened.rowHeight = (float) menu->getChildComponent (0)->getHeight() * onScreen (*menu);

        // The menus are closed and messages run, so the next call finds no modal component left
        // over.
        juce::PopupMenu::dismissAllActiveMenus();
        caldris::test::runMessages (20);
    }

    editor.showPresetBrowser (false);
    quarvel::ui::showMessage (&editor, "This is not a CALDRIS EQ preset file.");

    if (auto* alert = caldris::test::currentAlert())
    {
        opened.alert = { (float) alert->getWidth() * onScreen (*alert), (float) alert->getHeight() * onScreen (*alert) };
        // Deleting the alert closes it without a click.
        delete alert;
    }

    caldris::test::runMessages (20);
    return opened;
}

TEST (ClapEditorPopups, FollowTheEditorAndTheHostScale)
{
    caldris::test::installXErrorHandler();
    ASSERT_TRUE (clap_entry.init ("in-process"));

    {
        ClapInstance instance (clap_entry);
        ASSERT_TRUE (instance.isInitialised);
        const auto* gui = instance.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);

        Opened base;

        for (const auto hostScale : { 1.0f, 1.5f })
        {
            ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
            ASSERT_TRUE (gui->set_scale (instance.plugin, hostScale));
            auto* editor = dynamic_cast<CaldrisEditor*> (quarvel::clap::ClapPlugin::from (instance.plugin).getEditorHost().getEditor());
            ASSERT_NE (editor, nullptr);

            if (hostScale == 1.0f)
            {
                base = openAt (*editor, 1.0f);
                ASSERT_GT (base.rowHeight, 8.0f) << "the row menu opened";
                ASSERT_GT (base.alert.x, 100.0f) << "the alert opened";
            }

            for (const auto scale : { 1.0f, 1.5f, 2.0f })
            {
                const auto opened = openAt (*editor, scale);
                const auto expected = scale * hostScale;
                // For example, host 1.5 and editor 2 expect a row 3 times the base height, within
                // 1.5 pixels.
                EXPECT_NEAR (opened.rowHeight, base.rowHeight * expected, 1.5f) << scale << " in a host at " << hostScale;
                EXPECT_NEAR (opened.alert.x, base.alert.x * expected, 2.0f) << scale << " in a host at " << hostScale;
                EXPECT_NEAR (opened.alert.y, base.alert.y * expected, 2.0f) << scale << " in a host at " << hostScale;
            }

            gui->destroy (instance.plugin);
        }
    }

    clap_entry.deinit();
}

} // namespace
