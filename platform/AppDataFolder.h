#pragma once

#include <optional>
#include <string>

namespace tundrex {

// The per-user application-data folder: the XDG data home, $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share, created (with its parents) when missing. None when
// neither variable gives an absolute path or the folder cannot be created. The path has no
// trailing "/" (the root folder is the empty path).
std::optional<std::string> findAppDataFolder();
// The same folder, looked up only: nothing is created.
std::optional<std::string> appDataFolderPath();
// The per-user cache folder, looked up only: $XDG_CACHE_HOME when it is an absolute path, else
// $HOME/.cache; none when neither variable gives one. No trailing "/" (the root is "").
std::optional<std::string> cacheFolderPath();

} // namespace tundrex
