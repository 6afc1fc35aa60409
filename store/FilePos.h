#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tundrex {

constexpr std::size_t kPathNameBytes = 260;
constexpr std::size_t kRecordBytes = 270; // on disk: pathName, int16 LE, binary64 LE
constexpr int kMaxRecords = 32766;

// One position record. pathName holds the key's bytes, padded with blanks, no terminator.
struct FilePos {
    char pathName[kPathNameBytes];
    std::int16_t entryNum; // playlist entry, counted from 1
    double posSec;         // position inside that entry, in seconds
};

// A record holding the key's first 260 bytes (the caller cuts it), padded with blanks.
FilePos makeFilePos(std::string_view key, std::int16_t entryNum, double posSec);

// The 270 bytes of a record in the store file, little-endian whatever the host's order.
void encodeFilePos(const FilePos& record, unsigned char* bytes);
FilePos decodeFilePos(const unsigned char* bytes);
void decodeFilePos(const unsigned char* bytes, FilePos& record);

} // namespace tundrex
