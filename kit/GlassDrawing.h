#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The glass look shared by menus, keys, cards, the overlay and the top bar: dark translucent
// surfaces lit by a warm light at low opacities, thin outlines, soft shadows and engraved capitals.
// Message thread, except the accent's first-use initialisation, which is thread-safe.
namespace orvik
{

// The fill of accent keys: amber until an editor installs the panel red. Never reset.
juce::Colour& accentColour();

// Opacity of the overlay card's tint layer; the editor raises it to 0.86. Message thread.
inline float glassTintOpacity = 0.55f;

void setAccentColour (juce::Colour colour);
void setGlassTintOpacity (float opacity);

// Deep text on a light accent, white on a dark one.
juce::Colour accentTextColour();
juce::Colour shadowTint (float alpha);
juce::Colour highlightTint (float alpha);

void drawGlassKey (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text,
                   bool isHighlighted, bool isDown, bool isEnabled, bool isAccent, bool isLit,
                   float fontSize);
void drawGlassCard (juce::Graphics& g, juce::Rectangle<float> bounds);
void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds);
void drawEngravedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> bounds,
                       juce::Justification justification, juce::Colour colour, float size);
void drawDropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                     float dx, float dy, float blur);
void drawInnerShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                      float dx, float dy, float blur);

// One line placed by a single x: anchor 0 = x is the left edge, 1 = the centre, 2 = the right edge.
void drawTextAnchored (juce::Graphics& g, const juce::String& text, float x, float y, float height,
                       int anchor, const juce::Font& font, juce::Colour colour);

// Lights and darkens an image in place with the glass sheen; rows < 0 treats the whole height.
void applyGlassSheen (juce::Image& image, int rows);

void styleGlassTextEditor (juce::TextEditor& editor, const juce::String& placeholder, bool wideIndent);

// A rectangle inset by half a pixel, so that a 1-pixel outline falls on pixel centres.
juce::Rectangle<float> halfPixelInset (juce::Rectangle<float> r);

} // namespace orvik
