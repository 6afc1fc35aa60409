#pragma once

#include "core/Files.h"
#include "core/PlaylistReader.h"

#include <string>
#include <string_view>
#include <vector>

namespace tundrex {

// True when the file name ends in .m3u, .m3u8 or .pls (in any case).
bool isPlaylistPath(std::string_view path);

// The extensions (lower case, without the dot) of the media files the program plays, and of
// the playlists; the file-open dialog's filter and a folder's listing both use them.
const std::vector<std::string>& mediaExtensions();
const std::vector<std::string>& playlistExtensions();
// True when the file name ends in one of mediaExtensions() (in any case).
bool isMediaPath(std::string_view path);

// Natural order of names, as file managers show them: runs of digits compare by their value
// ("Chapter 2" before "Chapter 10"), letters without regard to case; names equal so far are
// ordered by their bytes, so that the order is total.
bool naturalLess(std::string_view a, std::string_view b);

// The entries of a folder played as one clip: its visible media files (links followed) in
// natural order, as absolute paths; playlists and folders inside it are left out.
std::vector<std::string> folderEntries(std::string_view folder,
                                       const std::vector<Files::DirectoryEntry>& listing);

// The entries of a playlist's text: a UTF-8 byte order mark and CRs removed, blank and "#" lines
// skipped, relative lines resolved against `folder` (absolute), file:// URLs of this host turned
// into paths, network URLs kept. In a .pls only the FileN= lines count, ordered by N. Other
// URLs (av://, lavfi://, ...: they could make the engine run filters or open devices) are
// refused, as the engine itself refuses them in playlists.
PlaylistEntries parsePlaylist(std::string_view text, std::string_view folder, bool pls);

// Playlist files read through the file steps of core/Files.h. A folder counts as a playlist
// whose entries are its media files (folderEntries), listed again at every read.
class FilePlaylistReader final : public PlaylistReader {
public:
    explicit FilePlaylistReader(Files& files) : m_files(files) {}

    bool isPlaylist(const std::string& path) const override;
    bool read(const std::string& path, PlaylistEntries& playlist) override;

private:
    Files& m_files;
};

} // namespace tundrex
