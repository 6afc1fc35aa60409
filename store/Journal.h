#pragma once

#include "core/Files.h"
#include "store/FilePos.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tundrex {

// "Tundrex.journal" beside the store file: the places recorded since the store file was last
// written whole, one fixed-size, checksummed record each, appended and flushed, so that a
// save costs one small write. The next load applies them; the next whole write empties it.
struct JournalRecord {
    enum class Kind : std::uint8_t {
        Place = 1,  // place: a clip's record as the store file holds it
        Folded = 2, // folded: the store file that holds every change before this record
    };
    Kind kind = Kind::Place;
    FilePos place{};
    Files::Identity folded;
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

// The places that apply to the store file now standing: those after the last Folded record
// that names it, or all of them when none does (the store was replaced some other way).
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
    // Only fold marks go past kJournalReadSlots: a whole write follows them at once.
    Result append(const std::vector<JournalRecord>& records, std::size_t& count);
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
};

} // namespace tundrex
