// The kit scene: each kit widget in each of its states, for review against the design. A real popup
// menu and real alert windows are shown; the overlay is shown over the busy console panel.

#include "kit/Alerts.h"
#include "kit/GlassButton.h"
#include "kit/GlassDrawing.h"
#include "kit/GlassOverlay.h"
#include "kit/Logos.h"
#include "kit/MenuLook.h"
#include "kit/Theme.h"
#include "kit/ToolKey.h"
#include "kit/TopBar.h"
#include "kit/Typefaces.h"
#include "tests/support/PanelScenes.h"
#include "tests/support/ReviewOutput.h"
#include "tools/review/Review.h"

namespace
{

using caldris::review::writePng;

using namespace orvik;

// Reads the literal's bytes as UTF-8, so each multi-byte sequence becomes one character instead of
// several.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

juce::Image render (int width, int height, float scale, const std::function<void (juce::Graphics&)>& draw)
{
    return caldris::test::paintToImage (width, height, draw, scale);
}


using caldris::test::runMessages;

// The editor's surroundings: the dark blue-grey that glass sits on, with a band of console ink
// and cream so that translucency shows.
void paintStage (juce::Graphics& g, int width, int height)
{
    // The gradient runs from surface at the top to deep at the bottom. The lowest 36 pixels are
    // then covered with panel ink, with a 2-pixel cream line along their top edge.
    g.setGradientFill (juce::ColourGradient (theme::surface, 0.0f, 0.0f, theme::deep, 0.0f, (float) height, false));
    g.fillAll();
    g.setColour (theme::panelInk);
    g.fillRect (0, height - 36, width, 36);
    g.setColour (theme::panelCream.withAlpha (0.5f));
    g.fillRect (0, height - 36, width, 2);
}

void caption (juce::Graphics& g, const juce::String& text, float x, float y, float width)
{
    // The text is centred in a 14-pixel-high box of the given width, so callers pass the item's
    // own x and width to centre the caption under it.
    drawEngravedText (g, text, { x, y, width, 14.0f }, juce::Justification::centred, theme::textMuted, 9.0f);
}

void heading (juce::Graphics& g, const juce::String& text, float x, float y)
{
    // Headings are left-aligned in a fixed 400 × 16 box.
    drawEngravedText (g, text, { x, y, 400.0f, 16.0f }, juce::Justification::centredLeft, theme::textSoft, 11.5f);
}

// Paints a button with no parent and no mouse. The saved state is restored on return, the origin
// moves to (x, y), and the clip is cut to the key's bounds. paintButton then receives highlighted
// and down directly, so hover and press states show on demand.
template <typename ButtonType>
void paintKey (juce::Graphics& g, ButtonType& key, int x, int y, bool highlighted, bool down)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (x, y);
    g.reduceClipRegion (key.getLocalBounds());
    key.paintButton (g, highlighted, down);
}

//==============================================================================
juce::Image keysSheet (float scale)
{
    // The logical size of the sheet; render scales it to physical pixels.
    constexpr int width = 860, height = 420;

    return render (width, height, scale, [&] (juce::Graphics& g)
    {
        paintStage (g, width, height);

        struct State { const char* name; bool highlighted, down, enabled, lit; };
        const State glassStates[] = { { "rest", false, false, true, false }, { "hover", true, false, true, false },
                                      { "lit", false, false, true, true }, { "lit hover", true, false, true, true },
                                      { "pressed", true, true, true, false }, { "disabled", false, false, false, false },
                                      { "disabled lit", false, false, false, true } };

        // The accent colour is global. It is saved before the accent rows change it and restored
        // after the loop, so the tool keys and later sheets see the original.
        const auto saved = accentColour();
        // The first row's Colour is default-constructed and transparent, and isAccent uses that to
        // tell the glass row from the accent rows.
        const std::pair<const char*, juce::Colour> rows[] = { { "Glass keys", {} }, { "Accent keys: amber", theme::accent },
                                                               { "Accent keys: panel red", theme::panelRed } };
        int y = 16;

        for (const auto& [title, accent] : rows)
        {
            heading (g, title, 20.0f, (float) y);
            const auto isAccent = ! accent.isTransparent();

            if (isAccent)
                setAccentColour (accent);

            int x = 20;

            for (const auto& s : glassStates)
            {
                // The three lit states are skipped on accent rows, so those rows show four keys
                // while the glass row shows all seven.
                if (isAccent && s.lit)
                    continue;

                GlassButton key (isAccent ? "LOAD" : "FAVOURITES");
                key.setSize (104, 30);
                key.accent = isAccent;
                key.lit = s.lit;
                key.setEnabled (s.enabled);
                paintKey (g, key, x, y + 22, s.highlighted, s.down);
                caption (g, s.name, (float) x, (float) y + 56, 104.0f);
                // Keys are 104 wide on a 118 pitch, so the seventh key ends at 20 + 6·118 + 104 =
                // 832, inside the 860 width.
                x += 118;
            }

            // Each row takes 84: the heading at y, the keys from y + 22 to y + 52, and the caption
            // from y + 56 to y + 70.
            y += 84;
        }

        setAccentColour (saved);

        heading (g, "Tool keys", 20.0f, (float) y);

        // Text tools have a null symbol; symbol tools have empty text and carry their own glyph
        // size.
        struct Tool { const char* name; const char* text; const char* symbol; float size; bool toggle, on, highlighted, down, enabled; int width; };
        const Tool tools[] = {
            { "rest", "SAVE", nullptr, 15.0f, false, false, false, false, true, 40 },
            { "hover", "SAVE AS", nullptr, 15.0f, false, false, true, false, true, 54 },
            { "pressed", "SAVE", nullptr, 15.0f, false, false, true, true, true, 40 },
            { "slot on", "A", nullptr, 15.0f, true, true, false, false, true, 24 },
            { "on hover", "A", nullptr, 15.0f, true, true, true, false, true, 24 },
            { "slot off", "B", nullptr, 15.0f, true, false, false, false, true, 24 },
            { "copy", "A \xe2\x86\x92 B", nullptr, 15.0f, false, false, false, false, true, 52 },
            { "prev", "", "\xe2\x80\xb9", 17.0f, false, false, false, false, true, 22 },
            { "next hover", "", "\xe2\x80\xba", 17.0f, false, false, true, false, true, 22 },
            { "default", "", "\xe2\x9f\xb2", 14.0f, false, false, false, false, true, 24 },
            { "undo", "", "\xe2\x86\xb6", 15.0f, false, false, false, false, true, 28 },
            { "redo off", "", "\xe2\x86\xb7", 15.0f, false, false, true, false, false, 28 },
            { "menu", "", "\xe2\x98\xb0", 15.0f, false, false, false, false, true, 29 },
        };

        int x = 20;

        for (const auto& t : tools)
        {
            // The second argument makes the key a toggle, which the "slot" rows use to show the on
            // and off states.
            parts::ToolKey key (utf8 (t.text), t.toggle);
            key.setSize (t.width, 23);
            key.symbol = t.symbol;
            key.symbolSize = t.size;
            key.setToggleState (t.on, juce::dontSendNotification);
            key.setEnabled (t.enabled);
            // Each tool is centred in a 60-wide column on a 63 pitch; a 24-wide key sits at x +
            // 18. The thirteenth column ends at 20 + 12·63 + 60 = 836.
            paintKey (g, key, x + (60 - t.width) / 2, y + 24, t.highlighted, t.down);
            caption (g, t.name, (float) x, (float) y + 52, 60.0f);
            x += 63;
        }
    });
}

//==============================================================================
juce::Image surfacesSheet (float scale)
{
    // The logical size of the sheet; render scales it to physical pixels.
    constexpr int width = 760, height = 330;

    return render (width, height, scale, [&] (juce::Graphics& g)
    {
        paintStage (g, width, height);

        heading (g, "Glass card", 20.0f, 14.0f);
        drawGlassCard (g, { 20.0f, 36.0f, 220.0f, 110.0f });
        drawEngravedText (g, "Warm bus glue", { 34.0f, 46.0f, 190.0f, 18.0f }, juce::Justification::centredLeft, theme::text, 13.0f);
        drawEngravedText (g, utf8 ("Mix bus  \xc2\xb7  Factory"), { 34.0f, 66.0f, 190.0f, 14.0f }, juce::Justification::centredLeft, theme::textMuted, 9.0f);

        // A TextEditor is styled and painted straight into g. It is never added to a parent, so it
        // shows its placeholder text.
        juce::TextEditor search;
        styleGlassTextEditor (search, "Search presets", true);
        search.setBounds (0, 0, 200, 32);
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (30, 100);
            drawGlassCard (g, { 0.0f, 0.0f, 200.0f, 32.0f });
            // It is painted after its own glass card at the same origin, so the editor's content
            // lies on that card.
            search.paintEntireComponent (g, false);
        }

        heading (g, "Glass panel", 270.0f, 14.0f);
        drawGlassPanel (g, { 270.0f, 36.0f, 220.0f, 180.0f });
        drawEngravedText (g, "Section", { 284.0f, 50.0f, 190.0f, 14.0f }, juce::Justification::centredLeft, theme::textMuted, 9.0f);
        drawEngravedText (g, "Menu text", { 284.0f, 70.0f, 190.0f, 21.0f }, juce::Justification::centredLeft, theme::text, 11.5f);

        heading (g, "Shadows", 520.0f, 14.0f);
        juce::Path pill;
        pill.addRoundedRectangle (530.0f, 44.0f, 90.0f, 40.0f, 8.0f);
        drawDropShadow (g, pill, juce::Colours::black.withAlpha (0.6f), 0.0f, 4.0f, 8.0f);
        g.setColour (theme::panel);
        g.fillPath (pill);
        caption (g, "drop, blur 8", 530.0f, 90.0f, 90.0f);

        juce::Path well;
        well.addRoundedRectangle (640.0f, 44.0f, 90.0f, 40.0f, 3.0f);
        g.setColour (theme::deep);
        g.fillPath (well);
        // The well is filled first and the inner shadow is drawn over that fill.
        drawInnerShadow (g, well, juce::Colours::black, 0.0f, 1.0f, 3.0f);
        caption (g, "inner, blur 3", 640.0f, 90.0f, 90.0f);

        heading (g, "Anchored text", 520.0f, 120.0f);
        g.setColour (theme::accent.withAlpha (0.6f));
        // A 1-pixel accent line at x = 625 marks the anchor. The three words differ only in the
        // mode argument 0, 1, 2 and in y, 21 apart, so each is placed against the same x.
        g.fillRect (625.0f, 140.0f, 1.0f, 66.0f);
        const auto font = makeFont (1, 12.0f, 0.06f);
        drawTextAnchored (g, "LEFT", 625.0f, 142.0f, 18.0f, 0, font, theme::text);
        drawTextAnchored (g, "CENTRE", 625.0f, 163.0f, 18.0f, 1, font, theme::text);
        drawTextAnchored (g, "RIGHT", 625.0f, 184.0f, 18.0f, 2, font, theme::text);

        heading (g, "Glass sheen", 20.0f, 236.0f);
        // The image is sized in physical pixels. At scale 2 it is 1440 × 78, and drawImage fits it
        // into the 720 × 39 logical box.
        juce::Image sheen (juce::Image::ARGB, juce::roundToInt (720 * scale), juce::roundToInt (39 * scale), true);
        sheen.clear (sheen.getBounds(), theme::surface);
        applyGlassSheen (sheen, -1);
        g.drawImage (sheen, { 20.0f, 258.0f, 720.0f, 39.0f });
    });
}

//==============================================================================
juce::PopupMenu demoMenu (MenuLook& look)
{
    // The submenu is used for both submenu rows; the "100%" item is made with two extra true flags
    // that "75%" lacks.
    juce::PopupMenu size;
    size.addItem (makeMenuItem ("75%", {}, [] {}));
    size.addItem (makeMenuItem ("100%", {}, [] {}, true, true));

    juce::PopupMenu menu;
    // Only the top menu is given the look here.
    menu.setLookAndFeel (&look);
    menu.addSectionHeader ("Presets");
    menu.addItem (makeMenuItem ("Save preset", "Ctrl+S", [] {}));
    menu.addItem (makeMenuItem ("Load default", {}, [] {}, true, true));
    // The "Keep browser open" item is wrapped by makeTipRowItem with a tip string.
    menu.addItem (makeTipRowItem (makeMenuItem ("Keep browser open", "ON", [] {}), utf8 ("KEEP OPEN \xc2\xb7 The browser stays open after a load.")));
    menu.addSeparator();
    menu.addSectionHeader ("Window");
    menu.addItem (makeSubMenuItem ("Window size", size, "100%"));
    menu.addItem (makeSubMenuItem ("MIDI learn", size));
    menu.addItem (makeMenuItem ("Tooltips", "On", [] {}));
    menu.addItem (makeMenuItem ("Undo", "Ctrl+Z", [] {}, false));
    return menu;
}

// A menu painted item by item through the look, as the menu window lays it out.
juce::Image menuLookSheet (MenuLook& look, float scale)
{
    // The flags follow in the order separator, header, ticked, enabled, highlighted, sub, and
    // aggregate initialisation fills them from the left. So the "Load default" row is ticked,
    // enabled and highlighted.
    struct Row { juce::String text, right; bool separator = false, header = false, ticked = false, enabled = true, highlighted = false, sub = false; };
    const Row rows[] = {
        { "Presets", {}, false, true },
        { "Save preset", "Ctrl+S", false, false, false, true, true },
        { "Load default", {}, false, false, true, true, true },
        { "Keep browser open", "ON" },
        { {}, {}, true },
        { "Window", {}, false, true },
        { "Window size", "100%", false, false, false, true, false, true },
        { "MIDI learn", {}, false, false, false, true, false, true },
        { "Tooltips", "On" },
        { "Undo (disabled, under the mouse)", "Ctrl+Z", false, false, false, false, true },
    };

    // The height starts at 20, for a 10-pixel inset at the top and bottom, since items are drawn
    // from y = 10.
    int menuWidth = 0, menuHeight = 20;

    for (const auto& r : rows)
    {
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSizeWithOptions (r.text, r.separator, -1, w, h, {});

        // Headers are measured as plain items and then grown by half in height and a quarter in
        // width, using integer division; a height of 22 becomes 33. The drawing loop uses the same
        // h + h/2, so the heights add up.
        if (r.header)
        {
            h += h / 2;
            w += w / 4;
        }

        menuWidth = juce::jmax (menuWidth, w);
        menuHeight += h;
    }

    // This adds 10 pixels per side, matching item areas that start at x = 10 and are menuWidth -
    // 20 wide.
    menuWidth += 20;

    // The image is 40 larger in each direction for the 20-pixel stage margin set by setOrigin.
    return render (menuWidth + 40, menuHeight + 40, scale, [&] (juce::Graphics& g)
    {
        paintStage (g, menuWidth + 40, menuHeight + 40);
        g.setOrigin (20, 20);
        look.drawPopupMenuBackgroundWithOptions (g, menuWidth, menuHeight, {});
        int y = 10;

        for (const auto& r : rows)
        {
            int w = 0, h = 0;
            look.getIdealPopupMenuItemSizeWithOptions (r.text, r.separator, -1, w, h, {});
            const juce::Rectangle<int> area (10, y, menuWidth - 20, r.header ? h + h / 2 : h);

            if (r.header)
            {
                look.drawPopupMenuSectionHeaderWithOptions (g, area, r.text, {});
            }
            else
            {
                juce::PopupMenu::Item item (r.text);
                item.isSeparator = r.separator;
                item.isTicked = r.ticked;
                item.isEnabled = r.enabled;
                item.shortcutKeyDescription = r.right;

                // An empty PopupMenu is attached so that subMenu is set on the item the look
                // draws.
                if (r.sub)
                    item.subMenu = std::make_unique<juce::PopupMenu> (juce::PopupMenu());

                look.drawPopupMenuItemWithOptions (g, area, r.highlighted, item, {});
            }

            y += area.getHeight();
        }
    });
}

// A real popup menu window, opened under the virtual X server with its second row highlighted.
// A menu closes itself when another program takes the keyboard focus: then it is opened again.
juce::Image openMenuSnapshot (MenuLook& look, juce::Component& focusHolder, float scale)
{
    // At most five tries. Each try takes focus back first, as the comment above this function
    // describes.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        focusHolder.grabKeyboardFocus();
        auto menu = demoMenu (look);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 300, 200, 1, 1 }));

        juce::Component::SafePointer<juce::Component> window;

        // Polls up to 200 times, ten message rounds each, until a modal component appears, and
        // takes that component as the menu window.
        for (int i = 0; i < 200 && window == nullptr; ++i)
        {
            runMessages (10);
            window = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        }

        if (window != nullptr)
        {
            // Two down-key presses move the highlight. Between them, the SafePointer becomes null
            // if the window was deleted, so the second press is skipped in that case.
            window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

            if (window != nullptr)
                window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        }

        juce::Image snapshot;

        if (window != nullptr)
            snapshot = window->createComponentSnapshot (window->getLocalBounds(), true, scale);

        // Open menus are dismissed and messages are run whether or not a snapshot was taken, so no
        // menu is left open for the next try or sheet.
        juce::PopupMenu::dismissAllActiveMenus();
        runMessages (100);

        if (snapshot.isValid())
            return snapshot;
    }

    // After five tries with no valid snapshot, an empty image is returned.
    return {};
}

//==============================================================================
// The panel behind the overlay: the top bar over the console picture (or a stand-in).
struct EditorStandIn : juce::Component
{
    // The bar gets the logos and a factory preset name. The component is opaque at 1000 × 520, the
    // size the overlay is laid over.
    explicit EditorStandIn (const juce::Image& panelPicture) : picture (panelPicture)
    {
        bar.setLogos (monogramDrawable(), wordmarkDrawable());
        bar.setPresetName ("Warm Bus Glue", "FACTORY");
        addAndMakeVisible (bar);
        setOpaque (true);
        setSize (1000, 520);
    }

    void paint (juce::Graphics& g) override
    {
        // The area below the 40-pixel top bar; the panel picture is scaled into it when present.
        const juce::Rectangle<float> area (0.0f, 40.0f, 1000.0f, 480.0f);

        if (picture.isValid())
        {
            g.drawImage (picture, area);
            return;
        }

        g.setColour (theme::panelInk);
        g.fillRect (area);

        // Four dials 150 apart from x = 300, each with a red dot below it and a label taken in LF,
        // LMF, HMF, HF order.
        for (int i = 0; i < 4; ++i)
        {
            const auto x = 300.0f + (float) i * 150.0f;
            g.setColour (theme::panelCream);
            g.drawEllipse (x, 140.0f, 70.0f, 70.0f, 3.0f);
            g.setColour (theme::panelRed);
            g.fillEllipse (x + 28.0f, 320.0f, 14.0f, 14.0f);
            drawEngravedText (g, juce::StringArray { "LF", "LMF", "HMF", "HF" }[i], { x, 230.0f, 70.0f, 16.0f },
                              juce::Justification::centred, theme::panelCream, 12.0f);
        }
    }

    TopBar bar { "CALDRIS EQ" };
    juce::Image picture;
};

// Stands for a hosted panel: a title, a search box and a few keys on the card.
struct DemoContent : juce::Component
{
    DemoContent()
    {
        styleGlassTextEditor (search, "Search presets", true);
        addAndMakeVisible (search);
        load.accent = true;
        favourites.lit = true;
        for (auto* key : { &load, &favourites, &hide })
            addAndMakeVisible (*key);
    }

    // Keys are placed relative to the content's bottom and right edges, so they follow whatever
    // size the overlay gives the content.
    void resized() override
    {
        search.setBounds (24, 60, 300, 32);
        load.setBounds (getWidth() - 140, getHeight() - 50, 112, 32);
        favourites.setBounds (24, getHeight() - 50, 112, 32);
        hide.setBounds (146, getHeight() - 50, 112, 32);
    }

    void paint (juce::Graphics& g) override
    {
        drawEngravedText (g, "Preset browser", { 24.0f, 20.0f, 300.0f, 24.0f }, juce::Justification::centredLeft, theme::text, 16.0f);
        drawGlassCard (g, { 24.0f, 60.0f, 300.0f, 32.0f });

        const char* names[] = { "Init", "Warm Bus Glue", "Vocal Air", "Kick Weight", "Tape Sheen" };

        for (int i = 0; i < 5; ++i)
        {
            const juce::Rectangle<float> row (24.0f, 108.0f + (float) i * 40.0f, (float) getWidth() - 48.0f, 34.0f);

            // Only the second row gets a card and the lighter accent text, and it is the name that
            // EditorStandIn puts on its top bar.
            if (i == 1)
                drawGlassCard (g, row);

            drawEngravedText (g, names[i], row.reduced (12.0f, 0.0f), juce::Justification::centredLeft,
                              i == 1 ? theme::accentLight : theme::textLight, 12.0f);
        }
    }

    juce::TextEditor search;
    GlassButton load { "LOAD" }, favourites { "FAVOURITES" }, hide { "HIDE" };
};

// As an open editor shows it: the editor installs the panel red and the denser tint.
juce::Image overlaySheet (const juce::Image& panelPicture, float scale)
{
    // Accent and tint are global. Both are saved, set for this one snapshot and restored before
    // returning, so other sheets keep their own values.
    const auto savedAccent = accentColour();
    const auto savedTint = glassTintOpacity;
    setAccentColour (theme::panelRed);
    setGlassTintOpacity (0.86f);

    EditorStandIn editor (panelPicture);
    GlassOverlay overlay (editor, std::make_unique<DemoContent>(), { 700, 420 }, [] {});
    editor.addAndMakeVisible (overlay);
    overlay.setBounds (editor.getLocalBounds());
    // The snapshot is taken right after layout, with no message pump in between.
    auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);

    setAccentColour (savedAccent);
    setGlassTintOpacity (savedTint);
    return snapshot;
}

//==============================================================================
juce::Image alertSnapshot (MenuLook& look, bool isQuestion, float scale)
{
    // makeAlertWindow is given a null first argument and look. The question and message variants
    // differ only in their text and buttons.
    std::unique_ptr<juce::AlertWindow> alert (isQuestion
        ? makeAlertWindow (nullptr, &look, "CALDRIS EQ", "A user preset named \"Warm Bus Glue\" already exists. Replace it?")
        : makeAlertWindow (nullptr, &look, "CALDRIS EQ", "The preset could not be saved: the folder is read-only."));

    if (isQuestion)
    {
        alert->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
        alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    else
    {
        // The single OK key answers to both Return and Escape; in the question, Return picks
        // Replace and Escape picks Cancel.
        alert->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    }

    runMessages (50);
    const auto snapshot = alert->createComponentSnapshot (alert->getLocalBounds(), true, scale);
    // The alert's look is cleared before the unique_ptr destroys it at return.
    alert->setLookAndFeel (nullptr);
    return snapshot;
}

//==============================================================================
juce::Image topBarSheet (float scale)
{
    // Four bars of 40 with a 24-pixel caption above each, giving 256.
    constexpr int width = 1000, height = 40 * 4 + 24 * 4;
    TopBar plain ("CALDRIS EQ");

    TopBar dressed ("CALDRIS EQ");
    dressed.setLogos (monogramDrawable(), wordmarkDrawable());
    dressed.setPresetName ("Vocal Air", "USER");
    dressed.setBadge ("UPDATE 1.2.0");
    dressed.setSlot (1, utf8 ("B \xe2\x86\x92 A"));
    // A mouse move at (200, 20) gives the bar the hover state that its caption names, without a
    // real pointer.
    dressed.mouseMove (caldris::test::mouseAt (dressed, { 200.0f, 20.0f }));

    TopBar copied ("CALDRIS EQ");
    copied.setLogos (monogramDrawable(), wordmarkDrawable());
    copied.setPresetName ("A very long preset name that runs past the end of the field", "FACTORY");
    // Both undo and redo are turned off, and showCopied puts the bar into its COPIED state.
    copied.setUndoRedoEnabled (false, false);
    copied.showCopied();

    TopBar noSource ("CALDRIS EQ");
    noSource.setPresetName ("Drums: Room Crush Parallel", {});
    noSource.setBadge ("UPDATE 12.4.1");

    return render (width, height, scale, [&] (juce::Graphics& g)
    {
        g.fillAll (theme::panelInk);
        const std::pair<TopBar*, const char*> bars[] = { { &plain, "no logos, no badge" },
                                                         { &dressed, "logos, badge, slot B, name hovered" },
                                                         { &copied, "COPIED, undo and redo disabled, long name" },
                                                         { &noSource, "no source label, long badge" } };
        int y = 0;

        // Captions sit at y + 4 and bars at y + 24. The fourth bar ends at 3·64 + 24 + 40 = 256,
        // the full height.
        for (const auto& [bar, name] : bars)
        {
            drawEngravedText (g, name, { 12.0f, (float) y + 4.0f, 600.0f, 16.0f }, juce::Justification::centredLeft, theme::textSoft, 10.0f);
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, y + 24);
            bar->paintEntireComponent (g, false);
            y += 64;
        }
    });
}

} // namespace

// Renders the busy panel once per scale, then writes every sheet at 1x and 2x inside one focused
// window with one MenuLook. ok is false if any write fails.
bool caldris::review::kitScene (const juce::File& out)
{
    // The overlay sits on the busy console panel, as the panel scene shows it.
    juce::Image panelPictures[2];
    {
        // The panel is scoped so it is destroyed once its two pictures have been taken.
        PanelScene panel;
        makeBusy (panel);
        panelPictures[0] = panel.render (1.0f);
        panelPictures[1] = panel.render (2.0f);
    }

    auto ok = true;
    {
        // focus and look live in this block, so they outlast every menu and alert that uses them
        // and the message pump at its end.
        caldris::test::FocusedWindow focus;
        MenuLook look;

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto file = [&] (const char* name) { return out.getChildFile (pngName (name, scale)); };

            ok &= writePng (keysSheet (scale), file ("keys"));
            ok &= writePng (surfacesSheet (scale), file ("card-panel"));
            ok &= writePng (menuLookSheet (look, scale), file ("menu-look"));
            ok &= writePng (openMenuSnapshot (look, focus, scale), file ("menu-open"));
            // A scale above 1.5 picks the picture rendered at 2, so the overlay's backdrop matches
            // the sheet's scale.
            ok &= writePng (overlaySheet (panelPictures[scale > 1.5f ? 1 : 0], scale), file ("overlay"));
            ok &= writePng (alertSnapshot (look, true, scale), file ("alert-yes-no"));
            ok &= writePng (alertSnapshot (look, false, scale), file ("alert-message"));
            ok &= writePng (topBarSheet (scale), file ("top-bar"));
        }

        // The pump runs before focus and look leave scope, so pending messages from closed menus
        // and alerts are handled while both still exist.
        runMessages (50);
    }

    return ok;
}
