#include "platform/mpv/MpvLibrary.h"

#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>

namespace tundrex {

namespace {

template <typename Function>
void lookUp(void* library, const char* name, Function& slot, std::string& missing) {
    void* symbol = dlsym(library, name);
    if (!symbol && missing.empty()) missing = name;
    slot = reinterpret_cast<Function>(symbol);
}

MpvLoad load(const std::string& fileName) {
    // Lazy binding, as the program's own libraries get: binding every symbol of the engine's
    // libraries now would add to its start what few calls ever need.
    void* library = dlopen(fileName.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return {nullptr, "The playback engine (" + fileName +
                             ") could not be loaded: " + std::string(dlerror()) +
                             ". Install the package libmpv2 to play clips."};
    auto table = std::make_unique<MpvLibrary>();
    std::string missing;
#define TUNDREX_LOOK_UP(name) lookUp(library, "mpv_" #name, table->name, missing)
    TUNDREX_LOOK_UP(error_string);
    TUNDREX_LOOK_UP(free);
    TUNDREX_LOOK_UP(create);
    TUNDREX_LOOK_UP(initialize);
    TUNDREX_LOOK_UP(terminate_destroy);
    TUNDREX_LOOK_UP(set_option_string);
    TUNDREX_LOOK_UP(command);
    TUNDREX_LOOK_UP(command_async);
    TUNDREX_LOOK_UP(set_property);
    TUNDREX_LOOK_UP(set_property_string);
    TUNDREX_LOOK_UP(set_property_async);
    TUNDREX_LOOK_UP(get_property);
    TUNDREX_LOOK_UP(get_property_string);
    TUNDREX_LOOK_UP(get_property_async);
    TUNDREX_LOOK_UP(observe_property);
    TUNDREX_LOOK_UP(unobserve_property);
    TUNDREX_LOOK_UP(request_log_messages);
    TUNDREX_LOOK_UP(wait_event);
    TUNDREX_LOOK_UP(set_wakeup_callback);
    TUNDREX_LOOK_UP(hook_add);
    TUNDREX_LOOK_UP(hook_continue);
    TUNDREX_LOOK_UP(render_context_create);
    TUNDREX_LOOK_UP(render_context_set_update_callback);
    TUNDREX_LOOK_UP(render_context_render);
    TUNDREX_LOOK_UP(render_context_free);
#undef TUNDREX_LOOK_UP
    if (!missing.empty()) {
        dlclose(library);
        return {nullptr, "The playback engine (" + fileName + ") lacks the function " + missing +
                             ": it is not libmpv, or too old a one. Install the package libmpv2 "
                             "to play clips."};
    }
    // Never unloaded: the engine's threads and the handles made from it live until the end.
    return {table.release(), {}};
}

} // namespace

std::string mpvLibraryName() {
    const char* other = std::getenv("TUNDREX_MPV_LIBRARY");
    return other ? other : kMpvLibraryName;
}

const MpvLoad& loadMpvLibrary(const std::string& fileName) {
    static std::mutex mutex;
    // Never destroyed, as the libraries are never unloaded: an engine may still be going down
    // on its own thread while the process ends.
    static auto& loads = *new std::map<std::string, MpvLoad>;
    const std::lock_guard lock(mutex);
    const auto found = loads.find(fileName);
    if (found != loads.end()) return found->second;
    return loads.emplace(fileName, load(fileName)).first->second;
}

} // namespace tundrex
