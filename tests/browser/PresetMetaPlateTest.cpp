/*
 * Runs GUI tests on orvik::PresetMetaPlate, the save and edit overlay opened by
 * showPresetMetaPlate over an opaque 1000 x 520 desktop view. The fixture records every saved
 * Values in `saved` and finds the plate again among the view's children, so tests can check that
 * it has been deleted. Tests type into its boxes one character at a time and click at positions
 * taken from the plate's own geometry accessors. They check the tag chips, suggestions, focus and
 * layout, and how the plate closes or is deleted along with its parent. The free tag normaliser is
 * also tested on its own.
 */
#include "tests/support/GuiTestSupport.h"

#include "browser/PresetMetaPlate.h"

#include <gtest/gtest.h>

using namespace caldris::test;
using Plate = orvik::PresetMetaPlate;

namespace
{
    // Opaque like the editor's view, so it paints all of itself.
    struct OpaqueView : public juce::Component
    {
        // Fills everything, as an opaque component must, so the plate is drawn over a solid
        // background.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    // A 1000 x 520 view on the desktop with a plate over it at the editor's default overlay scale.
    struct PresetMetaPlateTest : public ::testing::Test
    {
        // The view is put on the desktop and messages are pumped before any plate is shown, so the
        // plate opens on a visible peer.
        PresetMetaPlateTest()
        {
            installXErrorHandler();
            view = std::make_unique<OpaqueView>();
            view->setBounds (100, 100, 1000, 520);
            view->setOpaque (true);
            view->addToDesktop (0);
            view->setVisible (true);
            runMessages();
        }

        ~PresetMetaPlateTest() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            view.reset();
            runMessages();
        }

        // The title follows isNew, and the save callback appends to `saved`. Messages are pumped
        // so the plate is attached before plate() looks for it, which can still return null.
        Plate* show (bool isNew, Plate::Values values = {}, Plate::Options options = {}, float scale = 1.1111112f)
        {
            orvik::showPresetMetaPlate (*view, isNew ? "Save preset" : "Edit preset", isNew, values, std::move (options),
                                        [this] (const Plate::Values& v) { saved.push_back (v); }, scale);
            runMessages();
            return plate();
        }

        Plate* plate() const
        {
            for (auto* child : view->getChildren())
                if (auto* p = dynamic_cast<Plate*> (child))
                    return p;

            return nullptr;
        }

        // Types into a box as the keyboard would, one character at a time.
        static void type (juce::TextEditor& box, const juce::String& text)
        {
            // Pumps a few messages after each character, so work triggered by typing (committing a
            // tag on a comma, updating the suggestion) happens per keystroke.
            for (auto c : text)
            {
                box.insertTextAtCaret (juce::String::charToString (c));
                runMessages (5);
            }
        }

        std::unique_ptr<juce::Component> view;
        std::vector<Plate::Values> saved;
    };
}

TEST (PresetMetaPlateTags, DefaultNormaliser)
{
    // Tags are split on commas, trimmed, lowercased, stripped of leading '#', and empties and
    // repeats are dropped. Quotes are plain characters, so "\"a,b\"" splits into "\"a" and "b\"".
    const std::pair<const char*, const char*> cases[] {
        { "#Drums,", "drums" },
        { " bass , #Bass,,  ##Low End ", "bass|low end" },
        { "\"a,b\"", "\"a|b\"" },
        { ",,, # ,", "" },
        { "VOX", "vox" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (orvik::defaultTagNormaliser (text).joinIntoString ("|"), juce::String (expected)) << text;
}

TEST_F (PresetMetaPlateTest, GeometryAndFocus)
{
    auto* p = show (true, { "Lead", "Vocals", { "Warm", "#warm", "AIR" }, "Up front" },
                    { { "User", "Vocals", "Drums" }, {}, {} });
    ASSERT_NE (p, nullptr);

    // At a scale of 1.1111112 the plate's 900 x 468 local size fills the 1000 x 520 view: 900 ×
    // 1.111 ≈ 1000 and 468 × 1.111 ≈ 520.
    EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (0, 0, 900, 468));
    EXPECT_EQ (p->cardBounds(), juce::Rectangle<int> (210, 86, 480, 296));
    EXPECT_EQ (p->nameEditor().getBounds(), juce::Rectangle<int> (245, 168, 248, 28));
    EXPECT_EQ (p->descriptionEditor().getBounds(), juce::Rectangle<int> (245, 284, 410, 28));
    EXPECT_EQ (p->saveBounds().getRight(), 656);
    EXPECT_EQ (p->cancelBounds().getRight(), p->saveBounds().getX() - 8);
    // "Warm" and "#warm" both normalise to warm and keep one chip, and "AIR" becomes air.
    EXPECT_EQ (p->currentTags().joinIntoString ("|"), "warm|air") << "stored tags normalised again";
    EXPECT_EQ (p->currentCategoryIndex(), 1);
    EXPECT_TRUE (p->nameEditor().hasKeyboardFocus (true));
    EXPECT_EQ (p->nameEditor().getHighlightedRegion().getLength(), 4) << "the name selected";

    // The plate covers the view exactly at any scale.
    view.reset (new juce::Component());
    // A view twice the size at double the scale gives the same local size, with the plate within
    // one pixel of the view on every side.
    view->setBounds (0, 0, 2000, 1040);
    view->addToDesktop (0);
    view->setVisible (true);
    p = show (false, { "Lead", "Nowhere", {}, "" }, {}, 2.2222224f);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (0, 0, 900, 468));
    EXPECT_TRUE (p->getBoundsInParent().expanded (1).contains (view->getLocalBounds())) << p->getBoundsInParent().toString();
    EXPECT_TRUE (view->getLocalBounds().expanded (1).contains (p->getBoundsInParent()));
    // "Nowhere" is not among the categories, and with an empty list the plate falls back to index
    // 0, whose value is "User".
    EXPECT_EQ (p->currentCategoryIndex(), 0);
    EXPECT_EQ (p->collectValues().category, "User") << "an empty category list becomes User";
    EXPECT_TRUE (p->descriptionEditor().hasKeyboardFocus (true)) << "editing starts in the description";
    EXPECT_TRUE (p->nameEditor().isReadOnly());
}

TEST_F (PresetMetaPlateTest, TypingTags)
{
    auto* p = show (true, { "Kit", "User", {}, "" }, { { "User" }, {}, { "warm", "warmth", "wide" } });
    ASSERT_NE (p, nullptr);

    struct Step
    {
        const char* typed;
        const char* tags;
        const char* box;
        const char* suggestion;
    };

    // A comma commits the box text as a normalised tag and clears the box. "DRUMS" duplicates
    // drums, so it is dropped. The suggestion is the first known tag starting with the box text.
    const Step steps[] {
        { "#Drums", "", "#Drums", "" },
        { ",", "drums", "", "" },
        { " bass,", "drums|bass", "", "" },
        { "DRUMS,", "drums|bass", "", "" },
        { "w", "drums|bass", "w", "warm" },
        { "a", "drums|bass", "wa", "warm" },
    };

    p->mouseDown (mouseAt (*p, p->tagsField().getCentre()));
    runMessages();
    ASSERT_TRUE (p->isTagEntryOpen());
    ASSERT_TRUE (p->tagEditor().hasKeyboardFocus (true));

    for (const auto& s : steps)
    {
        type (p->tagEditor(), s.typed);
        EXPECT_EQ (p->currentTags().joinIntoString ("|"), juce::String (s.tags)) << s.typed;
        EXPECT_EQ (p->tagEditor().getText(), juce::String (s.box)) << s.typed;
        EXPECT_EQ (p->tagSuggestion(), juce::String (s.suggestion)) << s.typed;
        EXPECT_TRUE (p->isTagEntryOpen()) << s.typed;
    }

    // Tab takes the suggestion; the next one skips tags already chosen.
    EXPECT_TRUE (p->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    // Tab adds the suggestion. The next suggestion for "wa" then skips warm, which is already
    // chosen, and offers warmth.
    EXPECT_EQ (p->currentTags().joinIntoString ("|"), "drums|bass|warm");
    type (p->tagEditor(), "wa");
    EXPECT_EQ (p->tagSuggestion(), "warmth");

    // A click right of the box on its row takes it too.
    const auto slot = p->layoutTagRow().slots.back();
    // 30 px right of the last slot, at its top edge, is still on the box's row.
    p->mouseDown (mouseAt (*p, { (int) slot.getRight() + 30, (int) slot.getY() }));
    EXPECT_EQ (p->currentTags().joinIntoString ("|"), "drums|bass|warm|warmth");
    EXPECT_EQ (p->tagSuggestion(), "");

    // The box takes 32 characters at most.
    type (p->tagEditor(), juce::String::repeatedString ("x", 40));
    // Forty x's are typed, but only 32 stay.
    EXPECT_EQ (p->tagEditor().getText().length(), 32);
    p->tagEditor().clear();

    // A chip is removed by a click anywhere on it.
    const auto first = p->layoutTagRow().slots.front();
    // Clicks near the first chip's bottom-left corner, far from any centre, to show that the whole
    // chip is a hit target.
    p->mouseDown (mouseAt (*p, { (int) first.getX() + 2, (int) first.getBottom() - 2 }));
    EXPECT_EQ (p->currentTags().joinIntoString ("|"), "bass|warm|warmth");

    // A tag typed but never committed is saved.
    type (p->tagEditor(), "Vox");
    // "Vox" is still in the box when Save is clicked; it is normalised and appended to the saved
    // tags.
    p->mouseDown (mouseAt (*p, p->saveBounds().getCentre()));
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].tags.joinIntoString ("|"), "bass|warm|warmth|vox");
    EXPECT_EQ (saved[0].name, "Kit");
    EXPECT_TRUE (p->isClosing());
    EXPECT_FALSE (p->isVisible());
    runMessages();
    // After saving, the plate is hidden and marked closing at once, but it is deleted only once
    // messages run.
    EXPECT_EQ (plate(), nullptr) << "deleted on a later turn";
}

TEST_F (PresetMetaPlateTest, OverflowingTags)
{
    juce::StringArray many;

    for (auto* t : { "vocal", "presence", "forward", "bright", "air", "modern", "pop", "lead" })
        many.add (t);

    auto* p = show (false, { "Lead", "User", many, "" });
    ASSERT_NE (p, nullptr);

    // With eight tags not all fit. The layout shows chipsShown chips, a 34-wide overflow slot and
    // the add slot, all within 441 px of the card's left edge.
    const auto row = p->layoutTagRow();
    ASSERT_LT (row.chipsShown, many.size());
    EXPECT_EQ (row.slots.size(), (size_t) row.chipsShown + 2) << "chips, the overflow slot, the add slot";
    EXPECT_EQ (row.slots[(size_t) row.chipsShown].getWidth(), 34.0f);
    EXPECT_LE (row.slots.back().getRight(), (float) p->cardBounds().getX() + 441.0f);

    p->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].tags, many) << "hidden tags are saved";
    EXPECT_EQ (saved[0].name, "Lead") << "editing never renames";
}

TEST_F (PresetMetaPlateTest, EscapeTwiceAndBlankName)
{
    auto* p = show (true, { "", "User", {}, "" });
    ASSERT_NE (p, nullptr);

    // A new preset needs a name: the focus goes back to it.
    p->descriptionEditor().grabKeyboardFocus();
    // Focus is moved away first, so the check below shows that a refused save moves the focus back
    // to the name.
    type (p->nameEditor(), "   ");
    p->mouseDown (mouseAt (*p, p->saveBounds().getCentre()));
    runMessages();
    EXPECT_TRUE (saved.empty());
    EXPECT_FALSE (p->isClosing());
    EXPECT_TRUE (p->nameEditor().hasKeyboardFocus (true));

    // The first Escape in a tag box with text only clears it; the second closes without saving.
    p->mouseDown (mouseAt (*p, p->tagsField().getCentre()));
    // Opens tag entry before typing, as the tag box only takes text while entry is open.
    runMessages();
    type (p->tagEditor(), "half");
    p->textEditorEscapeKeyPressed (p->tagEditor());
    EXPECT_EQ (p->tagEditor().getText(), "");
    EXPECT_TRUE (p->isTagEntryOpen());
    EXPECT_FALSE (p->isClosing());
    p->textEditorEscapeKeyPressed (p->tagEditor());
    EXPECT_TRUE (p->isClosing());

    // After closing, nothing saves or closes again.
    p->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Once closing, Return and a second close neither save nor close again.
    p->close();
    EXPECT_TRUE (saved.empty());
    runMessages();
    EXPECT_EQ (plate(), nullptr);
}

TEST_F (PresetMetaPlateTest, DeletedWithItsParent)
{
    auto* p = show (true, { "Pad", "User", {}, "" });
    ASSERT_NE (p, nullptr);
    juce::Component::SafePointer<Plate> watch (p);

    view.reset();
    EXPECT_EQ (watch.getComponent(), nullptr) << "deleted at once";

    // A close posted just before the parent goes finds nothing to delete.
    view = std::make_unique<juce::Component>();
    // This view is never put on the desktop; the posted close must still find nothing to delete
    // once the view has gone, and nothing is saved.
    view->setBounds (0, 0, 1000, 520);
    p = show (true, { "Pad", "User", {}, "" });
    ASSERT_NE (p, nullptr);
    p->close();
    view.reset();
    runMessages();
    EXPECT_TRUE (saved.empty());
}

TEST_F (PresetMetaPlateTest, CategoryMenu)
{
    auto* p = show (false, { "Lead", "Drums", {}, "" }, { { "User", "Vocals", "Drums" }, {}, {} });
    ASSERT_NE (p, nullptr);

    p->mouseMove (mouseAt (*p, p->categoryField().getCentre()));
    EXPECT_EQ (p->hoverCode(), Plate::hoverCategory);
    // The category menu is shown inside the plate as a modal child, so its width and parent can be
    // checked directly.
    p->mouseDown (mouseAt (*p, p->categoryField().getCentre()));
    runMessages (50);

    auto* menuWindow = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menuWindow, nullptr) << "the menu is open";
    EXPECT_GE (menuWindow->getWidth(), 148);
    EXPECT_TRUE (p->isParentOf (menuWindow)) << "inside the plate";

    // The plate goes with the menu open: the menu closes, nothing is touched.
    view.reset();
    // Deleting the view takes the plate and its menu with it, so no modal component is left.
    runMessages (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
