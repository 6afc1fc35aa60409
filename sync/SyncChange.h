#pragma once

#include "core/Fingerprint.h"
#include "store/ClipDetails.h"
#include "store/PositionStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tundrex {

// One change that a computer made to one clip, as its file in the sync folder holds it.
struct SyncChange {
    enum class Kind { Place, Details, Forget };

    std::string computer;       // the id of the computer that made it
    std::int64_t timeMs = 0;    // UTC milliseconds since 1970, as stamped by that computer
    std::uint64_t sequence = 0; // counts that computer's changes, from 1
    Kind kind = Kind::Place;
    std::string key; // the clip's key there
    std::optional<Fingerprint> fingerprint;
    StoredPlace place;   // of a Place
    ClipDetails details; // of a Details: every carried name, "" for one never set

    friend bool operator==(const SyncChange&, const SyncChange&) = default;
};

// Which of two changes of one unit is the more recent: by time, the computer's id breaking
// ties (and the sequence a change seen twice).
bool isNewer(const SyncChange& a, const SyncChange& b);

// A change as one line of text, its checksum first, the line break included. Fields are
// separated by tabs; bytes below 0x20, 0x7F, '\' and '=' in a key, a name or a value are
// written as \xHH, so that no field holds a tab or a line break.
std::string encodeChange(const SyncChange& change);
// The change of one line (without its line break); none when the line is damaged.
std::optional<SyncChange> decodeChange(std::string_view line);

// The first line of a computer's file: whose it is and, for display, its host's name.
struct SyncFileHeader {
    std::string computer;
    std::string host;
};
std::string encodeHeader(const SyncFileHeader& header);
std::optional<SyncFileHeader> decodeHeader(std::string_view line);

} // namespace tundrex
