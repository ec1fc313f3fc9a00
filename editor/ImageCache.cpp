/*
 * Keeps images per file name for the whole process and builds each one only on its first request.
 * A deferred image is stored at full size, and its pixel rows are written on demand, in runs,
 * until every row is done, after which its row writer is dropped. All functions share one cache
 * object. It is deleted at JUCE shutdown and recreated on the next use.
 */
#include "editor/ImageCache.h"

#include <juce_events/juce_events.h>

#include <map>
#include <vector>

namespace quarvel::ui
{

namespace
{
    struct Entry
    {
        juce::Image image;
        std::function<void (juce::Image&, int, int)> writeRows;   // empty once every row is written
        // One flag per image row. Rows are marked before writeRows runs, so each row is written
        // once.
        std::vector<bool> rowWritten;
        int rowsLeft = 0;
    };

    // Deleted when JUCE shuts down, before its leak checks run at static destruction, and made
    // again on the next use.
    struct ImageCache final : private juce::DeletedAtShutdown
    {
        ~ImageCache() override
        {
            // Clearing the static pointer lets the next imageCache call build a fresh cache rather
            // than use the deleted one.
            if (current == this)
                current = nullptr;
        }

        std::map<juce::String, Entry> entries;
        static inline ImageCache* current = nullptr;
    };

    std::map<juce::String, Entry>& imageCache()
    {
        if (ImageCache::current == nullptr)
            ImageCache::current = new ImageCache();

        return ImageCache::current->entries;
    }
}

juce::Image cachedImage (const juce::String& fileName, const std::function<juce::Image()>& load)
{
    auto& cache = imageCache();
    auto found = cache.find (fileName);

    // load runs only on the first request for a name. A missing or failing load stores an invalid
    // image, which is returned until clearImageCache.
    if (found == cache.end())
        found = cache.emplace (fileName, Entry { load != nullptr ? load() : juce::Image(), {}, {}, 0 }).first;

    return found->second.image;
}

juce::Image cachedDeferredImage (const juce::String& fileName, const std::function<DeferredImage()>& load)
{
    auto& cache = imageCache();
    auto found = cache.find (fileName);

    if (found == cache.end())
    {
        Entry entry;

        if (load != nullptr)
        {
            auto deferred = load();
            entry.image = std::move (deferred.image);

            // Row tracking is set up only for a valid image with a row writer. Otherwise the entry
            // behaves like a plain cached image.
            if (entry.image.isValid() && deferred.writeRows != nullptr)
            {
                entry.writeRows = std::move (deferred.writeRows);
                entry.rowWritten.assign ((size_t) entry.image.getHeight(), false);
                entry.rowsLeft = entry.image.getHeight();
            }
        }

        found = cache.emplace (fileName, std::move (entry)).first;
    }

    return found->second.image;
}

void completeCachedRows (const juce::String& fileName, int firstRow, int endRow)
{
    auto& cache = imageCache();
    const auto found = cache.find (fileName);

    if (found == cache.end() || found->second.writeRows == nullptr)
        return;

    auto& entry = found->second;
    // Out-of-range requests are clamped. An end before the start writes nothing.
    firstRow = juce::jlimit (0, entry.image.getHeight(), firstRow);
    endRow = juce::jlimit (firstRow, entry.image.getHeight(), endRow);

    // Write each run of rows not yet written.
    for (int y = firstRow; y < endRow;)
    {
        if (entry.rowWritten[(size_t) y])
        {
            ++y;
            continue;
        }

        auto end = y;

        while (end < endRow && ! entry.rowWritten[(size_t) end])
            entry.rowWritten[(size_t) end++] = true;

        entry.writeRows (entry.image, y, end);
        entry.rowsLeft -= end - y;
        y = end;
    }

    // Whole now: the source of the rows can go.
    if (entry.rowsLeft == 0)
    {
        // With writeRows empty, later calls return at the early check.
        entry.writeRows = nullptr;
        entry.rowWritten = {};
    }
}

void clearImageCache()
{
    // juce::Image is reference-counted, so images handed out earlier stay usable after their
    // entries are dropped.
    imageCache().clear();
}

int imageCacheSize()
{
    return (int) imageCache().size();
}

} // namespace quarvel::ui
