#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quarvel::ui
{

// Process-wide cache of decoded panel images by file name. Message thread.
// A failed load stays in the cache as an invalid image and is not retried.
juce::Image cachedImage (const juce::String& fileName, const std::function<juce::Image()>& load);

// Empties the cache so that the next editor decodes its images again.
void clearImageCache();
int imageCacheSize();

} // namespace quarvel::ui
