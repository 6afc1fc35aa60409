/*
 * Turns a stored key back into a path: the key itself when a file or folder lies there, else the
 * best match among the files of its folder.
 */
#include "playback/KeySource.h"

#include "playback/Playlist.h"

#include <vector>

namespace tundrex {

std::optional<std::string> sourceOfKey(Files& files, const std::string& key) {
    if (key.empty() || key.front() != '/') return std::nullopt;
    Files::Kind kind = Files::Kind::Missing;
    if (files.lookup(key, kind) && (kind == Files::Kind::Directory || kind == Files::Kind::File))
        return key;
    const std::size_t slash = key.rfind('/');
    const std::string folder = slash == 0 ? "/" : key.substr(0, slash);
    // The dot ends the base, so /m/song looks for "song." and passes over songs.mp3; a key ending
    // in a slash leaves a lone dot and is given up below.
    const std::string base = key.substr(slash + 1) + ".";
    std::vector<Files::DirectoryEntry> listing;
    if (base.size() < 2 || !files.listDirectory(folder, listing)) return std::nullopt;
    std::optional<std::string> found;
    for (const Files::DirectoryEntry& entry : listing) {
        if (entry.kind != Files::Kind::File || entry.name.compare(0, base.size(), base) != 0)
            continue;
        if (!isMediaPath(entry.name) && !isPlaylistPath(entry.name)) continue;
        if (!found || naturalLess(entry.name, *found)) found = entry.name;
    }
    if (!found) return std::nullopt;
    return (folder == "/" ? folder : folder + "/") + *found;
}

} // namespace tundrex
