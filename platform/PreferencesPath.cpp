/*
 * Works out where the preferences file belongs from two environment variables, without touching
 * the disk.
 */
#include "platform/PreferencesPath.h"

#include <cstdlib>

namespace tundrex {

namespace {

// The root "/" becomes empty, so that appending "/.config" gives "/.config" and not a doubled
// slash.
std::string withoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::optional<std::string> preferencesFilePath() {
    std::string folder;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative value counts as unset.
    if (configHome && configHome[0] == '/')
        folder = withoutTrailingSlashes(configHome);
    else if (home && home[0] == '/')
        folder = withoutTrailingSlashes(home) + "/.config";
    else
        return std::nullopt;
    return folder + "/Mirabont/Tundrex.preferences";
}

} // namespace tundrex
