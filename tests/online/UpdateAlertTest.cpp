/*
 * Tests the modal update alert. Each case shows the alert for one download link, checks its title
 * and buttons, presses a key, waits for it to close, and reads what a script named xdg-open
 * recorded about its arguments. FakeOpener puts that script first on PATH for the lifetime of one
 * test, so it must be built before any alert is shown and read only after the alert has closed.
 * The second test passes a link full of shell metacharacters and expects it to arrive as a single
 * argument, with no command run.
 */
#include "tests/support/GuiTestSupport.h"
#include "online/UpdateAlert.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvik
{
namespace
{

// An xdg-open of our own, first on PATH: it writes how many arguments it got, then each one.
class FakeOpener
{
public:
    // The script writes to a .part file and then renames it onto the record, so arguments() never
    // reads a record that is only half written.
    FakeOpener()
    {
        // createTempFile only picks an unused name, so the directory must be made here before the
        // script can be written into it.
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > \"" + record.getFullPathName() + ".part\"\n"
                                "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        // PATH is saved before it is changed so the destructor can restore it exactly.
        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    // Restores PATH first, then removes the folder together with the script and any unread record.
    ~FakeOpener()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The arguments the opener got, once it ran (bounded wait); empty when it never ran.
    juce::StringArray arguments (int timeoutMs)
    {
        // Waits up to timeoutMs for the record to appear. Running out of time is not treated as an
        // error, because the cases that must not open anything depend on the record never
        // appearing.
        caldris::test::runUntil ([this] { return record.existsAsFile(); }, timeoutMs);
        juce::StringArray lines;
        record.readLines (lines);
        // Deleting the record means the next case in the same test starts with none, so it cannot
        // read an earlier case's arguments.
        record.deleteFile();

        // Output that ends in a newline, as the script's does, can read back with an empty last
        // line. Dropping it makes one recorded link come back as exactly two entries: the count,
        // then the link.
        if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
            lines.remove (lines.size() - 1);

        return lines;
    }

private:
    // folder is declared before record because record is built from it, and member initialisers
    // run in declaration order.
    juce::File folder = juce::File::createTempFile ("opener");
    juce::File record = folder.getChildFile ("opened.txt");
    juce::String previousPath;
};

// Returns the frontmost modal component as an AlertWindow, or null when there is none or it is
// another type. Callers assert non-null, so a missing alert fails the test instead of being
// dereferenced.
juce::AlertWindow* openAlert()
{
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    return dynamic_cast<juce::AlertWindow*> (modal);
}

// Sorting removes any dependence on child order. sort (false) compares case-sensitively, so the
// two-button alert reads DOWNLOAD, LATER.
juce::StringArray buttonNames (juce::AlertWindow& alert)
{
    juce::StringArray names;

    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            names.add (button->getButtonText());

    names.sort (false);
    return names;
}

// The expected buttons are derived from hasHttpsDownload, while opens gives the outcome
// independently: only an https link with something after the scheme, confirmed with Return, should
// reach the opener.
TEST (UpdateAlert, DownloadOnlyForAnHttpsLink)
{
    caldris::test::installXErrorHandler();
    FakeOpener opener;

    struct Case
    {
        const char* link;
        int key;
        bool opens;
    };

    // Escape on a valid link must close without opening. The bare scheme, http and file links get
    // only LATER, so Return must open nothing.
    const Case cases[] = {
        { "https://example.com/caldris.tar.gz", juce::KeyPress::returnKey, true },
        { "HTTPS://x", juce::KeyPress::returnKey, true },
        { "https://example.com/caldris.tar.gz", juce::KeyPress::escapeKey, false },
        { "https://", juce::KeyPress::returnKey, false },
        { "http://example.com/caldris.tar.gz", juce::KeyPress::returnKey, false },
        { "file:///etc/passwd", juce::KeyPress::returnKey, false },
        { "", juce::KeyPress::escapeKey, false },
    };

    for (const auto& c : cases)
    {
        online::UpdateInfo info;
        info.latest = "1.2.0";
        info.released = "2026-03-01";
        info.notes = { "Faster meters" };
        info.download = c.link;

        showUpdateAlert (nullptr, nullptr, info);
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr) << c.link;

        EXPECT_EQ (alert->getName(), "Update available") << c.link;
        EXPECT_EQ (buttonNames (*alert), info.hasHttpsDownload() ? juce::StringArray ("DOWNLOAD", "LATER")
                                                                 : juce::StringArray ("LATER")) << c.link;

        // The call goes through Component's virtual keyPressed, so AlertWindow's own key handling
        // runs just as for a real key press.
        static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (c.key));
        const auto isClosed = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; };
        // Waiting until no modal component is left keeps the next case's openAlert from finding
        // this case's window.
        ASSERT_TRUE (caldris::test::runUntil (isClosed)) << c.link;

        // A case expected to open waits up to 5000 ms for the record. Cases that must not open
        // wait only 200 ms, since they always run out the full wait.
        const auto opened = opener.arguments (c.opens ? 5000 : 200);
        // The script writes the count first, so one link gives "1|" followed by the link. No run
        // gives an empty array, and so an empty string.
        EXPECT_EQ (opened.joinIntoString ("|"), c.opens ? "1|" + juce::String (c.link) : juce::String()) << c.link;
    }
}

TEST (UpdateAlert, TheLinkReachesTheOpenerAsOneArgument)
{
    caldris::test::installXErrorHandler();
    FakeOpener opener;

    online::UpdateInfo info;
    info.latest = "1.2.0";
    // Holds a space, both quote kinds, a command substitution and backticks; any shell splitting
    // or expansion would change the count or the text.
    info.download = "https://example.com/a b\"c';$(touch pwned)`id`&x=1";

    showUpdateAlert (nullptr, nullptr, info);
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    EXPECT_EQ (opener.arguments (5000).joinIntoString ("|"), "1|" + info.download);
    // A file named pwned would exist only if a shell had run the embedded touch command.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

} // namespace
} // namespace orvik
