/*
 * A modal panel for editing a preset's name, category, tags and description. It covers its parent,
 * shows a blurred and dimmed snapshot of it, and centres a fixed-size card on top.
 * showPresetMetaPlate makes the snapshot, creates the plate on the heap, scales it to cover the
 * parent and listens for the parent's deletion. Every rectangle is worked out again from
 * cardBounds on each use, so paint, mouse hit-testing and resized agree. layoutTagRow places the
 * tag chips, an overflow counter and the add slot where the tag editor sits. Tags go through
 * options.parseTags or defaultTagNormaliser. save collects the values and calls onSave, and close
 * hides the plate and deletes it on a later message.
 */
#include "browser/PresetMetaPlate.h"

#include "kit/Popups.h"
#include "kit/Typefaces.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

#include <array>
#include <cmath>
#include <tuple>

namespace orvik
{

namespace
{
    juce::Colour highlight (float alpha) { return theme::glassHighlight.withAlpha (alpha); }

    juce::Font tagFont() { return makeFont (1, 11.0f, 0.12f); }
    juce::Font keyFont() { return makeFont (2, 10.0f, 0.2f); }
    juce::Font labelFont() { return makeFont (1, 9.0f, 0.3f); }

    // std::round sends halves away from zero, e.g. 160.5 becomes 161, where a plain int cast would
    // truncate.
    int roundHalfAway (double x) { return (int) std::round (x); }

    int keyWidth (const juce::String& text)
    {
        // Measured text width rounded up, plus 28 px of padding.
        return (int) std::ceil (keyFont().getStringWidthFloat (text)) + 28;
    }

    bool plainKey (const juce::KeyPress& key, int code)
    {
        const auto mods = key.getModifiers();
        // A Return, Escape or Tab with Shift, Ctrl or Alt held does not count as the plain key.
        return key.isKeyCode (code) && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    }

    // True when the editor or any of its children has focus.
    bool hasFocusWithin (const juce::Component& c) { return c.hasKeyboardFocus (true); }

    juce::Path roundedRect (juce::Rectangle<float> r, float corner)
    {
        juce::Path p;
        p.addRoundedRectangle (r, corner);
        return p;
    }

    juce::Rectangle<float> insetHalf (juce::Rectangle<float> r)
    {
        // Moves a 1 px outline onto pixel centres; sizes stay at zero or more.
        return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) };
    }
}

//==============================================================================
juce::StringArray defaultTagNormaliser (const juce::String& text)
{
    juce::StringArray pieces;
    // Splits on commas only; an empty quote-character set means quotes have no special meaning.
    pieces.addTokens (text, ",", {});

    juce::StringArray tags;

    for (auto piece : pieces)
    {
        piece = piece.trim();

        // Strips every leading '#', then trims again so "# warm" also becomes "warm". Example: "
        // #Warm, ##warm ,Bass,," gives {"warm", "bass"}: the second piece repeats the first and
        // the trailing empties are dropped.
        while (piece.startsWithChar ('#'))
            piece = piece.substring (1);

        piece = piece.trim().toLowerCase();

        if (piece.isNotEmpty() && ! tags.contains (piece))
            tags.add (piece);
    }

    return tags;
}

void drawInputField (juce::Graphics& g, juce::Rectangle<float> r, bool highlighted)
{
    const auto path = roundedRect (r, 5.0f);
    g.setColour (theme::deep.withAlpha (0.55f));
    g.fillPath (path);
    drawInnerShadow (g, path, juce::Colours::black.withAlpha (0.45f), 0.0f, 1.0f, 3.0f);

    auto outline = highlight (0.09f);

    // A highlighted field gets a faint accent ring 1 px outside and an accent outline instead of
    // the dim one.
    if (highlighted)
    {
        g.setColour (theme::accent.withAlpha (0.12f));
        g.drawRoundedRectangle (r.expanded (1.0f), 6.0f, 2.0f);
        outline = theme::accent.withAlpha (0.55f);
    }

    g.setColour (outline);
    g.drawRoundedRectangle (insetHalf (r), 5.0f, 1.0f);
}

void drawPlateKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool hovered, bool primary)
{
    const auto path = roundedRect (r, 5.0f);
    drawDropShadow (g, path, juce::Colours::black.withAlpha (0.45f), 0.0f, 2.0f, 6.0f);

    // Hover adds 0.06 alpha to both ends of the key's gradient.
    const auto h = hovered ? 0.06f : 0.0f;
    g.setGradientFill (juce::ColourGradient::vertical (highlight (0.16f + h), r.getY(), highlight (0.04f + h), r.getBottom()));
    g.fillPath (path);

    drawInnerShadow (g, path, highlight (0.25f), 0.0f, 1.0f, 0.0f);

    g.setColour (primary ? theme::accent.withAlpha (0.45f) : highlight (0.18f));
    g.drawRoundedRectangle (insetHalf (r), 5.0f, 1.0f);

    const auto font = keyFont();
    const auto w = font.getStringWidthFloat (text);
    g.setFont (font);
    g.setColour (primary ? theme::accentLight : theme::text);
    // The text box is placed by its measured width so the label is centred, with 4 px of slack
    // beyond that width.
    g.drawText (text, juce::Rectangle<float> (r.getCentreX() - w / 2.0f, r.getY(), w + 4.0f, r.getHeight()),
                juce::Justification::centredLeft, false);
}

void drawScrewHead (juce::Graphics& g, juce::Point<float> centre)
{
    // a and b are the top-left corner of the 12 px screw face; the halo and shadow are offset from
    // the same point.
    const auto a = centre.x - 6.0f, b = centre.y - 6.0f;

    g.setColour (highlight (0.06f));
    g.fillEllipse (a - 3.0f, b - 3.0f, 18.0f, 18.0f);

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (a - 0.5f, b + 1.5f, 13.0f, 13.0f);

    // A radial gradient, centred up and to the left of the face's middle.
    juce::ColourGradient face (theme::textBright, a + 4.2f, b + 3.6f, theme::edgeSoft, a + 13.8f, b + 3.6f, true);
    face.addColour (0.5625, theme::textMuted);
    g.setGradientFill (face);
    g.fillEllipse (a, b, 12.0f, 12.0f);

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawEllipse (a + 0.5f, b + 0.5f, 11.0f, 11.0f, 1.0f);
}

//==============================================================================
void PresetMetaPlate::Box::focusGained (FocusChangeType cause)
{
    // paint draws the field highlights from focus state, so the plate must repaint when a box
    // gains or loses focus.
    juce::TextEditor::focusGained (cause);

    if (auto* parent = getParentComponent())
        parent->repaint();
}

void PresetMetaPlate::Box::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);

    if (auto* parent = getParentComponent())
        parent->repaint();
}

//==============================================================================
PresetMetaPlate::PresetMetaPlate (juce::Image&& backdropImage, const juce::String& titleText, bool isNewPreset,
                                  const Values& values, Options optionsToUse, std::function<void (const Values&)> onSaveFn)
    : backdrop (std::move (backdropImage)),
      title (titleText),
      isNew (isNewPreset),
      options (std::move (optionsToUse)),
      onSave (std::move (onSaveFn))
{
    JUCE_ASSERT_MESSAGE_THREAD
    setWantsKeyboardFocus (true);

    // Guarantees at least one category, so categories[categoryIndex] and the menu's jlimit always
    // have an entry.
    if (options.categories.isEmpty())
        options.categories.add ("User");

    // An existing preset's name is dimmed and read-only with no caret; only a new preset's name
    // can be edited.
    styleBox (nameBox, makeFont (2, 15.0f, 0.02f), isNew ? theme::text : theme::text.withAlpha (0.55f));
    nameBox.setText (values.name, false);
    nameBox.setReadOnly (! isNew);
    nameBox.setCaretVisible (isNew);

    styleBox (descriptionBox, makeFont (4, 13.0f, 0.0f), theme::textLight);
    descriptionBox.setText (values.description, false);
    descriptionBox.setTextToShowWhenEmpty ("One line, optional", theme::textMuted.withAlpha (0.6f));

    styleBox (tagBox, tagFont(), theme::textLight);
    tagBox.setIndents (6, 0);
    tagBox.setTextToShowWhenEmpty ("tag", theme::textMuted.withAlpha (0.6f));
    // Caps how many characters can be typed into the tag box.
    tagBox.setInputRestrictions (maxTagLength);

    for (auto* box : { &nameBox, &descriptionBox, &tagBox })
    {
        box->addListener (this);
        // Added hidden; the tag box stays hidden until openTagEntry shows it.
        addChildComponent (box);
    }

    nameBox.setVisible (true);
    descriptionBox.setVisible (true);

    // The incoming tags are joined with commas and parsed again, so they get the same normalising
    // and de-duplication as typed tags; a tag that contains a comma is split.
    tags = parseTags (values.tags.joinIntoString (","));
    // An unknown category gives indexOf -1, which becomes 0, the first category.
    categoryIndex = juce::jmax (0, options.categories.indexOf (values.category));
}

PresetMetaPlate::~PresetMetaPlate()
{
    // parentRef is null once componentBeingDeleted has run, so a parent that is already gone is
    // not touched.
    if (parentRef != nullptr)
        parentRef->removeComponentListener (this);

    for (auto* box : { &nameBox, &descriptionBox, &tagBox })
        box->removeListener (this);
}

void PresetMetaPlate::styleBox (Box& box, const juce::Font& font, juce::Colour colour)
{
    // Makes the editor transparent and borderless so the field painted by the plate shows through.
    // The applyFont/applyColour calls restyle text that is already in the box.
    box.setFont (font);
    box.applyFontToAllText (font);
    box.setJustification (juce::Justification::centredLeft);
    box.setIndents (10, 0);
    box.setBorder ({});
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::textColourId, colour);
    box.setColour (juce::TextEditor::highlightedTextColourId, colour);
    box.setColour (juce::TextEditor::highlightColourId, theme::accent.withAlpha (0.3f));
    box.setColour (juce::CaretComponent::caretColourId, theme::accentLight);
    box.applyColourToAllText (colour);
}

//==============================================================================
juce::Rectangle<int> PresetMetaPlate::cardBounds() const
{
    // Centres the card; for an odd plate width the half pixel rounds away from zero.
    return { roundHalfAway (getWidth() * 0.5 - cardWidth / 2), roundHalfAway (getHeight() * 0.5 - cardHeight / 2),
             cardWidth, cardHeight };
}

// Fixed offsets inside the card; paint, resized and the mouse handlers all call these.
juce::Rectangle<int> PresetMetaPlate::nameField() const        { const auto c = cardBounds(); return { c.getX() + 34, c.getY() + 81, 250, 30 }; }
juce::Rectangle<int> PresetMetaPlate::categoryField() const    { const auto c = cardBounds(); return { c.getX() + 298, c.getY() + 81, 148, 30 }; }
juce::Rectangle<int> PresetMetaPlate::tagsField() const        { const auto c = cardBounds(); return { c.getX() + 34, c.getY() + 139, 412, 30 }; }
juce::Rectangle<int> PresetMetaPlate::descriptionField() const { const auto c = cardBounds(); return { c.getX() + 34, c.getY() + 197, 412, 30 }; }

juce::Rectangle<int> PresetMetaPlate::saveBounds() const
{
    const auto c = cardBounds();
    const auto w = keyWidth ("SAVE");
    // Save's right edge is at card x + 446, the same as the tag and description fields (34 + 412).
    return { c.getX() + 446 - w, c.getY() + 248, w, 26 };
}

juce::Rectangle<int> PresetMetaPlate::cancelBounds() const
{
    const auto w = keyWidth ("CANCEL");
    const auto save = saveBounds();
    // Cancel sits 8 px to the left of Save, on the same row.
    return { save.getX() - w - 8, save.getY(), w, 26 };
}

PresetMetaPlate::TagRow PresetMetaPlate::layoutTagRow() const
{
    const auto c = cardBounds();
    const auto font = tagFont();
    const auto y = (float) (c.getY() + 144);
    const auto limit = (float) (c.getX() + 441);
    auto x = (float) (c.getX() + 39);

    TagRow row;
    // The add slot is 120 px wide while the tag is being typed; otherwise it is just wide enough
    // for its label plus 16 px.
    const auto a = tagEntryOpen ? 120.0f : std::ceil (font.getStringWidthFloat ("+ ADD TAG")) + 16.0f;

    for (int i = 0; i < tags.size(); ++i)
    {
        const auto w = std::ceil (font.getStringWidthFloat (tags[i].toUpperCase())) + 26.0f;
        const auto reserve = i == tags.size() - 1 ? 0.0f : 40.0f;

        // Stops when this chip, its 6 px gap, the add slot and a 40 px reserve for the overflow
        // counter would pass the limit; the last tag needs no reserve. Example with a 402 px span,
        // a 120 px slot and 60 px chips: chips at 0, 66 and 132 fit, and a fourth at 198 needs 424
        // unless it is the last tag (384).
        if (x + w + 6.0f + a + reserve > limit)
            break;

        row.slots.push_back ({ x, y, w, 20.0f });
        x += w + 6.0f;
        ++row.chipsShown;
    }

    // The "+N" counter slot is 34 px wide; the add slot starts 40 px after it.
    if (row.chipsShown < tags.size())
    {
        row.slots.push_back ({ x, y, 34.0f, 20.0f });
        x += 40.0f;
    }

    // The add slot is always last in slots, which resized and mouseDown rely on.
    row.slots.push_back ({ x, y, a, 20.0f });
    return row;
}

void PresetMetaPlate::resized()
{
    nameBox.setBounds (nameField().reduced (1));
    descriptionBox.setBounds (descriptionField().reduced (1));
    // The tag editor lives in the add slot, so every change to the tags needs resized to move it.
    tagBox.setBounds (layoutTagRow().slots.back().toNearestInt());
}

//==============================================================================
juce::StringArray PresetMetaPlate::parseTags (const juce::String& text) const
{
    return options.parseTags ? options.parseTags (text) : defaultTagNormaliser (text);
}

void PresetMetaPlate::addTag (const juce::String& text)
{
    // Only tags not already present are appended, in parsed order.
    for (const auto& tag : parseTags (text))
        if (! tags.contains (tag))
            tags.add (tag);

    resized();
    repaint();
}

void PresetMetaPlate::commitTagInput()
{
    // Each parsed tag passes through addTag and is parsed once more; with defaultTagNormaliser a
    // normalised tag parses to itself.
    for (const auto& tag : parseTags (tagBox.getText()))
        addTag (tag);

    tagBox.clear();
    tagBox.repaint();
    resized();
    repaint();
}

juce::String PresetMetaPlate::tagSuggestion() const
{
    // Returns the first known tag that begins with the trimmed, lower-cased input, is not
    // identical to it and is not already added. startsWith is case-sensitive, so known tags with
    // capitals never match.
    const auto typed = tagBox.getText().trim().toLowerCase();

    if (typed.isEmpty())
        return {};

    for (const auto& known : options.knownTags)
        if (known.startsWith (typed) && known != typed && ! tags.contains (known))
            return known;

    return {};
}

PresetMetaPlate::Values PresetMetaPlate::collectValues() const
{
    Values values;
    values.name = nameBox.getText().trim();
    // categoryIndex is kept in range by the constructor and the menu action.
    values.category = options.categories[categoryIndex];
    values.tags = tags;

    // Text typed in the tag box but not yet committed is saved too, so Save loses nothing.
    if (tagBox.getText().trim().isNotEmpty())
        for (const auto& tag : parseTags (tagBox.getText()))
            if (! values.tags.contains (tag))
                values.tags.add (tag);

    values.description = descriptionBox.getText().trim();
    return values;
}

void PresetMetaPlate::save()
{
    // Once close has begun, a further Return or click cannot save again.
    if (closing)
        return;

    const auto values = collectValues();

    // Only a new preset is checked for an empty name; the plate stays open with the name box
    // focused.
    if (isNew && values.name.isEmpty())
    {
        nameBox.grabKeyboardFocus();
        return;
    }

    // onSave may delete the plate, so close runs only if it still exists.
    juce::Component::SafePointer<PresetMetaPlate> self (this);

    if (onSave)
        onSave (values);

    if (self != nullptr)
        close();
}

void PresetMetaPlate::close()
{
    if (closing)
        return;

    closing = true;
    // Hidden at once, but deleted on a later message, so the handler that called close never runs
    // on a deleted object.
    setVisible (false);

    juce::Component::SafePointer<PresetMetaPlate> self (this);
    juce::MessageManager::callAsync ([self]
    {
        // If the plate was already deleted, for example through its parent's deletion, the pointer
        // is null and deleting it does nothing.
        delete self.getComponent();
    });
}

void PresetMetaPlate::componentBeingDeleted (juce::Component& component)
{
    // The parent does not delete its children, so the plate deletes itself. parentRef is cleared
    // first so the destructor skips removeComponentListener.
    component.removeComponentListener (this);
    parentRef = nullptr;
    delete this;
}

//==============================================================================
void PresetMetaPlate::openTagEntry()
{
    // The flag is set before resized so the slot is already 120 px wide when the editor appears in
    // it.
    tagEntryOpen = true;
    resized();
    tagBox.setVisible (true);
    tagBox.grabKeyboardFocus();
    repaint();
}

void PresetMetaPlate::showCategoryMenu()
{
    // The menu can outlive the plate, so each action checks the SafePointer and clamps the index
    // before using it.
    juce::Component::SafePointer<PresetMetaPlate> self (this);
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    for (int i = 0; i < options.categories.size(); ++i)
        menu.addItem (juce::PopupMenu::Item (options.categories[i])
                          .setTicked (i == categoryIndex)
                          .setAction ([self, i]
                          {
                              if (self == nullptr)
                                  return;

                              self->categoryIndex = juce::jlimit (0, self->options.categories.size() - 1, i);
                              self->repaint();
                          }));

    // The menu opens on the category field in screen coordinates; the 148 px minimum width matches
    // that field.
    orvik::showMenu (std::move (menu), *this, juce::PopupMenu::Options()
                                                  .withParentComponent (this)
                                                  .withTargetScreenArea (localAreaToGlobal (categoryField()))
                                                  .withMinimumWidth (148));
}

void PresetMetaPlate::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;

    // Checked in order: keys, category, chips, then the tag slot; the first hit decides.
    if (saveBounds().toFloat().contains (p))
        return save();

    if (cancelBounds().toFloat().contains (p))
        return close();

    if (categoryField().toFloat().contains (p))
        return showCategoryMenu();

    const auto row = layoutTagRow();

    for (int i = 0; i < row.chipsShown; ++i)
    {
        if (row.slots[(size_t) i].contains (p))
        {
            // Clicking a chip removes its tag; the hover is reset because the chip indices have
            // shifted.
            tags.remove (i);
            hover = hoverNothing;
            resized();
            repaint();
            return;
        }
    }

    const auto& slot = row.slots.back();

    if (! tagEntryOpen)
    {
        // While entry is closed, a click anywhere in the tags field opens it.
        if (slot.contains (p) || tagsField().toFloat().contains (p))
            openTagEntry();

        return;
    }

    // While entry is open, a click to the right of the slot on its row takes the suggestion that
    // paint draws there.
    if (p.y >= slot.getY() && p.y <= slot.getBottom() && p.x > slot.getRight())
    {
        if (const auto suggestion = tagSuggestion(); suggestion.isNotEmpty())
        {
            tagBox.setText (suggestion, false);
            commitTagInput();
        }
    }
}

void PresetMetaPlate::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    auto next = (int) hoverNothing;

    if (saveBounds().toFloat().contains (p))
        next = hoverSave;
    else if (cancelBounds().toFloat().contains (p))
        next = hoverCancel;
    else if (categoryField().toFloat().contains (p))
        next = hoverCategory;
    else
    {
        const auto row = layoutTagRow();

        // Add-tag hover applies only while entry is closed; chip hovers store hoverChip plus the
        // chip's index.
        if (! tagEntryOpen && row.slots.back().contains (p))
            next = hoverAddTag;
        else
            for (int i = 0; i < row.chipsShown; ++i)
                if (row.slots[(size_t) i].contains (p))
                    next = hoverChip + i;
    }

    // Repaints only when the hovered region changes.
    if (next != hover)
    {
        hover = next;
        repaint();
    }
}

bool PresetMetaPlate::keyPressed (const juce::KeyPress& key)
{
    if (plainKey (key, juce::KeyPress::returnKey))
        save();
    else if (plainKey (key, juce::KeyPress::escapeKey))
        close();
    else if (plainKey (key, juce::KeyPress::tabKey) && tagEntryOpen)
        if (const auto suggestion = tagSuggestion(); suggestion.isNotEmpty())
        {
            tagBox.setText (suggestion, false);
            commitTagInput();
        }

    // Returns true for every key, so no key press reaching the plate goes on to the components
    // behind it.
    return true;
}

void PresetMetaPlate::textEditorTextChanged (juce::TextEditor& box)
{
    // Typing a comma commits at once, e.g. "warm," commits "warm". The repaint refreshes the
    // suggestion.
    if (&box == &tagBox && tagBox.getText().containsChar (','))
        commitTagInput();

    repaint();
}

void PresetMetaPlate::textEditorReturnKeyPressed (juce::TextEditor& box)
{
    // Return in a tag box that holds text commits the tag; in any other case Return saves.
    if (&box == &tagBox && tagBox.getText().trim().isNotEmpty())
        commitTagInput();
    else
        save();
}

void PresetMetaPlate::textEditorEscapeKeyPressed (juce::TextEditor& box)
{
    // The first Escape only clears typed tag text; an Escape with the tag box empty, or in another
    // box, closes.
    if (&box == &tagBox && tagBox.getText().isNotEmpty())
    {
        tagBox.clear();
        tagBox.repaint();
        repaint();
        return;
    }

    close();
}

void PresetMetaPlate::textEditorFocusLost (juce::TextEditor& box)
{
    // Skipped once closing has begun, which leaves the tags as they were.
    if (&box != &tagBox || closing)
        return;

    if (tagBox.getText().trim().isNotEmpty())
        commitTagInput();

    // Leaving the tag box commits what was typed and collapses the slot back to the add button.
    tagEntryOpen = false;
    tagBox.setVisible (false);
    resized();
    repaint();
}

//==============================================================================
void PresetMetaPlate::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto card = cardBounds().toFloat();
    const auto cx = card.getX(), cy = card.getY();
    const juce::Rectangle<float> whole (0.0f, 0.0f, w, h);

    // The blurred backdrop is stretched over the whole plate, then dimmed.
    if (backdrop.isValid())
        g.drawImage (backdrop, whole);

    g.setColour (theme::deep.withAlpha (0.6f));
    g.fillRect (whole);

    const auto cardPath = roundedRect (card, 10.0f);
    drawDropShadow (g, cardPath, juce::Colours::black.withAlpha (0.73f), 0.0f, 18.0f, 40.0f);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (cardPath);

        // Inside the card's clip the backdrop is drawn again without the dimming layer, before the
        // card's own translucent fills.
        if (backdrop.isValid())
            g.drawImage (backdrop, whole);

        g.setGradientFill ({ theme::panel.withAlpha (0.72f), 0.0f, cy, theme::deep.withAlpha (0.82f), 0.0f, cy + 296.0f, false });
        g.fillRect (card);
        g.setGradientFill ({ highlight (0.1f), cx, cy, highlight (0.0f), cx + 62.016f, cy + 105.7312f, false });
        g.fillRect (card);

        g.setColour (highlight (0.015f));

        // 1 px stripes every 3 px across the card's width.
        for (auto x = cx; x < cx + (float) cardWidth; x += 3.0f)
            g.fillRect (juce::Rectangle<float> (x, cy, 1.0f, 296.0f));
    }

    drawInnerShadow (g, cardPath, highlight (0.28f), 0.0f, 1.0f, 0.0f);
    g.setColour (highlight (0.12f));
    g.drawRoundedRectangle (cx + 1.5f, cy + 1.5f, 477.0f, 293.0f, 9.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (cx + 0.5f, cy + 0.5f, 479.0f, 295.0f, 10.0f, 1.0f);

    for (const auto& centre : { juce::Point<float> (cx + 17, cy + 17), { cx + 463, cy + 17 }, { cx + 17, cy + 279 }, { cx + 463, cy + 279 } })
        drawScrewHead (g, centre);

    drawTextAnchored (g, title.toUpperCase(), cx + 34.0f, cy + 24.0f, 18.0f, 0, makeFont (2, 15.0f, 0.16f), theme::text);

    juce::ColourGradient rule (highlight (0.0f), cx + 34.0f, 0.0f, highlight (0.0f), cx + 446.0f, 0.0f, false);
    rule.addColour (0.5, highlight (0.22f));
    g.setGradientFill (rule);
    g.fillRect (juce::Rectangle<float> (cx + 34.0f, cy + 50.0f, 412.0f, 1.0f));

    const auto label = labelFont();
    g.setFont (label);
    g.setColour (theme::textMuted);

    // Each label sits 17 px above the top of its field.
    for (const auto& [text, x, y] : { std::tuple<const char*, float, float> { "NAME", 34.0f, 64.0f }, { "CATEGORY", 298.0f, 64.0f },
                                      { "TAGS", 34.0f, 122.0f }, { "DESCRIPTION", 34.0f, 180.0f } })
        g.drawText (text, juce::Rectangle<float> (cx + x, cy + y, label.getStringWidthFloat (text) + 4.0f, 12.0f),
                    juce::Justification::centredLeft, false);

    // The name field only highlights when it is editable, which it is only for a new preset.
    drawInputField (g, nameField().toFloat(), isNew && hasFocusWithin (nameBox));
    drawInputField (g, categoryField().toFloat(), hover == hoverCategory);
    drawInputField (g, tagsField().toFloat(), hasFocusWithin (tagBox));
    drawInputField (g, descriptionField().toFloat(), hasFocusWithin (descriptionBox));

    const auto field = categoryField().toFloat();
    drawTextAnchored (g, options.categories[categoryIndex], field.getX() + 10.0f, field.getY(), 30.0f, 0,
                      makeFont (2, 15.0f, 0.02f), theme::text);
    // A glyph anchored 12 px inside the category field's right edge.
    drawTextAnchored (g, juce::String::fromUTF8 ("\xe2\x96\xbe"), field.getRight() - 12.0f, field.getY(), 30.0f, 1,
                      makeFont (4, 13.0f, 0.0f), theme::accentLight);

    const auto row = layoutTagRow();
    const auto font = tagFont();

    for (int i = 0; i < row.chipsShown; ++i)
    {
        const auto chip = row.slots[(size_t) i];
        const auto isHovered = hover == hoverChip + i;

        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRoundedRectangle (chip, 4.0f);
        g.setColour (highlight (isHovered ? 0.24f : 0.12f));
        g.drawRoundedRectangle (chip.reduced (0.5f), 4.0f, 1.0f);

        const auto text = tags[i].toUpperCase();
        g.setFont (font);
        g.setColour (theme::textLight);
        g.drawText (text, juce::Rectangle<float> (chip.getX() + 8.0f, chip.getY(), font.getStringWidthFloat (text) + 4.0f, 20.0f),
                    juce::Justification::centredLeft, false);

        drawTextAnchored (g, juce::String::fromUTF8 ("\xc3\x97"), chip.getRight() - 9.0f, chip.getY(), 20.0f, 1,
                          makeFont (4, 12.0f, 0.0f), isHovered ? theme::accentLight : theme::textMuted);
    }

    if (row.chipsShown < tags.size())
    {
        const auto slot = row.slots[(size_t) row.chipsShown];
        // Counts the tags the layout left out, e.g. 5 tags with 3 shown draws "+2".
        drawTextAnchored (g, "+" + juce::String (tags.size() - row.chipsShown), slot.getCentreX(), slot.getY(), 20.0f, 1,
                          font, theme::textMuted);
    }

    const auto slot = row.slots.back();

    if (! tagEntryOpen)
    {
        const auto isHovered = hover == hoverAddTag;
        juce::Path dashed;
        // Dashed outline, 3 px on and 2 px off.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, roundedRect (slot.reduced (0.5f), 4.0f),
                                                        std::array<float, 2> { 3.0f, 2.0f }.data(), 2);
        g.setColour (highlight (isHovered ? 0.35f : 0.2f));
        g.fillPath (dashed);

        g.setFont (font);
        g.setColour (isHovered ? theme::textLight : theme::textMuted);
        g.drawText ("+ ADD TAG", slot, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRoundedRectangle (slot, 4.0f);
        g.setColour (theme::accent.withAlpha (0.45f));
        g.drawRoundedRectangle (slot.reduced (0.5f), 4.0f, 1.0f);

        // The suggestion is drawn just right of the entry slot, where mouseDown accepts a click on
        // it.
        if (const auto suggestion = tagSuggestion(); suggestion.isNotEmpty())
            drawTextAnchored (g, juce::String::fromUTF8 ("\xe2\x87\xa5 ") + suggestion.toUpperCase(), slot.getRight() + 8.0f,
                              slot.getY(), 20.0f, 0, font, theme::textMuted);
    }

    drawPlateKey (g, cancelBounds().toFloat(), "CANCEL", hover == hoverCancel, false);
    drawPlateKey (g, saveBounds().toFloat(), "SAVE", hover == hoverSave, true);
}

//==============================================================================
void showPresetMetaPlate (juce::Component& parent, const juce::String& title, bool isNew,
                          const PresetMetaPlate::Values& values, PresetMetaPlate::Options options,
                          std::function<void (const PresetMetaPlate::Values&)> onSave, float scale)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto snapshot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 0.5f)
                              .convertedToFormat (juce::Image::ARGB);
    // Same size as the snapshot and cleared, so it stays transparent if the snapshot is invalid.
    juce::Image blurred (juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true, juce::SoftwareImageType());

    if (snapshot.isValid())
    {
        juce::ImageConvolutionKernel kernel (13);
        // Gaussian blur with a 13-tap kernel and radius 6.
        kernel.createGaussianBlur (6.0f);
        kernel.applyToImage (blurred, snapshot, snapshot.getBounds());
    }

    auto* plate = new PresetMetaPlate (std::move (blurred), title, isNew, values, std::move (options), std::move (onSave));
    // Divides the parent size by scale and applies a scale transform, so the plate covers the
    // parent exactly. Example: a 1200 × 800 parent at scale 1.5 gives 800 × 533.
    plate->setBounds (0, 0, juce::roundToInt ((float) parent.getWidth() / scale), juce::roundToInt ((float) parent.getHeight() / scale));
    plate->setTransform (juce::AffineTransform::scale (scale));
    plate->setVisible (true);
    parent.addChildComponent (plate);
    // Stored before listening, so componentBeingDeleted can clear it when the parent goes.
    plate->parentRef = &parent;
    parent.addComponentListener (plate);
    // Asks for focus only if the plate is actually on screen.
    plate->toFront (plate->isShowing());

    // Selects the whole name so typing replaces it.
    if (isNew)
        plate->nameBox.selectAll();

    // A new preset focuses the name; an existing one focuses the description, because its name is
    // read-only.
    if (plate->isShowing())
        (isNew ? plate->nameBox : plate->descriptionBox).grabKeyboardFocus();
}

} // namespace orvik
