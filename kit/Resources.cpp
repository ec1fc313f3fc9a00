/*
 * Maps font and image file names to embedded resource data, and a font resource name back to its
 * file name, by linear search over parallel name arrays; the quarvel::ui function forwards to the
 * image search.
 */
#include "kit/Resources.h"

#include <cstring>

namespace orvik::resources
{

namespace
{
    using Lookup = const void* (*) (const char*, int&) noexcept;

    const void* findByFileName (const char* const* fileNames, const char* const* resourceNames,
                                int count, Lookup lookup, const char* fileName, int& size) noexcept
    {
        // Zeroed first so every failure, a null name or no match, reports size 0 with nullptr.
        size = 0;

        if (fileName == nullptr)
            return nullptr;

        // The first matching name wins; the lookup then sets size for the resource at the same
        // index.
        for (int i = 0; i < count; ++i)
            if (std::strcmp (fileNames[i], fileName) == 0)
                return lookup (resourceNames[i], size);

        return nullptr;
    }
}

const char* getFontOriginalFilename (const char* resourceName) noexcept
{
    if (resourceName == nullptr)
        return nullptr;

    for (int i = 0; i < fontResourceCount; ++i)
        if (std::strcmp (fontResourceNames[i], resourceName) == 0)
            return fontFileNames[i];

    return nullptr;
}

const void* findFontByFileName (const char* fileName, int& size) noexcept
{
    return findByFileName (fontFileNames, fontResourceNames, fontResourceCount,
                           getFontResource, fileName, size);
}

const void* findImageByFileName (const char* fileName, int& size) noexcept
{
    return findByFileName (imageFileNames, imageResourceNames, imageResourceCount,
                           getImageResource, fileName, size);
}

} // namespace orvik::resources

namespace quarvel::ui
{

const void* findResourceByFileName (const char* fileName, int& size) noexcept
{
    return orvik::resources::findImageByFileName (fileName, size);
}

} // namespace quarvel::ui
