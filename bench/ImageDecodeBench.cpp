// Decodes every embedded image of one scale in full and prints the CPU time of one core, the
// decoded and embedded megabytes, and the size of all embedded data. JUCE's own decoders on the
// same files are the baseline of the panel's decoder. The panel's first paint needs less: a knob
// filmstrip is only read, and one frame of it written; that share is printed too.
//   caldris_image_bench           best and median of 7 runs per scale
//   caldris_image_bench --short   one run per scale, to prove the program runs

#include "bench/BenchClock.h"
#include "editor/IndexedPngDecoder.h"
#include "editor/PanelImages.h"
#include "kit/Resources.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

namespace res = orvik::resources;

using caldris::bench::threadSeconds;

constexpr double megabyte = 1024.0 * 1024.0;

struct Entry
{
    const void* data;
    int size;
    const char* fileName;
};

// The kinds of image, for the breakdown of the time: knob filmstrips (128 frames), shadows,
// lamps and switches (2 frames), the background.
constexpr int kindCount = 4;
const char* const kindNames[kindCount] = { "filmstrips", "shadows", "lamps", "background" };

int kindOf (const juce::String& fileName, const juce::Image& image)
{
    if (fileName.startsWith ("bg_"))
        return 3;
    if (fileName.contains ("_shadow_"))
        return 1;
    return image.getHeight() > 64 * image.getWidth() ? 0 : 2;
}

std::vector<Entry> imagesOfScale (const char* scale)
{
    std::vector<Entry> entries;

    for (int i = 0; i < res::imageResourceCount; ++i)
    {
        const juce::String fileName (res::imageFileNames[i]);

        if (! fileName.endsWith (juce::String (scale) + ".png") && ! fileName.endsWith (juce::String (scale) + ".jpg"))
            continue;

        int size = 0;
        const auto* data = res::getImageResource (res::imageResourceNames[i], size);
        entries.push_back ({ data, size, res::imageFileNames[i] });
    }

    return entries;
}

// Baseline: only inflating the PNGs' compressed pixel data, which every PNG decoder must do; the
// rest of a decode's time is filtering, palette expansion and conversion to JUCE's pixels.
double inflateOnlyMs (const std::vector<Entry>& entries)
{
    const auto start = threadSeconds();
    std::vector<char> scratch (1 << 16);

    for (const auto& entry : entries)
    {
        const auto* bytes = static_cast<const unsigned char*> (entry.data);

        if (entry.size < 8 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G')
            continue;

        juce::MemoryBlock compressed;

        for (size_t at = 8; at + 12 <= (size_t) entry.size;)
        {
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (bytes + at);

            if (at + 12 + length > (size_t) entry.size)
                break;

            if (std::memcmp (bytes + at + 4, "IDAT", 4) == 0)
                compressed.append (bytes + at + 8, length);

            at += 12 + length;
        }

        juce::MemoryInputStream source (compressed, false);
        juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);

        while (inflater.read (scratch.data(), (int) scratch.size()) > 0)
        {
        }
    }

    return 1000.0 * (threadSeconds() - start);
}

struct Run
{
    double ms = 0;
    double kindMs[kindCount] = {};
    double decodedBytes = 0;
    int failures = 0;
};

using Decoder = juce::Image (*) (const void*, int);

juce::Image decodeWithJuce (const void* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// What the panel decodes before its first paint: every image read, each filmstrip's first frame
// written into its (otherwise untouched) image, anything else decoded whole.
double firstPaintShareMs (const std::vector<Entry>& entries)
{
    const auto start = threadSeconds();
    std::vector<juce::Image> kept;

    for (const auto& entry : entries)
    {
        if (const auto pixels = quarvel::ui::IndexedPixels::read (entry.data, (size_t) entry.size))
        {
            juce::Image image (juce::Image::ARGB, pixels->getWidth(), pixels->getHeight(), true);
            pixels->writeRows (image, 0, pixels->getHeight() / 128);
            kept.push_back (image);
        }
        else
        {
            kept.push_back (quarvel::ui::decodePanelImage (entry.data, entry.size));
        }
    }

    return 1000.0 * (threadSeconds() - start);
}

Run decodeAll (const std::vector<Entry>& entries, Decoder decode)
{
    Run run;
    const auto start = threadSeconds();

    for (const auto& entry : entries)
    {
        const auto imageStart = threadSeconds();
        const auto image = decode (entry.data, entry.size);
        run.kindMs[kindOf (entry.fileName, image)] += 1000.0 * (threadSeconds() - imageStart);

        if (image.isValid())
            run.decodedBytes += 4.0 * image.getWidth() * image.getHeight();
        else
            ++run.failures;
    }

    run.ms = 1000.0 * (threadSeconds() - start);
    return run;
}

} // namespace

int main (int argc, char** argv)
{
    const bool isShort = argc > 1 && std::strcmp (argv[1], "--short") == 0;
    const int runs = isShort ? 1 : 7;
    int exitCode = 0;

    double embeddedBytes = 0;
    for (int i = 0; i < res::fontResourceCount; ++i)
    {
        int size = 0;
        res::getFontResource (res::fontResourceNames[i], size);
        embeddedBytes += size;
    }
    const auto fontBytes = embeddedBytes;
    for (int i = 0; i < res::imageResourceCount; ++i)
    {
        int size = 0;
        res::getImageResource (res::imageResourceNames[i], size);
        embeddedBytes += size;
    }

    std::printf ("embedded data: %.2f MB (fonts %.2f MB, %d images and files %.2f MB); target under 12 MB\n",
                 embeddedBytes / megabyte, fontBytes / megabyte, res::imageResourceCount,
                 (embeddedBytes - fontBytes) / megabyte);

    for (const auto& [scale, targetMs] : { std::pair { "_1x", 100.0 }, std::pair { "_2x", 300.0 } })
    {
        const auto entries = imagesOfScale (scale);

        if (entries.empty())
        {
            std::printf ("%s: no images embedded\n", scale + 1);
            continue;
        }

        double embedded = 0;
        for (const auto& entry : entries)
            embedded += entry.size;

        std::vector<double> times;
        Run last, best;

        for (int r = 0; r < runs; ++r)
        {
            last = decodeAll (entries, quarvel::ui::decodePanelImage);
            times.push_back (last.ms);

            if (r == 0 || last.ms < best.ms)
                best = last;
        }

        // The first run pays for fresh memory, as the first editor of a process does; later runs
        // reuse what the allocator got back.
        const auto firstMs = times.front();
        std::sort (times.begin(), times.end());
        std::printf ("%s: %zu images decoded in %.1f ms (first), %.1f ms (best), %.1f ms (median) on one core; target under %.0f ms; "
                     "decoded %.2f MB from %.2f MB embedded\n",
                     scale + 1, entries.size(), firstMs, times.front(), times[times.size() / 2], targetMs,
                     last.decodedBytes / megabyte, embedded / megabyte);
        std::vector<double> juceTimes;
        for (int r = 0; r < runs; ++r)
            juceTimes.push_back (decodeAll (entries, decodeWithJuce).ms);

        std::sort (juceTimes.begin(), juceTimes.end());
        std::printf ("%s: baseline, JUCE's decoders alone: %.1f ms (best), %.1f ms (median)\n", scale + 1,
                     juceTimes.front(), juceTimes[juceTimes.size() / 2]);

        double inflateMs = 0;
        for (int r = 0; r < runs; ++r)
            inflateMs = r == 0 ? inflateOnlyMs (entries) : std::min (inflateMs, inflateOnlyMs (entries));

        std::printf ("%s: baseline, inflating the PNG data alone: %.1f ms (best)\n", scale + 1, inflateMs);
        std::printf ("%s: the panel's first-paint share (strips read, one frame of each written): %.1f ms\n", scale + 1,
                     firstPaintShareMs (entries));
        std::printf ("%s: best run by kind:", scale + 1);
        for (int k = 0; k < kindCount; ++k)
            std::printf (" %s %.1f ms%s", kindNames[k], best.kindMs[k], k + 1 < kindCount ? "," : "\n");

        if (last.failures > 0)
        {
            std::printf ("%s: %d images failed to decode\n", scale + 1, last.failures);
            exitCode = 1;
        }
    }

    return exitCode;
}
