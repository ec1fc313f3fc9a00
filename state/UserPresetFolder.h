#pragma once

#include "state/PresetFiles.h"

#include <memory>
#include <vector>

// The user preset folder read as a whole, for lists that show every user preset (the browser).
// The process keeps what it parsed of each file, so a large library is parsed once and each later
// read parses only the files that were added or changed. Any thread: one lock guards the kept
// files, and is held while the folder is read.
namespace quarvel::presets
{

// One file of the folder listing, with what it holds; `preset` is null when the file can't be
// used (not a regular file, not a preset, unreadable).
struct UserPresetEntry
{
    juce::File file;
    juce::String name;      // the file's name without its extension
    std::shared_ptr<const Preset> preset;
};

// The files listUserPresetFiles lists, in its order. On a local file system the kernel reports
// which names changed, and a kept file nobody touched is used again without even a stat (unless
// it has links in other folders, where it could change unreported); those reports count only
// while the path still leads to the folder they come from, which every read checks. Otherwise a
// kept file is used again only while its size, inode, links, modification and status-change
// times are unchanged, and only when those times lay two seconds before the read that parsed it:
// file times are coarse, so a second write in the same tick as the one we read would leave them
// equal. A file that met an error while it was opened or read is read again on the next read.
std::vector<UserPresetEntry> readUserPresetFolder();

// The folder's preset files: every name ending in ".caldris" (ignoring case) that is not a folder,
// in the natural order of the names, ignoring case (presetFileLess); names equal in that order
// (Mix and mix) follow the order of their bytes.
juce::Array<juce::File> listUserPresetFolder();

// The order of those names: presetFileLess's, and names it holds equal (Mix and mix) in the order
// of their bytes.
bool presetNameLess (const juce::String& a, const juce::String& b);

// Forgets every kept file (the next read parses the whole folder again).
void forgetUserPresetFolder();

// Whether reads use the kernel's reports of what changed in the folder (on by default, and only
// on local file systems); without them every file is stat'ed on each read.
void watchUserPresetFolder (bool shouldWatch);

} // namespace quarvel::presets
