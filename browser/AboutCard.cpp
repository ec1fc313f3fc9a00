/*
 * Draws and drives the About card: a left column of logos, name and tagline, a right column of
 * label and value rows, three keys under the rows and a footer of credit and trademark lines. The
 * constructor wires each key's click to the info's callbacks and builds the rows once. refreshRows
 * rebuilds the rows from the update state and any running check, then lays out the keys again and
 * repaints. resized and paintRows both take the rows' top from AboutGeometry::rowsTop with the
 * same row count, so the keys sit just below the last row. startCheck marks the card as checking
 * and gives checkNow a reply that clears that mark and stores the result text.
 */
#include "browser/AboutCard.h"

#include "kit/GlassDrawing.h"
#include "kit/Theme.h"
#include "kit/Typefaces.h"
#include "state/Desktop.h"

#include <cmath>

namespace orvik
{

namespace
{
    const char* const creditLine = "Designed and built by Orvik DSP.";
    const char* const otherTrademarks = "All other trademarks are the property of their owners.";

    // keyWidth measures captions in this same font, so a key's width matches the text it paints.
    juce::Font keyFont() { return makeFont (2, 14.0f, 0.08f); }

    // Only https addresses leave the card, and only through the system opener.
    void openAddress (const juce::String& url)
    {
        // Any other scheme, and an empty address, is dropped without effect; both the manual and
        // the website keys go through here.
        if (url.startsWithIgnoreCase ("https://"))
            desktop::openWithSystem (url);
    }
}

juce::String websiteCaption (const juce::String& websiteUrl)
{
    auto host = websiteUrl.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);

    if (host.startsWithIgnoreCase ("www."))
        host = host.substring (4);

    return host.toUpperCase();
}

int AboutGeometry::rowsTop (int height, int rowCount) noexcept
{
    // Centres the rows plus a 218-unit block, then adds 52. With height 420 and 2 rows: (420 - 72
    // - 218) / 2 = 65, so the top is 117. Division truncates, and any t below 1 pins the top at
    // 52.
    const auto t = (height - rowHeight * rowCount - 218) / 2;
    return t < 1 ? 52 : t + 52;
}

int AboutGeometry::columnWidth (int width) noexcept
{
    // A width of 960 gives 544. Widths under 381 give 0, and widths from 381 to 416 also give 0
    // through the jmax.
    return width < 381 ? 0 : juce::jmax (0, width - 416);
}

int AboutGeometry::keyWidth (const juce::String& caption)
{
    // The width is rounded up before the padding is added, so a caption measuring 101.2 gives a
    // key 142 wide.
    return (int) std::ceil (keyFont().getStringWidthFloat (caption)) + 40;
}

AboutCard::Key::Key (const juce::String& caption)
    : juce::Button (caption)
{
}

void AboutCard::Key::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // Inset by one unit on each side; jmax keeps the size from going negative on a key narrower
    // than 2.
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2));

    // Only checkKey is given an accent (in the constructor), so the manual and website keys take
    // the shared glass look.
    if (accent == nullptr)
    {
        drawGlassKey (g, r, getButtonText(), isHighlighted, isDown, isEnabled(), false, false, 14.0f);
        return;
    }

    // While a check runs the check key is disabled, and its fill, border and text are drawn at 40%
    // alpha.
    const auto e = isEnabled() ? 1.0f : 0.4f;
    auto fill = *accent;

    if (isHighlighted)
        fill = fill.brighter (0.12f);

    if (isDown)
        fill = fill.darker (0.15f);

    g.setColour (fill.withMultipliedAlpha (e));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (theme::glassHighlight.withAlpha (0.18f * e));
    g.drawRoundedRectangle (1.5f, 1.5f, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f, 6.0f, 1.0f);

    // Dark text on an accent brighter than 0.55, white text otherwise, so the caption keeps its
    // contrast.
    const auto textColour = accent->getPerceivedBrightness() > 0.55f ? theme::deep : juce::Colours::white;
    g.setColour (textColour.withMultipliedAlpha (e));
    g.setFont (keyFont());
    // The caption drops by one unit while the key is held down.
    g.drawText (getButtonText(), r.translated (0.0f, isDown ? 1.0f : 0.0f), juce::Justification::centred, false);
}

// websiteKey's caption is read from info, which this list initialises before it, matching the
// order the members are declared in.
AboutCard::AboutCard (AboutInfo infoToShow)
    : info (std::move (infoToShow)),
      websiteKey (websiteCaption (info.websiteUrl))
{
    // The pointer refers to this card's own copy of the accent, which lives exactly as long as the
    // key.
    checkKey.accent = &info.accent;

    checkKey.setTooltip ("Look for a newer version now");
    manualKey.setTooltip ("Open the user manual");
    websiteKey.setTooltip ("Visit " + websiteCaption (info.websiteUrl).toLowerCase() + " in the browser");

    checkKey.onClick = [this] { startCheck(); };
    // An openManual callback takes precedence; without one, the manual address opens only if it is
    // set and starts with https.
    manualKey.onClick = [this]
    {
        if (info.openManual)
            info.openManual();
        else if (info.manualUrl.isNotEmpty())
            openAddress (info.manualUrl);
    };
    websiteKey.onClick = [this] { openAddress (info.websiteUrl); };

    addAndMakeVisible (checkKey);
    addAndMakeVisible (manualKey);
    addAndMakeVisible (websiteKey);
    refreshRows();
}

AboutCard::~AboutCard() = default;

void AboutCard::refreshRows()
{
    // Without an updateState callback the state stays 0, which shows the last check message or
    // "Not checked".
    update = info.updateState ? info.updateState() : AboutUpdate {};

    rows.clear();

    // For example "1.2.0 (build 57) · 64-bit"; a build of 0 or less leaves out the build part.
    auto version = info.version;

    if (info.build > 0)
        version << " (build " << juce::String (info.build) << ")";

    version << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << "64-bit";
    rows.push_back ({ "Version", version, false });

    Row updates { "Updates", {}, false };

    // A running check outranks any stored state, and only an available update is highlighted.
    // State 0, or any value other than 1 to 3, shows the reply text of the last checkNow.
    if (checking)
        updates.value = "Checking...";
    else if (update.state == 2)
        updates = { "Updates", "Version " + update.latest + " available", true };
    else if (update.state == 1)
        updates.value = "Up to date";
    else if (update.state == 3)
        updates.value = "Could not check";
    else
        updates.value = message.isNotEmpty() ? message : juce::String ("Not checked");

    rows.push_back (updates);

    // Disabling the key dims it and keeps a second click from reaching startCheck.
    checkKey.setEnabled (! checking);
    // The keys' vertical position depends on the row count, so layout is redone on every rebuild.
    resized();
    repaint();
}

void AboutCard::startCheck()
{
    if (! info.checkNow || checking)
        return;

    // Set before refreshRows so the row reads "Checking..." and the key is disabled while the
    // reply is awaited.
    checking = true;
    message.clear();
    refreshRows();

    // The result may come after the card has closed.
    info.checkNow ([safe = juce::Component::SafePointer<AboutCard> (this)] (const juce::String& text)
    {
        // The SafePointer is null once the card has been deleted, so a late reply is dropped.
        if (safe == nullptr)
            return;

        safe->checking = false;
        safe->message = text;
        safe->refreshRows();
    });
}

void AboutCard::resized()
{
    const auto n = (int) rows.size();
    // The keys start 28 units below the last row.
    const auto y = AboutGeometry::rowsTop (getHeight(), n) + AboutGeometry::rowHeight * n + 28;
    auto x = AboutGeometry::columnX;

    for (auto* key : { &checkKey, &manualKey, &websiteKey })
    {
        // A hidden key takes no space, so the visible keys close up from the left.
        if (! key->isVisible())
            continue;

        const auto w = AboutGeometry::keyWidth (key->getButtonText());
        key->setBounds (x, y, w, AboutGeometry::keyHeight);
        x += w + AboutGeometry::keyGap;
    }
}

void AboutCard::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();

    {
        // The saved state confines the rounded clip to the left-panel fills; the columns and
        // footer drawn after this block are not clipped by it.
        const juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (0.0f, 0.0f, (float) getWidth(), h, 16.0f);
        g.reduceClipRegion (clip);

        const juce::Rectangle<float> left (0.0f, 0.0f, (float) AboutGeometry::leftWidth, h);
        // A diagonal fill from panel to deep, then a fading sheen over the top half, then a
        // one-unit divider at the column's right edge.
        g.setGradientFill (juce::ColourGradient (theme::panel.withAlpha (0.92f), 0.0f, 0.0f,
                                                 theme::deep.withAlpha (0.55f), (float) AboutGeometry::leftWidth, h, false));
        g.fillRect (left);
        g.setGradientFill (juce::ColourGradient (theme::glassHighlight.withAlpha (0.06f), 0.0f, 0.0f,
                                                 theme::glassHighlight.withAlpha (0.0f), 0.0f, h / 2.0f, false));
        g.fillRect (left);
        g.setColour (theme::glassHighlight.withAlpha (0.1f));
        g.fillRect (juce::Rectangle<float> ((float) AboutGeometry::leftWidth - 1.0f, 0.0f, 1.0f, h));
    }

    paintLeftColumn (g);
    paintRows (g);
    paintFooter (g);
}

void AboutCard::paintLeftColumn (juce::Graphics& g) const
{
    // The layout is anchored at the card's vertical centre. A monogram fills a box from 115 above
    // the centre to 13 below it, with the name 39 below the centre. Without a monogram the name
    // starts 38 above the centre.
    auto y = (float) getHeight() / 2.0f;

    if (info.monogram != nullptr)
    {
        info.monogram->drawWithin (g, { 36.0f, y - 115.0f, 268.0f, 128.0f }, juce::RectanglePlacement::centred, 1.0f);
        y += 39.0f;
    }
    else
    {
        y -= 38.0f;
    }

    const juce::Rectangle<float> name (36.0f, y, 268.0f, 40.0f);

    if (info.wordmark != nullptr)
    {
        info.wordmark->drawWithin (g, name, juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        g.setFont (makeFont (3, 40.0f, 0.06f));
        g.setColour (theme::text);
        g.drawText (info.productName, name, juce::Justification::centred, false);
    }

    // The tagline sits 56 below the name's top, in a wider box than the name's.
    y += 56.0f;
    g.setFont (makeFont (1, 15.0f, 0.16f));
    g.setColour (theme::textMuted);
    g.drawText (info.tagline, juce::Rectangle<float> (12.0f, y, 316.0f, 20.0f), juce::Justification::centred, false);
}

void AboutCard::paintRows (juce::Graphics& g) const
{
    const auto u = (float) AboutGeometry::columnWidth (getWidth());
    // Labels take 34% of the column and values the rest: at width 960 the column is 544 and the
    // label part about 185.
    const auto l = 0.34f * u;
    const auto x = (float) AboutGeometry::columnX;
    auto y = AboutGeometry::rowsTop (getHeight(), (int) rows.size());

    for (const auto& row : rows)
    {
        g.setFont (makeFont (1, 15.0f, 0.04f));
        g.setColour (theme::textSoft);
        g.drawText (row.label, juce::Rectangle<float> (x, (float) y, l, 36.0f), juce::Justification::centredLeft, false);

        g.setFont (makeFont (1, 16.0f, 0.03f));
        g.setColour (row.highlight ? theme::accentLight : theme::text);
        // With one line and a minimum scale of 0.9, a long value is squeezed horizontally a little
        // before it is cut short.
        g.drawFittedText (row.value, { juce::roundToInt (x + l), y, juce::roundToInt (u - l), 36 },
                          juce::Justification::centredLeft, 1, 0.9f);

        g.setColour (theme::glassHighlight.withAlpha (0.09f));
        g.fillRect (juce::Rectangle<float> (x, (float) y + 35.0f, u, 1.0f));
        y += AboutGeometry::rowHeight;
    }
}

void AboutCard::paintFooter (juce::Graphics& g) const
{
    const auto u = (float) AboutGeometry::columnWidth (getWidth());
    const auto x = (float) AboutGeometry::columnX;
    // The footer's three lines start 84 above the bottom, with a rule 12 above them.
    const auto f = (float) getHeight() - 84.0f;

    g.setColour (theme::glassHighlight.withAlpha (0.1f));
    g.fillRect (juce::Rectangle<float> (x, f - 12.0f, u, 1.0f));

    // e is the logo's width; it stays 0 without a logo, so the text lines take the full column.
    auto e = 0.0f;

    if (info.makerLogo != nullptr)
    {
        const auto bounds = info.makerLogo->getDrawableBounds();

        // Skips a logo of zero height, which would otherwise divide by zero.
        if (bounds.getHeight() > 0.0f)
        {
            // The logo is scaled to 22 high, keeping its aspect: a 200 by 50 drawable gives 88
            // wide, placed against the column's right edge.
            e = 22.0f * bounds.getWidth() / bounds.getHeight();
            info.makerLogo->drawWithin (g, { x + u - e, f + 16.0f, e, 22.0f }, juce::RectanglePlacement::centred, 0.85f);
        }
    }

    const juce::String lines[] { creditLine, info.trademark, otherTrademarks };
    const juce::Colour colours[] { theme::textMuted, theme::textSoft, theme::textSoft };

    g.setFont (makeFont (1, 13.0f, 0.03f));

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (colours[i]);
        // Each line is narrowed by the logo width plus a 20 gap, never below 0; the final true
        // lets drawText shorten an overlong line with an ellipsis.
        g.drawText (lines[i], juce::Rectangle<float> (x, f + 18.0f * (float) i, juce::jmax (0.0f, u - e - 20.0f), 18.0f),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace orvik
