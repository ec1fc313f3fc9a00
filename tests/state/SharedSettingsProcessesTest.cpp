#include <gtest/gtest.h>

#include "tests/state/StateFixture.h"
#include "online/Diagnostics.h"
#include "state/AtomicFileWriter.h"
#include "state/FactoryPresets.h"
#include "state/PresetFiles.h"
#include "state/PresetLists.h"
#include "state/SafeFile.h"
#include "state/Settings.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

// Several hosts on one settings file, each making changes while reads, saves and whole processes
// fail; two hosts saving one new preset name; a lock held by another process.
namespace
{

using caldris::test::resetSettings;
namespace presets = quarvel::presets;

juce::File home()
{
    return juce::File (std::getenv ("HOME"));
}

juce::String self()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

// Appends one line to a report, at once: a process killed later keeps what it wrote before.
void report (const juce::File& file, const juce::String& line)
{
    const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE (handle, 0);
    const auto text = (line + "\n").toStdString();
    ASSERT_EQ (::write (handle, text.data(), text.size()), (ssize_t) text.size());
    ::close (handle);
}

// Runs `self` with `filter` in `count` child processes, each given its own value of `variable`.
juce::OwnedArray<juce::ChildProcess> startChildren (const char* filter, const char* variable, const juce::StringArray& values)
{
    juce::OwnedArray<juce::ChildProcess> children;

    for (const auto& value : values)
    {
        ::setenv (variable, value.toRawUTF8(), 1);
        auto* child = children.add (new juce::ChildProcess());
        EXPECT_TRUE (child->start (juce::StringArray { self(), juce::String ("--gtest_filter=") + filter }, 0));
    }

    ::unsetenv (variable);
    return children;
}

void makeLink (const juce::String& text, const juce::File& link)
{
    link.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink (text.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << link.getFullPathName();
}

void makeOld (const juce::File& file)
{
    const struct timespec times[2] { { ::time (nullptr) - 2 * 60 * 60, 0 }, { ::time (nullptr) - 2 * 60 * 60, 0 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
}

//==============================================================================
// One change a child made, and whether it was saved when it returned.
struct Made
{
    int op = 0;
    juce::String kind, key, value;
    bool isSaved = false;
};

// The factory presets a child may hide: every child has its own, so that the last change of each
// tells what the file must hold.
juce::StringArray hideableBy (int child, int children)
{
    juce::StringArray names;

    for (size_t i = 1; i < presets::allFactoryPresets().size(); ++i)
        if ((int) i % children == child)
            names.add (presets::allFactoryPresets()[i].name);

    return names;
}

// Run by ManyProcessesWithFaultsLoseNoChange. Makes random changes of its own keys and list
// entries, meeting failed reads and saves on the way, and reports each and whether it was saved.
TEST (SharedSettingsProcesses, ChildProcessMakesRandomChanges)
{
    const auto* spec = std::getenv ("CALDRIS_SETTINGS_PROPERTY_CHILD");

    if (spec == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    const auto fields = juce::StringArray::fromTokens (spec, "|", "");
    ASSERT_EQ (fields.size(), 6);
    const auto index = fields[0].getIntValue();
    const auto children = fields[1].getIntValue();
    juce::Random random (fields[2].getLargeIntValue());
    const auto rounds = fields[3].getIntValue();
    const juce::File log (fields[5]);

    // This host's configuration folder: one of two, both linked to the same settings file.
    ::setenv ("XDG_CONFIG_HOME", fields[4].toRawUTF8(), 1);
    orvik::settings::release();

    const auto prefix = "p" + juce::String (index);
    const auto written = orvik::followLinks (orvik::settings::defaultFile());
    const auto failWrites = [&written] (orvik::AtomicFileWriter::Fault::Kind kind, size_t bytes)
    {
        orvik::AtomicFileWriter::setFaultForTesting ({ kind, bytes, written });
    };
    const auto hideable = hideableBy (index, children);

    for (int op = 0; op < rounds; ++op)
    {
        // From halfway on, the first child is killed in the middle of its next save.
        const auto isDying = index == 0 && op >= rounds / 2;
        const auto fault = random.nextInt (12);

        if (fault == 0)
            orvik::setReadFaultForTesting ({ orvik::ReadFault::Step::read, EIO, "settings.xml", 1 + random.nextInt (2) });
        else if (fault == 1)
            orvik::setReadFaultForTesting ({ orvik::ReadFault::Step::open, EMFILE, "settings.xml", 1 + random.nextInt (2) });
        else if (fault == 2 && ! isDying)
            failWrites (orvik::AtomicFileWriter::Fault::Kind::noSpaceAfterBytes, (size_t) random.nextInt (300));
        else if (fault == 3 && ! isDying)
            failWrites (orvik::AtomicFileWriter::Fault::Kind::renameFails, 0);
        else if (fault == 4)
        {
            // The host closes and opens again (its pending changes saved first, as it would wait).
            for (int i = 0; i < 1000 && orvik::settings::get()->needsToBeSaved(); ++i)
            {
                orvik::settings::get()->save();
                juce::Thread::sleep (5);
            }

            orvik::settings::release();
        }

        if (isDying)
            failWrites (orvik::AtomicFileWriter::Fault::Kind::killedAfterBytes, 64);

        Made made;
        const auto action = random.nextInt (9);

        if (action < 3)
        {
            made.key = prefix + ".k" + juce::String (random.nextInt (6));

            if (action == 2)
            {
                made.kind = "remove";
                orvik::settings::get()->removeValue (made.key);
            }
            else
            {
                made.kind = "set";
                made.value = juce::String (random.nextInt (1000000));
                orvik::settings::get()->setValue (made.key, made.value);
            }
        }
        else if (action < 6)
        {
            made.kind = "favourite";
            made.key = "U:" + prefix + "-" + juce::String (random.nextInt (8));
            made.value = action < 5 ? "on" : "off";
            presets::setFavourite (made.key, action < 5);
        }
        else if (action < 8)
        {
            made.kind = "hidden";
            made.key = hideable[random.nextInt (hideable.size())];
            made.value = action < 7 ? "on" : "off";
            presets::setFactoryPresetHidden (made.key, action < 7);
        }
        else
        {
            made.kind = "recent";
            made.key = prefix + "-r" + juce::String (random.nextInt (4));
            presets::addRecentPreset (true, made.key);
        }

        if (! isDying)
            orvik::AtomicFileWriter::setFaultForTesting ({});

        report (log, juce::String (op) + "|" + made.kind + "|" + made.key + "|" + made.value + "|"
                         + (orvik::settings::get()->needsToBeSaved() ? "kept" : "saved"));
    }

    // The first child is killed at its last save, if not before.
    orvik::setReadFaultForTesting ({});

    if (index != 0)
        orvik::AtomicFileWriter::setFaultForTesting ({});

    for (int i = 0; i < 1000 && orvik::settings::get()->needsToBeSaved(); ++i)
    {
        orvik::settings::get()->save();
        juce::Thread::sleep (5);
    }

    report (log, orvik::settings::get()->needsToBeSaved() ? "end|kept" : "end|saved");
    orvik::settings::release();
}

// What the file must hold of one child's changes: the last change of each key or entry that was
// saved (a child that ended saved all it made; one killed in a save, what it was told was saved).
struct Expected
{
    std::map<juce::String, juce::String> settings, favourites, hidden;    // "" for a removed one
    std::set<juce::String> unknown, recents;
};

void expect (const juce::File& log, Expected& expected)
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();

    std::vector<Made> made;
    auto isEnded = false;

    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "|", "");

        if (fields[0] == "end")
        {
            isEnded = true;
            EXPECT_EQ (fields[1], "saved") << log.getFileName() << ": every change is saved in the end";
            continue;
        }

        made.push_back ({ fields[0].getIntValue(), fields[1], fields[2], fields[3], fields[4] == "saved" });
    }

    // A change saved says that every one before it is saved too.
    auto lastSaved = -1;

    for (size_t i = 0; i < made.size(); ++i)
        if (isEnded || made[i].isSaved)
            lastSaved = (int) i;

    for (size_t i = 0; i < made.size(); ++i)
    {
        const auto& m = made[i];

        if ((int) i > lastSaved)
        {
            expected.unknown.insert (m.kind + ":" + m.key);
            continue;
        }

        if (m.kind == "set" || m.kind == "remove")
            expected.settings[m.key] = m.kind == "set" ? m.value : juce::String();
        else if (m.kind == "favourite")
            expected.favourites[m.key] = m.value;
        else if (m.kind == "hidden")
            expected.hidden[m.key] = m.value;
        else if (m.kind == "recent")
            expected.recents.insert ("U:" + m.key);
    }
}

// Six hosts, half through a second configuration folder linked to the same settings file, each
// making random changes of its own keys and list entries while reads fail (an I/O error, the
// descriptor limit), saves fail (a full disk, a failed rename) and one host is killed in the
// middle of a save. In the end every change that was saved, at once or later, is in the file;
// nothing removed comes back; nothing is put aside; the killed save's leftover goes once stale,
// and nobody else's files beside it.
TEST (SharedSettingsProcesses, ManyProcessesWithFaultsLoseNoChange)
{
    // Longer on request: CALDRIS_SETTINGS_PROPERTY_ROUNDS=400 (and more seeds with it).
    const auto* longer = std::getenv ("CALDRIS_SETTINGS_PROPERTY_ROUNDS");
    const auto rounds = longer != nullptr ? juce::jmax (8, juce::String (longer).getIntValue()) : 30;
    constexpr int children = 6;

    for (const auto seed : { 0x5e771, 0xfa17, 0xc1a5, 0xd0c5 })
    {
        if (seed != 0x5e771 && seed != 0xfa17 && longer == nullptr)
            continue;

        SCOPED_TRACE ("seed " + juce::String::toHexString (seed));
        resetSettings();
        const auto dotfiles = home().getChildFile ("dotfiles");
        const auto second = home().getChildFile ("second-config");
        const auto reports = home().getChildFile ("reports");

        for (const auto& folder : { dotfiles, second, reports })
        {
            folder.deleteRecursively();
            ASSERT_TRUE (folder.createDirectory().wasOk());
        }

        // The user's file, with favourites of their own, in a dotfiles folder that both
        // configuration folders link to; beside it, files of the user's that look like ours.
        const auto target = dotfiles.getChildFile ("settings.xml");
        ASSERT_TRUE (target.replaceWithText ("<PROPERTIES><VALUE name=\"favourites\" val=\"F:Telephone&#10;U:Mine\"/>"
                                             "<VALUE name=\"tooltips\" val=\"0\"/></PROPERTIES>"));
        const juce::File usersOwn[] { dotfiles.getChildFile (".notes.xml.c0ffee-1.tmp"), dotfiles.getChildFile (".backup.xml.1-1.tmp") };

        for (const auto& file : usersOwn)
        {
            ASSERT_TRUE (file.replaceWithText ("the user's"));
            makeOld (file);
        }

        makeLink (target.getFullPathName(), orvik::settings::defaultFile());
        makeLink ("../../../dotfiles/settings.xml", second.getChildFile ("Orvik DSP/CALDRIS EQ/settings.xml"));

        juce::StringArray specs;

        for (int i = 0; i < children; ++i)
            specs.add (juce::String (i) + "|" + juce::String (children) + "|" + juce::String (seed * 31 + i) + "|" + juce::String (rounds)
                       + "|" + (i % 2 == 0 ? juce::File (std::getenv ("XDG_CONFIG_HOME")) : second).getFullPathName()
                       + "|" + reports.getChildFile ("child-" + juce::String (i)).getFullPathName());

        auto running = startChildren ("SharedSettingsProcesses.ChildProcessMakesRandomChanges", "CALDRIS_SETTINGS_PROPERTY_CHILD", specs);
        ASSERT_EQ (running.size(), children);

        for (int i = 0; i < children; ++i)
        {
            ASSERT_TRUE (running[i]->waitForProcessToFinish (300000));

            if (i != 0)
            {
                EXPECT_EQ (running[i]->getExitCode(), 0u) << "child " << i;
            }
        }

        Expected expected;

        for (int i = 0; i < children; ++i)
            expect (reports.getChildFile ("child-" + juce::String (i)), expected);

        // The killed save left its temporary; once it is past the sweep's age, the next save of
        // the file removes it.
        juce::Array<juce::File> leftovers;

        for (const auto& entry : juce::RangedDirectoryIterator (dotfiles, false, ".settings.xml.*.tmp", juce::File::findFiles))
        {
            leftovers.add (entry.getFile());
            makeOld (entry.getFile());
        }

        EXPECT_FALSE (leftovers.isEmpty()) << "the killed save left its temporary";
        orvik::settings::release();
        orvik::settings::setBool ("presetKeepOpen", true);
        orvik::settings::release();

        for (const auto& file : leftovers)
            EXPECT_FALSE (file.exists()) << file.getFileName();

        for (const auto& file : usersOwn)
            EXPECT_EQ (file.loadFileAsString(), "the user's") << file.getFileName() << " is not ours";

        // Read through either folder: the same file.
        auto* settings = orvik::settings::get();
        const auto favourites = presets::favourites();
        const auto hidden = presets::hiddenPresets();
        const auto recents = presets::recentPresets();

        EXPECT_TRUE (favourites.contains ("F:Telephone") && favourites.contains ("U:Mine")) << "the user's favourites stay";
        EXPECT_FALSE (orvik::settings::getBool ("tooltips", true)) << "the user's setting stays";

        for (const auto& [key, value] : expected.settings)
        {
            if (expected.unknown.count ("set:" + key) == 0 && expected.unknown.count ("remove:" + key) == 0)
            {
                EXPECT_EQ (settings->getValue (key, "(none)"), value.isEmpty() ? juce::String ("(none)") : value) << key;
            }
        }

        for (const auto& [key, value] : expected.favourites)
        {
            if (expected.unknown.count ("favourite:" + key) == 0)
            {
                EXPECT_EQ (favourites.contains (key), value == "on") << key;
            }
        }

        for (const auto& [name, value] : expected.hidden)
        {
            if (expected.unknown.count ("hidden:" + name) == 0)
            {
                EXPECT_EQ (hidden.contains (name), value == "on") << name;
            }
        }

        EXPECT_LE (recents.size(), presets::maxRecentPresets);

        for (const auto& key : recents)
            EXPECT_TRUE (expected.recents.count (key) > 0 || expected.unknown.count ("recent:" + key.substring (2)) > 0) << key;

        for (const auto& folder : { dotfiles, orvik::settings::defaultDirectory(), second.getChildFile ("Orvik DSP/CALDRIS EQ") })
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.bad.*", juce::File::findFiles))
                ADD_FAILURE() << "put aside: " << entry.getFile().getFullPathName();

        orvik::settings::release();

        for (const auto& folder : { dotfiles, second, reports })
            folder.deleteRecursively();
    }

    resetSettings();
}

//==============================================================================
// Run by TwoHostsSavingOneNewNameNeverBothSave: at each round, waits for the other child, then
// saves a new preset of the round's name without replacing, and reports the answer.
TEST (SharedSettingsProcesses, ChildProcessSavesOneNewName)
{
    const auto* spec = std::getenv ("CALDRIS_PRESET_RACE_CHILD");

    if (spec == nullptr)
        GTEST_SKIP() << "only runs as a child process";

    const auto fields = juce::StringArray::fromTokens (spec, "|", "");
    const auto index = fields[0].getIntValue();
    const auto rounds = fields[1].getIntValue();
    const juce::File folder (fields[2]);

    for (int round = 0; round < rounds; ++round)
    {
        ASSERT_TRUE (folder.getChildFile ("ready-" + juce::String (index) + "-" + juce::String (round)).create().wasOk());
        const auto other = folder.getChildFile ("ready-" + juce::String (1 - index) + "-" + juce::String (round));

        for (int spin = 0; ! other.exists(); ++spin)
        {
            ASSERT_LT (spin, 10000000) << "the other child never came";
            ::sched_yield();
        }

        presets::Preset preset;
        preset.name = "Race " + juce::String (round);
        preset.values.set ("drive", (double) index + 1.0);
        juce::String saved;
        const auto result = presets::saveUserPreset (preset, false, saved);
        report (folder.getChildFile ("results-" + juce::String (index)), juce::String (round) + "|" + juce::String (result));
    }
}

// Two hosts save a new preset of one name at the same moment, many times over: never are both told
// "saved"; the other meets the question whether to replace it, and the preset is the one saved.
TEST (SharedSettingsProcesses, TwoHostsSavingOneNewNameNeverBothSave)
{
    resetSettings();
    constexpr int rounds = 40;
    const auto folder = home().getChildFile ("race");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    auto running = startChildren ("SharedSettingsProcesses.ChildProcessSavesOneNewName", "CALDRIS_PRESET_RACE_CHILD",
                                  { "0|" + juce::String (rounds) + "|" + folder.getFullPathName(),
                                    "1|" + juce::String (rounds) + "|" + folder.getFullPathName() });

    for (auto* child : running)
    {
        ASSERT_TRUE (child->waitForProcessToFinish (120000));
        EXPECT_EQ (child->getExitCode(), 0u);
    }

    std::map<int, juce::String> answers[2];

    for (int index = 0; index < 2; ++index)
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("results-" + juce::String (index)).loadFileAsString());

        for (const auto& line : lines)
            if (line.isNotEmpty())
                answers[index][line.upToFirstOccurrenceOf ("|", false, false).getIntValue()] = line.fromFirstOccurrenceOf ("|", false, false);
    }

    for (int round = 0; round < rounds; ++round)
    {
        const auto a = answers[0][round], b = answers[1][round];
        EXPECT_TRUE ((a == "0" && b == "1") || (a == "1" && b == "0")) << "round " << round << ": answers " << a << " and " << b;

        const auto stored = presets::readPresetFile (presets::userPresetFile ("Race " + juce::String (round)));
        ASSERT_TRUE (stored.has_value()) << round;
        EXPECT_EQ ((double) stored->values["drive"], a == "0" ? 1.0 : 2.0) << "round " << round << ": the preset of the host told saved";
    }

    folder.deleteRecursively();
    resetSettings();
}

//==============================================================================
// Another process holds the settings lock (stopped in a debugger, a save stuck on a slow disk):
// a change made meanwhile returns at once, held in memory, and is saved once the lock is free.
// The lock is the one beside the file written, also where the settings file is a link.
TEST (SharedSettingsProcesses, AChangeMetByALockHeldElsewhereIsSavedOnceItIsFree)
{
    for (const auto isLinked : { false, true })
    {
        SCOPED_TRACE (isLinked ? "a linked settings file" : "a settings file");
        resetSettings();
        const auto dotfiles = home().getChildFile ("dotfiles");
        dotfiles.deleteRecursively();
        auto written = orvik::settings::defaultFile();

        if (isLinked)
        {
            written = dotfiles.getChildFile ("caldris.xml");
            ASSERT_TRUE (dotfiles.createDirectory().wasOk());
            makeLink (written.getFullPathName(), orvik::settings::defaultFile());
        }

        orvik::settings::setBool ("tooltips", false);
        ASSERT_TRUE (written.loadFileAsString().contains ("tooltips"));

        // A separate open of the lock file locks as another process's would.
        const auto lockFile = written.getSiblingFile (written.getFileName() + ".lock");
        const auto handle = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (handle, 0);
        ASSERT_EQ (::flock (handle, LOCK_EX), 0);

        // The holder lets go when told, or on its own long after any change should have returned.
        std::mutex mutex;
        std::condition_variable letGo;
        auto isToldToLetGo = false;
        std::atomic<bool> isReleased { false };

        std::thread holder ([&]
        {
            std::unique_lock<std::mutex> lock (mutex);
            letGo.wait_for (lock, std::chrono::seconds (20), [&] { return isToldToLetGo; });
            ::flock (handle, LOCK_UN);
            isReleased = true;
        });

        const auto logBefore = orvik::diag::logFile().loadFileAsString();
        presets::setFavourite ("U:Held", true);
        orvik::settings::setBool ("presetKeepOpen", true);

        EXPECT_FALSE (isReleased.load()) << "the changes returned while the lock was held";
        EXPECT_TRUE (presets::favourites().contains ("U:Held")) << "held in memory";
        EXPECT_TRUE (orvik::settings::getBool ("presetKeepOpen", false));
        EXPECT_FALSE (written.loadFileAsString().contains ("U:Held")) << "nothing written without the lock";

        // Held a while longer (a host stopped in a debugger): tried again and again meanwhile, it
        // still waits, and is not yet said to have waited long.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5 * orvik::SharedPropertiesFile::lockRetryMs);
        EXPECT_FALSE (written.loadFileAsString().contains ("U:Held")) << "nothing written without the lock";
        EXPECT_FALSE (orvik::diag::logFile().loadFileAsString().substring (logBefore.length()).contains ("held the lock"));

        {
            const std::lock_guard<std::mutex> lock (mutex);
            isToldToLetGo = true;
        }

        letGo.notify_all();
        holder.join();
        ::close (handle);

        // Saved from the message loop, with no further change.
        for (int i = 0; i < 600 && ! written.loadFileAsString().contains ("U:Held"); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_TRUE (written.loadFileAsString().contains ("U:Held"));
        EXPECT_TRUE (written.loadFileAsString().contains ("presetKeepOpen"));
        EXPECT_FALSE (orvik::settings::get()->needsToBeSaved());

        orvik::settings::release();
        EXPECT_TRUE (presets::favourites().contains ("U:Held"));
        EXPECT_FALSE (orvik::settings::getBool ("tooltips", true));
        dotfiles.deleteRecursively();
    }

    resetSettings();
}

} // namespace
