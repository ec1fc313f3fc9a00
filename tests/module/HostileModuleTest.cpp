/*
 * Runs hostile state and file shapes through the built CLAP module and VST3 bundle, loaded
 * together in one process. The first test hands each shape to both modules as a project state and
 * checks that a refused state leaves each module as it was and adds exactly one "refused" log line
 * per module. The second test puts special or damaged files where the log, the settings file and a
 * user preset live, then makes both instances and opens the CLAP editor in a host window.
 * Watchdogs on those paths catch a module blocked on a FIFO. Both tests share the plug-in folder
 * under XDG_CONFIG_HOME, which the second test wipes before each case and at its end.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include "tests/support/ClapTestHost.h"
#include "tests/support/HostWindow.h"
#include "tests/support/HostileShapes.h"

// The hostile shapes through both built modules, loaded side by side as a host that has both
// would: project states through each module's state call, and the log, the settings file and a
// user preset in their places while instances are made and the editor opens.
namespace
{

using caldris::test::ClapInstance;
using caldris::test::ClapModuleFile;
using namespace caldris::test::hostile;

// Everything under this folder is deleted by the second test, for each case and again at its end.
juce::File pluginFolder()
{
    return juce::File (std::getenv ("XDG_CONFIG_HOME")).getChildFile ("Orvik DSP/CALDRIS EQ");
}

// Both modules append to this file; the first test reads what they add, and the second test
// replaces it with a FIFO or a link.
juce::File logFile()
{
    return pluginFolder().getChildFile ("logs/caldris.log");
}

// Returns null unless the bundle holds exactly one plug-in type; the creation error is dropped, so
// callers can only check for null.
std::unique_ptr<juce::AudioPluginInstance> makeVst3 (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, CALDRIS_VST3_BUNDLE);

    if (found.size() != 1)
        return {};

    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

// The component's own answer to a project state, which JUCE's hosting does not pass on.
Steinberg::tresult setVst3ComponentState (juce::AudioPluginInstance& vst3, const juce::MemoryBlock& state)
{
    // The extensions visitor is the route from JUCE's hosted instance to the raw IComponent; it
    // stays null when the instance is not a VST3 client.
    struct Visitor : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    vst3.getExtensions (visitor);
    auto* component = visitor.component;
    // The stream reads over the block's own bytes; the cast is there only because the constructor
    // takes a non-const pointer.
    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (Steinberg::TSize) state.getSize());
    // Without a component the answer is kInternalError, which matches neither expected result, so
    // the test fails instead of dereferencing null.
    return component != nullptr ? component->setState (&stream) : Steinberg::kInternalError;
}

TEST (HostileModules, ProjectStatesAreRefusedKeepingTheStateAndSayingSo)
{
    ClapModuleFile module (CALDRIS_CLAP_MODULE);
    ASSERT_NE (module.entry, nullptr) << module.error;
    juce::VST3PluginFormat format;
    auto vst3 = makeVst3 (format);
    ASSERT_NE (vst3, nullptr);
    // Parameter 4 is a marker: it is set to 0.75 before each state, so a refused state can be seen
    // to have left it alone.
    auto* vst3Gain = vst3->getParameters()[4];

    for (const auto& c : shapes)
    {
        // Shapes that have no XML form cannot be given as a project state.
        if (c.xml == nullptr)
            continue;

        SCOPED_TRACE (c.name);
        const auto state = hostState (c.xml ("CALDRIS", "presetName=\"Hostile\"", orvik::limits::hostState));
        const auto* bytes = static_cast<const uint8_t*> (state.getData());
        // The log is read before either module sees the state; later, only the text past this
        // length counts as written for this shape.
        const auto linesBefore = logFile().loadFileAsString();

        // Each shape gets a fresh CLAP instance, so a state it accepted earlier cannot carry over.
        // The VST3 instance is reused, which is why its marker is set again on every pass.
        ClapInstance clap (*module.entry);
        ASSERT_TRUE (clap.isInitialised);
        const auto before = clap.saveState();
        EXPECT_EQ (clap.loadState (std::vector<uint8_t> (bytes, bytes + state.getSize())), c.isRead) << "CLAP";

        if (! c.isRead)
        {
            // The two saved states are compared byte for byte.
            EXPECT_EQ (clap.saveState(), before) << "CLAP: a refused state changes nothing";
        }

        vst3Gain->setValueNotifyingHost (0.75f);
        const auto answer = setVst3ComponentState (*vst3, state);
        EXPECT_EQ (answer, c.isRead ? Steinberg::kResultTrue : Steinberg::kResultFalse) << "VST3";

        if (! c.isRead)
        {
            EXPECT_NEAR (vst3Gain->getValue(), 0.75f, 1e-4f) << "VST3: a refused state changes nothing";

            const auto added = juce::StringArray::fromLines (logFile().loadFileAsString().substring (linesBefore.length()));
            int refusals = 0;

            for (const auto& line : added)
                refusals += line.contains ("refused") ? 1 : 0;

            // Exactly two are expected. A module that logs no refusal, or logs it twice, fails
            // here.
            EXPECT_EQ (refusals, 2) << "one line from each module: " << added.joinIntoString ("\n");
        }
    }
}

TEST (HostileModules, SpecialAndDamagedFilesNeitherHangNorCrashEitherModule)
{
    ClapModuleFile module (CALDRIS_CLAP_MODULE);
    ASSERT_NE (module.entry, nullptr) << module.error;
    juce::VST3PluginFormat format;
    // Both paths lie inside the plug-in folder, so each case's wipe removes the preset and the
    // link's target.
    const auto presets = pluginFolder().getChildFile ("Presets");
    const auto elsewhere = pluginFolder().getChildFile ("elsewhere.txt");

    // place returns false when the file could not be put in place, and the ASSERT before the
    // modules load stops the test.
    struct Case { juce::String name; std::function<bool()> place; };
    std::vector<Case> cases {
        { "the log as a FIFO", [] { return makeSpecial (logFile(), Special::fifo); } },
        { "the log linked to another file", [&]
          {
              logFile().getParentDirectory().createDirectory();
              // The log's directory must exist and the old log must be gone, or symlink fails
              // because the path is taken.
              logFile().deleteFile();
              return elsewhere.replaceWithText ("someone else's\n", false, false, "\n")
                  && ::symlink (elsewhere.getFullPathName().toRawUTF8(), logFile().getFullPathName().toRawUTF8()) == 0;
          } },
    };

    // Every shape as the settings file and as a user preset, which the editor's quick-start panel
    // lists at its first opening.
    for (const auto& shape : shapes)
    {
        if (shape.xml == nullptr && ! shape.special.has_value())
            continue; // the update feed's alone

        // A special shape becomes that kind of file. Any other shape is written as its XML text,
        // built with the given root tag, attributes and input limits.
        const auto place = [&shape] (const juce::File& file, const std::string& tag, const std::string& attributes,
                                      const orvik::InputLimits& limits)
        {
            file.getParentDirectory().createDirectory();

            if (shape.special.has_value())
                return makeSpecial (file, *shape.special);

            const auto text = shape.xml (tag, attributes, limits);
            return file.replaceWithData (text.data(), text.size());
        };

        // The case lambdas run after this loop, so they capture by value; place still refers to
        // the shape inside the namespace-level list.
        cases.push_back ({ juce::String ("the settings file, ") + shape.name, [=]
                           {
                               return place (pluginFolder().getChildFile ("settings.xml"), "PROPERTIES", "", orvik::limits::settingsFile);
                           } });
        cases.push_back ({ juce::String ("a user preset, ") + shape.name, [=]
                           {
                               return place (presets.getChildFile ("A.caldris"), "CALDRISPRESET", "lfGain=\"3.0\"", orvik::limits::presetFile);
                           } });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        // The folder is wiped per case, so one case's FIFO or link cannot affect the next.
        pluginFolder().deleteRecursively();
        pluginFolder().createDirectory();
        ASSERT_TRUE (c.place());

        // Both modules log from their processor's construction; the editor reads the settings
        // and, in the quick-start panel it shows at the first opening, the user presets.
        const auto watched = { logFile(), pluginFolder().getChildFile ("settings.xml"), presets.getChildFile ("A.caldris") };
        std::vector<std::unique_ptr<FifoWatchdog>> watchdogs;

        for (const auto& file : watched)
            watchdogs.push_back (std::make_unique<FifoWatchdog> (file));

        {
            // This scope destroys both instances, the window and the editor before the watchdogs
            // are finished.
            auto vst3 = makeVst3 (format);
            ASSERT_NE (vst3, nullptr);
            ClapInstance clap (*module.entry);
            ASSERT_TRUE (clap.isInitialised);

            const auto* gui = clap.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
            ASSERT_NE (gui, nullptr);
            // The parent window is made and mapped before the editor is embedded in it.
            caldris::test::HostWindow parent (1200, 900);
            clap_window_t window {};
            window.api = CLAP_WINDOW_API_X11;
            window.x11 = (clap_xwnd) parent.getWindowHandle();
            // The editor is created as an embedded window (not floating) with the X11 API, then
            // given the host window's handle as its parent.
            ASSERT_TRUE (gui->create (clap.plugin, CLAP_WINDOW_API_X11, false));
            ASSERT_TRUE (gui->set_parent (clap.plugin, &window));
            EXPECT_TRUE (gui->show (clap.plugin));
            // About 100 ms of the host's loop lets the editor open and read the settings and
            // presets. A short pump after destroy lets teardown work run.
            clap.host.pumpFor (100);
            gui->destroy (clap.plugin);
            clap.host.pumpFor (10);
        }

        for (auto& watchdog : watchdogs)
            EXPECT_FALSE (watchdog->finish()) << "a module blocked on a FIFO";

        // The target file exists only in the link case, because the wipe removes it for every
        // other case.
        if (elsewhere.exists())
        {
            EXPECT_EQ (elsewhere.loadFileAsString(), "someone else's\n") << "no line lands through the link";
        }
    }

    pluginFolder().deleteRecursively();
}

} // namespace
