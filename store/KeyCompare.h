#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tundrex {

// The text without its leading and trailing blanks: keys compare so, since a record's padding
// swallows a key's trailing blanks. Most of a record's field is padding, so the end is skipped
// 32 blanks at a time (one vector comparison), then eight at a time.
inline std::string_view trimBlanks(std::string_view text) {
    static constexpr char kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::size_t end = text.size();
    while (end >= 32 && std::memcmp(text.data() + end - 32, kBlanks, 32) == 0)
        end -= 32;
    while (end >= 8 && std::memcmp(text.data() + end - 8, kBlanks, 8) == 0)
        end -= 8;
    while (end > 0 && text[end - 1] == ' ')
        --end;
    std::size_t start = 0;
    while (start < end && text[start] == ' ')
        ++start;
    return text.substr(start, end - start);
}

// Ordinal comparison of two keys as unsigned bytes: negative, zero or positive, as
// std::string_view::compare. Keys of one store share long beginnings (a music folder), so
// they are compared eight bytes at a time, inline, without a call per comparison.
inline int compareKeys(std::string_view a, std::string_view b) {
    const std::size_t shorter = a.size() < b.size() ? a.size() : b.size();
    std::size_t at = 0;
    for (; at + 8 <= shorter; at += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + at, 8);
        std::memcpy(&y, b.data() + at, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                x = __builtin_bswap64(x);
                y = __builtin_bswap64(y);
            }
            return x < y ? -1 : 1;
        }
    }
    for (; at < shorter; ++at) {
        auto x = static_cast<unsigned char>(a[at]);
        auto y = static_cast<unsigned char>(b[at]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace tundrex
