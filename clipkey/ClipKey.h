#pragma once

#include <string>
#include <string_view>

namespace tundrex {

// The clip key (path title): the clip's local path without its extension, or the empty key
// when the source is a URL other than a decodable local file URL. A source that ends in the
// folder separator names a folder (the player reports folders so): its key is the whole path
// without that separator, no extension cut.
//
// Keys and sources are bytes, in whatever encoding the file names have; "/" separates folders,
// file URLs follow RFC 8089 (file:///path, file://localhost/path; any other host is no local
// file) and their %XX escapes decode to bytes. A key keeps every byte a Linux file name may
// hold, control characters too; one that would hold a NUL is empty.
std::string clipKeyFor(std::string_view source);

// True when the bytes are UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace tundrex
