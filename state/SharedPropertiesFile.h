#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace orvik
{

// A properties file that several processes (or the VST3 and CLAP modules in one host) write at
// once. Every write re-reads the file under a file lock and keeps the other writers' keys, so
// that a favourite added elsewhere is not lost when this process saves. Any thread; the
// property set's own lock serialises this process's readers and writers.
class SharedPropertiesFile : public juce::PropertiesFile
{
public:
    // A file that cannot be read safely is put aside first, so the framework never parses it;
    // the next write starts from defaults.
    SharedPropertiesFile (const juce::File& settingsFile, const Options& fileOptions);
    ~SharedPropertiesFile() override;

    // Runs `change` with this process's values brought up to date from the file, holding the
    // file lock until the change is saved. For read-modify-write of list keys.
    void update (const std::function<void (juce::PropertiesFile&)>& change);

    // Brings the values up to date from the file, keeping this process's unsaved changes.
    void refresh();

    static bool isReadable (const juce::File& file);

protected:
    void propertyChanged() override;

private:
    bool lockFile();
    void unlockFile();
    void mergeFromDisk();

    juce::File lockPath;
    juce::StringPairArray lastSynced;
    int lockHandle = -1, lockDepth = 0;
    bool isInsideChange = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedPropertiesFile)
};

} // namespace orvik
