/*
 * Finds the user manual on disk, else falls back to the web manual. manualSearchFolders lists the
 * candidate folders in order; openManualWith looks for the manual's relative path under each and
 * hands each file found to the given opener; openManual supplies the system opener.
 */
#include "browser/UserManual.h"

#include "state/Desktop.h"
#include "state/StrictUtf8.h"

#include <cstdlib>
#include <cstring>

namespace quarvel::ui
{

juce::String manualAddress()
{
    return juce::String (websiteAddress) + "caldris" + "/manual";
}

juce::Array<juce::File> manualSearchFolders()
{
    juce::Array<juce::File> folders;
    for (const auto& folder : { orvik::desktop::documentsFolder(), orvik::desktop::dataHome() })
        if (folder != juce::File())
            folders.add (folder);

    // Relative entries are invalid in XDG_DATA_DIRS and are skipped.
    const auto* dataDirs = std::getenv ("XDG_DATA_DIRS");
    // An unset or empty variable, or one that is not valid UTF-8, yields nullopt, so the XDG
    // defaults are used.
    const auto fromEnvironment = dataDirs != nullptr && *dataDirs != 0 ? orvik::stringFromStrictUtf8 (dataDirs, std::strlen (dataDirs))
                                                                       : std::nullopt;
    const auto dirs = fromEnvironment.value_or ("/usr/local/share/:/usr/share/");

    for (const auto& entry : juce::StringArray::fromTokens (dirs, ":", ""))
        if (entry.startsWithChar ('/'))
            folders.addIfNotAlreadyThere (juce::File (entry));

    return folders;
}

void openManualWith (const std::function<bool (const juce::String&)>& open)
{
    if (! open)
        return;

    for (const auto& folder : manualSearchFolders())
    {
        const auto manual = folder.getChildFile (manualRelativePath);

        // A file the opener refuses does not end the search: the next folder is tried, and the web
        // manual is the last resort.
        if (manual.existsAsFile() && open (manual.getFullPathName()))
            return;
    }

    open (manualAddress());
}

void openManual()
{
    openManualWith ([] (const juce::String& target) { return orvik::desktop::openWithSystem (target); });
}

} // namespace quarvel::ui
