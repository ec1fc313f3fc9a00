// Draws the console artwork at build time: knob and lamp filmstrips, knob shadows, the panel
// background, the three logos and the layout file, each image at 2x and, averaged down, at 1x.
// Deterministic: fixed seeds, no clock, the same bytes on every run.
//
//   caldris_artwork --out <folder> [--review <folder>] [--fonts <folder>]

#include "tools/artwork/IndexedPng.h"
#include "tools/artwork/KnobArt.h"
#include "tools/artwork/LampArt.h"
#include "tools/artwork/LayoutFile.h"
#include "tools/artwork/Logos.h"
#include "tools/artwork/PanelArt.h"
#include "tools/artwork/Raster.h"
#include "tools/artwork/Review.h"
#include "tools/artwork/Text.h"
#include "editor/PartTable.h"

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace
{

using namespace artwork;

// Runs independent jobs on a few threads; each job writes only its own result slot.
void runInParallel (const std::vector<std::function<void()>>& jobs)
{
    // Shared counter: each fetch-and-add hands out one job index, so no job runs twice.
    std::atomic<size_t> next { 0 };
    // Between 1 and 4 workers: hardware_concurrency returns 0 when unknown, which becomes 1, and
    // 16 becomes 4.
    const auto workers = (size_t) juce::jlimit (1, 4, (int) std::thread::hardware_concurrency());
    std::vector<std::thread> threads;

    for (size_t i = 0; i < workers; ++i)
        threads.emplace_back ([&]
        {
            // A worker stops once the index it draws passes the last job; the others finish the
            // jobs they have already taken.
            for (auto job = next++; job < jobs.size(); job = next++)
                jobs[job]();
        });

    // Joining before return keeps the job vector and everything the jobs captured by reference
    // alive while they run.
    for (auto& t : threads)
        t.join();
}

juce::String argument (const juce::StringArray& args, const juce::String& name)
{
    const auto i = args.indexOf (name);
    // Value after the flag, or empty when the flag is absent or last: "--out" alone gives empty,
    // which triggers the usage message.
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String();
}

bool write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& data)
{
    const auto file = folder.getChildFile (name);

    if (file.replaceWithData (data.getData(), data.getSize()))
        return true;

    std::cerr << "caldris_artwork: cannot write " << file.getFullPathName() << "\n";
    return false;
}

int run (const juce::StringArray& args)
{
    const auto out = argument (args, "--out");

    if (out.isEmpty())
    {
        std::cerr << "usage: caldris_artwork --out <folder> [--review <folder>] [--fonts <folder>]\n";
        return 2;
    }

    const juce::File outFolder (juce::File::getCurrentWorkingDirectory().getChildFile (out));
    const auto reviewArg = argument (args, "--review");
    const auto fontsArg = argument (args, "--fonts");

    juce::String error;

    // With no --fonts, a default-constructed File goes to loadFaces; any failure text comes back
    // through error.
    if (! loadFaces (fontsArg.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (fontsArg), error))
    {
        std::cerr << "caldris_artwork: " << error << "\n";
        return 1;
    }

    if (! outFolder.createDirectory())
    {
        std::cerr << "caldris_artwork: cannot create " << outFolder.getFullPathName() << "\n";
        return 1;
    }

    // Lamps and logos use fonts: drawn here, on one thread.
    std::map<juce::String, juce::Image> doubled;

    // Lamp strips go into the map first because drawBackground copies frame 0 of each one onto the
    // panel.
    for (const auto& entry : quarvel::ui::layoutEntries)
        if (entry.kind == quarvel::ui::LayoutKind::lamp)
            doubled[entry.image] = drawLampStrip (*quarvel::ui::findPartByImage (entry.image), entry);

    const auto monogram = monogramLogo();
    const auto wordmark = wordmarkLogo();
    const auto maker = makerLogo();
    // Must follow the lamp loop: the background reads the lamp strips already in doubled.
    const auto background = drawBackground (doubled, monogram, wordmark);

    // Knobs and shadows are pixel shaders without fonts: drawn on worker threads.
    std::vector<const quarvel::ui::LayoutEntry*> knobs;

    for (const auto& entry : quarvel::ui::layoutEntries)
        if (entry.kind == quarvel::ui::LayoutKind::knob)
            knobs.push_back (&entry);

    // One slot per knob for each job type, sized before the jobs start, so threads write distinct
    // elements and never resize a vector.
    std::vector<juce::Image> strips (knobs.size()), shadows (knobs.size());
    std::vector<std::function<void()>> jobs;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // The part lookup is dereferenced unchecked, so every knob entry's image must name a part
        // in the table.
        jobs.push_back ([&, i] { strips[i] = drawKnobStrip (*quarvel::ui::findPartByImage (knobs[i]->image), *knobs[i]); });
        jobs.push_back ([&, i] { shadows[i] = drawKnobShadow (*quarvel::ui::findPartByImage (knobs[i]->image), *knobs[i]); });
    }

    runInParallel (jobs);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        doubled[knobs[i]->image] = strips[i];
        // Shadow key is the knob image plus _shadow, the name Review decodes to stack shadow under
        // knob.
        doubled[juce::String (knobs[i]->image) + "_shadow"] = shadows[i];
    }

    // Encode every PNG at both scales, in parallel.
    std::vector<juce::String> names;

    // Names snapshot the map so jobs index by position; doubled is only read while the jobs run.
    for (const auto& [name, image] : doubled)
        names.push_back (name);

    std::vector<juce::MemoryBlock> png1x (names.size()), png2x (names.size());
    jobs.clear();

    for (size_t i = 0; i < names.size(); ++i)
        jobs.push_back ([&, i]
        {
            const auto& image = doubled.at (names[i]);
            const auto* entry = quarvel::ui::findLayoutEntry (names[i].toRawUTF8());
            // Only names whose layout entry is a knob get the indexed encoding with the entry's
            // frame count; lamps and every other image go through encodePng.
            const auto isStrip = entry != nullptr && entry->kind == quarvel::ui::LayoutKind::knob;
            const auto encode = [&] (const juce::Image& scaled)
            {
                return isStrip ? encodeIndexedPng (scaled, entry->frames) : encodePng (scaled);
            };
            png2x[i] = encode (image);
            // The 1x image is the 2x one halved, so both scales come from the same pixels.
            png1x[i] = encode (halve (image));
        });

    runInParallel (jobs);

    EncodedFiles files;

    for (size_t i = 0; i < names.size(); ++i)
    {
        files[names[i] + "_1x.png"] = png1x[i];
        files[names[i] + "_2x.png"] = png2x[i];
    }

    // Background goes out as JPEG at quality 0.92 at both scales, the 1x made by halving the 2x.
    files["bg_2x.jpg"] = encodeJpeg (background, 0.92f);
    files["bg_1x.jpg"] = encodeJpeg (halve (background), 0.92f);

    auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    files["ui_layout.json"] = text (layoutJson());

    for (const auto* logo : { &monogram, &wordmark, &maker })
        files[logo->fileName] = text (toSvg (*logo));

    // Stops at the first file that fails to write and exits with 1.
    for (const auto& [name, data] : files)
        if (! write (outFolder, name, data))
            return 1;

    // Review images are optional, and their write results do not change the exit code.
    if (reviewArg.isNotEmpty())
    {
        const juce::File reviewFolder (juce::File::getCurrentWorkingDirectory().getChildFile (reviewArg));
        reviewFolder.createDirectory();

        for (const auto is2x : { false, true })
        {
            const juce::String suffix = is2x ? "_2x.png" : "_1x.png";
            // Built from the encoded bytes in files, not from the images in memory.
            const auto preview = composePanelPreview (files, is2x);
            write (reviewFolder, "panel_preview" + suffix, encodePng (preview));

            // Close-ups of the lower panel at 200 %, where crispness shows.
            if (is2x)
                for (int part = 0; part < 2; ++part)
                    write (reviewFolder, "panel_detail_" + juce::String (part + 1) + "_2x.png",
                           encodePng (preview.getClippedImage ({ part * 1000, 560, 1000, 400 })));
            // Contact sheet at both scales, after the preview for the same scale.
            write (reviewFolder, "contact_sheet" + suffix, encodePng (drawContactSheet (files, is2x)));
        }
    }

    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    // argv[0] is skipped, so indexOf sees only the flags and their values.
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
