#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace quarvel::ui
{

// Process-wide cache of decoded panel images by file name. Message thread.
// A failed load stays in the cache as an invalid image and is not retried.
juce::Image cachedImage (const juce::String& fileName, const std::function<juce::Image()>& load);

// An image stored before its pixels: `writeRows` fills rows [first, end) of it, each row once,
// when `completeCachedRows` first asks for them. A filmstrip pays only for the frames shown.
struct DeferredImage
{
    juce::Image image;
    std::function<void (juce::Image&, int firstRow, int endRow)> writeRows;
};

juce::Image cachedDeferredImage (const juce::String& fileName, const std::function<DeferredImage()>& load);

// Makes rows [firstRow, endRow) of a cached image final; nothing for an image stored whole.
void completeCachedRows (const juce::String& fileName, int firstRow, int endRow);

// Empties the cache so that the next editor decodes its images again.
void clearImageCache();
int imageCacheSize();

} // namespace quarvel::ui
