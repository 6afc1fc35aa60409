#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tundrex {

constexpr std::size_t kPathNameBytes = 260;
constexpr std::size_t kRecordBytes = 270; // on disk: pathName, int16 LE, binary64 LE
constexpr int kMaxRecords = 32766;

// A key over 260 bytes is stored as its first bytes (at most kLongKeyHeadBytes), this mark and
// a 16-digit digest; the mark in its place with the digest after it tells a stored long key.
constexpr char kKeyDigestMark = '\x1F';
constexpr std::size_t kLongKeyHeadBytes = kPathNameBytes - 1 - 16;

// One position record. pathName holds the key's bytes, padded with blanks, no terminator.
struct FilePos {
    char pathName[kPathNameBytes];
    std::int16_t entryNum; // playlist entry, counted from 1
    double posSec;         // position inside that entry, in seconds
};

// A record holding the key's first 260 bytes (the caller cuts it), padded with blanks.
FilePos makeFilePos(std::string_view key, std::int16_t entryNum, double posSec);

// True when the record's key may be the cut form of a longer clip key, so that its clip cannot
// be looked for by name: it carries the digest mark, or (the former form) it reaches within a
// UTF-8 character of the field's end.
bool mayHoldCutKey(const char* pathName);

// The 270 bytes of a record in the store file, little-endian whatever the host's order.
void encodeFilePos(const FilePos& record, unsigned char* bytes);
// The entry and the position alone, into the last 10 bytes of an encoded record.
void encodePlace(std::int16_t entryNum, double posSec, unsigned char* bytes);
FilePos decodeFilePos(const unsigned char* bytes);
void decodeFilePos(const unsigned char* bytes, FilePos& record);

} // namespace tundrex
