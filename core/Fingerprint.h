#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace tundrex {

// What tells one clip's media from another's whatever its path: for a media file its size and
// a 64-bit hash of its first, middle and last 64 KiB; for a playlist or a folder clip the names
// and sizes of its entries. Equal fingerprints are taken as the same media.
struct Fingerprint {
    std::int64_t size = 0;
    std::uint64_t hash = 0;

    friend auto operator<=>(const Fingerprint&, const Fingerprint&) = default;
};

// Fingerprints local clips; the tracker asks at every open of one.
class Fingerprinter {
public:
    virtual ~Fingerprinter() = default;

    // The fingerprint of the clip at the absolute path; none when it cannot be read.
    virtual std::optional<Fingerprint> fingerprintOf(const std::string& path) = 0;
};

} // namespace tundrex
