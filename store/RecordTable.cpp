// The record table: its order, the binary search and the placing of a new record. Keys
// compare as bytes (unsigned, case-sensitive, no locale); every comparison uses the
// precomputed span of the trimmed key instead of trimming again.
#include "store/RecordTable.h"

#include "store/KeyCompare.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <numeric>

namespace tundrex {

namespace {

// One record's 270 bytes in 32-byte blocks: records lie at any alignment, and the compiler's
// own inline copy of this size (rep movsq) is slow on unaligned addresses.
void copyRecord(unsigned char* to, const unsigned char* from) {
    for (std::size_t at = 0; at < 256; at += 32)
        std::memcpy(to + at, from + at, 32);
    std::memcpy(to + 256, from + 256, kRecordBytes - 256);
}

// Moves the records and their spans into the order given, in place: order[k] is the index of
// the record that belongs at k. Each record is moved once, following the cycles.
template <typename Records, typename Spans>
void applyOrder(Records& records, Spans& spans, std::vector<std::uint16_t>& order) {
    unsigned char carried[kRecordBytes];
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        copyRecord(carried, records[start].bytes);
        auto span = spans[start];
        std::size_t at = start;
        for (;;) {
            std::size_t from = order[at];
            order[at] = static_cast<std::uint16_t>(at);
            if (from == start) {
                copyRecord(records[at].bytes, carried);
                spans[at] = span;
                break;
            }
            copyRecord(records[at].bytes, records[from].bytes);
            spans[at] = spans[from];
            at = from;
        }
    }
}

// What the sort compares: the eight bytes that follow the prefix every key shares, as one
// big-endian number (zeros past the end of a key), and the rest of the key after them.
struct SortKey {
    std::uint64_t head;
    const char* rest;
    std::uint16_t restLength;
    std::uint16_t length;
};

bool lessOrEqual(const SortKey& a, const SortKey& b) {
    if (a.head != b.head) return a.head < b.head;
    // Equal heads: the keys agree up to the shorter one's end within the head, so the rest
    // decides, and with no rest the shorter key is a prefix of the other.
    int order = compareKeys({a.rest, a.restLength}, {b.rest, b.restLength});
    if (order != 0) return order < 0;
    return a.length <= b.length;
}

} // namespace

FilePos RecordTable::at(int position) const {
    assert(position >= 1 && position <= count());
    return decodeFilePos(m_records[static_cast<std::size_t>(position - 1)].bytes);
}

std::string_view RecordTable::trimmedKey(int position) const {
    assert(position >= 1 && position <= count());
    return keyAt(static_cast<std::size_t>(position - 1));
}

void RecordTable::setPlace(int position, std::int16_t entryNum, double posSec) {
    assert(position >= 1 && position <= count());
    encodePlace(entryNum, posSec, m_records[static_cast<std::size_t>(position - 1)].bytes);
}

bool RecordTable::append(std::string_view key, std::int16_t entryNum, double posSec) {
    if (count() >= kMaxRecords) return false;
    m_records.emplace_back();
    encodeFilePos(makeFilePos(key, entryNum, posSec), m_records.back().bytes);
    pushed();
    return true;
}

unsigned char* RecordTable::encodedRoom(std::size_t count) {
    m_roomAt = m_records.size();
    m_records.resize(m_roomAt + count); // left uninitialised by the allocator
    return m_records[m_roomAt].bytes;
}

// The records stay as the read left them: each one's span and its order against the one before
// are all that is taken, in one pass.
void RecordTable::takeEncoded(std::size_t filled) {
    const std::size_t first = m_roomAt;
    assert(filled <= m_records.size() - first);
    m_records.resize(first + filled);
    m_keySpans.resize(first + filled);
    bool inOrder = true;
    for (std::size_t k = first; k < first + filled; ++k) {
        m_keySpans[k] = trimmedSpan(m_records[k].bytes);
        if (k > 0 && compareKeys(keyAt(k - 1), keyAt(k)) > 0) inOrder = false;
    }
    m_inOrder = m_inOrder && inOrder;
    m_appendedToOrdered = false;
}

void RecordTable::pushed() {
    m_keySpans.push_back(trimmedSpan(m_records.back().bytes));
    const std::size_t last = m_records.size() - 1;
    m_appendedToOrdered = m_inOrder;
    m_inOrder = m_inOrder && (last == 0 || compareKeys(keyAt(last - 1), keyAt(last)) <= 0);
}

void RecordTable::erase(int position) {
    assert(position >= 1 && position <= count());
    const auto index = static_cast<std::ptrdiff_t>(position - 1);
    m_records.erase(m_records.begin() + index);
    m_keySpans.erase(m_keySpans.begin() + index);
    m_appendedToOrdered = false;
}

void RecordTable::removeIf(const std::function<bool(std::string_view)>& goes) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < m_records.size(); ++k) {
        if (goes(keyAt(k))) continue;
        m_records[kept] = m_records[k];
        m_keySpans[kept] = m_keySpans[k];
        ++kept;
    }
    m_records.resize(kept);
    m_keySpans.resize(kept);
    m_appendedToOrdered = false;
}

void RecordTable::clear() {
    m_records.clear();
    m_records.shrink_to_fit();
    m_keySpans.clear();
    m_keySpans.shrink_to_fit();
    m_inOrder = true;
    m_appendedToOrdered = false;
}

std::size_t RecordTable::heldBytes() const {
    return Records::allocator_type::blockBytes(m_records.capacity()) +
           m_keySpans.capacity() * sizeof(KeySpan);
}

RecordTable::KeySpan RecordTable::trimmedSpan(const unsigned char* bytes) {
    const auto* pathName = reinterpret_cast<const char*>(bytes);
    const std::string_view key = trimBlanks({pathName, kPathNameBytes});
    return {static_cast<std::uint16_t>(key.data() - pathName),
            static_cast<std::uint16_t>(key.size())};
}

// A stable bottom-up merge sort of an index: runs of 1, 2, 4, ... records merged pass by pass
// between two columns, the left record taken on a tie. A block whose left run already ends at
// or below the start of its right run is copied whole, which is what the merge would give.
void RecordTable::sort() {
    const std::size_t n = m_records.size();
    if (n < 2) return;

    // An array known to be in order is what the sort would give back unchanged.
    if (m_inOrder) return;

    // The keys are copied into one pool, which stays in the cache while the records do not;
    // the records are read once, here.
    std::vector<std::uint32_t> offsets(n + 1);
    for (std::size_t k = 0; k < n; ++k)
        offsets[k + 1] = offsets[k] + static_cast<std::uint32_t>(keyAt(k).size());
    std::vector<char> pool(offsets[n]);
    for (std::size_t k = 0; k < n; ++k)
        std::copy_n(keyAt(k).data(), keyAt(k).size(), pool.data() + offsets[k]);
    auto pooled = [&](std::size_t k) {
        return std::string_view(pool.data() + offsets[k], offsets[k + 1] - offsets[k]);
    };

    std::size_t shared = pooled(0).size();
    for (std::size_t k = 1; k < n && shared > 0; ++k) {
        std::string_view key = pooled(k);
        shared = std::min(shared, key.size());
        shared = static_cast<std::size_t>(
            std::mismatch(key.begin(), key.begin() + shared, pooled(0).begin()).first -
            key.begin());
    }
    std::vector<SortKey> keys(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::string_view key = pooled(k);
        std::uint64_t head = 0;
        for (std::size_t i = shared; i < shared + 8; ++i)
            head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
        std::size_t restStart = std::min(key.size(), shared + 8);
        keys[k] = {head, key.data() + restStart, static_cast<std::uint16_t>(key.size() - restStart),
                   static_cast<std::uint16_t>(key.size())};
    }
    offsets = {};

    std::vector<std::uint16_t> source(n);
    std::vector<std::uint16_t> target(n);
    std::iota(source.begin(), source.end(), std::uint16_t{0});
    for (std::size_t w = 2; w / 2 < n; w *= 2) {
        const std::size_t h = w / 2;
        for (std::size_t s = 0; s < n; s += w) {
            std::size_t left = s;
            const std::size_t leftEnd = std::min(s + h, n);
            std::size_t right = leftEnd;
            const std::size_t rightEnd = std::min(s + w, n);
            std::size_t out = s;
            if (right < rightEnd && !lessOrEqual(keys[source[right - 1]], keys[source[right]])) {
                while (left < leftEnd && right < rightEnd) {
                    if (lessOrEqual(keys[source[left]], keys[source[right]]))
                        target[out++] = source[left++];
                    else
                        target[out++] = source[right++];
                }
            }
            while (left < leftEnd)
                target[out++] = source[left++];
            while (right < rightEnd)
                target[out++] = source[right++];
        }
        source.swap(target);
    }
    keys = {};
    pool = {};
    target.clear();
    target.shrink_to_fit();
    applyOrder(m_records, m_keySpans, source);
    m_inOrder = true;
    m_appendedToOrdered = false;
}

// Binary search over positions 1 to n with an exclusive upper end. Keys compare without
// leading and trailing blanks (the padding swallows trailing ones), so that a clip such as
// "Song .ogg" finds its record again instead of adding one at every save.
std::optional<int> RecordTable::find(std::string_view key) const {
    const std::string_view wanted = trimBlanks(key);
    std::int32_t lo = 1;
    std::int32_t hi = count() + 1;
    while (lo < hi) {
        std::int32_t mid = (lo + hi) / 2;
        int order = compareKeys(keyAt(static_cast<std::size_t>(mid - 1)), wanted);
        if (order == 0) return mid;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::nullopt;
}

// The array that one exchange pass from the end down to the second record gives. A record
// that moves down several places is carried and the records it passes are moved up in one
// block, which gives the same array as exchanging pair by pair.
void RecordTable::placeLast() {
    const std::size_t n = m_records.size();
    if (m_appendedToOrdered && n >= 2) {
        // The records before the new last one stand in order, so the pass leaves them where
        // they are and carries the new one down past every greater key: the first greater key
        // found by a binary search is where it ends.
        const std::size_t last = n - 1;
        const std::string_view newKey = keyAt(last);
        std::size_t lo = 0;
        std::size_t hi = last;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (compareKeys(newKey, keyAt(mid)) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (lo < last) moveRecordDown(last, lo);
        m_inOrder = true;
        m_appendedToOrdered = false;
        return;
    }
    auto i = static_cast<std::ptrdiff_t>(n) - 1;
    while (i >= 1) {
        const auto at = static_cast<std::size_t>(i);
        if (compareKeys(keyAt(at), keyAt(at - 1)) < 0) {
            const std::string_view carriedKey = keyAt(at);
            std::size_t slot = at - 1;
            while (slot >= 1 && compareKeys(carriedKey, keyAt(slot - 1)) < 0)
                --slot;
            moveRecordDown(at, slot);
            i = static_cast<std::ptrdiff_t>(slot);
        }
        --i;
    }
    m_appendedToOrdered = false;
}

// The record at index from goes to index to (to < from); the records between move up one.
void RecordTable::moveRecordDown(std::size_t from, std::size_t to) {
    const EncodedRecord carried = m_records[from];
    const KeySpan carriedSpan = m_keySpans[from];
    const auto begin = static_cast<std::ptrdiff_t>(to);
    const auto end = static_cast<std::ptrdiff_t>(from);
    std::copy_backward(m_records.begin() + begin, m_records.begin() + end,
                       m_records.begin() + end + 1);
    std::copy_backward(m_keySpans.begin() + begin, m_keySpans.begin() + end,
                       m_keySpans.begin() + end + 1);
    m_records[to] = carried;
    m_keySpans[to] = carriedSpan;
}

} // namespace tundrex
