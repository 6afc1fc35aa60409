#pragma once

#include "store/FilePos.h"
#include "store/LargeBlockAllocator.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tundrex {

// The position records in memory, numbered 1 to count() and kept in ascending order of their
// trimmed keys (compared as bytes), which a binary search relies on. Each record is held as the
// store file holds it (270 bytes, back to back), so that a load reads the file straight into
// place and a save writes it from there, with nothing to decode or encode in between. Which record a search
// finds among equal trimmed keys is part of what the stored files hold, so the order of equal
// keys is exactly that of a stable sort, and a new record is placed as one exchange pass from
// the end would place it.
class RecordTable {
public:
    int count() const { return static_cast<int>(m_records.size()); }
    FilePos at(int position) const;
    // The record's key without leading and trailing blanks.
    std::string_view trimmedKey(int position) const;
    void setPlace(int position, std::int16_t entryNum, double posSec);

    // A record holding the key's first 260 bytes goes at the end; false when the table is full
    // (32,766 records).
    bool append(std::string_view key, std::int16_t entryNum, double posSec);
    // Room at the end for up to count records as the store file holds them (270 bytes each,
    // back to back), for one read to fill; takeEncoded then keeps the first filled of them as
    // they lie and gives back the rest. Nothing else touches the table between the two.
    // Whether the records still stand in order is noted on the way.
    unsigned char* encodedRoom(std::size_t count);
    void takeEncoded(std::size_t filled);
    // The records as the store file holds them, count() * 270 bytes.
    const unsigned char* encodedRecords() const {
        return reinterpret_cast<const unsigned char*>(m_records.data());
    }
    // Moves a record appended last to its place in the order (one exchange pass from the end).
    void placeLast();
    // A stable sort of the trimmed keys; a table known to be in order is left as it is.
    void sort();
    // The position of a record whose trimmed key equals the key trimmed; the table is in order.
    std::optional<int> find(std::string_view key) const;

    void erase(int position);
    // Takes out the records whose trimmed key the predicate names; the others keep their order.
    void removeIf(const std::function<bool(std::string_view trimmedKey)>& goes);
    void clear();

    // The bytes the table holds on the heap (its records and their key spans).
    std::size_t heldBytes() const;

private:
    // Where a record's trimmed key lies inside its pathName, worked out once per record so
    // that no comparison has to trim.
    struct KeySpan {
        std::uint16_t start;
        std::uint16_t length;
    };
    struct EncodedRecord {
        unsigned char bytes[kRecordBytes];
    };
    static_assert(sizeof(EncodedRecord) == kRecordBytes);
    using Records = std::vector<EncodedRecord, LargeBlockAllocator<EncodedRecord>>;

    static KeySpan trimmedSpan(const unsigned char* pathName);
    std::string_view keyAt(std::size_t index) const {
        const KeySpan& span = m_keySpans[index];
        return {reinterpret_cast<const char*>(m_records[index].bytes) + span.start, span.length};
    }
    void pushed(); // the record just pushed gets its span, and the order flags follow
    void moveRecordDown(std::size_t from, std::size_t to);

    Records m_records;               // record k at index k - 1
    std::vector<KeySpan> m_keySpans; // the trimmed key of record k at index k - 1
    // True when the records are known to stand in ascending order (so the sort has nothing
    // to do); false when they may not.
    bool m_inOrder = true;
    // True right after a record was added to records that stood in order: placing it then
    // needs no comparison of the records it does not pass.
    bool m_appendedToOrdered = false;
    std::size_t m_roomAt = 0; // the first record of the room encodedRoom made
};

} // namespace tundrex
