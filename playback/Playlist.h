#pragma once

#include "core/PlaylistReader.h"

#include <string>
#include <string_view>

namespace tundrex {

class Files;

// True when the file name ends in .m3u, .m3u8 or .pls (in any case).
bool isPlaylistPath(std::string_view path);

// `path` with empty and "." segments dropped and each ".." folded into its parent, without
// looking at the disk; no trailing slash but on "/" itself.
std::string cleanPath(std::string_view path);

// The entries of a playlist's text: a UTF-8 byte order mark and CRs removed, blank and "#" lines
// skipped, relative lines resolved against `folder` (absolute), file:// URLs of this host turned
// into paths, network URLs kept. In a .pls only the FileN= lines count, ordered by N. Other
// URLs (av://, lavfi://, ...: they could make the engine run filters or open devices) are
// refused, as the engine itself refuses them in playlists.
PlaylistEntries parsePlaylist(std::string_view text, std::string_view folder, bool pls);

// Playlist files read through the file steps of core/Files.h.
class FilePlaylistReader final : public PlaylistReader {
public:
    explicit FilePlaylistReader(Files& files) : m_files(files) {}

    bool isPlaylist(const std::string& path) const override { return isPlaylistPath(path); }
    bool read(const std::string& path, PlaylistEntries& playlist) override;

private:
    Files& m_files;
};

} // namespace tundrex
