#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace tundrex
