#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvik
{

// The update check as the About card shows it: 0 no check yet, 1 up to date, 2 update available
// (with `latest`), 3 the check failed.
struct AboutUpdate
{
    int state = 0;
    juce::String latest;
};

// Everything the About card shows and does; moved into the card.
struct AboutInfo
{
    juce::String productName;
    juce::String tagline;
    std::shared_ptr<juce::Drawable> monogram;
    std::shared_ptr<juce::Drawable> wordmark;
    std::shared_ptr<juce::Drawable> makerLogo;
    juce::String version;
    int build = 0;
    juce::String trademark;
    juce::String manualUrl;
    juce::String websiteUrl;
    juce::Colour accent;
    std::function<AboutUpdate()> updateState;
    std::function<void()> openManual;

    // Starts a check; the argument is to be called with the result text, on the message thread.
    std::function<void (std::function<void (const juce::String&)>)> checkNow;
};

// Positions of the About card, in its own units (the editor gives it 960 x 420).
struct AboutGeometry
{
    static constexpr int columnX = 380, leftWidth = 340, rowHeight = 36, keyHeight = 36, keyGap = 10;

    // Where the first row starts for a card of this height with this many rows.
    static int rowsTop (int height, int rowCount) noexcept;

    // The right column's width: W - 416, 0 for a card narrower than 381.
    static int columnWidth (int width) noexcept;

    // A key's width for its caption: the caption's width in the key font, rounded up, plus 40.
    static int keyWidth (const juce::String& caption);
};

// What the plug-in is: logos, name and tagline on the left; the version and the state of the
// update check on the right, keys to check now, open the manual and the maker's website, and the
// credit and trademark lines. Shown in the editor's glass overlay. Message thread.
class AboutCard : public juce::Component
{
public:
    struct Row
    {
        juce::String label;
        juce::String value;
        bool highlight = false;
    };

    // A glass key; the accent key is filled with the colour it points at.
    class Key : public juce::Button
    {
    public:
        explicit Key (const juce::String& caption);

        const juce::Colour* accent = nullptr;

        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Key)
    };

    explicit AboutCard (AboutInfo info);
    ~AboutCard() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Re-reads the update state and rebuilds the table and the keys; the editor calls it whenever
    // the update checker reports while the card is open.
    void refreshRows();

    const std::vector<Row>& getRows() const noexcept { return rows; }
    Key& getCheckKey() noexcept { return checkKey; }
    Key& getManualKey() noexcept { return manualKey; }
    Key& getWebsiteKey() noexcept { return websiteKey; }
    bool isChecking() const noexcept { return checking; }

private:
    void startCheck();
    void paintLeftColumn (juce::Graphics&) const;
    void paintRows (juce::Graphics&) const;
    void paintFooter (juce::Graphics&) const;

    AboutInfo info;
    AboutUpdate update;
    bool checking = false;
    juce::String message;
    std::vector<Row> rows;
    Key checkKey { "CHECK FOR UPDATES" };
    Key manualKey { "MANUAL" };
    Key websiteKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutCard)
};

// The website key's caption: the address's host without "www.", in capitals ("ORVIKDSP.COM").
juce::String websiteCaption (const juce::String& websiteUrl);

} // namespace orvik
