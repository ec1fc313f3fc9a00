#include "state/Desktop.h"

#include "state/AtomicFileWriter.h"
#include "state/SafeFile.h"
#include "state/StrictUtf8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvik::desktop
{

namespace
{
    // An absolute path in UTF-8. Paths on Linux are bytes, but a juce::String holds only text:
    // bytes that are no UTF-8 (a home folder named in Latin-1) are refused rather than read as
    // Latin-1, which would name a folder beside the user's.
    std::optional<juce::String> pathFrom (const char* bytes)
    {
        if (bytes == nullptr || *bytes == 0)
            return {};

        auto text = stringFromStrictUtf8 (bytes, std::strlen (bytes));

        if (! text.has_value() || ! text->startsWithChar ('/'))
            return {};

        return text;
    }

    std::optional<juce::String> pathFromEnvironment (const char* variable)
    {
        return pathFrom (std::getenv (variable));
    }

    juce::File xdgFolder (const char* variable, const char* fallback)
    {
        if (const auto path = pathFromEnvironment (variable))
            return juce::File (*path);

        const auto home = homeFolder();
        return home == juce::File() ? juce::File() : home.getChildFile (fallback);
    }

    // XDG_DOCUMENTS_DIR from a user-dirs.dirs file: "$HOME/..." or an absolute path, quoted.
    std::optional<juce::File> documentsFrom (const juce::File& userDirs, const juce::File& home)
    {
        const auto read = readRegularFile (userDirs, 64 * 1024);

        if (! read.wasRead())
            return {};

        const auto text = stringFromStrictUtf8 (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize());

        if (! text.has_value())
            return {};

        for (const auto& line : juce::StringArray::fromLines (*text))
        {
            const auto trimmed = line.trim();

            if (! trimmed.startsWith ("XDG_DOCUMENTS_DIR="))
                continue;

            auto path = trimmed.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();

            if (path.startsWith ("$HOME"))
                path = home.getFullPathName() + path.substring (5);

            if (path.startsWithChar ('/') && juce::File (path).isDirectory())
                return juce::File (path);
        }

        return {};
    }

    // Only an absolute path or an https address: nothing that xdg-open could read as an option,
    // and nothing resolved against a working directory the plug-in does not own.
    bool isOpenableTarget (const juce::String& target)
    {
        if (target.isEmpty() || target.containsChar (0))
            return false;

        if (target.startsWithIgnoreCase ("https://"))
            return target.length() > 8;

        return target.startsWithChar ('/');
    }

    // The program's absolute path in $PATH's absolute folders, or empty.
    juce::String findOnPath (const juce::String& name)
    {
        const auto* path = std::getenv ("PATH");
        const auto folders = juce::StringArray::fromTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", "");

        for (const auto& folder : folders)
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (name);

            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate.getFullPathName();
        }

        return {};
    }

    // Percent-encodes a path for the trash record, leaving '/' and the unreserved characters.
    juce::String encodePath (const juce::String& path)
    {
        juce::String result;
        const auto utf8 = path.toRawUTF8();

        for (auto* p = reinterpret_cast<const unsigned char*> (utf8); *p != 0; ++p)
        {
            const auto c = (char) *p;

            if (juce::CharacterFunctions::isLetterOrDigit (c) || juce::String ("-._~/").containsChar (c))
                result << c;
            else
                result << "%" << juce::String::toHexString ((int) *p).paddedLeft ('0', 2).toUpperCase();
        }

        return result;
    }
}

juce::File homeFolder()
{
    if (const auto home = pathFromEnvironment ("HOME"))
        return juce::File (*home);

    // As the framework does without $HOME: the account's entry, when that is UTF-8 too.
    std::vector<char> buffer (16384);
    struct passwd entry {};
    struct passwd* found = nullptr;

    if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        if (const auto home = pathFrom (found->pw_dir))
            return juce::File (*home);

    return {};
}

juce::File configHome()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config");
}

juce::File dataHome()
{
    return xdgFolder ("XDG_DATA_HOME", ".local/share");
}

juce::File documentsFolder()
{
    const auto home = homeFolder();

    if (home == juce::File())
        return {};

    for (const auto& folder : { configHome(), home.getChildFile (".config") })
        if (folder != juce::File())
            if (const auto documents = documentsFrom (folder.getChildFile ("user-dirs.dirs"), home))
                return *documents;

    return home.getChildFile ("Documents");
}

juce::StringArray refusedEnvironment()
{
    juce::StringArray refused;

    for (const auto* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS" })
        if (const auto* value = std::getenv (variable); value != nullptr && ! isStrictUtf8 (value, std::strlen (value)))
            refused.add (variable);

    return refused;
}

bool moveToTrash (const juce::File& file)
{
    const auto data = dataHome();

    if (! file.exists() || data == juce::File())
        return false;

    const auto trash = data.getChildFile ("Trash");
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    // The info record is created first and exclusively: it reserves the name in the trash.
    auto name = file.getFileName();
    juce::File record;

    for (int attempt = 1; attempt < 1000; ++attempt)
    {
        record = info.getChildFile (name + ".trashinfo");

        if (! record.exists() && ! files.getChildFile (name).exists() && record.create().wasOk())
            break;

        record = juce::File();
        name = file.getFileNameWithoutExtension() + "." + juce::String (attempt) + file.getFileExtension();
    }

    if (record == juce::File())
        return false;

    const auto text = juce::String ("[Trash Info]\n")
                    + "Path=" + encodePath (file.getFullPathName()) + "\n"
                    + "DeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    if (! AtomicFileWriter::replaceFile (record, text.toRawUTF8(), text.getNumBytesAsUTF8())
        || ! file.moveFileTo (files.getChildFile (name)))
    {
        record.deleteFile();
        return false;
    }

    return true;
}

bool openWithSystem (const juce::String& target)
{
    if (! isOpenableTarget (target))
        return false;

    const auto program = findOnPath ("xdg-open");

    if (program.isEmpty())
        return false;

    // Everything the children use is made before forking: after fork only exec and _exit run.
    const std::string programPath = program.toStdString();
    const std::string argument = target.toStdString();
    char* const argv[] = { const_cast<char*> ("xdg-open"), const_cast<char*> (argument.c_str()), nullptr };

    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    // xdg-open may wait for the application it starts, so it runs as a grandchild that init
    // adopts: the middle child exits at once and is reaped here, and no zombie is left behind.
    const auto child = ::fork();

    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (child == 0)
    {
        ::setsid();
        const auto grandchild = ::fork();

        if (grandchild > 0)
            ::_exit (0);

        if (grandchild == 0)
            ::execv (programPath.c_str(), argv);

        // Here exec or the second fork failed: the error number tells the parent so.
        const int error = errno;
        [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
        ::_exit (grandchild < 0 ? 1 : 127);
    }

    ::close (report[1]);

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    // The pipe closes on a successful exec; an error number arrives when exec failed.
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read (report[0], &error, sizeof (error))) < 0 && errno == EINTR) {}
    ::close (report[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}

} // namespace orvik::desktop
