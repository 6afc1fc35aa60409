#include "store/StoreSync.h"

#include "store/ClipDetails.h"
#include "store/KeyCompare.h"
#include "store/ReplaceFile.h"

#include <cstring>
#include <iostream>
#include <unordered_map>
#include <unordered_set>

namespace tundrex {

namespace {

void complain(const std::string& text) {
    std::cerr << "Tundrex: " << text << "\n";
}

std::string trimmedKeyOf(const FilePos& record) {
    return std::string(trimBlanks({record.pathName, kPathNameBytes}));
}

} // namespace

StoreLock::StoreLock(Files& files, const std::string& path) : m_files(files) {
    m_fd = m_files.open(path, Files::OpenMode::ReadWriteCreate);
    if (m_fd >= 0 && !m_files.lock(m_fd)) {
        m_files.close(m_fd);
        m_fd = -1;
    }
}

StoreLock::~StoreLock() {
    if (m_fd >= 0) m_files.close(m_fd); // releases the lock
}

void StoreSync::setPaths(const StorePaths& paths) {
    m_paths = paths;
    m_journal.setPath(paths.journal);
    m_knownFile.reset();
}

void StoreSync::changed(const std::string& trimmedKey) {
    m_removed.erase(trimmedKey);
    m_changed.insert(trimmedKey);
}

void StoreSync::journaled(const std::string& trimmedKey) {
    m_removed.erase(trimmedKey);
    m_changed.erase(trimmedKey);
}

void StoreSync::removed(const std::string& trimmedKey) {
    m_changed.erase(trimmedKey);
    m_removed.insert(trimmedKey);
}

StoreReading StoreSync::read(bool createMissing) {
    StoreReading reading;
    Files::Kind kind = Files::Kind::File;
    if (!createMissing) {
        if (!m_files.lookup(m_paths.folder, kind) ||
            (kind != Files::Kind::Missing && kind != Files::Kind::Directory))
            return reading;
        if (kind == Files::Kind::Missing) {
            // Nothing was ever remembered here: an empty store.
            reading.opened = reading.readable = reading.journalReadable = true;
            return reading;
        }
    }
    // The lock keeps another copy from emptying the journal between the two reads. Without it
    // (a folder that cannot be written), the store can still be read.
    StoreLock held = lock();
    reading.readOnly = !held.held();
    if (!createMissing && !m_files.lookup(m_paths.store, kind)) return reading;
    if (kind == Files::Kind::Missing) {
        reading.opened = reading.readable = true; // an empty store, with its journal
    } else {
        // Opening creates a missing store file, empty, and changes nothing in an existing one.
        // A file that cannot be opened for writing may still be read: it is then used
        // read-only.
        int fd = -1;
        if (createMissing) {
            fd = m_files.open(m_paths.store, Files::OpenMode::ReadWriteCreate);
            if (fd < 0) reading.readOnly = true;
        }
        if (fd < 0) fd = m_files.open(m_paths.store, Files::OpenMode::Read);
        if (fd < 0) return reading;
        reading.opened = true;
        // One call gives the size to read and the identity by which a later write tells that
        // another writer changed the file (on a share, each call waits for its answer). Taken
        // before the read: a change during it makes the file look changed, never unchanged.
        Files::Identity identity;
        reading.readable = m_files.identifyOpen(fd, identity) &&
                           readStoreRecords(m_files, fd, identity.size, reading.table);
        m_files.close(fd); // read only: a failed close loses nothing
        if (!reading.readable) return reading;
        reading.identity = identity;
    }
    reading.journalReadable = m_journal.read(reading.journal);
    // A journal that cannot be read would stop every whole write: a start that may change the
    // folder moves it aside, kept whole, and goes on without it.
    std::string movedTo;
    if (!reading.journalReadable && createMissing && held.held() && m_journal.moveAside(movedTo)) {
        complain("cannot read the journal; it is moved to: " + movedTo);
        reading.journalReadable = true;
    }
    return reading;
}

bool StoreSync::adopt(StoreReading reading) {
    m_surplusAt = static_cast<std::int64_t>(reading.table.count()) * kRecordBytes;
    m_table = std::move(reading.table);
    m_changed.clear();
    m_removed.clear();
    m_knownFile = reading.identity;
    if (!reading.journalReadable) return false; // left as it is: a later start may read it
    applyPlaces(recordsAfterFold(reading.journal, m_knownFile.value_or(Files::Identity{})));
    return true;
}

void StoreSync::applyPlaces(const std::vector<JournalRecord>& records) {
    if (records.empty()) return;
    // In the journal's order, the last word on each key wins: a place, or none (forgotten, or
    // moved to another key).
    std::unordered_map<std::string, std::optional<FilePos>> latest;
    std::vector<std::string> order;
    auto own = [&](const std::string& key) {
        return m_changed.count(key) != 0 || m_removed.count(key) != 0;
    };
    auto set = [&](const std::string& key, std::optional<FilePos> place) {
        if (place) std::memcpy(place->pathName, makeFilePos(key, 0, 0).pathName, kPathNameBytes);
        auto [it, added] = latest.insert_or_assign(key, std::move(place));
        if (added) order.push_back(key);
    };
    m_table.sort();
    for (const JournalRecord& record : records) {
        switch (record.kind) {
        case JournalRecord::Kind::Place: {
            std::string key = trimmedKeyOf(record.place);
            if (!own(key)) set(key, record.place);
            break;
        }
        case JournalRecord::Kind::Forget:
            if (!own(record.key)) set(record.key, std::nullopt);
            break;
        case JournalRecord::Kind::Rekey: {
            std::optional<FilePos> moved;
            if (auto it = latest.find(record.key); it != latest.end())
                moved = it->second;
            else if (const std::optional<int> position = m_table.find(record.key))
                moved = m_table.at(*position);
            if (!own(record.key)) set(record.key, std::nullopt);
            if (moved && !own(record.newKey)) set(record.newKey, moved);
            break;
        }
        default:
            break; // for the index and the details file
        }
    }
    std::unordered_set<std::string> gone;
    // Looked up while the table is still in order; the new keys go at its end after that.
    std::vector<const std::string*> missing;
    for (const std::string& key : order) {
        const std::optional<FilePos>& place = latest[key];
        if (!place) {
            gone.insert(key);
        } else if (const std::optional<int> position = m_table.find(key)) {
            m_table.setPlace(*position, place->entryNum, place->posSec);
        } else {
            missing.push_back(&key);
        }
    }
    if (!gone.empty())
        m_table.removeIf([&](std::string_view key) { return gone.count(std::string(key)) != 0; });
    for (const std::string* key : missing) {
        const FilePos& place = *latest[*key];
        if (!m_table.append(*key, place.entryNum, place.posSec)) ++m_notStored; // full
    }
    m_table.sort();
}

StoreSync::Result StoreSync::appendPlace(const FilePos& place, bool& full,
                                         const std::function<bool()>& check) {
    const Result result = append(JournalRecord::ofPlace(place), full, check);
    if (result == Result::Full) {
        // The whole write that follows takes the place with this copy's own changes.
        changed(trimmedKeyOf(place));
        full = true;
        return Result::Done;
    }
    return result;
}

StoreSync::Result StoreSync::append(const JournalRecord& record, bool& full,
                                    const std::function<bool()>& check) {
    std::size_t count = 0;
    Journal::Result result = Journal::Result::OpenFailed;
    full = false;
    {
        StoreLock held = lock();
        if (held.held() && check && !check()) return Result::Refused;
        std::optional<Files::Identity> before;
        const bool marksHold = held.held() && m_marksKnown && journalState(before) &&
                               before == m_marksFrom && record.kind != JournalRecord::Kind::Forget;
        if (held.held()) result = m_journal.append({record}, count);
        // The marks read before hold after this copy's own record, which is no forget.
        std::optional<Files::Identity> after;
        m_marksKnown = marksHold && result == Journal::Result::Done && journalState(after);
        if (m_marksKnown) m_marksFrom = after;
    }
    full = count > kJournalLimit;
    switch (result) {
    case Journal::Result::Done:
        return Result::Done;
    case Journal::Result::Full:
        full = true;
        return Result::Full;
    case Journal::Result::OpenFailed:
        return Result::OpenFailed;
    case Journal::Result::WriteFailed:
        break;
    }
    return Result::WriteFailed;
}

bool StoreSync::journalState(std::optional<Files::Identity>& state) {
    Files::Identity identity;
    if (m_files.identify(m_journal.path(), identity)) {
        state = identity;
        return true;
    }
    Files::Kind kind;
    if (!m_files.lookup(m_journal.path(), kind) || kind != Files::Kind::Missing) return false;
    state.reset();
    return true;
}

bool StoreSync::journalForgetMark(const std::string& indexKey, std::optional<std::string>& mark) {
    std::optional<Files::Identity> state;
    if (!journalState(state)) return false;
    if (!m_marksKnown || state != m_marksFrom) {
        std::vector<JournalRecord> journal;
        m_marksKnown = false;
        if (!m_journal.read(journal)) return false;
        m_marks.clear();
        for (const JournalRecord& record : journal)
            if (record.kind == JournalRecord::Kind::Forget)
                m_marks[record.key] = forgetMarkOf(record.details);
        // Taken before the reading: a change made during it only makes the next look read again.
        m_marksFrom = state;
        m_marksKnown = true;
    }
    const auto it = m_marks.find(indexKey);
    mark = it == m_marks.end() ? std::nullopt : std::optional<std::string>(it->second);
    return true;
}

bool StoreSync::mergeWithFile(int fd, const std::vector<JournalRecord>& places) {
    if (fd < 0) {
        // No file to merge with (it was deleted, or moved aside as unreadable): the table is
        // written whole, as it always was.
        m_surplusAt = 0;
        applyPlaces(places);
        return true;
    }
    RecordTable file;
    if (!readStoreRecords(m_files, fd, file)) return false;
    m_surplusAt = static_cast<std::int64_t>(file.count()) * kRecordBytes;
    auto unchanged = [&](std::string_view key) { return m_changed.count(std::string(key)) == 0; };
    if (file.count() == 0 && places.empty()) {
        // Nothing to merge with: this copy's own records are written, in the table's order.
        m_table.removeIf(unchanged);
        return true;
    }

    // This copy's own changes, with their places as the table holds them now.
    std::vector<FilePos> own;
    for (int k = 1; k <= m_table.count(); ++k)
        if (!unchanged(m_table.trimmedKey(k))) own.push_back(m_table.at(k));

    m_table = std::move(file);
    if (!m_removed.empty())
        m_table.removeIf(
            [&](std::string_view key) { return m_removed.count(std::string(key)) != 0; });
    applyPlaces(places);
    // Nothing to look up: the file's order stays as it was.
    if (own.empty()) return true;
    m_table.sort();
    std::vector<const FilePos*> missing;
    for (const FilePos& record : own) {
        if (const std::optional<int> position = m_table.find(trimmedKeyOf(record)))
            m_table.setPlace(*position, record.entryNum, record.posSec);
        else
            missing.push_back(&record);
    }
    for (const FilePos* record : missing)
        if (!m_table.append(trimBlanks({record->pathName, kPathNameBytes}), record->entryNum,
                            record->posSec))
            ++m_notStored;
    m_table.sort();
    return true;
}

// Under the lock, the file as it stands now is merged with this copy's changes (read again only
// when another writer replaced it since this copy last read or wrote it). The new content
// (records, then whatever the file held beyond the records read) replaces the file the store's
// path names (links followed, so that a link stays a link), so that a crash at any moment
// leaves the old file or the new one, whole; the journal is emptied after. An attempt opens the
// old file and the replacement. Up to two retries after a failed open, and one after a failed
// write that followed a retry, as before; the old file is never touched by a failure.
StoreSync::Result StoreSync::writeWhole(const std::function<bool()>& afterReplace,
                                        bool allOrNothing, const std::vector<JournalRecord>& own) {
    m_folded.clear();
    m_carried.clear(); // a whole write folds every kind itself
    StoreLock held = lock();
    if (!held.held()) return Result::OpenFailed;
    m_notStored = 0;
    bool noRoom = false;
    const std::string storeFile = followLinks(m_files, m_paths.store);

    std::vector<JournalRecord> journal;
    // Its records would be lost when it is emptied.
    if (!m_journal.read(journal)) return Result::WriteFailed;
    bool merged = false;

    int retry = 0;
    for (;;) {
        // The old file, when there is one, to merge with and keep its surplus.
        Files::Kind kind;
        int oldFd = -1;
        bool opened = m_files.lookup(storeFile, kind) &&
                      (kind == Files::Kind::Missing || kind == Files::Kind::File);
        if (opened && kind == Files::Kind::File) {
            oldFd = m_files.open(storeFile, Files::OpenMode::Read);
            opened = oldFd >= 0;
        }
        auto closeOld = [&] {
            if (oldFd >= 0) m_files.close(oldFd); // read only: a failed close loses nothing
            oldFd = -1;
        };
        std::optional<Files::Identity> newIdentity;
        auto writeAll = [&](int newFd) {
            bool written = true;
            if (!merged) {
                // The journal may still hold places that the file standing now already has
                // (its emptying failed or was cut short): only those after the fold that names
                // this file apply, or a forget or an import written since would be undone.
                Files::Identity now;
                if (oldFd >= 0 && !m_files.identify(storeFile, now)) {
                    closeOld();
                    return false;
                }
                const bool known = oldFd >= 0 && m_knownFile && now == *m_knownFile;
                const std::vector<JournalRecord>& places = m_folded =
                    recordsAfterFold(journal, oldFd >= 0 ? now : Files::Identity{});
                if (known)
                    applyPlaces(places);
                else
                    written = mergeWithFile(oldFd, places);
                merged = written;
                // Checked here, under the lock, on the file as it stands.
                noRoom = allOrNothing && m_notStored != 0;
                if (noRoom) written = false;
            }
            written = written && writeStoreRecords(m_files, m_table, newFd, oldFd, m_surplusAt);
            closeOld();
            return written;
        };
        auto noteFold = [&](const std::string& sibling) {
            m_carried = own;
            for (const JournalRecord& record : m_folded)
                if (record.kind != JournalRecord::Kind::Place) m_carried.push_back(record);
            return noteFolded(sibling, !journal.empty() || !m_carried.empty(), newIdentity);
        };
        m_markAt.reset();
        const ReplaceResult result = opened ? replaceFile(m_files, storeFile, writeAll, noteFold)
                                            : ReplaceResult::OpenFailed;
        closeOld();
        // The mark of a replacement that did not happen goes again, with what follows it: those
        // records would apply to the old file.
        if (!isInPlace(result) && m_markAt && !m_journal.cutTo(*m_markAt))
            complain("cannot take back a fold mark in the journal " + m_journal.path());
        if (noRoom) return Result::NoRoom;
        if (result == ReplaceResult::OpenFailed) {
            if (retry < 2) {
                ++retry;
                continue;
            }
            return Result::OpenFailed;
        }
        if (isInPlace(result)) {
            m_surplusAt = static_cast<std::int64_t>(m_table.count()) * kRecordBytes;
            m_knownFile = newIdentity;
            m_changed.clear();
            m_removed.clear();
            // Once the files beside hold them, the journal need not.
            if (!afterReplace || afterReplace()) m_carried.clear();
            folded(result, storeFile);
            // What crashed copies left beside the store and the index goes with this write.
            if (folderOf(storeFile) == folderOf(m_paths.index))
                removeStaleSiblings(m_files, {storeFile, m_paths.index});
            else
                removeStaleSiblings(m_files, {storeFile});
            return Result::Done;
        }
        if (retry == 1) {
            retry = 2;
            continue;
        }
        return Result::WriteFailed;
    }
}

// The journal is told which file holds its records before that file takes the store's place, so
// that a crash before it is emptied never applies them again.
bool StoreSync::noteFolded(const std::string& sibling, bool journalHoldsRecords,
                           std::optional<Files::Identity>& identity) {
    Files::Identity made;
    identity.reset();
    if (m_files.identify(sibling, made)) identity = made;
    if (!journalHoldsRecords) return true;
    if (!identity) return false;
    // What only a whole write folds (forgets, re-keyings, fingerprints, details) follows the
    // mark again, for the next load and whole write to take.
    std::vector<JournalRecord> records{JournalRecord::ofFold(*identity)};
    records.insert(records.end(), m_carried.begin(), m_carried.end());
    std::size_t count = 0;
    // A mark that failed is taken back: the records after it would apply to the old file.
    Journal::Result result = m_journal.append(records, count, true);
    if (result == Journal::Result::Full) {
        // No room for them in a journal that a reading reaches: the mark alone, and they are
        // carried no further than this copy's memory.
        m_carried.clear();
        result = m_journal.append({JournalRecord::ofFold(*identity)}, count, true);
    }
    if (result != Journal::Result::Done) return false;
    m_markAt = m_journal.lastAppendAt();
    return true;
}

void StoreSync::folded(ReplaceResult result, const std::string& storeFile) {
    // Until the folder is known to be on the disk, a crash could bring back the old file: the
    // journal, which names the new file, stays to complete it. Said on standard error; the
    // write itself succeeded.
    if (result == ReplaceResult::FolderNotFlushed)
        complain("the store file is in place, but its folder could not be flushed: " +
                 folderOf(storeFile));
    else if (m_carried.empty() && !m_journal.clear())
        complain("cannot empty the journal " + m_journal.path());
    m_carried.clear();
}

bool StoreSync::unfoldedPlaces(std::vector<FilePos>& places, bool& journalHoldsRecords) {
    places.clear();
    std::vector<JournalRecord> journal;
    if (!m_journal.read(journal)) return false;
    journalHoldsRecords = !journal.empty();
    if (journal.empty()) return true;
    Files::Identity now;
    if (!m_files.identify(followLinks(m_files, m_paths.store), now)) return false;
    m_carried.clear();
    for (const JournalRecord& record : recordsAfterFold(journal, now)) {
        if (record.kind == JournalRecord::Kind::Place)
            places.push_back(record.place);
        else
            m_carried.push_back(record);
    }
    return true;
}

} // namespace tundrex
