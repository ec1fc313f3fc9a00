#pragma once

// What the headless review programs and benchmarks share: a temporary home so that no real
// settings or presets are read or written, and PNG output.

#include "tests/support/GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace caldris::review
{

using caldris::test::installXErrorHandler;
using caldris::test::runMessages;

// Points HOME and the XDG folders at a fresh folder made from `pattern` (ending in "XXXXXX") and
// returns its path; empty if it could not be made.
inline std::string useTemporaryHome (std::string pattern)
{
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    ::setenv ("HOME", pattern.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    return pattern;
}

inline bool savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Saves and says so; an empty picture is a failure, not an empty file.
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
    {
        file.deleteFile();
        std::printf ("FAILED %s: nothing to write\n", file.getFullPathName().toRawUTF8());
        return false;
    }

    const auto ok = savePng (image, file);
    std::printf ("%s %s (%d x %d)\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8(),
                 image.getWidth(), image.getHeight());
    std::fflush (stdout);
    return ok;
}

} // namespace caldris::review
