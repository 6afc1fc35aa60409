#pragma once

#include "core/Files.h"
#include "store/Journal.h"
#include "store/RecordTable.h"
#include "store/ReplaceFile.h"
#include "store/StoreFileFormat.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tundrex {

// The advisory lock on "Tundrex.lock" beside the store file. Every copy of the program takes it
// while it reads the store file or the journal for a write and while it writes either, so
// that two copies never undo each other's writes. Released when it goes.
class StoreLock {
public:
    StoreLock(Files& files, const std::string& path);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    Files& m_files;
    int m_fd = -1;
};

// What a reading of the store file and its journal found.
struct StoreReading {
    bool opened = false;   // the store file could be opened
    bool readable = false; // and read
    bool readOnly = false; // but not written
    RecordTable table;
    std::optional<Files::Identity> identity;
    bool journalReadable = false;
    std::vector<JournalRecord> journal;
};

// The store file shared with other running copies: the journal that makes each place durable
// at once, the whole writes that merge the file as another copy may have left it with this
// copy's own changes, and the lock that keeps them apart. It works on the table it is given.
class StoreSync {
public:
    // NoRoom: an all-or-nothing write found that the file as it stands could not take every
    // change (32,766 records); nothing was written. Full: the journal takes no more records
    // (see kJournalReadSlots); a whole write is due. Refused: the check given to an append
    // said no, under the lock; nothing was written.
    enum class Result { Done, OpenFailed, WriteFailed, NoRoom, Full, Refused };

    StoreSync(Files& files, RecordTable& table) : m_files(files), m_table(table) {}

    void setPaths(const StorePaths& paths);
    StoreLock lock() { return StoreLock(m_files, m_paths.lock); }
    const std::string& journalPath() const { return m_journal.path(); }

    // Reads the store file and the journal under the lock, touching no table, so that it can
    // run on another thread. With createMissing, a missing store file is made, empty; without,
    // nothing is made, and a missing store folder or file is an empty store.
    StoreReading read(bool createMissing);
    // The table becomes the store file read, with the journal's places after the file's last
    // fold applied; false when the journal could not be read (the table is then the file's).
    bool adopt(StoreReading reading);

    // This copy's own changes since its last whole write: a record it set that the journal
    // does not hold, and a record it removed.
    void changed(const std::string& trimmedKey);
    void journaled(const std::string& trimmedKey);
    void removed(const std::string& trimmedKey);
    bool hasUnwrittenChanges() const { return !m_changed.empty() || !m_removed.empty(); }

    // Appends the place to the journal, flushed, under the lock; full tells whether the
    // journal has passed its limit, so that a whole write is due. With a check, the place is
    // appended only when the check, made under the same lock, says yes.
    Result appendPlace(const FilePos& place, bool& full, const std::function<bool()>& check = {});
    // Appends any record to the journal, flushed, under the lock, as appendPlace does; a place
    // that the journal does not take is not made this copy's change here.
    Result append(const JournalRecord& record, bool& full, const std::function<bool()>& check = {});
    // The mark of the journal's last forget of the clip of indexKey, nothing when it holds
    // none; false when the journal cannot be read. The journal is read again only when it
    // changed since this copy last read it or appended to it, so that a save does not read it
    // whole.
    bool journalForgetMark(const std::string& indexKey, std::optional<std::string>& mark);
    // The journal's records that the last whole write folded into the store file, in order,
    // for the index and the details file to take (valid in afterReplace).
    const std::vector<JournalRecord>& foldedRecords() const { return m_folded; }
    // Whether the journal holds them, and this copy's own, after the new file's fold mark
    // (valid in afterReplace); not when the journal had no room for them.
    bool carriesRecords() const { return !m_carried.empty(); }
    // Writes the store file whole, under the lock: the file as it stands now, the journal, and
    // this copy's own changes since its last write, merged; the table becomes that, and the
    // journal is emptied. afterReplace runs under the lock once the new file is in place, to
    // write the files beside it (the index, the details file) from foldedRecords() and own; until
    // it says they took everything, those records follow the new file's fold mark in the
    // journal, so that a failure or a crash there loses none of them. With allOrNothing, a
    // record that the merged table cannot take makes it write nothing.
    Result writeWhole(const std::function<bool()>& afterReplace, bool allOrNothing = false,
                      const std::vector<JournalRecord>& own = {});

    // For a replacement of the store file made elsewhere (the cleaning), under the lock: the
    // journal's places that the store file standing now does not hold yet, in their order, so
    // that the replacement holds them; false when the journal or the file cannot be looked at.
    bool unfoldedPlaces(std::vector<FilePos>& places, bool& journalHoldsRecords);
    // Run just before the replacement's rename, with its sibling: when the journal holds
    // records, it is told that the sibling holds them all. False when it could not be; identity
    // is then the sibling's, when it could be found.
    bool noteFolded(const std::string& sibling, bool journalHoldsRecords,
                    std::optional<Files::Identity>& identity);
    // Once the replacement is in place: the journal is emptied.
    void folded(ReplaceResult result, const std::string& storeFile);

private:
    // The table becomes the store file read from fd, with the journal's places and this copy's
    // own changes applied on top; with no file (fd -1) the table is kept, places applied.
    bool mergeWithFile(int fd, const std::vector<JournalRecord>& places);
    // Applies the journal's places, forgets and re-keyings in order, except to keys this copy
    // changed or removed.
    void applyPlaces(const std::vector<JournalRecord>& places);
    // The journal file as it stands (nothing when it is missing); false when it cannot be
    // looked up.
    bool journalState(std::optional<Files::Identity>& state);

    Files& m_files;
    RecordTable& m_table;
    StorePaths m_paths;
    Journal m_journal{m_files};
    // The store file as this copy last read or wrote it, and where the part beyond the records
    // it read starts: while the file is the same, a save need not read it again.
    std::optional<Files::Identity> m_knownFile;
    std::int64_t m_surplusAt = 0;
    std::unordered_set<std::string> m_changed;
    std::unordered_set<std::string> m_removed;
    std::vector<JournalRecord> m_folded;
    // The journal's records of the kinds a cleaning does not fold, kept past its replacement.
    std::vector<JournalRecord> m_carried;
    // Where the fold mark of the replacement under way begins in the journal, once written.
    std::optional<std::int64_t> m_markAt;
    // The journal's last forget mark of each key, as of the journal file m_marksFrom, while
    // m_marksKnown.
    bool m_marksKnown = false;
    std::optional<Files::Identity> m_marksFrom;
    std::unordered_map<std::string, std::string> m_marks;
    // Records that the merge of the current whole write could not add: the table was full.
    std::size_t m_notStored = 0;
};

} // namespace tundrex
