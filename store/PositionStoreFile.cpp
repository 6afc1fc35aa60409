// Reading and writing the store file "Tundrex.dat": fixed 270-byte records, no header.
#include "core/Files.h"
#include "core/Messages.h"
#include "store/KeyCompare.h"
#include "store/PositionStore.h"
#include "store/ReplaceFile.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <unordered_map>

namespace tundrex {

namespace {

const char* const kLoadTitle = "Error Loading Positions From File";
const char* const kSaveTitle = "Error Saving Positions To File";

constexpr std::int64_t kMaxStoreBytes = std::int64_t{kMaxRecords} * kRecordBytes;
constexpr std::size_t kPieceRecords = 240; // 64,800 bytes

// Writes the records, then whatever the old file (when oldFd >= 0) holds from surplusAt on, in
// pieces that stay in the processor's cache between encoding and writing.
template <typename Records>
bool writeContent(Files& files, const Records& records, int newFd, int oldFd,
                  std::int64_t surplusAt, unsigned char* piece) {
    std::int64_t oldSize = 0;
    if (oldFd >= 0) {
        oldSize = files.size(oldFd);
        if (oldSize < 0) return false;
    }
    for (std::size_t done = 0; done < records.size();) {
        std::size_t count = std::min(kPieceRecords, records.size() - done);
        for (std::size_t k = 0; k < count; ++k)
            encodeFilePos(records[done + k], piece + k * kRecordBytes);
        if (!files.write(newFd, piece, count * kRecordBytes)) return false;
        done += count;
    }
    for (std::int64_t at = surplusAt; at < oldSize;) {
        auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(oldSize - at, kPieceRecords * kRecordBytes));
        std::int64_t got = files.readAt(oldFd, piece, wanted, at);
        if (got < 0) return false;
        if (got == 0) break; // the old file ended early
        if (!files.write(newFd, piece, static_cast<std::size_t>(got))) return false;
        at += got;
    }
    return true;
}

void complain(const std::string& text) {
    std::cerr << "Tundrex: " << text << "\n";
}

} // namespace

// The file's size gives the count; the records are then read in pieces that stay in the
// processor's cache while they are decoded. Records beyond the 32,766th are not read: they stay
// in the file, and the next save writes them back after the array's. A trailing piece shorter
// than a record is not counted.
template <typename Records, typename Spans, typename TrimmedSpan>
bool readRecords(Files& files, int fd, Records& records, Spans& spans, bool& inOrder,
                 TrimmedSpan trimmedSpan) {
    std::int64_t size = files.size(fd);
    if (size < 0) return false;
    inOrder = true;
    std::string_view previousKey;
    const auto n = static_cast<std::size_t>(std::min(size, kMaxStoreBytes)) / kRecordBytes;
    records.reserve(n);
    spans.reserve(n);
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kPieceRecords * kRecordBytes]);
    while (records.size() < n) {
        std::size_t wanted = std::min(kPieceRecords, n - records.size());
        std::int64_t got = files.read(fd, piece.get(), wanted * kRecordBytes);
        if (got < 0) return false;
        std::size_t whole = static_cast<std::size_t>(got) / kRecordBytes;
        // Whether the file is in key order is seen here, on the bytes just read.
        for (std::size_t k = 0; k < whole; ++k) {
            const char* bytes = reinterpret_cast<const char*>(piece.get()) + k * kRecordBytes;
            records.push_back(decodeFilePos(piece.get() + k * kRecordBytes));
            spans.push_back(trimmedSpan(bytes));
            std::string_view key(bytes + spans.back().start, spans.back().length);
            inOrder = inOrder && compareKeys(key, previousKey) >= 0;
            previousKey = key;
        }
        // The next piece goes where this one was: compare with the record's copy.
        if (!records.empty())
            previousKey = {records.back().pathName + spans.back().start, spans.back().length};
        if (whole < wanted) break; // the file ended early
    }
    return true;
}

void PositionStore::load() {
    if (m_reading.valid()) {
        FileContents contents = m_reading.get();
        if (canSave()) adopt(std::move(contents));
        return;
    }
    if (canSave()) adopt(readFile(true));
}

void PositionStore::beginLoad() {
    if (canSave() && !m_reading.valid())
        m_reading = std::async(std::launch::async, [this] { return readFile(true); });
}

PositionStore::FileContents PositionStore::readFile(bool createMissing) {
    FileContents contents;
    Files::Kind kind = Files::Kind::File;
    if (!createMissing) {
        if (!m_files.lookup(storeFolderPath(), kind) ||
            (kind != Files::Kind::Missing && kind != Files::Kind::Directory))
            return contents;
        if (kind == Files::Kind::Missing) {
            // Nothing was ever remembered here: an empty store.
            contents.opened = contents.readable = contents.journalReadable = true;
            return contents;
        }
    }
    // The lock keeps another copy from emptying the journal between the two reads. Without it
    // (a folder that cannot be written), the store can still be read.
    StoreLock lock = lockFiles();
    contents.readOnly = !lock.held();
    if (!createMissing && !m_files.lookup(storeFilePath(), kind)) return contents;
    if (kind == Files::Kind::Missing) {
        contents.opened = contents.readable = true; // an empty store, with its journal
    } else {
        // Opening creates a missing store file, empty, and changes nothing in an existing one.
        // A file that cannot be opened for writing may still be read: it is then used
        // read-only.
        int fd = -1;
        if (createMissing) {
            fd = m_files.open(storeFilePath(), Files::OpenMode::ReadWriteCreate);
            if (fd < 0) contents.readOnly = true;
        }
        if (fd < 0) fd = m_files.open(storeFilePath(), Files::OpenMode::Read);
        if (fd < 0) return contents;
        contents.opened = true;
        contents.readable = readRecords(m_files, fd, contents.records, contents.spans,
                                        contents.inOrder, trimmedSpan);
        m_files.close(fd); // read only: a failed close loses nothing
        if (!contents.readable) return contents;
        Files::Identity identity;
        if (m_files.identify(storeFilePath(), identity)) contents.identity = identity;
    }
    contents.journalReadable = m_journal.read(contents.journal);
    return contents;
}

void PositionStore::adopt(FileContents contents) {
    m_readOnly = contents.readOnly;
    if (!contents.opened) {
        m_canSave = false;
        handleUnreadableStoreFile();
        return;
    }
    if (!contents.readable) {
        handleUnreadableStoreFile();
        return;
    }
    m_surplusAt = static_cast<std::int64_t>(contents.records.size() * kRecordBytes);
    m_records = std::move(contents.records);
    m_keySpans = std::move(contents.spans);
    m_inOrder = contents.inOrder;
    m_appendedToOrdered = false;
    m_changed.clear();
    m_removed.clear();
    m_knownFile = contents.identity;
    if (!contents.journalReadable) {
        // Left as it is: a later start may read it.
        complain("cannot read the journal " + m_journal.path());
        return;
    }
    applyPlaces(recordsAfterFold(contents.journal, m_knownFile.value_or(Files::Identity{})));
}

bool PositionStore::loadUntouched() {
    if (!m_appDataFolder) return false;
    FileContents contents = readFile(false);
    const bool whole = contents.readable && contents.journalReadable;
    if (!whole) {
        // A store read in part is not taken for the whole: the array is left empty.
        const bool readOnly = contents.readOnly;
        contents = FileContents{};
        contents.opened = contents.readable = contents.journalReadable = true;
        contents.readOnly = readOnly;
    }
    adopt(std::move(contents));
    sort();
    return whole;
}

void PositionStore::applyPlaces(const std::vector<JournalRecord>& places) {
    if (places.empty()) return;
    // The last place of each key wins.
    std::unordered_map<std::string, const FilePos*> latest;
    std::vector<std::string> order;
    for (const JournalRecord& record : places) {
        const KeySpan span = trimmedSpan(record.place.pathName);
        std::string key(record.place.pathName + span.start, span.length);
        if (m_changed.count(key) != 0 || m_removed.count(key) != 0) continue;
        auto [it, added] = latest.insert_or_assign(key, &record.place);
        if (added) order.push_back(std::move(key));
    }
    sort();
    // Looked up while the array is still in order; the new keys go at its end after that.
    std::vector<const std::string*> missing;
    for (const std::string& key : order) {
        const FilePos& place = *latest[key];
        if (const std::optional<int> position = positionOf(key))
            placeAt(*position, place.entryNum, place.posSec);
        else
            missing.push_back(&key);
    }
    for (const std::string* key : missing) {
        const FilePos& place = *latest[*key];
        add(*key, place.entryNum, place.posSec); // a full array takes no more
    }
    sort();
}

// An unreadable store file is moved aside to "Tundrex.dat.bad" rather than deleted, so that
// nothing the user had is lost; the run goes on with no records.
void PositionStore::handleUnreadableStoreFile() {
    const std::string storeFile = storeFilePath();
    const std::string movedTo = storeFile + ".bad";
    Files::Kind kind;
    // Only a plain file is moved: anything else in its place is the user's, not ours.
    bool moved = m_files.lookup(storeFile, kind) && kind == Files::Kind::File &&
                 m_files.rename(storeFile, movedTo);
    if (!moved) {
        m_messages.show("Error opening or reading file!", MessageIcon::Error, kLoadTitle);
        m_canSave = false;
        return;
    }
    m_messages.show("Error opening or reading file. The file is moved to:\r\n" + movedTo,
                    MessageIcon::Information, kLoadTitle);
    m_records.clear();
    m_records.shrink_to_fit();
    m_keySpans.clear();
    m_keySpans.shrink_to_fit();
    m_inOrder = true;
    m_appendedToOrdered = false;
}

void PositionStore::save() {
    if (!canSave()) return;
    writeStoreFile(true);
}

void PositionStore::reportWriteFailure(const std::string& text, bool shown) {
    // A store that cannot be written fails at every save: the user is told once.
    if (!shown || (m_readOnly && m_writeFailureShown)) {
        complain(text + " (" + storeFilePath() + ")");
        return;
    }
    m_writeFailureShown = true;
    m_messages.show(m_readOnly ? "Error writing to file!" : text, MessageIcon::Error, kSaveTitle);
}

bool PositionStore::appendToJournal(const FilePos& place, bool shown) {
    std::size_t count = 0;
    Journal::Result result = Journal::Result::OpenFailed;
    {
        StoreLock lock = lockFiles();
        if (lock.held())
            result =
                m_journal.append({JournalRecord{JournalRecord::Kind::Place, place, {}}}, count);
    }
    switch (result) {
    case Journal::Result::Done:
        break;
    case Journal::Result::OpenFailed:
        reportWriteFailure("Error opening file!", shown);
        return false;
    case Journal::Result::WriteFailed:
        reportWriteFailure("Error writing to file!", shown);
        return false;
    }
    if (count > kJournalLimit) writeStoreFile(shown);
    return true;
}

bool PositionStore::mergeWithFile(int fd, const std::vector<JournalRecord>& places) {
    if (fd < 0) {
        // No file to merge with (it was deleted, or moved aside as unreadable): the array is
        // written whole, as it always was.
        m_surplusAt = 0;
        applyPlaces(places);
        return true;
    }
    Records records;
    std::vector<KeySpan> spans;
    bool inOrder = true;
    if (!readRecords(m_files, fd, records, spans, inOrder, trimmedSpan)) return false;
    m_surplusAt = static_cast<std::int64_t>(records.size() * kRecordBytes);
    if (records.empty() && places.empty()) {
        // Nothing to merge with: this copy's own records are written, in the array's order.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < m_records.size(); ++k) {
            if (m_changed.count(std::string(keyAt(k))) == 0) continue;
            m_records[kept] = m_records[k];
            m_keySpans[kept] = m_keySpans[k];
            ++kept;
        }
        m_records.resize(kept);
        m_keySpans.resize(kept);
        m_appendedToOrdered = false;
        return true;
    }

    // This copy's own changes, with their places as the array holds them now.
    std::vector<FilePos> own;
    for (std::size_t k = 0; k < m_records.size(); ++k)
        if (m_changed.count(std::string(keyAt(k))) != 0) own.push_back(m_records[k]);

    m_records = std::move(records);
    m_keySpans = std::move(spans);
    m_inOrder = inOrder;
    m_appendedToOrdered = false;
    if (!m_removed.empty()) dropRecordsOf(m_removed);
    applyPlaces(places);
    // Nothing to look up: the file's order stays as it was.
    if (own.empty()) return true;
    sort();
    std::vector<const FilePos*> missing;
    for (const FilePos& record : own) {
        const KeySpan span = trimmedSpan(record.pathName);
        const std::string key(record.pathName + span.start, span.length);
        if (const std::optional<int> position = positionOf(key))
            placeAt(*position, record.entryNum, record.posSec);
        else
            missing.push_back(&record);
    }
    for (const FilePos* record : missing) {
        const KeySpan span = trimmedSpan(record->pathName);
        add({record->pathName + span.start, span.length}, record->entryNum, record->posSec);
    }
    sort();
    return true;
}

// Under the lock, the file as it stands now is merged with this copy's changes (read again only
// when another writer replaced it since this copy last read or wrote it). The new content
// (records, then whatever the file held beyond the records read) replaces the file the store's
// path names (links followed, so that a link stays a link), so that a crash at any moment
// leaves the old file or the new one, whole; the journal is emptied after. An attempt opens the
// old file and the replacement. Up to two retries after a failed open, and one after a failed
// write that followed a retry, as before; the old file is never touched by a failure.
void PositionStore::writeStoreFile(bool shown) {
    StoreLock lock = lockFiles();
    if (!lock.held()) {
        reportWriteFailure("Error opening file!", shown);
        return;
    }
    const std::string storeFile = followLinks(m_files, storeFilePath());
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kPieceRecords * kRecordBytes]);

    std::vector<JournalRecord> journal;
    if (!m_journal.read(journal)) {
        // Its records would be lost when it is emptied.
        reportWriteFailure("Error writing to file!", shown);
        return;
    }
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
        Files::Identity newIdentity;
        bool identified = false;
        auto writeAll = [&](int newFd) {
            bool written = true;
            if (!merged) {
                Files::Identity now;
                const bool known = oldFd >= 0 && m_knownFile && m_files.identify(storeFile, now) &&
                                   now == *m_knownFile;
                const std::vector<JournalRecord> places =
                    recordsAfterFold(journal, known ? now : Files::Identity{});
                if (known)
                    applyPlaces(places);
                else
                    written = mergeWithFile(oldFd, places);
                merged = written;
            }
            written =
                written && writeContent(m_files, m_records, newFd, oldFd, m_surplusAt, piece.get());
            closeOld();
            return written;
        };
        // The journal is told which file holds its records before that file takes the store's
        // place, so that a crash before it is emptied never applies them again.
        auto noteFold = [&](const std::string& sibling) {
            identified = m_files.identify(sibling, newIdentity);
            if (journal.empty()) return true;
            std::size_t count = 0;
            return identified &&
                   m_journal.append({JournalRecord{JournalRecord::Kind::Folded, {}, newIdentity}},
                                    count) == Journal::Result::Done;
        };
        const ReplaceResult result = opened ? replaceFile(m_files, storeFile, writeAll, noteFold)
                                            : ReplaceResult::OpenFailed;
        closeOld();
        if (result == ReplaceResult::OpenFailed) {
            if (retry < 2) {
                ++retry;
                continue;
            }
            reportWriteFailure("Error opening file!", shown);
            return;
        }
        if (isInPlace(result)) {
            m_surplusAt = static_cast<std::int64_t>(m_records.size() * kRecordBytes);
            if (identified)
                m_knownFile = newIdentity;
            else
                m_knownFile.reset();
            m_changed.clear();
            m_removed.clear();
            // The index follows the store, under the same lock; a failure leaves its changes
            // for the next write.
            if (hasIndexChanges()) writeIndexLocked();
            // Until the folder is known to be on the disk, a crash could bring back the old
            // file: the journal, which names the new file, stays to complete it. Said on
            // standard error; the save itself succeeded.
            if (result == ReplaceResult::FolderNotFlushed)
                complain("the store file is in place, but its folder could not be flushed: " +
                         folderOf(storeFile));
            else if (!m_journal.clear())
                complain("cannot empty the journal " + m_journal.path());
            return;
        }
        if (retry == 1) {
            retry = 2;
            continue;
        }
        reportWriteFailure("Error writing to file!", shown);
        return;
    }
}

} // namespace tundrex
