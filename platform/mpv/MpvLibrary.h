#pragma once

#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <string>

namespace tundrex {

// The engine's functions that Tundrex calls, looked up in libmpv once it is loaded at run time.
// The program does not link libmpv: loading it and the two hundred libraries it pulls in is most
// of a start, and it happens on the engine's own thread while the window is built and shown.
// A library that is missing, or lacks one of these, leaves the window working and says why.
struct MpvLibrary {
    decltype(&mpv_error_string) error_string;
    decltype(&mpv_free) free;
    decltype(&mpv_create) create;
    decltype(&mpv_initialize) initialize;
    decltype(&mpv_terminate_destroy) terminate_destroy;
    decltype(&mpv_set_option_string) set_option_string;
    decltype(&mpv_command) command;
    decltype(&mpv_command_async) command_async;
    decltype(&mpv_set_property) set_property;
    decltype(&mpv_set_property_string) set_property_string;
    decltype(&mpv_set_property_async) set_property_async;
    decltype(&mpv_get_property) get_property;
    decltype(&mpv_get_property_string) get_property_string;
    decltype(&mpv_get_property_async) get_property_async;
    decltype(&mpv_observe_property) observe_property;
    decltype(&mpv_unobserve_property) unobserve_property;
    decltype(&mpv_request_log_messages) request_log_messages;
    decltype(&mpv_wait_event) wait_event;
    decltype(&mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&mpv_hook_add) hook_add;
    decltype(&mpv_hook_continue) hook_continue;
    decltype(&mpv_render_context_create) render_context_create;
    decltype(&mpv_render_context_set_update_callback) render_context_set_update_callback;
    decltype(&mpv_render_context_render) render_context_render;
    decltype(&mpv_render_context_free) render_context_free;
};

// The engine's library as the system names it; TUNDREX_MPV_LIBRARY names another (the tests'
// missing or wrong library).
inline constexpr const char* kMpvLibraryName = "libmpv.so.2";
// The one to load: TUNDREX_MPV_LIBRARY's when set, else kMpvLibraryName.
std::string mpvLibraryName();

struct MpvLoad {
    const MpvLibrary* library = nullptr; // the table, nullptr when the load failed
    std::string error;                   // why it failed, in words for the user
};

// Loads the library `fileName` (a name the dynamic loader searches for, or a path) and looks up
// every function of the table. Safe on any thread; each name is loaded once and stays loaded for
// the life of the process, and later calls give the same result.
const MpvLoad& loadMpvLibrary(const std::string& fileName);

} // namespace tundrex
