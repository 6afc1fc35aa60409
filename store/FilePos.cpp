#include "store/FilePos.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tundrex {

namespace {

// The 260 key bytes, in 32-byte blocks: a record on disk starts at any alignment, and the
// compiler's own inline copy of this size (rep movsq) is slow on unaligned addresses.
void copyPathName(void* to, const void* from) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (std::size_t at = 0; at < 256; at += 32)
        std::memcpy(out + at, in + at, 32);
    std::memcpy(out + 256, in + 256, kPathNameBytes - 256);
}

} // namespace

FilePos makeFilePos(std::string_view key, std::int16_t entryNum, double posSec) {
    FilePos record;
    std::size_t used = std::min(key.size(), kPathNameBytes);
    std::memcpy(record.pathName, key.data(), used);
    std::memset(record.pathName + used, ' ', kPathNameBytes - used);
    record.entryNum = entryNum;
    record.posSec = posSec;
    return record;
}

bool mayHoldCutKey(const char* pathName) {
    // The digest form: the head, cut up to three bytes short on a character boundary, the mark,
    // 16 lower-case hexadecimal digits and blanks to the end. A file name may hold the mark's
    // byte too, so the mark alone tells nothing.
    for (std::size_t mark = kLongKeyHeadBytes - 3; mark <= kLongKeyHeadBytes; ++mark) {
        if (pathName[mark] != kKeyDigestMark) continue;
        const char* digits = pathName + mark + 1;
        const bool digest = std::all_of(digits, digits + 16, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
        if (digest && std::all_of(digits + 16, pathName + kPathNameBytes,
                                  [](char c) { return c == ' '; }))
            return true;
    }
    // A cut on a character boundary leaves at most three bytes of padding.
    return pathName[kPathNameBytes - 4] != ' ' || pathName[kPathNameBytes - 3] != ' ' ||
           pathName[kPathNameBytes - 2] != ' ' || pathName[kPathNameBytes - 1] != ' ';
}

void encodeFilePos(const FilePos& record, unsigned char* bytes) {
    copyPathName(bytes, record.pathName);
    encodePlace(record.entryNum, record.posSec, bytes);
}

void encodePlace(std::int16_t entryNum, double posSec, unsigned char* bytes) {
    auto entry = static_cast<std::uint16_t>(entryNum);
    bytes[260] = static_cast<unsigned char>(entry & 0xFF);
    bytes[261] = static_cast<unsigned char>(entry >> 8);
    auto pos = std::bit_cast<std::uint64_t>(posSec);
    for (int i = 0; i < 8; ++i)
        bytes[262 + i] = static_cast<unsigned char>(pos >> (8 * i));
}

FilePos decodeFilePos(const unsigned char* bytes) {
    FilePos record;
    decodeFilePos(bytes, record);
    return record;
}

void decodeFilePos(const unsigned char* bytes, FilePos& record) {
    copyPathName(record.pathName, bytes);
    record.entryNum = static_cast<std::int16_t>(bytes[260] | (bytes[261] << 8));
    std::uint64_t pos = 0;
    for (int i = 7; i >= 0; --i)
        pos = (pos << 8) | bytes[262 + i];
    record.posSec = std::bit_cast<double>(pos);
}

} // namespace tundrex
