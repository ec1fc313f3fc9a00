#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace orvik
{

// The one way the user's files are written (settings, presets, the log). The framework's streams
// notice a failed write but not a short one, and its temporary-file rename then put a cut file in
// place of a good one when the disk was full: here every write is looped to its end and checked,
// the file is synced and closed before it replaces anything, and a failure leaves the old file
// as it was and says why. Any thread; calls for different files may run at once.
class AtomicFileWriter
{
public:
    AtomicFileWriter() = delete;

    // Replaces `file` with the bytes: they go to a new file beside it (created exclusively, with
    // the old file's permissions or 0644), which is synced, closed and only then renamed over it;
    // the folder is synced last. On any failure the new file is removed and `file` is untouched
    // (a folder that can't be synced is reported too, though the new file is then in place).
    // A symlink stays: the file it leads to is replaced, the new file made in that file's folder.
    // A read-only file is the user's and is not replaced. The new file's name never asks for more
    // than the folder takes; temporaries of this very file that a crashed save left over an hour
    // ago, and that no writer holds, are removed first.
    static juce::Result replaceFile (const juce::File& file, const void* data, size_t numBytes);
    static juce::Result replaceFile (const juce::File& file, const juce::MemoryBlock& bytes);

    // As replaceFile where no file is yet: fails, touching nothing, when `file` exists.
    static juce::Result createFile (const juce::File& file, const juce::MemoryBlock& bytes);

    // Appends the bytes to the end of a regular file (created when missing; a symlink is refused),
    // under the file's lock so that other processes' appends wait. The bytes are written and
    // synced whole, or cut off again: the file keeps what it held before and nothing less.
    static juce::Result appendToFile (const juce::File& file, const void* data, size_t numBytes);

    // A failure on request, for tests: every call for `file` (for any file while it is empty)
    // meets it until another is set.
    struct Fault
    {
        enum class Kind
        {
            none,
            noSpaceAfterBytes,      // the disk fills after `bytes` bytes of the file
            killedAfterBytes,       // the process is killed after `bytes` bytes (a crash in a save)
            shortWrites,            // each write takes at most `bytes` bytes (not a failure)
            interruptedWrites,      // every other write is interrupted by a signal (not a failure)
            syncFails,
            closeFails,
            renameFails
        };

        Kind kind = Kind::none;
        size_t bytes = 0;
        juce::File file;
    };

    static void setFaultForTesting (const Fault& fault);
};

} // namespace orvik
