#pragma once

#include "core/Files.h"
#include "core/PlaylistReader.h"

#include <cstddef>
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

// The text of a playlist file as UTF-8: a byte order mark dropped, UTF-16 (little or big endian,
// told by its byte order mark) converted. Text without a UTF-16 mark is kept byte for byte, so
// that a line that is not UTF-8 still holds the bytes of the file name it names.
std::string playlistText(std::string_view bytes);

// True when the text is an HLS recording's index (the segments of one media, as ffmpeg and
// recorders write it): such a file is played whole, as one media file.
bool isHlsIndex(std::string_view text);

// The entries of a playlist file's bytes (playlistText): CRs removed, blank and "#" lines
// skipped, relative lines resolved against `folder` (absolute), file:// URLs of this host turned
// into paths, network URLs kept. Text with a "[playlist]" line (any case) before its first
// entry line (a MIME type line may come before it) is PLS: only its FileN= lines count, ordered
// by N, a value in double quotes without them. Other URLs (av://, lavfi://, ...: they could make
// the engine run filters or open devices) are refused, as the engine itself refuses them in
// playlists. Entries that are playlists or folders are left as they are. Each entry kept has its
// title: that of the #EXTINF line before it (the text after the line's first comma outside
// quotes), or a PLS's TitleN for its FileN; empty without one.
PlaylistEntries parsePlaylist(std::string_view bytes, std::string_view folder);

// Playlist files read through the file steps of core/Files.h. A folder counts as a playlist
// whose entries are its media files (folderEntries), listed again at every read. Only regular
// files are read, and only up to kMaxPlaylistBytes. An entry that is itself a playlist or a
// folder is replaced by its entries in place, as the engine would play them, so that every
// entry number names the file that plays; a playlist that names itself (or one of those that
// led to it), one nested deeper than kMaxPlaylistNesting and an entry that is no regular file
// or folder (a FIFO, a device: the engine would wait on it for ever) are refused. Entries keep
// their playlist's titles (a folder's files have none). An HLS index is no playlist.
class FilePlaylistReader final : public PlaylistReader {
public:
    static constexpr std::size_t kMaxPlaylistBytes = 16 * 1024 * 1024;
    static constexpr int kMaxPlaylistNesting = 16;
    // More entries than the store can number are not expanded further.
    static constexpr std::size_t kMaxEntries = 65536;

    explicit FilePlaylistReader(Files& files) : m_files(files) {}

    bool isPlaylist(const std::string& path) const override;
    bool read(const std::string& path, PlaylistEntries& playlist) override;

private:
    struct Expansion;
    bool readText(const std::string& path, std::string& text) const;
    void expand(const PlaylistEntries& listed, int depth, Expansion& expansion);

    Files& m_files;
};

} // namespace tundrex
