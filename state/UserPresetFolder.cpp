#include "state/UserPresetFolder.h"

#include "online/Diagnostics.h"
#include "state/InputShape.h"
#include "state/StrictUtf8.h"
#include "state/SafeFile.h"

#include <juce_events/juce_events.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quarvel::presets
{

namespace
{
    // What says a file is still the one we parsed. A write through a temporary file (as every
    // preset write is) changes the inode; a write in place changes the size or the times.
    struct FileStamp
    {
        dev_t device {};
        ino_t inode {};
        mode_t mode {};
        nlink_t links {};
        off_t sizeBytes {};
        timespec modified {}, statusChanged {};

        bool operator== (const FileStamp& other) const noexcept
        {
            const auto same = [] (timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
            return device == other.device && inode == other.inode && mode == other.mode && links == other.links
                && sizeBytes == other.sizeBytes
                && same (modified, other.modified) && same (statusChanged, other.statusChanged);
        }
    };

    // What a listing does with a name the folder lists as a regular file.
    enum class Look
    {
        none,       // nothing: what is kept of it stands
        stat,       // a stat, to see whether it changed
        read        // nothing yet: it is read, and its stamp taken from the opened file
    };

    struct Listed
    {
        std::string name;
        Look look = Look::none;
        std::optional<FileStamp> stamp;     // after a stat; none when that failed (a broken link)
    };

    constexpr juce::int64 settleNs = 2'000'000'000;

    juce::int64 nanoseconds (timespec t) { return (juce::int64) t.tv_sec * 1'000'000'000 + t.tv_nsec; }

    juce::int64 wallClockNs()
    {
        timespec now {};
        clock_gettime (CLOCK_REALTIME, &now);
        return nanoseconds (now);
    }

    FileStamp stampOf (const struct stat& info)
    {
        return { info.st_dev, info.st_ino, info.st_mode, info.st_nlink, info.st_size, info.st_mtim, info.st_ctim };
    }

    // The folder held open while it is listed and read, so every name is looked up in the folder
    // that was listed, and only there.
    struct FolderHandle
    {
        explicit FolderHandle (const juce::String& path)
            : handle (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)) {}

        ~FolderHandle()
        {
            if (handle >= 0)
                ::close (handle);
        }

        const int handle;
        JUCE_DECLARE_NON_COPYABLE (FolderHandle)
    };

    // The names ending in ".caldris" (ignoring case). `lookAt` (name) says what is done with a
    // regular file; any other type is always stat'ed. Like the framework's listing, which the
    // stepping order was built on, links are followed and anything whose mode has the folder bit
    // is left out.
    template <typename LookAt>
    std::vector<Listed> listFolder (int folderHandle, LookAt&& lookAt)
    {
        std::vector<Listed> listed;
        const auto listHandle = folderHandle < 0 ? -1 : ::dup (folderHandle);
        auto* dir = listHandle < 0 ? nullptr : ::fdopendir (listHandle);

        if (dir == nullptr)
        {
            if (listHandle >= 0)
                ::close (listHandle);

            return listed;
        }

        const auto pattern = (juce::String ("*") + presetFileExtension).toStdString();

        while (const auto* entry = ::readdir (dir))
        {
            if (::fnmatch (pattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0 || entry->d_type == DT_DIR)
                continue;

            // A name that is not UTF-8 never becomes a preset's name or a path's text.
            if (! orvik::isStrictUtf8 (entry->d_name, std::strlen (entry->d_name)))
                continue;

            Listed l;
            l.name = entry->d_name;
            l.look = entry->d_type == DT_REG ? lookAt (l.name) : Look::stat;

            if (l.look == Look::stat)
            {
                struct stat info {};

                if (::fstatat (folderHandle, entry->d_name, &info, 0) == 0)
                {
                    if ((info.st_mode & S_IFDIR) != 0)
                        continue;

                    l.stamp = stampOf (info);
                }
            }

            listed.push_back (std::move (l));
        }

        ::closedir (dir);
        return listed;
    }

    // Which names of the folder changed since the last look, from the kernel, so that files
    // nobody touched need no stat. Only on local file systems: on a network file system another
    // machine's writes go unreported.
    class FolderWatch
    {
    public:
        ~FolderWatch() { stop(); }

        // Watches the folder held open unless it already does; false when it can't. The watch is
        // put on the opened folder itself (through its /proc name), never looked up by path again.
        bool start (int folderHandle, const struct stat& folder)
        {
            if (watchId >= 0)
                return true;

            struct statfs info {};

            if (::fstatfs (folderHandle, &info) != 0 || ! isLocal (info.f_type))
                return false;

            if (handle < 0)
                handle = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

            const auto procName = "/proc/self/fd/" + std::to_string (folderHandle);

            if (handle >= 0)
                watchId = ::inotify_add_watch (handle, procName.c_str(),
                                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
                                                 | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);

            watchedDevice = folder.st_dev;
            watchedInode = folder.st_ino;

            // Whatever changed before now is not known: the first look stats every file.
            isFirstLook = true;
            return watchId >= 0;
        }

        // Whether the watch stands on this folder. The path can come to lead to another folder with
        // nothing reported on the watched one: a parent renamed aside and a copy moved in (a restore
        // from a backup), or a link on the way pointed elsewhere.
        bool isOn (const struct stat& folder) const noexcept
        {
            return watchId >= 0 && folder.st_dev == watchedDevice && folder.st_ino == watchedInode;
        }

        void stop()
        {
            if (handle >= 0)
                ::close (handle);

            handle = watchId = -1;
        }

        // Drains what the kernel reported into `names`. False when that can't tell what changed
        // (the first look, a queue that overflowed, a folder deleted or moved away), and then every
        // file has to be stat'ed.
        bool takeChanges (std::unordered_set<std::string>& names)
        {
            auto isKnown = ! isFirstLook;
            auto isWatchGone = false;
            isFirstLook = false;
            alignas (inotify_event) char buffer[16384];

            for (;;)
            {
                const auto n = ::read (handle, buffer, sizeof (buffer));

                if (n <= 0)
                    break;

                for (ssize_t at = 0; at < n;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);

                    if ((event->mask & IN_Q_OVERFLOW) != 0)
                        isKnown = false;

                    if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
                        isKnown = false, isWatchGone = true;
                    else if (event->len > 0)
                        names.insert (event->name);

                    at += (ssize_t) sizeof (inotify_event) + (ssize_t) event->len;
                }
            }

            // The folder at that path is watched afresh on the next look.
            if (isWatchGone)
                stop();

            return isKnown;
        }

    private:
        static bool isLocal (decltype (statfs::f_type) type)
        {
            constexpr unsigned long zfs = 0x2fc12fc1;

            switch ((unsigned long) type)
            {
                case EXT4_SUPER_MAGIC: case XFS_SUPER_MAGIC: case BTRFS_SUPER_MAGIC:
                case TMPFS_MAGIC: case F2FS_SUPER_MAGIC: case zfs:
                    return true;
                default:
                    return false;
            }
        }

        int handle = -1, watchId = -1;
        dev_t watchedDevice {};
        ino_t watchedInode {};
        bool isFirstLook = true;
    };

    // juce::String::compareNatural ignoring case, without a C library call per character, while
    // both names are ASCII as far as the comparison reads them and the locale cases ASCII as
    // ASCII; none when that can't tell, and the framework decides.
    std::optional<int> compareNaturalAscii (const char* s1, const char* s2) noexcept
    {
        const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
        const auto isAlphaNumeric = [isDigit] (char c) { return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        const auto upper = [] (char c) { return c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c; };

        // A run of digits, read ahead without moving on: by value, or digit by digit after a zero.
        const auto compareDigits = [isDigit] (const char* a, const char* b)
        {
            const auto fromTheLeft = *a == '0' || *b == '0';

            for (auto bias = 0;; ++a, ++b)
            {
                const auto isDigitA = isDigit (*a), isDigitB = isDigit (*b);

                if (! (isDigitA || isDigitB))   return bias;
                if (! isDigitA)                 return -1;
                if (! isDigitB)                 return 1;

                if (*a != *b)
                {
                    if (fromTheLeft)
                        return *a < *b ? -1 : 1;

                    if (bias == 0)
                        bias = *a < *b ? -1 : 1;
                }
            }
        };

        if (std::towupper (L'i') != L'I')
            return {};

        for (auto isFirst = true;; isFirst = false)
        {
            if ((*s1 & 0x80) != 0 || (*s2 & 0x80) != 0)
                return {};

            const auto hasSpace1 = isSpace (*s1), hasSpace2 = isSpace (*s2);

            if (! isFirst && hasSpace1 != hasSpace2)
            {
                if (*s1 == 0)  return -1;
                if (*s2 == 0)  return 1;

                return hasSpace2 ? 1 : -1;
            }

            while (isSpace (*s1))
                ++s1;

            while (isSpace (*s2))
                ++s2;

            if ((*s1 & 0x80) != 0 || (*s2 & 0x80) != 0)
                return {};

            if (isDigit (*s1) && isDigit (*s2))
                if (const auto result = compareDigits (s1, s2); result != 0)
                    return result;

            auto c1 = *s1++, c2 = *s2++;

            if (c1 != c2)
            {
                c1 = upper (c1);
                c2 = upper (c2);
            }

            if (c1 == c2)
            {
                if (c1 == 0)
                    return 0;

                continue;
            }

            if (isAlphaNumeric (c2) && ! isAlphaNumeric (c1))  return -1;
            if (isAlphaNumeric (c1) && ! isAlphaNumeric (c2))  return 1;

            return (unsigned char) c1 < (unsigned char) c2 ? -1 : 1;
        }
    }
}

// presetFileLess's order; names it holds equal (Mix and mix) keep the order of their bytes.
bool presetNameLess (const juce::String& a, const juce::String& b)
{
    const auto ascii = compareNaturalAscii (a.toRawUTF8(), b.toRawUTF8());
    const auto natural = ascii.has_value() ? *ascii : a.compareNatural (b);
    return natural != 0 ? natural < 0 : a.compare (b) < 0;
}

namespace
{

    juce::File fileIn (const juce::String& folderPath, const juce::String& name)
    {
        // Not getChildFile: a name starting with "~" would be taken for a path of its own. The
        // folder's path is already a full one and a listed name holds no separator (nor is it
        // "." or ".."), so there is nothing for the framework to tidy: the path is taken as it is.
        jassert (! name.containsChar ('/') && name != "." && name != "..");
        return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folderPath) + name);
    }

    struct Kept
    {
        FileStamp stamp;
        bool hasStamp = false;
        bool hasSettled = false;    // its times lay two seconds before the read that parsed it
        juce::String name, nameWithoutExtension;
        juce::File file;
        std::shared_ptr<const Preset> preset;
        int rank = 0;               // position in the last listing
        unsigned generation = 0;    // the last read that listed it
    };

    std::mutex keptLock;
    bool isWatchAllowed = true;     // guarded by keptLock

    // Deleted when JUCE shuts down, before its leak checks run at static destruction, and made
    // again on the next read.
    struct KeptFiles final : private juce::DeletedAtShutdown
    {
        ~KeptFiles() override
        {
            const std::lock_guard<std::mutex> guard (keptLock);

            if (current == this)
                current = nullptr;
        }

        juce::String folderPath;
        FolderWatch watch;
        std::unordered_map<std::string, Kept> byName;     // only files of the last listing
        unsigned generation = 0;
        static inline KeptFiles* current = nullptr;
    };

    // Called with keptLock held.
    KeptFiles& keptFiles()
    {
        if (KeptFiles::current == nullptr)
            KeptFiles::current = new KeptFiles();

        return *KeptFiles::current;
    }
}

std::vector<UserPresetEntry> readUserPresetFolder()
{
    // The files a listing refuses are logged together, once it is done: one sync of the disk.
    const orvik::diag::LogBatch logBatch;
    const auto folderPath = userPresetsDirectory().getFullPathName();
    const std::lock_guard<std::mutex> guard (keptLock);
    auto& kept = keptFiles();

    if (kept.folderPath != folderPath)
    {
        kept.byName.clear();
        kept.watch.stop();
        kept.folderPath = folderPath;
    }

    // The folder is opened first: the watch has to stand on the very folder that is listed.
    const FolderHandle folder (folderPath);
    struct stat folderInfo {};
    const auto isOpen = folder.handle >= 0 && ::fstat (folder.handle, &folderInfo) == 0;

    if (! isOpen || ! kept.watch.isOn (folderInfo))
        kept.watch.stop();

    // Drained before anything is looked at: a change made from here on is reported next time.
    std::unordered_set<std::string> changed;
    const auto isWatched = isWatchAllowed && isOpen && kept.watch.start (folder.handle, folderInfo)
                        && kept.watch.takeChanges (changed);

    // Taken before anything is read: a file whose times are this close to it may still change
    // without its times showing it.
    const auto startNs = wallClockNs();

    // A kept regular file that no report names needs no stat; but a file linked from another
    // folder can change there unreported. A regular file not kept is read without a stat first:
    // the folder's own listing says what type it is, and the open refuses a link put in its place.
    const auto listed = listFolder (folder.handle, [&] (const std::string& name)
    {
        const auto found = kept.byName.find (name);

        if (found == kept.byName.end())
            return Look::read;

        const auto& k = found->second;
        return ! isWatched || changed.count (name) != 0 || ! k.hasStamp || k.stamp.links != 1 ? Look::stat : Look::none;
    });

    // Kept entries are brought up to date in place; those no longer listed go at the end.
    const auto generation = ++kept.generation;
    PresetFileReader reader;
    std::vector<Kept*> known, added;

    for (const auto& l : listed)
    {
        const auto [at, isNew] = kept.byName.try_emplace (l.name);
        auto& k = at->second;
        k.generation = generation;
        (isNew ? added : known).push_back (&k);

        if (isNew)
        {
            k.name = juce::String (juce::CharPointer_UTF8 (l.name.c_str()));
            k.file = fileIn (folderPath, k.name);

            // As juce::File reads it: a name that is all extension keeps it.
            const auto dot = k.name.lastIndexOfChar ('.');
            k.nameWithoutExtension = dot > 0 ? k.name.substring (0, dot) : k.name;
        }

        if (l.look == Look::none)
            continue;

        auto stamp = l.stamp;
        const auto isChanged = l.look == Look::read || ! (stamp.has_value() && k.hasStamp && k.hasSettled && k.stamp == *stamp);

        if (isChanged)
        {
            k.preset = nullptr;

            // Only regular files are opened: a FIFO or a device would block the reader. A file
            // opened gives its stamp from the open itself.
            if (l.look == Look::read || (stamp.has_value() && S_ISREG (stamp->mode)))
            {
                struct stat opened {};
                const auto bytes = orvik::readRegularFileAt (folder.handle, l.name.c_str(), l.look == Look::read ? O_NOFOLLOW : 0,
                                                             orvik::limits::presetFile.maxBytes, opened);

                if (S_ISREG (opened.st_mode))
                    stamp = stampOf (opened);
                else if (l.look == Look::read)
                    stamp.reset();

                // An error while opening or reading (a full descriptor table, a disk or share that
                // failed once) says nothing of the file: without a stamp it is read again next time.
                if (bytes.outcome == orvik::FileRead::Outcome::unreadable)
                    stamp.reset();

                if (auto read = reader.read (bytes, k.file))
                    k.preset = std::make_shared<const Preset> (std::move (*read));
            }

            if (stamp.has_value())
                k.hasSettled = startNs - std::max (nanoseconds (stamp->modified), nanoseconds (stamp->statusChanged)) >= settleNs;
        }

        k.hasStamp = stamp.has_value();

        if (stamp.has_value())
            k.stamp = *stamp;
        else
            k.hasSettled = false;
    }

    for (auto i = kept.byName.begin(); i != kept.byName.end();)
        i = i->second.generation == generation ? std::next (i) : kept.byName.erase (i);

    // The files listed last time are in order already; only the new ones are compared by name.
    std::sort (known.begin(), known.end(), [] (const Kept* a, const Kept* b) { return a->rank < b->rank; });
    std::sort (added.begin(), added.end(), [] (const Kept* a, const Kept* b) { return presetNameLess (a->name, b->name); });

    std::vector<Kept*> ordered;
    ordered.reserve (known.size() + added.size());
    std::merge (known.begin(), known.end(), added.begin(), added.end(), std::back_inserter (ordered),
                [] (const Kept* a, const Kept* b) { return presetNameLess (a->name, b->name); });

    std::vector<UserPresetEntry> entries;
    entries.reserve (ordered.size());

    for (int i = 0; i < (int) ordered.size(); ++i)
    {
        ordered[(size_t) i]->rank = i;
        entries.push_back ({ ordered[(size_t) i]->file, ordered[(size_t) i]->nameWithoutExtension, ordered[(size_t) i]->preset });
    }

    return entries;
}

juce::Array<juce::File> listUserPresetFolder()
{
    const auto folderPath = userPresetsDirectory().getFullPathName();
    juce::StringArray names;

    // The type from the folder is enough here: only links and unusual files are stat'ed.
    const FolderHandle folder (folderPath);

    for (const auto& l : listFolder (folder.handle, [] (const std::string&) { return Look::none; }))
        names.add (juce::String (juce::CharPointer_UTF8 (l.name.c_str())));

    std::sort (names.begin(), names.end(), presetNameLess);
    juce::Array<juce::File> files;

    for (const auto& name : names)
        files.add (fileIn (folderPath, name));

    return files;
}

void forgetUserPresetFolder()
{
    const std::lock_guard<std::mutex> guard (keptLock);

    if (KeptFiles::current != nullptr)
    {
        KeptFiles::current->byName.clear();
        KeptFiles::current->watch.stop();
    }
}

void watchUserPresetFolder (bool shouldWatch)
{
    const std::lock_guard<std::mutex> guard (keptLock);
    isWatchAllowed = shouldWatch;

    if (! shouldWatch && KeptFiles::current != nullptr)
        KeptFiles::current->watch.stop();
}

} // namespace quarvel::presets
