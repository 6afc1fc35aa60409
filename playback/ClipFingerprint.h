#pragma once

#include "core/Fingerprint.h"
#include "core/PlaylistReader.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tundrex {

class Files;

// The bytes each of the three samples of a media file holds.
constexpr std::size_t kFingerprintSampleBytes = 64 * 1024;

// The fingerprint of the media file open at fd: its size, and the XXH3 hash of its first,
// middle and last 64 KiB (the whole file when it is no larger than the three). None when a read
// fails or the file changes size meanwhile.
std::optional<Fingerprint> fingerprintOfMedia(Files& files, int fd);

// The fingerprint of a playlist's or a folder clip's entries: the name (without its folder, so
// that a moved playlist with relative entries keeps it) and the size of each, in their order.
// A network entry counts by its whole address; an entry that cannot be looked up, as size -1.
Fingerprint fingerprintOfEntries(Files& files, const PlaylistEntries& playlist);

// Clips read through the file steps of core/Files.h: what the playlist reader takes for a
// playlist by its entries (with FilePlaylistReader also a folder clip, by the very listing the
// engine plays: its media files in natural order), any other file by its samples. A stream
// never reaches it.
class FileFingerprinter final : public Fingerprinter {
public:
    FileFingerprinter(Files& files, PlaylistReader& playlists)
        : m_files(files), m_playlists(playlists) {}

    std::optional<Fingerprint> fingerprintOf(const std::string& path) override;

private:
    Files& m_files;
    PlaylistReader& m_playlists;
};

} // namespace tundrex
