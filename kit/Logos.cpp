/*
 * Finds embedded SVG resources by file name and turns their text into drawables. It returns null
 * instead of a drawing when the bytes are missing or the XML fails to parse, and each logo
 * accessor parses its file anew on every call.
 */
#include "kit/Logos.h"

#include "kit/Resources.h"

namespace orvik
{

std::unique_ptr<juce::Drawable> loadSvgDrawable (const juce::String& fileName)
{
    // Linear search; if a matching entry's text fails to parse, the loop goes on to any later
    // entry with the same name.
    for (int i = 0; i < resources::imageResourceCount; ++i)
    {
        if (fileName != resources::imageFileNames[i])
            continue;

        int size = 0;
        const auto* data = resources::getImageResource (resources::imageResourceNames[i], size);
        // Missing or empty data becomes an empty string, which fails to parse and so yields no
        // drawable.
        const auto text = data != nullptr && size > 0
                              ? juce::String::fromUTF8 (static_cast<const char*> (data), size)
                              : juce::String();

        if (auto drawable = parseSvgDrawable (text))
            return drawable;
    }

    return nullptr;
}

std::unique_ptr<juce::Drawable> parseSvgDrawable (const juce::String& svgText)
{
    // JUCE's parser closes an element cut off at the end of the text; a truncated file is an error.
    juce::XmlDocument document (svgText);
    const auto svg = document.getDocumentElement();

    if (svg == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;

    return juce::Drawable::createFromSVG (*svg);
}

std::unique_ptr<juce::Drawable> monogramDrawable()   { return loadSvgDrawable ("monogram-silver.svg"); }
std::unique_ptr<juce::Drawable> wordmarkDrawable()   { return loadSvgDrawable ("wordmark-silver.svg"); }
std::unique_ptr<juce::Drawable> makerLogoDrawable()  { return loadSvgDrawable ("orvik-horizontal-reversed.svg"); }

} // namespace orvik
