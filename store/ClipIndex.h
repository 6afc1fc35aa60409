#pragma once

#include "core/Files.h"
#include "core/Fingerprint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tundrex {

// "Tundrex.idx" beside the store file: a fingerprint for each record whose clip was fingerprinted
// when it was saved, with the record's place and when it was saved, so that a record can be
// found again by its media after a move, and a record that a cleaning dropped (an orphan) still
// gives its place. Fixed records after a small header, sorted by fingerprint, so that a look-up
// is a binary search of the file; replaced whole, atomically, under the store's lock.
struct IndexEntry {
    std::string key; // the record's key as the store holds it, trimmed
    Fingerprint fingerprint;
    std::int16_t entryNumber = 1;
    double seconds = 0;
    std::int64_t savedAtMs = 0; // milliseconds since 1970

    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

constexpr std::size_t kIndexHeaderBytes = 32;
constexpr std::size_t kIndexEntryBytes = 304;
// Orphans beyond this many go, oldest first.
constexpr std::size_t kMaxOrphans = 32766;

// The order of the file: by fingerprint, then by key.
bool indexOrder(const IndexEntry& a, const IndexEntry& b);

void encodeIndexEntry(const IndexEntry& entry, unsigned char* bytes);
// False when the bytes are no valid entry (checksum, key or padding wrong).
bool decodeIndexEntry(const unsigned char* bytes, IndexEntry& entry);

// The most entries an index can hold: one per record and the orphans. No more are ever read,
// whatever a header says or a file's size (a sparse file of gigabytes of zeros) suggests.
constexpr std::size_t kMaxIndexEntries = 32766 + kMaxOrphans;

// Damaged: the header is wrong; the entries read are those of its slots that check, and the
// next write rebuilds the file from them.
enum class IndexRead { Done, Missing, Unreadable, Damaged };

// The valid entries of the index file (an invalid one is skipped); Unreadable when the file
// cannot be read, Missing when there is none (both leave entries empty).
IndexRead readIndexFile(Files& files, const std::string& path, std::vector<IndexEntry>& entries);
// The entries of that fingerprint, found by a binary search of the file as it stands; none when
// there is no index or it cannot be read.
std::vector<IndexEntry> findInIndexFile(Files& files, const std::string& path,
                                        const Fingerprint& fingerprint);
// Replaces the index file with these entries, sorted (replaceFile). The caller holds the lock.
bool writeIndexFile(Files& files, const std::string& path, std::vector<IndexEntry> entries);

} // namespace tundrex
