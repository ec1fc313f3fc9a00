#include "state/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <algorithm>
#include <string>
#include <vector>

namespace orvik
{

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

namespace
{
    // openRegularFile, leaving in `info` what the opened file's own check found.
    int openRegular (const juce::File& file, int flags, mode_t mode, struct stat& info)
    {
        if (file == juce::File())
        {
            errno = ENOENT;
            return -1;
        }

        const auto path = file.getFullPathName();

        // Looked at before opening, so that a device is never opened at all.
        if (::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        {
            errno = EINVAL;
            return -1;
        }

        const auto handle = ::open (path.toRawUTF8(), flags | O_NONBLOCK | O_CLOEXEC, mode);

        if (handle < 0)
            return -1;

        // Checked again on what was opened: the path may have been swapped in between.
        if (::fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (handle);
            errno = EINVAL;
            return -1;
        }

        return handle;
    }
}

int openRegularFile (const juce::File& file, int flags, mode_t mode)
{
    struct stat info {};
    return openRegular (file, flags, mode, info);
}

juce::String FileRead::refusal() const
{
    switch (outcome)
    {
        case Outcome::read:       return {};
        case Outcome::missing:    return "missing";
        case Outcome::notRegular: return "not a regular file";
        case Outcome::tooLarge:   return "over its size cap";
        case Outcome::unreadable: return "unreadable";
    }

    return {};
}

namespace
{
    struct PlannedReadFault
    {
        std::mutex lock;
        ReadFault fault;
        std::atomic<bool> isSet { false };
    };

    PlannedReadFault& plannedReadFault()
    {
        static PlannedReadFault planned;
        return planned;
    }

    // The step at which a read of a file of that name meets a planned error, if any.
    ReadFault::Step faultFor (const char* fileName, int& error)
    {
        auto& planned = plannedReadFault();

        if (! planned.isSet.load())
            return ReadFault::Step::none;

        const std::lock_guard<std::mutex> guard (planned.lock);

        if (planned.fault.times == 0 || planned.fault.fileName != juce::String (juce::CharPointer_UTF8 (fileName)))
            return ReadFault::Step::none;

        if (planned.fault.times > 0)
            planned.isSet = --planned.fault.times > 0;

        error = planned.fault.error;
        return planned.fault.step;
    }

    FileRead failedOpen (int error)
    {
        FileRead result;
        result.outcome = error == ENOENT ? FileRead::Outcome::missing
                       : (error == EINVAL || error == ELOOP) ? FileRead::Outcome::notRegular
                       : FileRead::Outcome::unreadable;
        result.error = result.outcome == FileRead::Outcome::unreadable ? error : 0;
        return result;
    }

    // Reads an open regular file whose status is `info`, and closes it.
    FileRead readOpened (int handle, const struct stat& info, juce::int64 maxBytes)
    {
        FileRead result;

        // The size is the one the open's check saw on this very handle.
        if (info.st_size > maxBytes)
            result.outcome = FileRead::Outcome::tooLarge;
        else
        {
            // The bytes the open's check counted are read, and no more: a file that grows meanwhile
            // is read as it was then. A file that counts none (the kernel's own) is read to its end,
            // asking for one byte more than the cap, so that one past the cap is caught.
            const auto counted = (size_t) info.st_size;
            result.bytes.setSize (counted + 1);
            size_t total = 0;
            result.outcome = FileRead::Outcome::read;

            for (;;)
            {
                const auto room = (counted > 0 ? counted : result.bytes.getSize()) - total;
                const auto n = ::read (handle, static_cast<char*> (result.bytes.getData()) + total, room);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n < 0)
                {
                    result.outcome = FileRead::Outcome::unreadable;
                    result.error = errno;
                    break;
                }

                if (n == 0)
                    break;

                total += (size_t) n;

                if (total == counted)
                    break;

                if ((juce::int64) total > maxBytes)
                {
                    result.outcome = FileRead::Outcome::tooLarge;
                    break;
                }

                if (total == result.bytes.getSize())
                    result.bytes.setSize (juce::jmin ((size_t) maxBytes + 1, total * 2 + 1));
            }

            result.bytes.setSize (result.outcome == FileRead::Outcome::read ? total : 0);
        }

        ::close (handle);
        return result;
    }
}

FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    auto plannedError = 0;
    const auto fault = faultFor (file.getFileName().toRawUTF8(), plannedError);

    if (fault == ReadFault::Step::open)
        return failedOpen (plannedError);

    struct stat info {};
    const auto handle = openRegular (file, O_RDONLY, 0, info);

    if (handle < 0)
        return failedOpen (errno);

    if (fault == ReadFault::Step::read)
    {
        ::close (handle);
        auto result = failedOpen (plannedError);
        result.outcome = FileRead::Outcome::unreadable;
        return result;
    }

    return readOpened (handle, info, maxBytes);
}

FileRead readRegularFileAt (int folderHandle, const char* name, int flags, juce::int64 maxBytes, struct stat& info)
{
    auto plannedError = 0;
    const auto fault = faultFor (name, plannedError);

    if (fault == ReadFault::Step::open)
        return failedOpen (plannedError);

    const auto handle = ::openat (folderHandle, name, flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FileRead result;

    if (handle < 0)
        return failedOpen (errno);

    // Checked on what was opened: the name may have been swapped since the caller looked.
    if (::fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (handle);
        result.outcome = FileRead::Outcome::notRegular;
        return result;
    }

    if (fault == ReadFault::Step::read)
    {
        ::close (handle);
        result.outcome = FileRead::Outcome::unreadable;
        result.error = plannedError;
        return result;
    }

    return readOpened (handle, info, maxBytes);
}

bool createFolders (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();

    if (parent != folder && ! createFolders (parent))
        return false;

    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || (errno == EEXIST && folder.isDirectory());
}

juce::File followLinks (const juce::File& file)
{
    auto path = file.getFullPathName().toStdString();

    // As many links as the kernel itself follows in one lookup.
    for (int hop = 0; hop <= 40; ++hop)
    {
        struct stat info {};

        if (path.empty() || ::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return juce::File (juce::String::fromUTF8 (path.c_str()));

        std::vector<char> target ((size_t) PATH_MAX + 1);
        const auto length = ::readlink (path.c_str(), target.data(), target.size());

        if (length <= 0 || (size_t) length >= target.size())
            return {};

        std::string text (target.data(), (size_t) length);

        while (text.size() > 1 && text.back() == '/')
            text.pop_back();

        const auto slash = text.rfind ('/');
        auto folder = text.front() == '/' ? text.substr (0, std::max ((size_t) 1, slash))
                                          : path.substr (0, path.rfind ('/') + 1) + (slash == std::string::npos ? "." : text.substr (0, slash));

        // The folder is resolved as the kernel would, so that ".." after a linked folder means
        // what it means to the kernel, not what it means to the text.
        char resolved[PATH_MAX] {};

        if (::realpath (folder.c_str(), resolved) == nullptr)
            return {};

        const auto name = slash == std::string::npos ? text : text.substr (slash + 1);
        path = std::string (resolved) + (std::string (resolved) == "/" ? "" : "/") + name;
    }

    errno = ELOOP;
    return {};
}

void setReadFaultForTesting (const ReadFault& fault)
{
    auto& planned = plannedReadFault();
    const std::lock_guard<std::mutex> guard (planned.lock);
    planned.fault = fault;
    planned.isSet = fault.step != ReadFault::Step::none && fault.times != 0;
}

} // namespace orvik
