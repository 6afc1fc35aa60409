#pragma once

#include "core/Files.h"

#include <optional>
#include <string>

namespace tundrex {

// The file or folder a stored clip key names, for a clip opened again from its key (the key of
// a file has lost its extension): the folder or the file of that very path, else a visible
// "<key>.<extension>" of a media file or a playlist (the first in natural order). None when
// there is none, or its folder cannot be listed.
std::optional<std::string> sourceOfKey(Files& files, const std::string& key);

} // namespace tundrex
