/*
 * Exposes a CLAP entry point whose factory offers a single audio effect. The host gets the factory
 * from entryGetFactory, reads the one descriptor by index, and asks createPlugin for an instance
 * by id. entryInit records with the diagnostics that the CLAP module was loaded.
 */
#include "online/Diagnostics.h"
#include "plugin/clap/ClapPlugin.h"

#include <cstring>

// The module's only exported symbol and its one-plug-in factory.

namespace
{
    // Stable forever: hosts store it in their projects.
    constexpr const char* pluginId = "com.orvikdsp.caldris-eq";

    // The feature list ends with nullptr, as the descriptor's features field requires.
    const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_EQUALIZER,
                             CLAP_PLUGIN_FEATURE_STEREO, nullptr };

    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        pluginId,
        JucePlugin_Name,
        JucePlugin_Manufacturer,
        "",
        "",
        "",
        JucePlugin_VersionString,
        JucePlugin_Desc,
        features,
    };

    uint32_t getPluginCount (const clap_plugin_factory_t*) { return 1; }

    const clap_plugin_descriptor_t* getPluginDescriptor (const clap_plugin_factory_t*, uint32_t index)
    {
        // Only index 0 exists, matching getPluginCount; any other index gets null.
        return index == 0 ? &descriptor : nullptr;
    }

    const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
    {
        // A null host or id, an id other than pluginId, or a host whose CLAP version isn't
        // compatible gets null instead of an instance.
        if (host == nullptr || id == nullptr || std::strcmp (id, pluginId) != 0
            || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        // The instance is made on the heap, and the host is given only its clap_plugin_t view.
        return (new quarvel::clap::ClapPlugin (host, &descriptor))->getClapPlugin();
    }

    const clap_plugin_factory_t factory { getPluginCount, getPluginDescriptor, createPlugin };

    bool entryInit (const char*)
    {
        orvik::diag::markClapModule();
        return true;
    }

    void entryDeinit() {}

    const void* entryGetFactory (const char* factoryId)
    {
        // Only the plug-in factory id is served; a null id or any other factory id gets null.
        return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    }
}

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry { CLAP_VERSION_INIT, entryInit, entryDeinit, entryGetFactory };
