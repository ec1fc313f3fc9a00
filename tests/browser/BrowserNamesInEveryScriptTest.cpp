/*
 * Each test paints the same scene twice, once with the mixed-script name and once with
 * withBoxes(name), and fails if the two images match. The fixture skips every test when
 * whyNoInstalledFontFor gives a reason. Its destructor closes any modal left open and pumps
 * messages, so no dialog carries into the next test.
 */
#include "tests/browser/BrowserFixture.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScriptNames.h"

#include "browser/PresetBrowser.h"
#include "browser/PresetBrowserPaint.h"
#include "browser/PresetMetaPlate.h"
#include "kit/MenuLook.h"

#include <gtest/gtest.h>

namespace
{

using namespace caldris::test;
namespace paint = orvik::browserPaint;

// Where the browser shows a preset's name (its row, the save plate, the rename dialog), a name
// mixing scripts is drawn whole: each render differs from the same with boxes in place of its
// Chinese, Japanese and Korean characters.
struct BrowserNamesInEveryScript : ::testing::Test
{
    BrowserNamesInEveryScript() { installXErrorHandler(); }

    ~BrowserNamesInEveryScript() override
    {
        // Loops because closing one modal may leave another modal underneath.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);

        runMessages();
    }

    void SetUp() override
    {
        if (const auto why = whyNoInstalledFontFor (name); why.isNotEmpty())
            GTEST_SKIP() << why;
    }

    const juce::String name = everyScriptName();
    orvik::MenuLook look;
};

TEST_F (BrowserNamesInEveryScript, Row)
{
    constexpr int width = 1180;

    const auto render = [] (const juce::String& text, float scale)
    {
        const auto item = makeItem (Item::Kind::user, text, "Bass");
        return paintToImage (width, 200, [&] (juce::Graphics& g)
        {
            paint::row (g, item, 0, width, paint::columnsFor (width, true), {});
        }, scale);
    };

    // Checked at 1x and 2x, each pair compared at the same scale.
    for (auto scale : { 1.0f, 2.0f })
        EXPECT_FALSE (sameImages (render (name, scale), render (withBoxes (name), scale))) << "at " << scale;
}

TEST_F (BrowserNamesInEveryScript, SavePlate)
{
    const auto render = [this] (const juce::String& text)
    {
        juce::Component view;
        view.setBounds (0, 0, 1000, 520);
        view.setLookAndFeel (&look);
        orvik::PresetMetaPlate::Values values;
        values.name = text;
        // The plate is added to view as a child. Messages are pumped before the 2x paint, and the
        // children and the look-and-feel are cleared before view goes out of scope.
        orvik::showPresetMetaPlate (view, "Save preset", true, values, {}, [] (const orvik::PresetMetaPlate::Values&) {}, 1.0f);
        runMessages();
        const auto image = paintComponent (view, 2.0f);
        view.deleteAllChildren();
        view.setLookAndFeel (nullptr);
        return image;
    };

    EXPECT_FALSE (sameImages (render (name), render (withBoxes (name))));
}

TEST_F (BrowserNamesInEveryScript, RenameDialog)
{
    const auto render = [this] (const juce::String& text)
    {
        FakeStore store;
        // Index 6 is the user preset My Vox; renaming it in the store puts the mixed-script name
        // on the item the row menu is built for.
        store.items[6].name = text;
        orvik::PresetBrowser browser (store.callbacks());
        browser.setLookAndFeel (&look);
        browser.setBounds (0, 0, 1180, 560);

        juce::Image image;

        const auto menu = browser.rowMenu (store.items[6]);

        // Runs the action of the menu's Rename... entry directly, without showing the menu.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Rename..." && it.getItem().action)
                it.getItem().action();

        runMessages (10);

        // If no alert appeared, the image stays invalid, which the assertion below catches for the
        // first render.
        if (auto* alert = currentAlert())
        {
            image = paintComponent (*alert, 2.0f);
            alert->exitModalState (0);
            runMessages();
        }

        browser.setLookAndFeel (nullptr);
        return image;
    };

    const auto drawn = render (name);
    ASSERT_TRUE (drawn.isValid()) << "the rename dialog opened";
    EXPECT_FALSE (sameImages (drawn, render (withBoxes (name))));
}

} // namespace
