#pragma once

#include <optional>
#include <string>

namespace tundrex {

// "Mirabont/Tundrex.preferences" in the XDG configuration home: $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config. Looked up only: the file and its folders are made by its
// first write. None when neither variable gives an absolute path.
std::optional<std::string> preferencesFilePath();

} // namespace tundrex
