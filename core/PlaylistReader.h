#pragma once

#include <string>
#include <vector>

namespace tundrex {

// What a playlist file names, in its order.
struct PlaylistEntries {
    std::vector<std::string> entries; // absolute paths or network URLs
    std::vector<std::string> refused; // lines naming what no playlist may open (av://, ...)
    // The title the playlist gives each entry (an M3U's #EXTINF, a PLS's TitleN), by the entry's
    // place; empty, or missing at the end, for an entry without one.
    std::vector<std::string> titles;
};

// Reads playlist files (.m3u, .m3u8, .pls) for the engine, which plays their entries one by one.
class PlaylistReader {
public:
    virtual ~PlaylistReader() = default;

    // True when `path` names a playlist by its extension, or (for a reader that plays folders
    // as clips) a folder.
    virtual bool isPlaylist(const std::string& path) const = 0;
    // The entries of the playlist file at the absolute `path`, read now. False when the file
    // cannot be read; `playlist` is then left as it was.
    virtual bool read(const std::string& path, PlaylistEntries& playlist) = 0;
};

} // namespace tundrex
