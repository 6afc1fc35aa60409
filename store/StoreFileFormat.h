#pragma once

#include "store/FilePos.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tundrex {

class Files;
class RecordTable;

// Where the store's files lie: "Mirabont" under the application-data folder.
struct StorePaths {
    std::string folder;  // application-data folder + "/Mirabont"
    std::string store;   // folder + "/Tundrex.dat"
    std::string journal; // folder + "/Tundrex.journal"
    std::string lock;    // folder + "/Tundrex.lock"
    std::string index;   // folder + "/Tundrex.idx"
    std::string details; // folder + "/Tundrex.details"

    // appDataFolder without a trailing "/".
    static StorePaths under(const std::string& appDataFolder);
};

// The key as a record holds it: a key of up to 260 bytes as it is; a longer one as its first
// bytes (cut on a UTF-8 character boundary), the digest mark and the 16 hexadecimal digits of
// a 64-bit digest of the whole key, so that long keys sharing their beginning stay apart.
std::string storedKeyForm(const std::string& key);
// The form in which records held long keys before: their first 260 bytes, cut on a UTF-8
// character boundary.
std::string formerStoredKeyForm(const std::string& key);
// A key as the index holds it: its stored form, trimmed.
std::string indexKeyOf(const std::string& key);

// The position of the record of a clip key in its stored form; for a key over 260 bytes
// without such a record, the record of its former form, if any. The table is in order.
std::optional<int> findClip(const RecordTable& table, const std::string& key);
// As findClip, but a record found in a long key's former form is first given the new form
// (and moved to its place in the order): the position a save is to set. formerKey then holds
// the trimmed key the record had.
std::optional<int> findClipForSaving(RecordTable& table, const std::string& key,
                                     std::string& formerKey);

// "Tundrex.dat": fixed 270-byte records, no header. The records of the file open at fd go at
// the end of the table, read in one call from the current offset straight into the table's
// memory; those beyond the 32,766th are not read (they stay in the file), nor is a trailing
// piece shorter than a record. False when the read fails.
bool readStoreRecords(Files& files, int fd, RecordTable& table);
// The same, with the file's size already taken (a negative one fails).
bool readStoreRecords(Files& files, int fd, std::int64_t size, RecordTable& table);
// Writes the table's records to newFd, then whatever the old file (oldFd, when >= 0) holds
// from surplusAt on.
bool writeStoreRecords(Files& files, const RecordTable& table, int newFd, int oldFd,
                       std::int64_t surplusAt);

} // namespace tundrex
