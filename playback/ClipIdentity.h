#pragma once

#include "core/Files.h"
#include "core/Fingerprint.h"

#include <optional>
#include <string>
#include <string_view>

namespace tundrex {

// The scheme of "scheme://...", in lower case; empty when the text is no such URL (a path).
std::string schemeOf(std::string_view text);
// A file:// URL on this host (no host, or localhost) as a clean local path, its escapes
// decoded; empty for another host, a URL without a path, or an escaped NUL.
std::string localPathOfFileUrl(std::string_view url);
// A source as one line of UTF-8 text, where text must be UTF-8 (a list of sources, a URL for
// others): a local path that is not UTF-8 or holds a line break becomes its file:// URL, its
// bytes percent-encoded; anything else stays as it is. Opened, both name the same clip.
std::string sourceAsText(std::string_view source);
// `path` with empty and "." segments dropped and each ".." folded into its parent, without
// looking at the disk (links are not resolved); no trailing slash but on "/" itself.
std::string cleanPath(std::string_view path);
// A path or URL made independent of the working folder: a relative path is taken from
// `workingFolder` (absolute; when empty, it stays relative), a path is cleaned; a URL and the
// empty text stay as they are.
std::string absoluteSource(std::string_view source, std::string_view workingFolder);

// How a clip is known from its open to its last save. Made once when the clip opens: the
// restore, the saves, the checkpoints, the index, the recent list and the media controls all
// take it from here.
struct ClipIdentity {
    // What was opened: an absolute, clean path (a folder's without a final "/"), or the URL as
    // it was given. Empty when nothing is open.
    std::string source;
    // The file or folder on this machine (a file URL's too); empty for a stream.
    std::string localPath;
    bool isFolder = false;
    // The clip key; empty for a stream or a source no key can be made of.
    std::string key;
    // Of a local clip, when it was fingerprinted at its open.
    std::optional<Fingerprint> fingerprint;
};

// The identity of `text` as the user opened it, without its fingerprint (only a clip whose
// place can be stored is read for one). A relative path counts from `workingFolder`; `files`
// tells a folder from a file (links followed; without it no path is a folder). A folder's key is
// its whole path ("Book Vol.1" keeps its ".1"), any other local clip's is its path without the
// extension.
ClipIdentity identifyClip(std::string_view text, std::string_view workingFolder, Files* files);

} // namespace tundrex
