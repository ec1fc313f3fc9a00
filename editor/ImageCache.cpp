#include "editor/ImageCache.h"

#include <map>

namespace quarvel::ui
{

namespace
{
    std::map<juce::String, juce::Image>& imageCache()
    {
        static std::map<juce::String, juce::Image> cache;
        return cache;
    }
}

juce::Image cachedImage (const juce::String& fileName, const std::function<juce::Image()>& load)
{
    auto& cache = imageCache();
    auto found = cache.find (fileName);

    if (found == cache.end())
        found = cache.emplace (fileName, load != nullptr ? load() : juce::Image()).first;

    return found->second;
}

void clearImageCache()
{
    imageCache().clear();
}

int imageCacheSize()
{
    return (int) imageCache().size();
}

} // namespace quarvel::ui
