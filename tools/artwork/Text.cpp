#include "tools/artwork/Text.h"

namespace artwork
{

namespace
{
    juce::Typeface::Ptr faces[2];

    juce::Typeface::Ptr loadFace (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.getSize() == 0)
            return nullptr;

        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }
}

bool loadFaces (const juce::File& fontFolder, juce::String& error)
{
    const juce::File dejaVu ("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf");
    const juce::File wanted[] { fontFolder.getChildFile ("BarlowCondensed-Bold.ttf"),
                                fontFolder.getChildFile ("BarlowCondensed-Black.ttf") };

    for (int i = 0; i < 2; ++i)
    {
        const auto useBarlow = fontFolder != juce::File() && wanted[i].existsAsFile();

        if (fontFolder != juce::File() && ! useBarlow)
        {
            error = "missing typeface " + wanted[i].getFullPathName();
            return false;
        }

        faces[i] = loadFace (useBarlow ? wanted[i] : dejaVu);

        if (faces[i] == nullptr)
        {
            error = "cannot load a typeface for the artwork (" + (useBarlow ? wanted[i] : dejaVu).getFullPathName() + ")";
            return false;
        }
    }

    return true;
}

juce::Font font (Face face, float height, float kerning)
{
    return juce::Font (faces[(int) face]).withHeight (height).withExtraKerningFactor (kerning);
}

void drawEngraved (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
                   juce::Colour colour, juce::Justification justification, float kerning)
{
    g.setFont (font (Face::bold, size, kerning));

    // The dark edge sits half a panel pixel down-left, where the panel's shadows fall.
    g.setColour (juce::Colours::black.withAlpha (0.55f * colour.getFloatAlpha()));
    g.drawText (text, area.translated (-0.5f, 0.5f), justification, true);
    g.setColour (colour);
    g.drawText (text, area, justification, true);
}

} // namespace artwork
