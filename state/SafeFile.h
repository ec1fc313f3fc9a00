#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace orvik
{

// The one way every file from outside is opened (settings, presets, the log and its lock file).
// A FIFO or a device in place of one of them must neither block the host nor be read as data,
// so files are opened without blocking and refused unless they are regular files. Any thread.

// True when the path names a regular file (a symlink counts for what it points at).
bool isRegularFile (const juce::File& file);

// A descriptor open on a regular file, or -1 with errno set (EINVAL for a file of another kind).
// O_NONBLOCK and O_CLOEXEC are always added to `flags`; pass O_NOFOLLOW to refuse a symlink.
int openRegularFile (const juce::File& file, int flags, mode_t mode = 0644);

struct FileRead
{
    enum class Outcome { read, missing, notRegular, tooLarge, unreadable };

    Outcome outcome = Outcome::missing;
    juce::MemoryBlock bytes;
    int error = 0;    // errno of an unreadable file's failed open or read

    bool wasRead() const noexcept { return outcome == Outcome::read; }

    // Why the file was not read, for a log line; empty when it was read.
    juce::String refusal() const;
};

// Reads a whole regular file of at most `maxBytes` bytes (an empty file reads as no bytes).
FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes);

// readRegularFile for a name in an open folder, looked up from that folder alone. The caller has
// already found the name to be a regular file (a stat, or the folder's own listing), so it is not
// looked at again before opening; pass O_NOFOLLOW in `flags` when that look did not follow links.
// `info` receives the opened file's status.
FileRead readRegularFileAt (int folderHandle, const char* name, int flags, juce::int64 maxBytes, struct stat& info);

// Makes the folder and the folders above it that are missing. Unlike the framework's, another
// process making the same folders at the same moment is no failure.
bool createFolders (const juce::File& folder);

// The path a chain of symlinks ends at (the file itself when it is no link). The last link's
// target may be missing; a chain longer than the kernel follows fails with ELOOP, giving an
// empty file.
juce::File followLinks (const juce::File& file);

// A failure on request, for tests: reads of a file of that name (in any folder) meet `error` at
// their open or once the file is open, the next `times` reads (a negative count: every read until
// another fault is set). A fault with no step clears it.
struct ReadFault
{
    enum class Step { none, open, read };

    Step step = Step::none;
    int error = 0;
    juce::String fileName;
    int times = -1;
};

void setReadFaultForTesting (const ReadFault& fault);

} // namespace orvik
