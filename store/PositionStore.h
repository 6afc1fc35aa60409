#pragma once

#include "core/Files.h"
#include "store/ClipIndex.h"
#include "store/FilePos.h"
#include "store/Journal.h"
#include "store/LargeBlockAllocator.h"
#include "store/PositionStorage.h"

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tundrex {

class Messages;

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

// The position array and the store file "Tundrex.dat" in "Mirabont" under the application-data
// folder. Records are numbered 1 to count() and kept in ascending order of their trimmed keys.
class PositionStore final : public PositionStorage {
public:
    PositionStore(Files& files, Messages& messages);
    ~PositionStore() override; // waits for a reading begun by beginLoad()

    // Whether openFolder makes a missing "Mirabont" folder; a reader that must leave everything
    // as it finds it makes nothing.
    enum class MissingFolder { Make, Leave };
    // Takes the application-data folder (none when it cannot be found: positions then go to
    // side files) and makes its "Mirabont" folder when missing. A store folder that cannot be
    // looked up or made, or that is no folder, leaves the store unable to save.
    void openFolder(std::optional<std::string> appDataFolder,
                    MissingFolder missing = MissingFolder::Make);
    // An application-data folder was given: positions live in the store file.
    bool usesStoreFile() const { return m_appDataFolder.has_value(); }

    bool canSave() const override { return usesStoreFile() && m_canSave; }
    std::optional<StoredPlace> find(const std::string& key) override;
    // Sets the record's place, or appends one and puts it in order, then appends it to the
    // journal, flushed; the store file is written whole once the journal passes its limit.
    void record(const std::string& key, const StoredPlace& place) override;
    // As record, but a failure goes to standard error only.
    void checkpoint(const std::string& key, const StoredPlace& place) override;
    // Removes the record (in each stored form of the key) and saves at once, under the lock:
    // the journal that another copy may have written is merged without it, and another copy's
    // later save, which merges the file as it then stands, leaves it out too.
    void forget(const std::string& key) override;

    // Clips followed by their media, through the index "Tundrex.idx" (see ClipIndex.h).
    void noteFingerprint(const std::string& key, const Fingerprint& fingerprint) override;
    std::optional<StoredPlace> findMoved(const std::string& key,
                                         const Fingerprint& fingerprint) override;
    // Gives the record of key this fingerprint and place in the index at the next save (an
    // import).
    void indexRecord(const std::string& key, const Fingerprint& fingerprint,
                     const StoredPlace& place);

    // Reads the store file into the array (creating it empty when missing), then applies the
    // journal. An unreadable file is moved aside to "Tundrex.dat.bad" and the array starts
    // empty; a file that can be read but not written is loaded read-only.
    void load();
    // Starts the reading of load() on a worker thread, so that it overlaps other start-up
    // work; load() then takes what was read. Nothing may use the store in between.
    void beginLoad();
    // Writes the store file whole, under the lock: the file as it stands now (another copy may
    // have written it), the journal, and this copy's own changes since its last write, merged;
    // the array becomes that. Whatever the file holds beyond its first 32,766 records stays
    // after the records. The journal is then emptied.
    void save();
    // Removes the records of these keys from the array as this copy's own change: the next save
    // removes them from the file as it then stands, unless this copy records one of them again
    // first. Their index entries go with them, and so do the orphans of their media: a
    // forgotten clip starts at the beginning even after a move.
    void removeRecords(const std::vector<std::string>& keys);
    // Loads the store as load() does, for a reader that must leave everything as it finds it:
    // no folder or file is made (a missing store is an empty one), nothing is moved aside.
    // False when the store cannot be read.
    bool loadUntouched();
    // The store could be read but not written when it was loaded: a failed save is then shown
    // once per run.
    bool isReadOnly() const { return m_readOnly; }
    // Takes the lock every writer of the store file and the journal holds.
    StoreLock lockFiles() { return StoreLock(m_files, lockFilePath()); }
    void sort();
    // The position of the record whose trimmed key equals the key in its stored form; for a
    // key over 260 bytes without such a record, the record of its former form, if any.
    std::optional<int> positionOf(const std::string& key) const;
    // As positionOf, but a record found in a long key's former form is first given the new
    // form (and moved to its place in the order): the position the save is to set.
    std::optional<int> positionForSaving(const std::string& key);
    // Moves a record appended last to its place in the order (one exchange pass from the end).
    void placeLastRecord();

    int count() const;
    const FilePos& recordAt(int position) const;
    void setPlace(int position, std::int16_t entryNum, double posSec);
    // Grows the array by one record at its end holding the key in its stored form; false when
    // the array cannot grow (32,766 records).
    bool append(const std::string& key, std::int16_t entryNum, double posSec);
    // The record's key without leading and trailing blanks.
    std::string_view trimmedKey(int position) const;

    std::string storeFolderPath() const; // application-data folder + "/Mirabont"
    std::string storeFilePath() const;   // store folder + "/Tundrex.dat"
    std::string journalFilePath() const; // store folder + "/Tundrex.journal"
    std::string lockFilePath() const;    // store folder + "/Tundrex.lock"
    std::string indexFilePath() const;   // store folder + "/Tundrex.idx"

    // The bytes the array holds on the heap (its records and their key spans).
    std::size_t heldBytes() const;

private:
    // Where a record's trimmed key lies inside its pathName, worked out once per record so
    // that no comparison has to trim.
    using Records = std::vector<FilePos, LargeBlockAllocator<FilePos>>;
    struct KeySpan {
        std::uint16_t start;
        std::uint16_t length;
    };
    static KeySpan trimmedSpan(const char* pathName);
    std::string_view keyAt(std::size_t index) const {
        const KeySpan& span = m_keySpans[index];
        return {m_records[index].pathName + span.start, span.length};
    }
    // What load() reads from the disk; made without touching the array, so that it can be
    // made on another thread.
    struct FileContents {
        bool opened = false;   // the store file could be opened
        bool readable = false; // and read
        bool readOnly = false;
        Records records;
        std::vector<KeySpan> spans;
        bool inOrder = true;
        std::optional<Files::Identity> identity;
        bool journalReadable = false;
        std::vector<JournalRecord> journal;
    };
    // With createMissing, a missing store file is made, empty, as load() does; without, nothing
    // is made, and a missing store folder or file is an empty store.
    FileContents readFile(bool createMissing);
    void adopt(FileContents contents);
    void moveRecordDown(std::size_t from, std::size_t to);
    // setPlace and append without counting them as changes of this copy.
    void placeAt(int position, std::int16_t entryNum, double posSec);
    // Takes the records of these trimmed keys out of the array, the others keeping their order.
    void dropRecordsOf(const std::unordered_set<std::string>& keys);
    bool add(std::string_view storedKey, std::int16_t entryNum, double posSec);
    void recordPlace(const std::string& key, const StoredPlace& place, bool shown);
    // Appends one place to the journal under the lock; false when it failed (reported).
    bool appendToJournal(const FilePos& place, bool shown);
    // A failure is shown to the user, or only written to standard error (shown false).
    void writeStoreFile(bool shown);
    // The array becomes the store file read from fd, with the journal's places and this copy's
    // own changes applied on top; with no file (fd -1) the array is kept, places applied.
    bool mergeWithFile(int fd, const std::vector<JournalRecord>& places);
    // Applies journal places (later ones win), except for keys this copy changed or removed.
    void applyPlaces(const std::vector<JournalRecord>& places);
    void reportWriteFailure(const std::string& text, bool shown);
    // The index file as it stands, with this copy's index changes applied, written back; the
    // caller holds the lock. False when it failed (said on standard error; the changes wait).
    bool writeIndexLocked();
    bool hasIndexChanges() const {
        return !m_indexUpdates.empty() || !m_indexDropped.empty() || !m_indexForgotten.empty();
    }
    // The record of a clip that moved away from this key leaves the array and the index, and
    // its orphan does not stay.
    void dropMovedRecord(const std::string& trimmedKey);
    void handleUnreadableStoreFile();

    Files& m_files;
    Messages& m_messages;
    std::future<FileContents> m_reading;        // begun by beginLoad()
    std::optional<std::string> m_appDataFolder; // without a trailing "/"
    // False once the store folder or file turned out unusable: nothing is kept then.
    bool m_canSave = true;
    Records m_records;               // record k at index k - 1
    std::vector<KeySpan> m_keySpans; // the trimmed key of record k at index k - 1
    // True when the records are known to stand in ascending order (so the sort has nothing
    // to do); false when they may not.
    bool m_inOrder = true;
    // True right after append added a record to records that stood in order: placing it then
    // needs no comparison of the records it does not pass.
    bool m_appendedToOrdered = false;

    Journal m_journal{m_files};
    bool m_readOnly = false;
    bool m_writeFailureShown = false;
    // The store file as this copy last read or wrote it, and where the part beyond the records
    // it read starts: while the file is the same, a save need not read it again.
    std::optional<Files::Identity> m_knownFile;
    std::int64_t m_surplusAt = 0;
    // Trimmed keys this copy changed and the journal does not hold, and keys it removed, since
    // its last save.
    std::unordered_set<std::string> m_changed;
    std::unordered_set<std::string> m_removed;

    // Trimmed keys of stored form: the fingerprints of clips opened in this run; the index
    // entries to write (set or replaced), to take out (a clip moved away), and to take out
    // with the orphans of their media (forgotten).
    std::unordered_map<std::string, Fingerprint> m_fingerprints;
    std::unordered_map<std::string, IndexEntry> m_indexUpdates;
    std::unordered_set<std::string> m_indexDropped;
    std::unordered_set<std::string> m_indexForgotten;
};

// A key as the index holds it: its stored form, trimmed.
std::string indexKeyOf(const std::string& key);

// The key as a record holds it: a key of up to 260 bytes as it is; a longer one as its first
// bytes (cut on a UTF-8 character boundary), the digest mark and the 16 hexadecimal digits of
// a 64-bit digest of the whole key, so that long keys sharing their beginning stay apart.
std::string storedKeyForm(const std::string& key);
// The form in which records held long keys before: their first 260 bytes, cut on a UTF-8
// character boundary.
std::string formerStoredKeyForm(const std::string& key);

} // namespace tundrex
