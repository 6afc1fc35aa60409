/*
 * Keeps a list of changes in an append-only file of fixed 296-byte slots, and turns those slots
 * back into records. Appending measures the records first, encodes them into one buffer numbered
 * from the slot they will stand in, then writes and flushes that buffer. Reading runs the other
 * way: slots pass in file order through one decoder, which holds a half-gathered record between
 * calls, so a caller must not shuffle them. The encoder and the decoder share the byte offsets
 * below and the order of fields in a payload, so both sides change together. A slot's number and
 * checksum decide whether it counts, so a damaged slot is passed over rather than ending the
 * reading.
 */
#include "store/Journal.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

namespace tundrex {

namespace {

constexpr unsigned char kMagic[4] = {'T', 'D', 'X', 'J'};
constexpr std::size_t kBodyAt = 16;
// The checksum fills the last 8 bytes, 288 to 295, which leaves the body 272 bytes from offset 16.
constexpr std::size_t kChecksumAt = kJournalRecordBytes - 8;

// Each byte is mixed in before the multiplication, the order that makes this FNV-1a rather than
// FNV-1. Changing the order or a constant would make the slots already on disk fail their check.
std::uint64_t fnv1a(const unsigned char* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3;
    }
    return hash;
}

// Least significant byte first, whatever the machine's own byte order, so the file reads the same
// everywhere.
void put64(unsigned char* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get64(const unsigned char* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// A slot of the second version's kinds: a fold mark of no file, then the kind, which part of
// the record it holds, of how many, and that part's bytes.
constexpr std::size_t kKindAt = 32;
constexpr std::size_t kPartAt = 33;
constexpr std::size_t kPartsAt = 34;
// The length of a part takes two bytes, 35 and 36, which is why the data starts at 37.
constexpr std::size_t kPartBytesAt = 35;
constexpr std::size_t kPartDataAt = 37;
// 288 - 16 - 37 = 235 bytes of payload in a slot.
constexpr std::size_t kPartDataBytes = kChecksumAt - kBodyAt - kPartDataAt;
// Counted from the start of the slot, unlike the offsets above, which count from the body.
// encodeJournalRecord leaves this byte zero, and the decoder tells the two layouts apart by it.
constexpr std::size_t kVersionAt = 5;

// Keeps the low 16 bits only, so a longer text would get a wrong length; the size has to be
// checked before it comes here.
void put16(std::string& out, std::size_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void putText(std::string& out, const std::string& text) {
    put16(out, text.size());
    out += text;
}

void put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Reads a payload front to back; any read past its end makes it bad.
struct PayloadReader {
    const std::string& bytes;
    std::size_t at = 0;
    bool bad = false;

    std::size_t get16() {
        // A failed read leaves the position where it was and returns zero; the caller learns of it
        // from bad, not from the value.
        if (at + 2 > bytes.size()) {
            bad = true;
            return 0;
        }
        const std::size_t value =
            static_cast<unsigned char>(bytes[at]) |
            (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
        at += 2;
        return value;
    }
    std::uint64_t get64() {
        if (at + 8 > bytes.size()) {
            bad = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value =
                (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        at += 8;
        return value;
    }
    std::string text() {
        const std::size_t size = get16();
        // bad is tested too because a failed get16 returns 0, which would otherwise pass for an
        // empty text.
        if (bad || at + size > bytes.size()) {
            bad = true;
            return {};
        }
        std::string out = bytes.substr(at, size);
        at += size;
        return out;
    }
    // Bytes left over count as damage too, so a payload must be used up exactly.
    bool done() const { return !bad && at == bytes.size(); }
};

bool isStoredKey(const std::string& key) {
    return !key.empty() && key.size() <= kPathNameBytes;
}

// The bytes a record of the second version's kinds holds; empty when it cannot be recorded.
std::string payloadOf(const JournalRecord& record) {
    std::string out;
    // Empty can stand for failure because a payload that succeeds has at least 3 bytes: two of
    // length and one of key.
    if (!isStoredKey(record.key)) return {};
    putText(out, record.key);
    switch (record.kind) {
    case JournalRecord::Kind::Place:
    case JournalRecord::Kind::Folded:
        return {};
    case JournalRecord::Kind::Rekey:
        if (!isStoredKey(record.newKey)) return {};
        putText(out, record.newKey);
        break;
    case JournalRecord::Kind::Fingerprint:
        put64(out, static_cast<std::uint64_t>(record.fingerprint.size));
        put64(out, record.fingerprint.hash);
        break;
    case JournalRecord::Kind::Forget: // with the details it leaves
    case JournalRecord::Kind::Details:
        for (const auto& [name, value] : record.details) {
            // An empty name is refused here because decodePayload rejects the whole record on
            // meeting one. The sizes must fit the 16-bit length that putText writes.
            if (name.empty() || name.size() > 0xFFFF || value.size() > 0xFFFF) return {};
            putText(out, name);
            putText(out, value);
        }
        break;
    }
    return out;
}

// Reads the fields in the order payloadOf wrote them. On false the record may be partly filled and
// must not be used.
bool decodePayload(unsigned char kind, const std::string& payload, JournalRecord& record) {
    PayloadReader in{payload};
    record = JournalRecord{};
    record.kind = static_cast<JournalRecord::Kind>(kind);
    record.key = in.text();
    if (!isStoredKey(record.key)) return false;
    switch (record.kind) {
    case JournalRecord::Kind::Place:
    case JournalRecord::Kind::Folded:
        return false;
    case JournalRecord::Kind::Rekey:
        record.newKey = in.text();
        if (!isStoredKey(record.newKey)) return false;
        break;
    case JournalRecord::Kind::Fingerprint:
        record.fingerprint.size = static_cast<std::int64_t>(in.get64());
        record.fingerprint.hash = in.get64();
        break;
    case JournalRecord::Kind::Forget:
    case JournalRecord::Kind::Details:
        // The pairs carry no count: they run to the end of the payload. The loop ends on damaged
        // bytes as well, since a pass either moves forward or sets bad, and a value cut short is
        // caught by done() below.
        while (!in.bad && in.at < payload.size()) {
            std::string name = in.text();
            std::string value = in.text();
            if (name.empty()) return false;
            record.details.emplace_back(std::move(name), std::move(value));
        }
        break;
    default:
        return false; // a kind of a later version
    }
    return in.done();
}

// Must come last, once the kind, version and body are in place, because the checksum covers the
// 288 bytes before it. The number is index + 1, so a slot of zeros does not pass for the first
// one, and a slot copied to another position fails its check.
void sealSlot(unsigned char* bytes, std::uint64_t index) {
    std::memcpy(bytes, kMagic, 4);
    put64(bytes + 8, index + 1);
    put64(bytes + kChecksumAt, fnv1a(bytes, kChecksumAt));
}

} // namespace

std::size_t journalSlotsOf(const JournalRecord& record) {
    if (record.kind == JournalRecord::Kind::Place || record.kind == JournalRecord::Kind::Folded)
        return 1;
    const std::string payload = payloadOf(record);
    if (payload.empty()) return 0;
    // Rounds up: a payload of 500 bytes gives (500 + 234) / 235 = 3 slots, holding 235, 235 and 30
    // bytes.
    const std::size_t slots = (payload.size() + kPartDataBytes - 1) / kPartDataBytes;
    // With 8 slots of 235 bytes, a payload of 1880 bytes still fits and one of 1881 gives 0.
    return slots <= kJournalMaxSlotsPerRecord ? slots : 0;
}

// The buffer must have room for journalSlotsOf(record) slots of kJournalRecordBytes. A record that
// takes 0 slots writes nothing, so the caller has to rule that out beforehand.
void encodeJournalSlots(const JournalRecord& record, std::uint64_t index, unsigned char* bytes) {
    if (record.kind == JournalRecord::Kind::Place || record.kind == JournalRecord::Kind::Folded) {
        encodeJournalRecord(record, index, bytes);
        return;
    }
    const std::string payload = payloadOf(record);
    const std::size_t slots = journalSlotsOf(record);
    for (std::size_t part = 0; part < slots; ++part) {
        unsigned char* slot = bytes + part * kJournalRecordBytes;
        // Clears the unused tail of the last part, and the identity fields of the mark other than
        // its size, so that the bytes under the checksum depend on the record alone.
        std::memset(slot, 0, kJournalRecordBytes);
        slot[4] = static_cast<unsigned char>(JournalRecord::Kind::Folded);
        slot[kVersionAt] = kJournalVersion;
        unsigned char* body = slot + kBodyAt;
        put64(body + 16, ~std::uint64_t{0}); // the size of no file
        body[kKindAt] = static_cast<unsigned char>(record.kind);
        body[kPartAt] = static_cast<unsigned char>(part);
        body[kPartsAt] = static_cast<unsigned char>(slots);
        const std::size_t from = part * kPartDataBytes;
        const std::size_t size = std::min(kPartDataBytes, payload.size() - from);
        body[kPartBytesAt] = static_cast<unsigned char>(size & 0xFF);
        body[kPartBytesAt + 1] = static_cast<unsigned char>(size >> 8);
        std::memcpy(body + kPartDataAt, payload.data() + from, size);
        sealSlot(slot, index + part);
    }
}

bool JournalDecoder::take(const unsigned char* bytes, std::uint64_t index, JournalRecord& record) {
    // m_parts is 0 while no record is being gathered. A gathered record goes on only in the very
    // next slot: after a part at index 5, a slot at index 7 drops what was held.
    const bool follows = m_parts != 0 && index == m_nextIndex;
    if (!follows) m_parts = 0;
    if (std::memcmp(bytes, kMagic, 4) != 0 || get64(bytes + 8) != index + 1 ||
        get64(bytes + kChecksumAt) != fnv1a(bytes, kChecksumAt)) {
        m_parts = 0;
        return false;
    }
    // A slot of the first layout also ends a record being gathered, since the parts of one record
    // stand side by side. The record is reset first because decodeJournalRecord fills in only the
    // fields of its own kind, and read() passes the same object again and again.
    if (bytes[4] != static_cast<unsigned char>(JournalRecord::Kind::Folded) ||
        bytes[kVersionAt] == 0) {
        m_parts = 0;
        record = JournalRecord{};
        return decodeJournalRecord(bytes, index, record);
    }
    const unsigned char* body = bytes + kBodyAt;
    const unsigned char part = body[kPartAt];
    const unsigned char parts = body[kPartsAt];
    const std::size_t size = body[kPartBytesAt] | (std::size_t{body[kPartBytesAt + 1]} << 8);
    // The part count and the size are checked before use: the size bounds the append below, which
    // would otherwise run past the slot's data.
    if (bytes[kVersionAt] != kJournalVersion || parts == 0 || part >= parts ||
        size > kPartDataBytes) {
        m_parts = 0;
        return false;
    }
    // A first part starts afresh even when an earlier record was still waiting for its rest; that
    // unfinished one is dropped.
    if (part == 0) {
        m_payload.clear();
        m_kind = body[kKindAt];
        m_parts = parts;
    } else if (!follows || part != m_nextPart || parts != m_parts || body[kKindAt] != m_kind) {
        m_parts = 0; // a part whose first parts were lost
        return false;
    }
    m_payload.append(reinterpret_cast<const char*>(body + kPartDataAt), size);
    m_nextPart = static_cast<unsigned char>(part + 1);
    m_nextIndex = index + 1;
    // False here means "not yet" rather than "damaged"; the caller treats both alike and goes on
    // with the next slot.
    if (m_nextPart < m_parts) return false;
    m_parts = 0;
    return decodePayload(m_kind, m_payload, record);
}

// Writes the one-slot layout, for Place and Folded. Any kind other than Place is written as a fold
// mark's identity, so the kinds with a payload must go through encodeJournalSlots.
void encodeJournalRecord(const JournalRecord& record, std::uint64_t index, unsigned char* bytes) {
    std::memset(bytes, 0, kJournalRecordBytes);
    std::memcpy(bytes, kMagic, 4);
    bytes[4] = static_cast<unsigned char>(record.kind);
    put64(bytes + 8, index + 1);
    unsigned char* body = bytes + kBodyAt;
    if (record.kind == JournalRecord::Kind::Place) {
        encodeFilePos(record.place, body);
    } else {
        put64(body, record.folded.device);
        put64(body + 8, record.folded.inode);
        put64(body + 16, static_cast<std::uint64_t>(record.folded.size));
        put64(body + 24, static_cast<std::uint64_t>(record.folded.modifiedNs));
    }
    put64(bytes + kChecksumAt, fnv1a(bytes, kChecksumAt));
}

// The checks come before the record is touched, so on false it keeps what it held.
bool decodeJournalRecord(const unsigned char* bytes, std::uint64_t index, JournalRecord& record) {
    if (std::memcmp(bytes, kMagic, 4) != 0) return false;
    if (get64(bytes + 8) != index + 1) return false;
    if (get64(bytes + kChecksumAt) != fnv1a(bytes, kChecksumAt)) return false;
    const unsigned char* body = bytes + kBodyAt;
    switch (static_cast<JournalRecord::Kind>(bytes[4])) {
    case JournalRecord::Kind::Place:
        record.kind = JournalRecord::Kind::Place;
        decodeFilePos(body, record.place);
        return true;
    case JournalRecord::Kind::Folded:
        record.kind = JournalRecord::Kind::Folded;
        record.folded.device = get64(body);
        record.folded.inode = get64(body + 8);
        record.folded.size = static_cast<std::int64_t>(get64(body + 16));
        record.folded.modifiedNs = static_cast<std::int64_t>(get64(body + 24));
        return true;
    default:
        return false; // the kinds that take slots of their own (JournalDecoder)
    }
}

std::vector<JournalRecord> recordsAfterFold(const std::vector<JournalRecord>& records,
                                            const Files::Identity& storeFile) {
    auto from = records.begin();
    // Runs to the end without stopping at a match, so the last mark wins. With place A, fold X,
    // place B, fold Y, place C and a store file X, the result is B and C: the mark for Y names
    // another file and is merely left out.
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->kind == JournalRecord::Kind::Folded && it->folded == storeFile) from = it + 1;
    std::vector<JournalRecord> after;
    for (auto it = from; it != records.end(); ++it)
        if (it->kind != JournalRecord::Kind::Folded) after.push_back(*it);
    return after;
}

bool Journal::read(std::vector<JournalRecord>& records) {
    records.clear();
    Files::Kind kind;
    if (!m_files.lookup(m_path, kind)) return false;
    if (kind == Files::Kind::Missing) return true;
    int fd = m_files.open(m_path, Files::OpenMode::Read);
    if (fd < 0) return false;
    const std::int64_t size = m_files.size(fd);
    bool ok = size >= 0;
    // The division drops an incomplete slot at the end, which append() will write over.
    const std::uint64_t slots = ok ? static_cast<std::uint64_t>(size) / kJournalRecordBytes : 0;
    // Read in pieces of a bounded size, whatever the file's size says.
    constexpr std::uint64_t kSlotsPerRead = 64;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[kSlotsPerRead * kJournalRecordBytes]);
    JournalRecord record;
    JournalDecoder decoder;
    std::uint64_t slot = 0;
    // Counts the slots really read; those skipped as holes do not use up the allowance.
    std::uint64_t looked = 0;
    while (ok && slot < slots && looked < kJournalReadSlots) {
        // A hole holds no record: the reading goes on where data starts again.
        const std::int64_t data =
            m_files.nextData(fd, static_cast<std::int64_t>(slot * kJournalRecordBytes));
        ok = data >= 0;
        if (!ok) break;
        // Rounding down keeps a slot that begins in a hole and ends in data: data at byte 4096
        // gives slot 13, which starts at 3848. The maximum keeps the reading from going backwards.
        slot = std::max(slot, static_cast<std::uint64_t>(data) / kJournalRecordBytes);
        if (slot >= slots) break;
        // The last piece shrinks to what is still allowed: after 1990 slots looked at, at most 10
        // more are read.
        const std::uint64_t want =
            std::min({kSlotsPerRead, slots - slot, std::uint64_t{kJournalReadSlots} - looked});
        const std::int64_t got =
            m_files.readAt(fd, bytes.get(), want * kJournalRecordBytes,
                           static_cast<std::int64_t>(slot * kJournalRecordBytes));
        ok = got >= 0;
        const std::uint64_t whole = ok ? static_cast<std::uint64_t>(got) / kJournalRecordBytes : 0;
        // The decoder gets the slot's index in the file, not in this piece, so a record of several
        // slots can span two pieces.
        for (std::uint64_t k = 0; k < whole; ++k)
            if (decoder.take(bytes.get() + k * kJournalRecordBytes, slot + k, record))
                records.push_back(record);
        looked += whole;
        slot += whole;
        if (whole < want) break; // the file got shorter while it was read
    }
    // Asks for data beyond the limit first, so a tail that is nothing but a hole is not reported.
    // A failure of this query does not change the result of the reading.
    if (ok && slot < slots && looked >= kJournalReadSlots && !m_toldIgnored) {
        const auto from = static_cast<std::int64_t>(slot * kJournalRecordBytes);
        const std::int64_t data = m_files.nextData(fd, from);
        if (data >= 0 && data < size) {
            m_toldIgnored = true;
            std::cerr << "Tundrex: the journal " << m_path << " holds more than "
                      << kJournalReadSlots << " records; its last " << size - from
                      << " bytes are ignored\n";
        }
    }
    m_files.close(fd); // read only: a failed close loses nothing
    return ok;
}

Journal::Result Journal::append(const std::vector<JournalRecord>& records, std::size_t& count,
                                bool takeBack) {
    std::size_t slots = 0;
    // The whole batch is measured before the file is opened: one record that cannot be recorded
    // refuses them all, and count stays as it was.
    for (const JournalRecord& record : records) {
        const std::size_t taken = journalSlotsOf(record);
        if (taken == 0) return Result::WriteFailed; // nothing was written
        slots += taken;
    }
    int fd = m_files.open(m_path, Files::OpenMode::ReadWriteCreate);
    if (fd < 0) return Result::OpenFailed;
    const std::int64_t size = m_files.size(fd);
    bool ok = size >= 0;
    const bool onlyFolds = std::all_of(records.begin(), records.end(), [](const auto& record) {
        return record.kind == JournalRecord::Kind::Folded;
    });
    // What a reading would not reach is never acknowledged.
    if (ok && !onlyFolds &&
        static_cast<std::uint64_t>(size) / kJournalRecordBytes + slots > kJournalReadSlots) {
        m_files.close(fd);
        return Result::Full;
    }
    if (ok) {
        // A record that does not check costs its own slots only: nothing is cut off, and what
        // a torn write left of a last slot is written over.
        const std::int64_t at = size - size % std::int64_t{kJournalRecordBytes};
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[slots * kJournalRecordBytes]);
        const auto first = static_cast<std::uint64_t>(at) / kJournalRecordBytes;
        std::size_t next = 0;
        for (const JournalRecord& record : records) {
            encodeJournalSlots(record, first + next, bytes.get() + next * kJournalRecordBytes);
            next += journalSlotsOf(record);
        }
        ok = m_files.writeAt(fd, bytes.get(), slots * kJournalRecordBytes, at) &&
             m_files.syncFile(fd);
        // Set even when the write failed, so count means something only together with the result.
        count = static_cast<std::size_t>(first) + slots;
        // The second flush is a best effort; the append is reported as failed whether or not the
        // cut works.
        if (!ok && takeBack && m_files.truncate(fd, at)) m_files.syncFile(fd);
    }
    // close comes first in the condition so that it runs after a failure too, and a failed close
    // makes the append fail.
    ok = m_files.close(fd) && ok;
    // Moves only on success; after a failed append it still names the start of the earlier one.
    if (ok) m_lastAppendAt = size - size % std::int64_t{kJournalRecordBytes};
    return ok ? Result::Done : Result::WriteFailed;
}

bool Journal::cutTo(std::int64_t at) {
    int fd = m_files.open(m_path, Files::OpenMode::ReadWriteCreate);
    if (fd < 0) return false;
    const std::int64_t size = m_files.size(fd);
    // A journal already no longer than at counts as done and is not touched.
    bool ok = size >= 0 && (size <= at || (m_files.truncate(fd, at) && m_files.syncFile(fd)));
    return m_files.close(fd) && ok;
}

bool Journal::clear() {
    Files::Kind kind;
    if (!m_files.lookup(m_path, kind)) return false;
    // Returns before the open below, whose mode would create the missing file.
    if (kind == Files::Kind::Missing) return true;
    int fd = m_files.open(m_path, Files::OpenMode::ReadWriteCreate);
    if (fd < 0) return false;
    const std::int64_t size = m_files.size(fd);
    // An empty file needs neither a cut nor a flush; a negative size is a failure.
    bool ok = size == 0 || (size > 0 && m_files.truncate(fd, 0) && m_files.syncFile(fd));
    return m_files.close(fd) && ok;
}

// movedTo is overwritten with each name tried, so it says where the journal went only when the
// result is true.
bool Journal::moveAside(std::string& movedTo) {
    Files::Kind kind;
    if (!m_files.lookup(m_path, kind) || kind != Files::Kind::File) return false;
    // Never over an earlier one: each may hold places that were recorded nowhere else.
    for (int n = 0; n < 1000; ++n) {
        movedTo = m_path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        // A name that cannot be looked up might be taken, so the search stops there instead of
        // trying the next.
        if (!m_files.lookup(movedTo, kind)) return false;
        if (kind == Files::Kind::Missing) return m_files.rename(m_path, movedTo);
    }
    return false;
}

} // namespace tundrex
