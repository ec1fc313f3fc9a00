#include "state/AtomicFileWriter.h"

#include "state/SafeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <limits.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace orvik
{

namespace
{
    using Fault = AtomicFileWriter::Fault;

    struct PlannedFault
    {
        std::mutex lock;
        Fault fault;
        std::atomic<bool> isSet { false };
    };

    PlannedFault& plannedFault()
    {
        static PlannedFault planned;
        return planned;
    }

    Fault faultFor (const juce::File& file)
    {
        auto& planned = plannedFault();

        if (! planned.isSet.load())
            return {};

        const std::lock_guard<std::mutex> guard (planned.lock);
        return planned.fault.file == juce::File() || planned.fault.file == file ? planned.fault : Fault();
    }

    juce::String errorText (int error)
    {
        char buffer[256] {};
        return juce::String (::strerror_r (error, buffer, sizeof (buffer)));
    }

    juce::Result failure (const juce::String& what, const juce::File& file, int error)
    {
        return juce::Result::fail (what + " " + file.getFullPathName() + ": " + errorText (error));
    }

    // One open file and the fault it meets; errno says why a call failed.
    class Output
    {
    public:
        Output (int fileHandle, Fault faultToMeet) : handle (fileHandle), fault (std::move (faultToMeet)) {}

        ~Output()
        {
            if (handle >= 0)
                ::close (handle);
        }

        bool writeAll (const char* data, size_t numBytes)
        {
            while (numBytes > 0)
            {
                const auto written = writeSome (data, numBytes);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written < 0)
                    return false;

                // A regular file that takes nothing has no room left.
                if (written == 0)
                {
                    errno = ENOSPC;
                    return false;
                }

                data += written;
                numBytes -= (size_t) written;
                total += (size_t) written;
            }

            return true;
        }

        bool sync (bool dataOnly)
        {
            if (fault.kind == Fault::Kind::syncFails)
            {
                errno = EIO;
                return false;
            }

            for (;;)
            {
                if ((dataOnly ? ::fdatasync (handle) : ::fsync (handle)) == 0)
                    return true;

                if (errno != EINTR)
                    return false;
            }
        }

        // A close interrupted by a signal has still closed the file (Linux): only a reported
        // error counts.
        bool close()
        {
            const auto result = ::close (std::exchange (handle, -1));

            if (fault.kind == Fault::Kind::closeFails)
            {
                errno = EIO;
                return false;
            }

            return result == 0 || errno == EINTR;
        }

        int fileHandle() const noexcept { return handle; }

    private:
        ssize_t writeSome (const char* data, size_t numBytes)
        {
            switch (fault.kind)
            {
                case Fault::Kind::noSpaceAfterBytes:
                    if (total >= fault.bytes)
                    {
                        errno = ENOSPC;
                        return -1;
                    }

                    numBytes = std::min (numBytes, fault.bytes - total);
                    break;

                case Fault::Kind::killedAfterBytes:
                    if (total >= fault.bytes)
                        ::kill (::getpid(), SIGKILL);

                    numBytes = std::min (numBytes, fault.bytes - total);
                    break;

                case Fault::Kind::shortWrites:
                    numBytes = std::min (numBytes, std::max ((size_t) 1, fault.bytes));
                    break;

                case Fault::Kind::interruptedWrites:
                    if ((isInterrupted = ! isInterrupted))
                    {
                        errno = EINTR;
                        return -1;
                    }

                    break;

                case Fault::Kind::none:
                case Fault::Kind::syncFails:
                case Fault::Kind::closeFails:
                case Fault::Kind::renameFails:
                    break;
            }

            return ::write (handle, data, numBytes);
        }

        int handle = -1;
        Fault fault;
        size_t total = 0;
        bool isInterrupted = false;
    };

    // Not the framework's moveFileTo, which replaces a file already at the target.
    bool renameWithoutReplacing (const char* source, const char* target)
    {
        if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return true;

        if (errno != EINVAL && errno != ENOSYS)
            return false;

        // A file system without the flag: a hard link is made only where no file is.
        if (::link (source, target) != 0)
            return false;

        ::unlink (source);
        return true;
    }

    // A rename reaches the disk with its folder. A file system that can't sync a folder says so
    // with EINVAL, and has nothing to sync.
    bool syncFolder (const juce::File& folder)
    {
        const auto handle = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (handle < 0)
            return false;

        auto result = ::fsync (handle);

        while (result != 0 && errno == EINTR)
            result = ::fsync (handle);

        const auto error = errno;
        ::close (handle);
        errno = error;
        return result == 0 || error == EINVAL;
    }

    constexpr const char* temporarySuffix = ".tmp";

    // The longest name the folder takes (NAME_MAX where it doesn't say).
    size_t longestNameIn (const juce::File& folder)
    {
        const auto longest = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        return longest > 0 ? std::min ((size_t) longest, (size_t) NAME_MAX) : (size_t) NAME_MAX;
    }

    // The file's name, cut to at most `maxBytes` bytes at a character's end, keeping a short
    // extension so that the temporary still shows what kind of file it stands for.
    std::string shortenedName (const juce::String& name, size_t maxBytes)
    {
        const auto full = name.toStdString();

        if (full.size() <= maxBytes)
            return full;

        auto extension = juce::File::createFileWithoutCheckingPath ("/" + name).getFileExtension().toStdString();

        if (extension.size() > maxBytes / 2)
            extension.clear();

        const auto stem = full.substr (0, full.size() - extension.size());
        auto cut = maxBytes - extension.size();

        // Never half a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char> (stem[cut]) & 0xc0) == 0x80)
            --cut;

        return stem.substr (0, cut) + extension;
    }

    // ".<name>.<hex stamp>-<count>.tmp", its name cut short where the folder wouldn't take the
    // whole. Unique enough to be free at the first try nearly always; the exclusive creation decides.
    juce::File temporaryFor (const juce::File& file, const juce::File& folder)
    {
        static std::atomic<juce::uint32> counter { 0 };
        const auto stamp = (juce::uint64) juce::Time::getHighResolutionTicks() ^ ((juce::uint64) ::getpid() << 40);
        const auto unique = "." + juce::String::toHexString ((juce::int64) stamp).toStdString() + "-"
                          + std::to_string (counter++) + temporarySuffix;
        const auto longest = longestNameIn (folder);
        const auto room = longest > unique.size() + 2 ? longest - 1 - unique.size() : (size_t) 1;
        const auto name = "." + shortenedName (file.getFileName(), room) + unique;
        return folder.getChildFile (juce::String::fromUTF8 (name.c_str(), (int) name.size()));
    }

    // True for a name temporaryFor made for this very file in a folder taking names of at most
    // `longest` bytes: a dot, the file's name (cut as it would be), a dot, 1 to 16 lower-case hex
    // digits, a dash, a count, ".tmp". Another file's temporary is that file's writer's to remove.
    bool isTemporaryOf (const std::string& name, const juce::File& file, size_t longest)
    {
        const std::string suffix (temporarySuffix);

        if (name.size() < 1 + 1 + 1 + 1 + 1 + suffix.size() || name.front() != '.'
            || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;

        auto end = name.size() - suffix.size();
        auto digits = end;

        while (digits > 0 && std::isdigit (static_cast<unsigned char> (name[digits - 1])))
            --digits;

        if (digits == end || end - digits > 10 || digits == 0 || name[digits - 1] != '-')
            return false;

        end = digits - 1;
        auto hex = end;

        while (hex > 0 && std::isxdigit (static_cast<unsigned char> (name[hex - 1]))
               && ! std::isupper (static_cast<unsigned char> (name[hex - 1])))
            --hex;

        if (hex == end || end - hex > 16 || hex == 0 || name[hex - 1] != '.')
            return false;

        const auto unique = name.substr (hex - 1);
        const auto room = longest > unique.size() + 2 ? longest - 1 - unique.size() : (size_t) 1;
        return name == "." + shortenedName (file.getFileName(), room) + unique;
    }

    // A temporary left by a writer of this file that died (a crash in the middle of a save): one
    // of ours by its name, a plain file of this user's, untouched for an hour and locked by no
    // writer (each holds its temporary's lock until it is renamed). Removed when the file is next
    // written.
    void removeStaleTemporaries (const juce::File& folder, const juce::File& file)
    {
        static constexpr time_t staleAfterSeconds = 60 * 60;

        // A file without an extension is not one of ours: nothing beside it is taken for ours.
        if (file.getFileExtension().isEmpty())
            return;

        const auto longest = longestNameIn (folder);

        const auto folderHandle = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (folderHandle < 0)
            return;

        auto* listing = ::fdopendir (::dup (folderHandle));

        if (listing == nullptr)
        {
            ::close (folderHandle);
            return;
        }

        const auto now = ::time (nullptr);

        while (const auto* entry = ::readdir (listing))
        {
            if (! isTemporaryOf (entry->d_name, file, longest))
                continue;

            struct stat info {};

            if (::fstatat (folderHandle, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode)
                || info.st_uid != ::geteuid() || info.st_nlink != 1 || now - info.st_mtime < staleAfterSeconds)
                continue;

            const auto handle = ::openat (folderHandle, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

            if (handle < 0)
                continue;

            struct stat opened {};

            // Unlinked under its lock, and only the very file that was looked at.
            if (::fstat (handle, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev
                && ::flock (handle, LOCK_EX | LOCK_NB) == 0)
                ::unlinkat (folderHandle, entry->d_name, 0);

            ::close (handle);
        }

        ::closedir (listing);
        ::close (folderHandle);
    }

    juce::Result writeThenRename (const juce::File& requested, const void* data, size_t numBytes, bool mayReplace)
    {
        if (requested == juce::File())
            return juce::Result::fail ("No file to write");

        const auto fault = faultFor (requested);

        // A link stays a link: the new file goes where it leads (its temporary beside that file).
        const auto file = mayReplace ? followLinks (requested) : requested;

        if (file == juce::File())
            return failure ("Could not follow the link", requested, errno);

        const auto folder = file.getParentDirectory();
        const auto target = file.getFullPathName();

        mode_t mode = 0644;
        struct stat existing {};
        const auto exists = ::stat (target.toRawUTF8(), &existing) == 0;

        // Only a regular file is replaced: a folder, a device or a pipe where a link leads is not
        // the plug-in's to write over.
        if (exists && ! S_ISREG (existing.st_mode))
            return failure ("Could not write", requested, S_ISDIR (existing.st_mode) ? EISDIR : EINVAL);

        if (exists && ! mayReplace)
            return failure ("Could not write", requested, EEXIST);

        if (exists)
            mode = existing.st_mode & 07777;

        // A file nobody may write (even where this process could) is the user's to keep as it is.
        if (exists && (mode & 0222) == 0)
            return failure ("Could not write the read-only file", requested, EACCES);

        if (exists && ::access (target.toRawUTF8(), W_OK) != 0)
            return failure ("Could not write the read-only file", requested, errno);

        removeStaleTemporaries (folder, file);

        juce::File temporary;
        auto handle = -1;

        for (int attempt = 0; attempt < 100 && handle < 0; ++attempt)
        {
            temporary = temporaryFor (file, folder);
            handle = ::open (temporary.getFullPathName().toRawUTF8(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);

            if (handle < 0 && errno != EEXIST)
                return failure ("Could not create a file beside", requested, errno);
        }

        if (handle < 0)
            return failure ("Could not create a file beside", requested, EEXIST);

        // Held while the bytes are written, so that no other process takes it for a dead writer's.
        ::flock (handle, LOCK_EX | LOCK_NB);

        const auto source = temporary.getFullPathName();
        const auto discard = [&source] (const juce::String& what, const juce::File& about, int error)
        {
            ::unlink (source.toRawUTF8());
            return failure (what, about, error);
        };

        Output output (handle, fault);

        // The creation mask narrowed the old file's permissions; they are put back as they were.
        if (exists && ::fchmod (output.fileHandle(), mode) != 0)
            return discard ("Could not set the permissions of", temporary, errno);

        if (! output.writeAll (static_cast<const char*> (data), numBytes))
            return discard ("Could not write", requested, errno);

        if (! output.sync (false))
            return discard ("Could not sync", requested, errno);

        if (! output.close())
            return discard ("Could not close", requested, errno);

        if (fault.kind == Fault::Kind::renameFails)
            return discard ("Could not rename the new file over", requested, EIO);

        if (mayReplace ? ::rename (source.toRawUTF8(), target.toRawUTF8()) != 0
                       : ! renameWithoutReplacing (source.toRawUTF8(), target.toRawUTF8()))
            return discard ("Could not rename the new file over", requested, errno);

        // The file is in place whole, but the rename may not reach the disk: said all the same.
        if (! syncFolder (folder))
            return failure ("Wrote, but could not sync the folder of", requested, errno);

        return juce::Result::ok();
    }
}

juce::Result AtomicFileWriter::replaceFile (const juce::File& file, const void* data, size_t numBytes)
{
    return writeThenRename (file, data, numBytes, true);
}

juce::Result AtomicFileWriter::replaceFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return writeThenRename (file, bytes.getData(), bytes.getSize(), true);
}

juce::Result AtomicFileWriter::createFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return writeThenRename (file, bytes.getData(), bytes.getSize(), false);
}

juce::Result AtomicFileWriter::appendToFile (const juce::File& file, const void* data, size_t numBytes)
{
    // A FIFO in its place must not block the caller, nor a symlink send the bytes elsewhere.
    const auto handle = openRegularFile (file, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);

    if (handle < 0)
        return failure ("Could not open", file, errno);

    Output output (handle, faultFor (file));

    // Held until the bytes are synced or cut off again, so that a cut never takes another
    // process's bytes appended meanwhile.
    if (::flock (handle, LOCK_EX) != 0)
        return failure ("Could not lock", file, errno);

    struct stat info {};

    if (::fstat (handle, &info) != 0)
        return failure ("Could not read the size of", file, errno);

    if (! output.writeAll (static_cast<const char*> (data), numBytes) || ! output.sync (true))
    {
        const auto error = errno;

        while (::ftruncate (handle, info.st_size) != 0 && errno == EINTR) {}

        return failure ("Could not append to", file, error);
    }

    if (! output.close())
        return failure ("Could not close", file, errno);

    return juce::Result::ok();
}

void AtomicFileWriter::setFaultForTesting (const Fault& fault)
{
    auto& planned = plannedFault();
    const std::lock_guard<std::mutex> guard (planned.lock);
    planned.fault = fault;
    planned.isSet = fault.kind != Fault::Kind::none;
}

} // namespace orvik
