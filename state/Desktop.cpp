#include "state/Desktop.h"

#include <cstdlib>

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

    if (! record.replaceWithText (text, false, false, "\n") || ! file.moveFileTo (files.getChildFile (name)))
    {
        record.deleteFile();
        return false;
    }

    return true;
}

bool openWithSystem (const juce::String& target)
{
    if (target.isEmpty())
        return false;

    juce::ChildProcess process;
    return process.start (juce::StringArray { "xdg-open", target }, 0);
}

} // namespace orvik::desktop
