#pragma once

#include "core/Files.h"
#include "core/Fingerprint.h"
#include "store/FilePos.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tundrex {

// "Tundrex.journal" beside the store file: what was recorded since the store file was last
// written whole, in fixed-size, checksummed slots, appended and flushed, so that a save costs
// one small write. The next load applies them; the next whole write folds them into the store,
// the index and the details file and empties it.
//
// A place and a fold mark take one slot each, exactly as the journal's first version wrote
// them. The kinds of its second version take one slot or more; each of their slots is, to a
// reader of the first version, the fold mark of a file that cannot exist (of size -1), which
// it passes over: such a reader loses none of the places around them.
struct JournalRecord {
    enum class Kind : std::uint8_t {
        Place = 1,       // place: a clip's record as the store file holds it
        Folded = 2,      // folded: the store file that holds every change before this record
        Forget = 3,      // key, details: the user forgot the clip's place (a cleaning's
                         // removal is not); the details are those the forget leaves (its mark)
        Rekey = 4,       // key, newKey: a moved clip's record now goes by the new key
        Fingerprint = 5, // key, fingerprint: the clip's media, for the index
        Details = 6,     // key, details: names and values about the clip (an empty value
                         // removes the name)
    };
    Kind kind = Kind::Place;
    FilePos place{};
    Files::Identity folded;
    std::string key; // trimmed, in stored form
    std::string newKey;
    tundrex::Fingerprint fingerprint;
    std::vector<std::pair<std::string, std::string>> details;

    static JournalRecord ofPlace(const FilePos& place) {
        JournalRecord record;
        record.place = place;
        return record;
    }
    static JournalRecord ofFold(const Files::Identity& storeFile) {
        JournalRecord record;
        record.kind = Kind::Folded;
        record.folded = storeFile;
        return record;
    }
};

constexpr std::size_t kJournalRecordBytes = 296;
// A whole write of the store follows the record that takes the journal past this many.
constexpr std::size_t kJournalLimit = 1000;
// The slots a reading looks at, whatever the file's size: room for the limit and for the
// records of copies whose whole writes keep failing. No record is ever appended past them.
constexpr std::size_t kJournalReadSlots = 2 * kJournalLimit;

// The bytes of the record that stands at index (from 0) in the journal: a magic, its kind,
// its number (index + 1), the body, and a 64-bit FNV-1a checksum of all that.
void encodeJournalRecord(const JournalRecord& record, std::uint64_t index, unsigned char* bytes);
// False when the bytes are no whole record of that index (torn, corrupt, or out of place).
bool decodeJournalRecord(const unsigned char* bytes, std::uint64_t index, JournalRecord& record);

// The version of the journal this code writes: its second, which added the kinds after Folded.
constexpr unsigned char kJournalVersion = 2;
// The most slots one record takes, and so the most bytes of the key, names and values it holds.
constexpr std::size_t kJournalMaxSlotsPerRecord = 8;

// The slots the record takes; 0 when it is too large to be recorded, or its key is empty or
// longer than a stored key.
std::size_t journalSlotsOf(const JournalRecord& record);
// The bytes of the record in journalSlotsOf(record) slots, the first at index.
void encodeJournalSlots(const JournalRecord& record, std::uint64_t index, unsigned char* bytes);

// Puts the records together from the slots of a journal, taken in order: a record of several
// slots is whole only when each of them checks and they follow each other.
class JournalDecoder {
public:
    // True when the slot at index completes a record, then in record.
    bool take(const unsigned char* bytes, std::uint64_t index, JournalRecord& record);

private:
    std::string m_payload;
    std::uint64_t m_nextIndex = 0;
    unsigned char m_kind = 0;
    unsigned char m_nextPart = 0;
    unsigned char m_parts = 0;
};

// The records that apply to the store file now standing: those after the last Folded record
// that names it, or all of them when none does (the store was replaced some other way); the
// fold marks themselves are left out.
std::vector<JournalRecord> recordsAfterFold(const std::vector<JournalRecord>& records,
                                            const Files::Identity& storeFile);

// The journal file's steps. Every call is made under the store's lock.
class Journal {
public:
    // Full: the journal holds kJournalReadSlots already; nothing was written, a whole write is
    // due.
    enum class Result { Done, OpenFailed, WriteFailed, Full };

    explicit Journal(Files& files) : m_files(files) {}

    void setPath(std::string path) {
        m_path = std::move(path);
        m_toldIgnored = false;
    }
    const std::string& path() const { return m_path; }

    // The valid records, in order: a torn or corrupt record costs that record only, the reader
    // goes on with the next slot. A missing journal holds none. At most kJournalReadSlots slots
    // are read, holes skipped; what lies beyond is said once on standard error. False when the
    // file cannot be read.
    bool read(std::vector<JournalRecord>& records);
    // Appends the records in the slots after the last whole one (a torn tail is written over,
    // no record is cut off) and flushes the file; count is then the number of slots it holds.
    // Only fold marks go past kJournalReadSlots: a whole write follows them at once. With
    // takeBack, records whose write or flush failed are cut off again (as far as that works),
    // so that what was not confirmed does not apply later.
    Result append(const std::vector<JournalRecord>& records, std::size_t& count,
                  bool takeBack = false);
    // Where the last append that was done began (-1 before any).
    std::int64_t lastAppendAt() const { return m_lastAppendAt; }
    // Cuts the journal back to at bytes, when it is longer (the records of an append whose
    // purpose failed after it).
    bool cutTo(std::int64_t at);
    // Empties the journal (what it holds beyond its valid records too); a missing one is left
    // missing.
    bool clear();
    // Moves a journal that cannot be read out of the way, to the first free name of
    // "Tundrex.journal.bad", "Tundrex.journal.bad.1"...; movedTo is where it went. Only a plain
    // file is moved.
    bool moveAside(std::string& movedTo);

private:
    Files& m_files;
    std::string m_path;
    bool m_toldIgnored = false;
    std::int64_t m_lastAppendAt = -1;
};

} // namespace tundrex
