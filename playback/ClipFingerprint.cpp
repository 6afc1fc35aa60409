#include "playback/ClipFingerprint.h"

#include "core/Files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <xxhash.h>

namespace tundrex {

namespace {

// Different seeds keep a playlist's fingerprint apart from a media file's of the same size.
constexpr XXH64_hash_t kMediaSeed = 0x54756e6472657831ull;
constexpr XXH64_hash_t kEntriesSeed = 0x54756e6472657832ull;

struct HashState {
    HashState() : state(XXH3_createState()) {}
    ~HashState() { XXH3_freeState(state); }
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;
    XXH3_state_t* state;
};

void appendLittle(std::string& bytes, std::int64_t value) {
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

} // namespace

std::optional<Fingerprint> fingerprintOfMedia(Files& files, int fd) {
    const std::int64_t size = files.size(fd);
    if (size < 0) return std::nullopt;
    constexpr auto kSample = static_cast<std::int64_t>(kFingerprintSampleBytes);
    // Overlapping samples would read bytes twice; a small file is read whole instead. Either way
    // the bytes go through one sample-sized buffer, which stays in the processor's cache.
    struct Piece {
        std::int64_t start;
        std::int64_t length;
    };
    std::vector<Piece> pieces;
    if (size <= 3 * kSample) {
        for (std::int64_t at = 0; at < size; at += kSample)
            pieces.push_back({at, std::min(kSample, size - at)});
    } else {
        pieces = {{0, kSample}, {(size - kSample) / 2, kSample}, {size - kSample, kSample}};
    }
    HashState hash;
    XXH3_64bits_reset_withSeed(hash.state, kMediaSeed);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kFingerprintSampleBytes]);
    for (const Piece& piece : pieces) {
        const std::int64_t got =
            files.readAt(fd, buffer.get(), static_cast<std::size_t>(piece.length), piece.start);
        if (got != piece.length) return std::nullopt;
        XXH3_64bits_update(hash.state, buffer.get(), static_cast<std::size_t>(got));
    }
    // A file growing or shrinking while it was read gives samples of no single content.
    if (files.size(fd) != size) return std::nullopt;
    return Fingerprint{size, XXH3_64bits_digest(hash.state)};
}

Fingerprint fingerprintOfEntries(Files& files, const PlaylistEntries& playlist) {
    HashState hash;
    XXH3_64bits_reset_withSeed(hash.state, kEntriesSeed);
    std::int64_t total = 0;
    std::string bytes;
    for (const std::string& entry : playlist.entries) {
        const bool local = !entry.empty() && entry.front() == '/';
        std::int64_t size = -1;
        if (local) {
            const int fd = files.open(entry, Files::OpenMode::ReadRegularFile);
            if (fd >= 0) {
                size = files.size(fd);
                files.close(fd);
            }
        }
        const std::string name = local ? entry.substr(entry.rfind('/') + 1) : entry;
        bytes.assign(name);
        bytes.push_back('\0');
        appendLittle(bytes, size);
        XXH3_64bits_update(hash.state, bytes.data(), bytes.size());
        if (size > 0) total += size;
    }
    // The entry count is hashed too, so that a list of one entry differs from a list of none.
    bytes.clear();
    appendLittle(bytes, static_cast<std::int64_t>(playlist.entries.size()));
    XXH3_64bits_update(hash.state, bytes.data(), bytes.size());
    return Fingerprint{total, XXH3_64bits_digest(hash.state)};
}

std::optional<Fingerprint> FileFingerprinter::fingerprintOf(const std::string& path) {
    if (m_playlists.isPlaylist(path)) {
        PlaylistEntries playlist;
        // An empty list would match every other empty list.
        if (!m_playlists.read(path, playlist) || playlist.entries.empty()) return std::nullopt;
        return fingerprintOfEntries(m_files, playlist);
    }
    Files::Kind kind;
    if (!m_files.lookup(path, kind) || kind != Files::Kind::File) return std::nullopt;
    const int fd = m_files.open(path, Files::OpenMode::ReadRegularFile);
    if (fd < 0) return std::nullopt;
    std::optional<Fingerprint> fingerprint = fingerprintOfMedia(m_files, fd);
    m_files.close(fd);
    return fingerprint;
}

} // namespace tundrex
