#include "platform/AppDataFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace tundrex {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p: every missing level, 0700 as the XDG rules ask for the data home.
bool makeDirectories(const std::string& path) {
    if (isDirectory(path)) return true;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return isDirectory(path);
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// $variable when it is an absolute path, else `inHome` below $HOME.
std::optional<std::string> xdgFolder(const char* variable, const char* inHome) {
    std::string folder;
    const char* own = std::getenv(variable);
    const char* home = std::getenv("HOME");
    if (own && own[0] == '/') {
        folder = own;
    } else if (home && home[0] == '/') {
        folder = withoutTrailingSlashes(home) + inHome;
    } else {
        return std::nullopt;
    }
    folder = withoutTrailingSlashes(folder);
    // "/" itself: the store folder is then "/Mirabont", not "//Mirabont".
    if (folder == "/") folder.clear();
    return folder;
}

} // namespace

std::optional<std::string> appDataFolderPath() {
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::optional<std::string> cacheFolderPath() {
    return xdgFolder("XDG_CACHE_HOME", "/.cache");
}

std::optional<std::string> findAppDataFolder() {
    std::optional<std::string> folder = appDataFolderPath();
    if (!folder || !makeDirectories(folder->empty() ? "/" : *folder)) return std::nullopt;
    return folder;
}

} // namespace tundrex
