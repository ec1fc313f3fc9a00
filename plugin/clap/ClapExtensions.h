/*
 * Declares, in the C ABI, the string ids and function tables for four extensions: tail length,
 * render mode, POSIX file-descriptor callbacks and audio-port configurations. The clap_plugin_*
 * tables hold function pointers the host calls on the plug-in. The clap_host_* tables describe
 * calls a host offers back. Hosts match each extension by its id string and read its table by
 * field order, so both must stay exactly as declared.
 */
#pragma once

// The CLAP 1.1 headers we build against, plus the few extensions they lack. Those are declared
// here from the CLAP ABI with their standard identifiers, so hosts find them as usual.

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

extern "C" {

// clap.tail
static constexpr const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail
{
    // Returns the tail length in samples; here it reads the value computed in activate.
    uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    void (CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_tail_t;

// clap.render
static constexpr const char CLAP_EXT_RENDER[] = "clap.render";

enum
{
    // Only these two mode values are accepted by setRenderMode; any other value makes set return
    // false.
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render
{
    bool (CLAP_ABI* has_hard_realtime_requirement) (const clap_plugin_t* plugin);
    bool (CLAP_ABI* set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

// clap.posix-fd-support
static constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum
{
    // Single bits, so a flags word can combine read, write and error.
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    void (CLAP_ABI* on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    bool (CLAP_ABI* register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (CLAP_ABI* modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (CLAP_ABI* unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

// clap.audio-ports-config
static constexpr const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

// Describes one selectable port arrangement; the host passes its id back to select to choose it.
typedef struct clap_audio_ports_config
{
    clap_id id;
    char name[CLAP_NAME_SIZE];

    uint32_t input_port_count;
    uint32_t output_port_count;

    bool has_main_input;
    uint32_t main_input_channel_count;
    // Points to a port-type string owned by the plug-in, not copied into the struct.
    const char* main_input_port_type;

    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config
{
    uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin);
    bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
    bool (CLAP_ABI* select) (const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

typedef struct clap_host_audio_ports_config
{
    void (CLAP_ABI* rescan) (const clap_host_t* host);
} clap_host_audio_ports_config_t;

} // extern "C"
