#include "state/Desktop.h"

#include "state/AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvik::desktop
{

namespace
{
    juce::File homeFolder()
    {
        if (const auto* home = std::getenv ("HOME"); home != nullptr && juce::File::isAbsolutePath (home))
            return juce::File (home);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::File xdgFolder (const char* variable, const char* fallback)
    {
        if (const auto* value = std::getenv (variable); value != nullptr && juce::File::isAbsolutePath (value))
            return juce::File (value);

        return homeFolder().getChildFile (fallback);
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

juce::File configHome()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config");
}

juce::File dataHome()
{
    return xdgFolder ("XDG_DATA_HOME", ".local/share");
}

bool moveToTrash (const juce::File& file)
{
    if (! file.exists())
        return false;

    const auto trash = dataHome().getChildFile ("Trash");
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
