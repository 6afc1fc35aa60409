#pragma once

#include <string>

namespace tundrex {

// The per-user application-data folder: the XDG data home, $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share, created (with its parents) when missing. False when
// neither variable gives an absolute path or the folder cannot be created. The path has no
// trailing "/".
bool FindAppDataFolder(std::string& path);

} // namespace tundrex
