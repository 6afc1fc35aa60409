#include "store/Journal.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

namespace tundrex {

namespace {

constexpr unsigned char kMagic[4] = {'T', 'D', 'X', 'J'};
constexpr std::size_t kBodyAt = 16;
constexpr std::size_t kChecksumAt = kJournalRecordBytes - 8;

std::uint64_t fnv1a(const unsigned char* bytes, std::size_t size) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3;
    }
    return hash;
}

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

} // namespace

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
    }
    return false;
}

std::vector<JournalRecord> recordsAfterFold(const std::vector<JournalRecord>& records,
                                            const Files::Identity& storeFile) {
    auto from = records.begin();
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->kind == JournalRecord::Kind::Folded && it->folded == storeFile) from = it + 1;
    std::vector<JournalRecord> places;
    for (auto it = from; it != records.end(); ++it)
        if (it->kind == JournalRecord::Kind::Place) places.push_back(*it);
    return places;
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
    const std::uint64_t slots = ok ? static_cast<std::uint64_t>(size) / kJournalRecordBytes : 0;
    // Read in pieces of a bounded size, whatever the file's size says.
    constexpr std::uint64_t kSlotsPerRead = 64;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[kSlotsPerRead * kJournalRecordBytes]);
    JournalRecord record;
    std::uint64_t slot = 0;
    std::uint64_t looked = 0;
    while (ok && slot < slots && looked < kJournalReadSlots) {
        // A hole holds no record: the reading goes on where data starts again.
        const std::int64_t data =
            m_files.nextData(fd, static_cast<std::int64_t>(slot * kJournalRecordBytes));
        ok = data >= 0;
        if (!ok) break;
        slot = std::max(slot, static_cast<std::uint64_t>(data) / kJournalRecordBytes);
        if (slot >= slots) break;
        const std::uint64_t want =
            std::min({kSlotsPerRead, slots - slot, std::uint64_t{kJournalReadSlots} - looked});
        const std::int64_t got =
            m_files.readAt(fd, bytes.get(), want * kJournalRecordBytes,
                           static_cast<std::int64_t>(slot * kJournalRecordBytes));
        ok = got >= 0;
        const std::uint64_t whole = ok ? static_cast<std::uint64_t>(got) / kJournalRecordBytes : 0;
        for (std::uint64_t k = 0; k < whole; ++k)
            if (decodeJournalRecord(bytes.get() + k * kJournalRecordBytes, slot + k, record))
                records.push_back(record);
        looked += whole;
        slot += whole;
        if (whole < want) break; // the file got shorter while it was read
    }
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

Journal::Result Journal::append(const std::vector<JournalRecord>& records, std::size_t& count) {
    int fd = m_files.open(m_path, Files::OpenMode::ReadWriteCreate);
    if (fd < 0) return Result::OpenFailed;
    const std::int64_t size = m_files.size(fd);
    bool ok = size >= 0;
    const bool onlyFolds = std::all_of(records.begin(), records.end(), [](const auto& record) {
        return record.kind == JournalRecord::Kind::Folded;
    });
    // What a reading would not reach is never acknowledged.
    if (ok && !onlyFolds &&
        static_cast<std::uint64_t>(size) / kJournalRecordBytes + records.size() >
            kJournalReadSlots) {
        m_files.close(fd);
        return Result::Full;
    }
    if (ok) {
        // A record that does not check costs its own slot only: nothing is cut off, and what a
        // torn write left of a last slot is written over.
        const std::int64_t at = size - size % std::int64_t{kJournalRecordBytes};
        std::unique_ptr<unsigned char[]> bytes(
            new unsigned char[records.size() * kJournalRecordBytes]);
        const auto first = static_cast<std::uint64_t>(at) / kJournalRecordBytes;
        for (std::size_t k = 0; k < records.size(); ++k)
            encodeJournalRecord(records[k], first + k, bytes.get() + k * kJournalRecordBytes);
        ok = m_files.writeAt(fd, bytes.get(), records.size() * kJournalRecordBytes, at) &&
             m_files.syncFile(fd);
        count = static_cast<std::size_t>(first) + records.size();
    }
    ok = m_files.close(fd) && ok;
    return ok ? Result::Done : Result::WriteFailed;
}

bool Journal::clear() {
    Files::Kind kind;
    if (!m_files.lookup(m_path, kind)) return false;
    if (kind == Files::Kind::Missing) return true;
    int fd = m_files.open(m_path, Files::OpenMode::ReadWriteCreate);
    if (fd < 0) return false;
    const std::int64_t size = m_files.size(fd);
    bool ok = size == 0 || (size > 0 && m_files.truncate(fd, 0) && m_files.syncFile(fd));
    return m_files.close(fd) && ok;
}

bool Journal::moveAside(std::string& movedTo) {
    Files::Kind kind;
    if (!m_files.lookup(m_path, kind) || kind != Files::Kind::File) return false;
    // Never over an earlier one: each may hold places that were recorded nowhere else.
    for (int n = 0; n < 1000; ++n) {
        movedTo = m_path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        if (!m_files.lookup(movedTo, kind)) return false;
        if (kind == Files::Kind::Missing) return m_files.rename(m_path, movedTo);
    }
    return false;
}

} // namespace tundrex
