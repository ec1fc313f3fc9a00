#include "kit/Typefaces.h"

#include "kit/FallbackTypeface.h"
#include "kit/FontFileInfo.h"
#include "kit/Resources.h"

#include <juce_events/juce_events.h>

#include <array>

namespace orvik
{

namespace
{
    constexpr const char* indexFileNames[typefaceCount] = {
        "BarlowCondensed-Regular.ttf", "BarlowCondensed-SemiBold.ttf",
        "BarlowCondensed-Bold.ttf",    "BarlowCondensed-Black.ttf",
        "Barlow-Regular.ttf",          "Barlow-SemiBold.ttf",
        "Barlow-Bold.ttf",
    };

    constexpr const char* symbolFileName = "DejaVuSans.ttf";

    FontFileInfo fileInfoOf (const char* fileName)
    {
        int size = 0;
        const auto* data = resources::findFontByFileName (fileName, size);
        return FontFileInfo (data, (size_t) size);
    }

    // Made by the first font request from any thread and deleted when JUCE shuts down (the last
    // instance in a host, the end of a program), then made again if a font is asked for later.
    // Not a static: its glyphs would outlive JUCE's leak checks, which run at static destruction.
    struct TypefaceTable final : private juce::DeletedAtShutdown
    {
        TypefaceTable()
        {
            symbol = typefaceFromResource (symbolFileName);
            const auto symbolInfo = fileInfoOf (symbolFileName);

            for (int i = 0; i < typefaceCount; ++i)
            {
                auto face = typefaceFromResource (indexFileNames[i]);
                jassert (face != nullptr); // all seven are compiled in

                if (face != nullptr && symbol != nullptr)
                    faces[(size_t) i] = new FallbackTypeface (face, fileInfoOf (indexFileNames[i]),
                                                              symbol, symbolInfo);
                else
                    faces[(size_t) i] = face;
            }
        }

        ~TypefaceTable() override;

        std::array<juce::Typeface::Ptr, typefaceCount> faces;
        juce::Typeface::Ptr symbol;
    };

    // A spin lock can be used before static initialisation and after static destruction.
    juce::SpinLock tableLock;
    TypefaceTable* currentTable = nullptr;

    TypefaceTable::~TypefaceTable()
    {
        const juce::SpinLock::ScopedLockType lock (tableLock);

        if (currentTable == this)
            currentTable = nullptr;
    }

    juce::Typeface::Ptr tableEntry (int index)
    {
        const juce::SpinLock::ScopedLockType lock (tableLock);

        if (currentTable == nullptr)
            currentTable = new TypefaceTable();

        return index < 0 ? currentTable->symbol : currentTable->faces[(size_t) index];
    }
}

juce::Typeface::Ptr typefaceFromResource (const juce::String& fileName)
{
    for (int i = 0; i < resources::fontResourceCount; ++i)
    {
        if (fileName != resources::fontFileNames[i])
            continue;

        int size = 0;
        const auto* data = resources::getFontResource (resources::fontResourceNames[i], size);

        if (data == nullptr || size == 0)
            return nullptr;

        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    return nullptr;
}

juce::Typeface::Ptr typefaceByIndex (int index)
{
    if (! juce::isPositiveAndBelow (index, typefaceCount))
    {
        jassertfalse; // every call site passes a constant index 0 to 6
        index = 0;
    }

    return tableEntry (index);
}

juce::Font makeFont (int index, float height, float extraKerning)
{
    auto face = typefaceByIndex (index);

    if (face == nullptr)
        return juce::Font (height);

    auto font = juce::Font (face).withHeight (height);

    if (extraKerning != 0.0f)
        font = font.withExtraKerningFactor (extraKerning);

    return font;
}

juce::Font symbolFont (float height)
{
    if (const auto symbol = tableEntry (-1); symbol != nullptr)
        return juce::Font (symbol).withHeight (height);

    return juce::Font (height);
}

} // namespace orvik
