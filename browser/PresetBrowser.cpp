/*
 * Draws and drives a full-size preset list: a search box, a category sidebar, the rows with
 * favourite stars and optional chips, a footer and a row of keys. All list data lives in the model
 * `state`, which filters, caches and scrolls; this component turns mouse, key and text input into
 * model calls and then repaints. Anything that reaches the host (load, close, remove, rename,
 * hide) goes through `state.callbacks`, and since such a call may destroy the browser, each one is
 * followed by a safe-pointer check before any member is touched. Rename and delete dialogs are
 * kept in `dialogs` and deleted with the browser.
 */
#include "browser/PresetBrowser.h"

#include "browser/PresetBrowserPaint.h"
#include "kit/Alerts.h"
#include "kit/Popups.h"
#include "kit/Typefaces.h"
#include "kit/GlassDrawing.h"
#include "kit/Theme.h"

namespace orvik
{

namespace
{
    using G = PresetBrowserGeometry;

    // Separator that `tip` puts between a tooltip's title and its sentence.
    const juce::String middleDot = juce::String::fromUTF8 ("\xc2\xb7");

    // Builds "TITLE <separator> sentence" for the key tooltips.
    juce::String tip (const char* title, const char* sentence)
    {
        return juce::String (title) + " " + middleDot + " " + sentence;
    }

    // `keyPressed` leaves any key pressed with shift, ctrl or alt unhandled, so such combinations
    // go on to other handlers.
    bool hasModifiers (const juce::ModifierKeys& mods)
    {
        return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
    }
}

// The callbacks move into the model, so `state.callbacks` is the only copy the browser uses.
PresetBrowser::PresetBrowser (Callbacks callbacks)
    : state (std::move (callbacks))
{
    JUCE_ASSERT_MESSAGE_THREAD

    styleGlassTextEditor (searchBox, "Search presets, tags, descriptions...", true);
    searchBox.applyFontToAllText (makeFont (1, 17.0f, 0.02f));
    // The placeholder is drawn in the muted text colour at alpha 0xbf of 0xff, about three
    // quarters opaque.
    searchBox.setTextToShowWhenEmpty ("Search presets, tags, descriptions...", theme::textMuted.withAlpha ((juce::uint8) 0xbf));
    // Each edit reaches `textEditorTextChanged`; the listener is removed again in the destructor.
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    loadButton.accent = true;

    // The model flips which sources are shown, and `updateButtons` relights both source keys to
    // match.
    factoryButton.onClick = [this]
    {
        state.clickFactory();
        updateButtons();
    };

    userButton.onClick = [this]
    {
        state.clickUser();
        updateButtons();
    };

    deleteButton.onClick = [this]
    {
        // Only user presets can be deleted, and even then `remove` asks for confirmation first.
        if (const auto* item = selectedItem(); item != nullptr && item->isUser())
            remove (*item);
    };

    saveAsButton.onClick = [this]
    {
        if (state.callbacks.saveAs)
            state.callbacks.saveAs();
    };

    // LOAD always closes the list after loading, whatever the keep-open setting.
    loadButton.onClick = [this]
    {
        // The callbacks may end this browser's life; nothing of it is touched after them.
        juce::Component::SafePointer<PresetBrowser> self (this);
        loadSelected();

        if (self != nullptr && state.callbacks.close)
            state.callbacks.close();
    };

    keepOpenButton.onClick = [this]
    {
        if (state.callbacks.setKeepOpen)
            state.callbacks.setKeepOpen (! isKeepOpen());

        // The light reads the setting back after the callback, so it shows what the host stored
        // rather than what was asked for.
        keepOpenButton.lit = isKeepOpen();
        keepOpenButton.repaint();
    };

    keepOpenButton.setTooltip (tip ("KEEP OPEN", "On: a click loads the preset and the list stays open, the arrow keys load as you go. Off: a click loads it and closes the list."));
    factoryButton.setTooltip (tip ("FACTORY", "Show the factory presets."));
    userButton.setTooltip (tip ("USER", "Show your own presets."));
    deleteButton.setTooltip (tip ("DELETE", "Move the selected user preset to the trash."));
    saveAsButton.setTooltip (tip ("SAVE AS", "Save the current settings as a new user preset."));
    loadButton.setTooltip (tip ("LOAD", "Load the selected preset and close the list."));

    for (auto* key : { &factoryButton, &userButton, &deleteButton, &saveAsButton, &loadButton })
        addAndMakeVisible (key);

    // The keep-open key is a hidden child that shows only when the host gives a way to change the
    // setting.
    addChildComponent (keepOpenButton);
    keepOpenButton.setVisible (static_cast<bool> (state.callbacks.setKeepOpen));
    keepOpenButton.lit = isKeepOpen();

    // Focus is needed for the arrow, return and escape handling in `keyPressed`.
    setWantsKeyboardFocus (true);
    // Loads the items and favourites and sets the keys' lit and enabled states before the first
    // paint.
    refresh();
}

PresetBrowser::~PresetBrowser()
{
    searchBox.removeListener (this);

    // Dialogs that were dismissed have already deleted themselves, so their safe pointers are null
    // and deleting them does nothing.
    for (auto& dialog : dialogs)
        delete dialog.getComponent();
}

//==============================================================================
void PresetBrowser::refresh()
{
    state.refresh();
    updateButtons();
}

juce::StringArray PresetBrowser::recentKeysFor (const juce::String& filter) const
{
    // Only the "Recent" filter reads the recent keys; any other filter gets an empty list and no
    // callback call.
    return filter == "Recent" ? state.recentKeys() : juce::StringArray();
}

std::vector<int> PresetBrowser::visibleIndices() const
{
    return state.visibleIndices (recentKeysFor (state.filter));
}

std::vector<PresetBrowser::Item> PresetBrowser::visibleItems() const
{
    std::vector<Item> result;

    // Copies the items, in filter order, out of the model's index list.
    for (auto i : visibleIndices())
        result.push_back (state.items[(size_t) i]);

    return result;
}

bool PresetBrowser::isKeepOpen() const
{
    // Without a `keepOpen` callback the browser acts as if keep-open were off, so a click loads
    // and closes.
    return state.callbacks.keepOpen ? state.callbacks.keepOpen() : false;
}

void PresetBrowser::select (const Item& item)
{
    state.select (item);
    updateButtons();
}

void PresetBrowser::loadSelected()
{
    // Nothing happens when nothing is selected or the host gives no load callback.
    const auto* selected = selectedItem();

    if (selected == nullptr || ! state.callbacks.load)
        return;

    juce::Component::SafePointer<PresetBrowser> self (this);
    // The callback gets a copy rather than a reference into `state.items`, which a refresh
    // replaces.
    state.callbacks.load (Item (*selected));

    if (self != nullptr)
        repaint();
}

void PresetBrowser::toggleFavourite (const Item& item)
{
    state.toggleFavourite (item);
    repaint();
}

void PresetBrowser::setFilter (const juce::String& name)
{
    // The model rejects names that are not sidebar entries; only an accepted filter is repainted.
    if (state.setFilter (name))
        repaint();
}

void PresetBrowser::updateButtons()
{
    factoryButton.lit = state.showFactory;
    userButton.lit = state.showUser;

    const auto* selected = selectedItem();
    // DELETE needs a selected user preset; LOAD needs any selected preset that is still among the
    // items.
    deleteButton.setEnabled (selected != nullptr && selected->isUser());
    loadButton.setEnabled (selected != nullptr);

    factoryButton.repaint();
    userButton.repaint();
    repaint();
}

//==============================================================================
void PresetBrowser::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The model keeps the height; `rowsPerPage` and scroll clamping depend on it.
    state.height = h;

    // The keys are laid out from the right edge leftwards; with w = 1000, USER starts at 880,
    // FACTORY at 780, and the search box spans 28 to 764.
    userButton.setBounds (w - 120, 58, 92, 34);
    factoryButton.setBounds (userButton.getX() - 100, 58, 92, 34);
    searchBox.setBounds (28, 58, factoryButton.getX() - 44, 34);

    // The bottom row, again from the right: with w = 1000, LOAD sits at 862, SAVE AS at 728,
    // DELETE at 618 and KEEP OPEN at 484.
    const auto y = h - 50;
    loadButton.setBounds (w - 138, y, 110, 36);
    saveAsButton.setBounds (loadButton.getX() - 134, y, 124, 36);
    deleteButton.setBounds (saveAsButton.getX() - 110, y, 100, 36);
    keepOpenButton.setBounds (deleteButton.getX() - 134, y, 124, 36);

    const auto visible = visibleIndices();

    // Done once, and only after a real height is known, so the first layout puts the selected
    // preset in view.
    if (! state.initialScrollDone && h > 0)
    {
        state.initialScrollDone = true;

        // The selected row is placed two rows below the top; when it is the first or second row,
        // the scroll goes negative and `clampScroll` raises it to 0.
        for (int i = 0; i < (int) visible.size(); ++i)
            if (state.items[(size_t) visible[(size_t) i]].hasKey (state.selectionKey))
                state.scrollRow = i - 2;
    }

    state.clampScroll ((int) visible.size());
}

void PresetBrowser::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // One read of the recent keys per paint, and none when neither the list nor the painted part
    // of the sidebar needs them.
    const auto needsRecent = state.filter == "Recent"
                          || g.clipRegionIntersects (sidebarArea (state.sidebarCategories.indexOf ("Recent")));
    const auto recent = needsRecent ? state.recentKeys() : juce::StringArray();
    const auto visible = state.visibleIndices (recent);
    const auto count = (int) visible.size();

    browserPaint::backdrop (g, w, h);
    browserPaint::title (g);
    browserPaint::searchField (g, searchBox.getBounds());

    // The counts cost a filter pass each: only worked out where the sidebar is to be painted.
    for (int i = 0; i < state.sidebarCategories.size(); ++i)
    {
        if (! g.clipRegionIntersects (sidebarArea (i)))
            continue;

        const auto& entry = state.sidebarCategories[i];
        // Each sidebar count is taken without the search terms or the factory/user keys, so it
        // shows how many items the entry holds on its own.
        browserPaint::sidebarEntry (g, i, entry, state.countFor (entry, recent), entry == state.filter,
                                    i == state.hoverCategory);
    }

    browserPaint::divider (g, h);

    // An empty chip label removes the chip column from both the headings and the rows.
    const auto hasChip = state.callbacks.chipLabel.isNotEmpty();
    const auto columns = browserPaint::columnsFor (w, hasChip);
    browserPaint::headings (g, columns, w, state.callbacks.chipLabel);

    const auto rows = rowsPerPage();

    // Rows are drawn from `scrollRow` onwards and stop at the page size or at the end of the list,
    // whichever comes first.
    for (int i = 0; i < rows && state.scrollRow + i < count; ++i)
    {
        const auto& item = state.items[(size_t) visible[(size_t) (state.scrollRow + i)]];
        browserPaint::RowState row;
        row.isSelected = item.hasKey (state.selectionKey);
        // `hoverRow` counts from the top of the page, not from the start of the list.
        row.isHovered = i == state.hoverRow;
        row.isFavourite = state.favouriteKeys.contains (item.key());
        row.showsChip = hasChip;

        // Only items with a preamp ask the host for a chip look; the others keep the default
        // `RowState` look.
        if (hasChip && item.preamp.isNotEmpty() && state.callbacks.chipLook)
            row.chipLook = state.callbacks.chipLook (item);

        browserPaint::row (g, item, i, w, columns, row);
    }

    if (count == 0)
        browserPaint::emptyList (g, w, state.filter);

    browserPaint::scrollBar (g, w, count, rows, state.scrollRow);

    // The footer totals count every item, whatever the filter, search or source keys hide.
    int factoryCount = 0, userCount = 0;

    for (const auto& item : state.items)
        ++(item.isUser() ? userCount : factoryCount);

    // The footer text is capped at 520 px and, when KEEP OPEN shows, ends 44 px before that key.
    const auto textWidth = keepOpenButton.isVisible() ? juce::jmin (520, keepOpenButton.getX() - 44) : 520;
    browserPaint::footer (g, w, h, textWidth, selectedItem(), factoryCount, userCount);
}

//==============================================================================
int PresetBrowser::rowAt (juce::Point<int> p, int visibleCount) const
{
    // Returns the row's index in the visible list (`scrollRow` plus its place on the page), or -1
    // when the point misses every drawn row.
    const auto r = G::rowWidth (getWidth());

    for (int i = 0; i < rowsPerPage() && state.scrollRow + i < visibleCount; ++i)
    {
        const auto top = G::firstRowTop + G::rowPitch * i;

        if (p.x >= G::listX && p.x < G::listX + r && p.y >= top && p.y < top + G::rowHeight)
            return state.scrollRow + i;
    }

    return -1;
}

// Returns the sidebar entry under the point, or -1 when the point falls between entries or outside
// the sidebar.
int PresetBrowser::sidebarEntryAt (juce::Point<int> p) const
{
    for (int i = 0; i < state.sidebarCategories.size(); ++i)
    {
        const auto top = G::header + G::sidebarPitch * i;

        if (p.x >= G::sidebarX && p.x < G::sidebarX + G::sidebarWidth && p.y >= top && p.y < top + G::sidebarRowHeight)
            return i;
    }

    return -1;
}

bool PresetBrowser::isInStarZone (juce::Point<int> p) const
{
    // Tests only the horizontal position; callers first check with `rowAt` that the point is on a
    // row.
    return p.x >= G::listX && p.x < G::listX + juce::jmin (G::rowWidth (getWidth()), G::starWidth);
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    if (hasModifiers (key.getModifiers()))
        return false;

    // Escape closes only when the host gives a close callback; otherwise it falls through and
    // stays unhandled.
    if (key.isKeyCode (juce::KeyPress::escapeKey) && state.callbacks.close)
    {
        state.callbacks.close();
        return true;
    }

    const auto visible = visibleIndices();
    const auto count = (int) visible.size();

    // With an empty list, the arrows and return are left to other handlers.
    if (count == 0)
        return false;

    const auto isUp = key.isKeyCode (juce::KeyPress::upKey);

    if (isUp || key.isKeyCode (juce::KeyPress::downKey))
    {
        // `i == count` means the selection is not in the visible list.
        int i = count;

        for (int v = 0; v < count; ++v)
            if (state.items[(size_t) visible[(size_t) v]].hasKey (state.selectionKey))
            {
                i = v;
                break;
            }

        // With no visible selection, either arrow picks the first row; otherwise the move stops at
        // the ends, so with count 5, down from row 4 stays on 4 and up from row 0 stays on 0.
        const auto m = i == count ? 0 : juce::jlimit (0, count - 1, isUp ? i - 1 : i + 1);
        const auto item = state.items[(size_t) visible[(size_t) m]];
        select (item);

        juce::Component::SafePointer<PresetBrowser> self (this);

        // In keep-open mode the arrows load each preset as they move to it.
        if (isKeepOpen())
            loadSelected();

        if (self == nullptr)
            return true;

        // Scrolls the least that brings the row into view: with 10 rows a page, moving to row 14
        // from scroll 0 gives scroll 5; moving above the page scrolls up to the row itself.
        const auto lowest = juce::jmax (0, m - rowsPerPage() + 1);
        state.scrollRow = state.scrollRow < lowest ? lowest : juce::jmin (state.scrollRow, m);
        repaint();
        return true;
    }

    // Return loads the selection and closes the list, like LOAD.
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        juce::Component::SafePointer<PresetBrowser> self (this);
        loadSelected();

        if (self != nullptr && state.callbacks.close)
            state.callbacks.close();

        return true;
    }

    return false;
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    if (const auto entry = sidebarEntryAt (p); entry >= 0)
    {
        // A sidebar click only changes the filter; it never selects or loads.
        setFilter (state.sidebarCategories[entry]);
        return;
    }

    const auto visible = visibleIndices();
    const auto index = rowAt (p, (int) visible.size());

    if (index < 0)
        return;

    const auto item = state.items[(size_t) visible[(size_t) index]];

    if (e.mods.isPopupMenu())
    {
        // A right-click selects the row before its menu opens, but loads nothing.
        select (item);
        orvik::showMenu (rowMenu (item), *this, juce::PopupMenu::Options().withMousePosition());
        return;
    }

    if (isInStarZone (p))
    {
        // A click on the star toggles the favourite without changing the selection.
        toggleFavourite (item);
        return;
    }

    // A plain click selects and loads, and closes the list unless keep-open is on.
    select (item);
    juce::Component::SafePointer<PresetBrowser> self (this);
    loadSelected();

    if (self != nullptr && ! isKeepOpen() && state.callbacks.close)
        state.callbacks.close();
}

void PresetBrowser::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    if (e.mods.isPopupMenu() || rowAt (p, (int) visibleIndices().size()) < 0 || isInStarZone (p))
        return;

    // In keep-open mode the first click has already loaded, so a double click just closes; with
    // keep-open off, the first click has already closed the list.
    if (isKeepOpen() && state.callbacks.close)
        state.callbacks.close();
}

void PresetBrowser::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto count = (int) visibleIndices().size();
    // Each wheel event moves one row, whatever its size; a negative deltaY scrolls down the list.
    const auto next = state.scrollRow + (wheel.deltaY < 0.0f ? 1 : -1);
    // The scroll stops where the last page is full, and at 0 when the list is shorter than a page.
    state.scrollRow = juce::jlimit (0, juce::jmax (0, count - rowsPerPage()), next);
    repaint();
}

void PresetBrowser::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto category = sidebarEntryAt (p);
    // Misses give -1 from `rowAt`, and subtracting a scroll that is zero or more keeps the result
    // negative, so they map to -1 below.
    const auto row = rowAt (p, (int) visibleIndices().size()) - state.scrollRow;
    const auto hoverRow = row < 0 ? -1 : row;

    setHover (category, hoverRow);
}

void PresetBrowser::mouseExit (const juce::MouseEvent&)
{
    setHover (-1, -1);
}

void PresetBrowser::setHover (int category, int row)
{
    // Only the entries and rows whose wash changes are repainted.
    if (category != state.hoverCategory)
    {
        // An entry of -1 gives an empty area, so leaving or entering from nowhere repaints one
        // entry only.
        repaint (sidebarArea (state.hoverCategory));
        repaint (sidebarArea (category));
        state.hoverCategory = category;
    }

    if (row != state.hoverRow)
    {
        repaint (rowArea (state.hoverRow));
        repaint (rowArea (row));
        state.hoverRow = row;
    }
}

juce::Rectangle<int> PresetBrowser::listArea() const
{
    // Spans from the first row to the top of the footer; the height never goes below zero.
    return { G::listX, G::firstRowTop, getWidth() - G::listX, juce::jmax (0, getHeight() - G::footer - G::firstRowTop) };
}

juce::Rectangle<int> PresetBrowser::rowArea (int rowOnPage) const
{
    if (rowOnPage < 0)
        return {};

    return { G::listX, G::firstRowTop + G::rowPitch * rowOnPage, G::rowWidth (getWidth()), G::rowHeight };
}

juce::Rectangle<int> PresetBrowser::sidebarArea (int entry) const
{
    if (entry < 0)
        return {};

    return { G::sidebarX, G::header + G::sidebarPitch * entry, G::sidebarWidth, G::sidebarRowHeight };
}

juce::String PresetBrowser::getTooltip()
{
    if (state.hoverRow < 0)
        return {};

    const auto visible = visibleIndices();
    // The hovered position can lie past the end of the list when the list has shrunk since the
    // hover was set, so it is checked before indexing.
    const auto position = state.scrollRow + state.hoverRow;
    return position < (int) visible.size() ? state.items[(size_t) visible[(size_t) position]].description : juce::String();
}

void PresetBrowser::textEditorTextChanged (juce::TextEditor&)
{
    // The search changes the list and its scroll bar only; the sidebar counts ignore it.
    state.setSearchText (searchBox.getText());
    repaint (listArea());
}

void PresetBrowser::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Escape inside the search box closes the list, because the box has the focus and the
    // browser's `keyPressed` does not see the key.
    if (state.callbacks.close)
        state.callbacks.close();
}

//==============================================================================
juce::PopupMenu PresetBrowser::rowMenu (const Item& item)
{
    // The menu may outlive the browser (a host closes the editor with it open): every action
    // holds a safe pointer and does nothing once the browser is gone.
    juce::Component::SafePointer<PresetBrowser> self (this);
    juce::PopupMenu menu;
    menu.addSectionHeader (item.name);

    menu.addItem ("Load", [self, item]
    {
        if (self != nullptr && self->state.callbacks.load)
        {
            // The item was copied into the action when the menu was built, so the load uses the
            // state from that moment.
            self->state.callbacks.load (item);

            if (self != nullptr)
                self->repaint();
        }
    });

    // The label reflects the favourites as the menu is built; the toggle itself decides from the
    // list as it is at the click.
    menu.addItem (state.favouriteKeys.contains (item.key()) ? "Remove from favourites" : "Add to favourites", [self, item]
    {
        if (self != nullptr)
            self->toggleFavourite (item);
    });

    // User presets get editing actions; factory presets other than "Init" can only be hidden or
    // shown, and only when the host supports it.
    if (item.isUser())
    {
        menu.addSeparator();

        if (state.callbacks.editMeta)
            menu.addItem ("Edit category / tags...", [self, item]
            {
                if (self != nullptr)
                    self->state.callbacks.editMeta (item);
            });

        menu.addItem ("Rename...", [self, item]
        {
            if (self != nullptr)
                self->rename (item);
        });

        menu.addItem ("Delete...", [self, item]
        {
            if (self != nullptr)
                self->remove (item);
        });

        if (state.callbacks.reveal)
            menu.addItem ("Show in folder", [self, item]
            {
                if (self != nullptr)
                    self->state.callbacks.reveal (item);
            });
    }
    else if (item.category != "Init" && state.callbacks.setHidden)
    {
        menu.addSeparator();
        menu.addItem (item.hidden ? "Unhide" : "Hide", [self, item]
        {
            if (self == nullptr)
                return;

            // After the host changes the hidden flag, the refresh re-reads the items so the change
            // shows.
            self->state.callbacks.setHidden (item, ! item.hidden);

            if (self != nullptr)
                self->refresh();
        });
    }

    return menu;
}

void PresetBrowser::showDialog (juce::AlertWindow* window, std::function<void (int)> onResult)
{
    // Entries for dialogs that were dismissed have already gone null and are dropped before the
    // new one is added.
    dialogs.removeIf ([] (const auto& d) { return d == nullptr; });
    dialogs.add (window);
    // The window deletes itself once it is dismissed, after the result callback has run.
    window->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onResult)), true);
}

void PresetBrowser::remove (const Item& item)
{
    auto* window = makeAlertWindow (this, &getLookAndFeel(), "Delete preset", "Move \"" + item.name + "\" to the trash?");
    // Result 1 is the only confirmation; Cancel and escape give 0.
    window->addButton ("Delete", 1);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<PresetBrowser> self (this);
    showDialog (window, [self, item] (int result)
    {
        if (result != 1 || self == nullptr)
            return;

        // A failed move to the trash is reported; the list is refreshed either way.
        if (self->state.callbacks.remove && ! self->state.callbacks.remove (item) && self != nullptr)
            orvik::showMessageBox (self, &self->getLookAndFeel(), "Delete preset",
                                   "\"" + item.name + "\" could not be moved to the trash. The preset file was kept.");

        if (self != nullptr)
            self->refresh();
    });
}

void PresetBrowser::rename (const Item& item)
{
    auto* window = makeAlertWindow (this, &getLookAndFeel(), "Rename preset", "New name:");
    window->addTextEditor ("name", item.name);
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<PresetBrowser> self (this);
    juce::Component::SafePointer<juce::AlertWindow> alert (window);

    showDialog (window, [self, alert, item] (int result)
    {
        // The typed name is read through a safe pointer and becomes empty once the window is gone.
        const auto newName = alert != nullptr ? alert->getTextEditorContents ("name").trim() : juce::String();

        // Cancelling, leaving the name blank or unchanged, or lacking a rename callback leaves
        // everything as it was.
        if (self == nullptr || result != 1 || newName.isEmpty() || newName == item.name || ! self->state.callbacks.rename)
            return;

        const auto oldKey = item.key();
        const auto resultName = self->state.callbacks.rename (item, newName);

        if (self == nullptr)
            return;

        // The selection follows the renamed preset, using the name the host returns rather than
        // the typed one: renaming "Pad" to "Warm Pad" gives the key "U:Warm Pad".
        if (resultName.isNotEmpty() && oldKey == self->state.selectionKey)
            self->state.selectionKey = "U:" + resultName;

        self->refresh();
    });
}

} // namespace orvik
