/*
 * Exercises the kit's alert helpers through JUCE's modal component manager. Each test opens an
 * alert, waits on the message loop until it is the front modal component, sends key presses
 * straight to it, then waits until no modal component is left. Alerts borrow the fixture's look,
 * so TearDown waits for every modal to close and pumps the loop a little longer before that look
 * is destroyed.
 */
#include "kit/Alerts.h"
#include "kit/MenuLook.h"

#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    class AlertsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { caldris::test::installXErrorHandler(); }

        void TearDown() override
        {
            // Every alert closed and was deleted before the look it used goes.
            caldris::test::runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
            // A condition that is never true just pumps the message loop up to the given limit, so
            // deferred deletions run before the look member goes.
            caldris::test::runUntil ([] { return false; }, 50);
        }

        // Returns null if modal component 0 never turns out to be an AlertWindow within the wait.
        static juce::AlertWindow* openAlert()
        {
            juce::AlertWindow* alert = nullptr;
            caldris::test::runUntil ([&]
            {
                alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
                return alert != nullptr;
            });
            return alert;
        }

        static bool isClosed()
        {
            // True once no modal component remains; false if the wait runs out first.
            return caldris::test::runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        }

        orvik::MenuLook look;
    };
}

TEST_F (AlertsTest, YesRunsOnceAndEverythingElseNothing)
{
    struct Case { const char* name; std::vector<juce::KeyPress> keys; int calls; };
    const auto ret = juce::KeyPress (juce::KeyPress::returnKey), esc = juce::KeyPress (juce::KeyPress::escapeKey);

    // Return presses the yes button and counts once. A second Return after the close must not
    // count again. Escape cancels without a call.
    for (const auto& c : { Case { "Return", { ret }, 1 }, Case { "Return twice", { ret, ret }, 1 }, Case { "Escape", { esc }, 0 } })
    {
        SCOPED_TRACE (c.name);
        int calls = 0;
        orvik::askYesNo (nullptr, &look, "CALDRIS EQ", "Replace it?", "Replace", "Cancel", [&] { ++calls; });

        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (&alert->getLookAndFeel(), &look);

        for (const auto& key : c.keys)
            static_cast<juce::Component*> (alert)->keyPressed (key);

        EXPECT_TRUE (isClosed());
        // Pumps the loop after the close so that any deferred callback has run before the count is
        // checked.
        caldris::test::runUntil ([] { return false; }, 100);
        EXPECT_EQ (calls, c.calls);
    }

    // An empty callback closes on yes without doing anything.
    orvik::askYesNo (nullptr, &look, "CALDRIS EQ", "Replace it?", "Replace", "Cancel", {});
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (isClosed());
}

TEST_F (AlertsTest, MessageBoxClosesOnReturnOrEscape)
{
    for (const auto keyCode : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        SCOPED_TRACE (keyCode);
        orvik::showMessageBox (nullptr, &look, "CALDRIS EQ", "The preset could not be saved.");
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getNumButtons(), 1);
        static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (keyCode));
        EXPECT_TRUE (isClosed());
    }
}

TEST_F (AlertsTest, NullLookKeepsTheDefault)
{
    std::unique_ptr<juce::AlertWindow> plain (orvik::makeAlertWindow (nullptr, nullptr, "T", "M"));
    EXPECT_EQ (&plain->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());

    std::unique_ptr<juce::AlertWindow> styled (orvik::makeAlertWindow (nullptr, &look, "T", "M"));
    EXPECT_EQ (&styled->getLookAndFeel(), &look);
    // Clears the window's look before the window is destroyed, so it no longer refers to the
    // fixture's look.
    styled->setLookAndFeel (nullptr);
}
