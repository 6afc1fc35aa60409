#include "store/PositionStore.h"

#include "core/Files.h"
#include "core/Messages.h"
#include "store/Cleaning.h"
#include "store/KeyCompare.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <iostream>
#include <random>
#include <unordered_set>

namespace tundrex {

namespace {

const char* const kLoadTitle = "Error Loading Positions From File";
const char* const kSaveTitle = "Error Saving Positions To File";
// Unreadable store files kept beside the store, at most.
constexpr int kMaxSetAside = 1000;

void complain(const std::string& text) {
    std::cerr << "Tundrex: " << text << "\n";
}

// Whether the clip of a stored key is still where its key says, by the cleaning's rule.
ClipPresence presenceOfClip(const std::string& key, Files& files) {
    unsigned char record[kRecordBytes];
    encodeFilePos(makeFilePos(key, 1, 0), record);
    return presenceOfClips(reinterpret_cast<const char*>(record), 1, files).front();
}

// A mark that no other forget has: the time, and a random number for forgets in the same
// millisecond.
std::string newForgetMark() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::random_device random;
    return std::to_string(ms) + "-" + std::to_string(random());
}

} // namespace

PositionStore::PositionStore(Files& files, Messages& messages)
    : m_files(files), m_messages(messages) {}

PositionStore::~PositionStore() {
    waitForReading();
}

void PositionStore::openFolder(std::optional<std::string> appDataFolder, MissingFolder missing) {
    m_canSave = true;
    m_appDataFolder = std::move(appDataFolder);
    m_paths = StorePaths::under(m_appDataFolder.value_or(std::string()));
    m_sync.setPaths(m_paths);
    if (!m_appDataFolder) return;
    Files::Kind kind;
    if (!m_files.lookup(m_paths.folder, kind)) {
        m_canSave = false;
    } else if (kind == Files::Kind::Missing) {
        if (missing == MissingFolder::Leave || !m_files.makeDirectory(m_paths.folder))
            m_canSave = false;
    } else if (kind != Files::Kind::Directory) {
        m_canSave = false;
    }
}

std::optional<StoredPlace> PositionStore::find(const std::string& key) {
    if (!canSave()) return std::nullopt;
    // A run of the clip begins: a forget made elsewhere from now on ends its recording.
    const std::string indexKey = indexKeyOf(key);
    m_forgottenElsewhere.erase(indexKey);
    if (const std::optional<std::string> mark = forgetMarkOnDisk(indexKey))
        m_marksAtFind[indexKey] = *mark;
    else
        m_marksAtFind.erase(indexKey); // noted at the first record that can tell
    const std::optional<int> position = findClip(m_table, key);
    if (!position) return std::nullopt;
    const FilePos& found = m_table.at(*position);
    return StoredPlace{found.entryNum, found.posSec};
}

void PositionStore::record(const std::string& key, const StoredPlace& place) {
    recordPlace(key, place, true);
}

void PositionStore::checkpoint(const std::string& key, const StoredPlace& place) {
    recordPlace(key, place, false);
}

void PositionStore::forget(const std::string& key) {
    if (!canSave() || key.empty()) return;
    forgetClips({key});
    save();
}

void PositionStore::forgetClips(const std::vector<std::string>& keys) {
    std::vector<std::string> stored;
    for (const std::string& key : keys) {
        if (key.empty()) continue;
        stored.push_back(storedKeyForm(key));
        if (key.size() > kPathNameBytes) stored.push_back(formerStoredKeyForm(key));
        JournalRecord record;
        record.kind = JournalRecord::Kind::Forget;
        record.key = indexKeyOf(key);
        record.details = {{kForgottenDetail, newForgetMark()}};
        // Folded by the whole write that removes the record, never before it: a forget that
        // failed leaves no mark.
        m_detailsNotJournaled.push_back(record);
        noteDetailsRecord(record);
        // This copy's own forget: its next run notes the mark again.
        m_marksAtFind.erase(record.key);
    }
    removeRecords(stored);
}

bool PositionStore::forgottenElsewhere(const std::string& key) const {
    return m_forgottenElsewhere.count(indexKeyOf(key)) != 0;
}

std::optional<std::string> PositionStore::forgetMarkOnDisk(const std::string& indexKey) {
    // The journal's last forget is never older than the details file: a whole write empties
    // the journal only after writing that file.
    std::optional<std::string> journaled;
    if (!m_sync.journalForgetMark(indexKey, journaled)) return std::nullopt;
    if (journaled) return journaled;
    // The details file is read again only when it was replaced.
    std::optional<Files::Identity> identity;
    if (!identifyDetailsFile(identity)) return std::nullopt;
    if (!m_detailsMarksRead || identity != m_detailsMarksFrom) {
        DetailsTable table;
        if (!readDetailsFile(m_files, m_paths.details, table)) return std::nullopt;
        takeForgetMarks(table, identity);
    }
    const auto it = m_detailsMarks.find(indexKey);
    return it == m_detailsMarks.end() ? std::string() : it->second;
}

bool PositionStore::forgottenSinceFound(const std::string& indexKey) {
    const std::optional<std::string> now = forgetMarkOnDisk(indexKey);
    if (!now) return false; // cannot tell: the place is kept
    const auto [noted, first] = m_marksAtFind.try_emplace(indexKey, *now);
    return !first && noted->second != *now;
}

void PositionStore::recordPlace(const std::string& key, const StoredPlace& place, bool shown) {
    if (!canSave()) return;
    std::string formerKey;
    std::optional<int> position = findClipForSaving(m_table, key, formerKey);
    if (!formerKey.empty()) m_sync.removed(formerKey); // gone from the file too at the next write
    if (position) {
        m_table.setPlace(*position, place.entryNumber, place.seconds);
    } else {
        if (!m_table.append(storedKeyForm(key), place.entryNumber, place.seconds)) {
            if (shown)
                m_messages.show("Failed to resize the file position array!", MessageIcon::Error,
                                "Error Saving Position");
            else
                std::cerr << "Tundrex: no room for another position in the store\n";
            return;
        }
        m_table.placeLast();
        position = findClip(m_table, key);
        assert(position);
    }
    const std::string trimmed(m_table.trimmedKey(*position));
    // Made durable at once by one small flushed write, so that a crash or a power cut loses
    // nothing that was recorded; a place the journal did not take waits for the next save.
    m_sync.journaled(trimmed);
    bool full = false;
    // Checked under the append's lock, so that no place of this run follows the forget.
    const std::string indexKey = indexKeyOf(key);
    const StoreSync::Result appended = m_sync.appendPlace(
        m_table.at(*position), full, [&] { return !forgottenSinceFound(indexKey); });
    if (appended == StoreSync::Result::Refused) {
        // Forgotten elsewhere: the record this copy still held goes too.
        m_forgottenElsewhere.insert(indexKey);
        m_table.removeIf([&](std::string_view stored) { return stored == trimmed; });
        m_index.forgotten(trimmed);
        return;
    }
    if (appended != StoreSync::Result::Done) {
        reportFailure(appended, shown);
        m_sync.changed(trimmed);
        return;
    }
    if (full) journalPassedLimit(shown);
    m_index.saved(trimmed, place);
    // Changes that earlier appends did not take are made durable now that writing works.
    if (m_sync.hasUnwrittenChanges()) writeStoreFile(shown);
}

bool PositionStore::setPlaces(const std::vector<std::pair<std::string, StoredPlace>>& places) {
    m_table.sort();
    std::vector<const std::pair<std::string, StoredPlace>*> missing;
    for (const auto& item : places) {
        std::string formerKey;
        const std::optional<int> position = findClipForSaving(m_table, item.first, formerKey);
        if (!formerKey.empty()) m_sync.removed(formerKey);
        if (!position) {
            missing.push_back(&item);
            continue;
        }
        m_table.setPlace(*position, item.second.entryNumber, item.second.seconds);
        m_sync.changed(std::string(m_table.trimmedKey(*position)));
    }
    bool all = true;
    for (const auto* item : missing) {
        if (!m_table.append(storedKeyForm(item->first), item->second.entryNumber,
                            item->second.seconds)) {
            all = false;
            break;
        }
        m_sync.changed(std::string(m_table.trimmedKey(m_table.count())));
    }
    m_table.sort();
    return all;
}

void PositionStore::removeRecords(const std::vector<std::string>& keys) {
    std::unordered_set<std::string> removed;
    for (const std::string& key : keys)
        removed.emplace(trimBlanks(key));
    m_table.removeIf([&](std::string_view key) { return removed.count(std::string(key)) != 0; });
    for (const std::string& key : removed) {
        m_sync.removed(key);
        m_index.forgotten(key);
    }
}

void PositionStore::load() {
    if (m_reading.valid()) {
        StoreReading reading = m_reading.get();
        if (canSave()) adopt(std::move(reading));
        // The details file was read with the store, on the reading's thread.
        applyDetailsRecords(m_detailsSinceWrite, m_detailsKnown);
        return;
    }
    if (!canSave()) return;
    adopt(m_sync.read(true));
    if (canSave()) readDetailsAtLoad();
    applyDetailsRecords(m_detailsSinceWrite, m_detailsKnown);
}

bool PositionStore::identifyDetailsFile(std::optional<Files::Identity>& identity) {
    Files::Kind kind;
    if (!m_files.lookup(m_paths.details, kind)) return false;
    identity.reset();
    if (kind == Files::Kind::Missing) return true;
    Files::Identity found;
    if (!m_files.identify(m_paths.details, found)) return false;
    identity = found;
    return true;
}

void PositionStore::takeForgetMarks(const DetailsTable& table,
                                    const std::optional<Files::Identity>& identity) {
    m_detailsMarks.clear();
    for (const auto& [key, details] : table)
        if (const std::string mark = forgetMarkOf(details); !mark.empty()) m_detailsMarks[key] = mark;
    m_detailsMarksRead = true;
    m_detailsMarksFrom = identity;
}

void PositionStore::readDetailsAtLoad() {
    // Named before it is read: a file replaced in between is taken for another at the first
    // open, and read again there.
    std::optional<Files::Identity> identity;
    const bool identified = identifyDetailsFile(identity);
    if (!readDetailsFile(m_files, m_paths.details, m_detailsKnown)) {
        m_detailsKnown.clear();
        return;
    }
    // The forget marks come from this reading too, so that a clip's first open (which checks
    // them) reads no file, however many clips have details.
    if (identified) takeForgetMarks(m_detailsKnown, identity);
}

void PositionStore::beginLoad() {
    if (canSave() && !m_reading.valid())
        m_reading = std::async(std::launch::async, [this] {
            StoreReading reading = m_sync.read(true);
            readDetailsAtLoad();
            return reading;
        });
}

void PositionStore::beginOpenAndLoad(std::function<std::optional<std::string>()> findFolder,
                                     std::function<void()> afterRead) {
    if (m_reading.valid()) return;
    m_reading = std::async(std::launch::async, [this, findFolder = std::move(findFolder),
                                                afterRead = std::move(afterRead)] {
        openFolder(findFolder());
        StoreReading reading = canSave() ? m_sync.read(true) : StoreReading{};
        if (canSave()) readDetailsAtLoad();
        afterRead();
        return reading;
    });
}

void PositionStore::adopt(StoreReading reading) {
    m_readOnly = reading.readOnly;
    if (!reading.opened) {
        m_canSave = false;
        handleUnreadableStoreFile();
        return;
    }
    if (!reading.readable) {
        handleUnreadableStoreFile();
        return;
    }
    // What the journal holds for the details file and the index since they were last written.
    m_detailsSinceWrite.clear();
    std::vector<std::string> fingerprinted;
    if (reading.journalReadable)
        for (JournalRecord& record :
             recordsAfterFold(reading.journal, reading.identity.value_or(Files::Identity{}))) {
            if (record.kind == JournalRecord::Kind::Details ||
                record.kind == JournalRecord::Kind::Forget ||
                record.kind == JournalRecord::Kind::Rekey) {
                m_detailsSinceWrite.push_back(std::move(record));
            } else if (record.kind == JournalRecord::Kind::Fingerprint) {
                m_index.note(record.key, record.fingerprint);
                fingerprinted.push_back(record.key);
            }
        }
    if (!m_sync.adopt(std::move(reading)))
        complain("cannot read the journal " + m_sync.journalPath());
    // The index file may not hold them yet: a clip moved since is found by them all the same.
    for (const std::string& key : fingerprinted)
        if (const std::optional<int> position = m_table.find(key)) {
            const FilePos& found = m_table.at(*position);
            m_index.saved(key, StoredPlace{found.entryNum, found.posSec});
        }
}

bool PositionStore::loadUntouched() {
    if (!m_appDataFolder) return false;
    StoreReading reading = m_sync.read(false);
    const bool whole = reading.readable && reading.journalReadable;
    if (!whole) {
        // A store read in part is not taken for the whole: the table is left empty.
        const bool readOnly = reading.readOnly;
        reading = StoreReading{};
        reading.opened = reading.readable = reading.journalReadable = true;
        reading.readOnly = readOnly;
    }
    adopt(std::move(reading));
    m_table.sort();
    return whole;
}

// An unreadable store file is moved aside to "Tundrex.dat.bad" rather than deleted, so that
// nothing the user had is lost; the run goes on with no records. One moved aside before stays:
// the next takes the first free name of ".bad.1", ".bad.2"...
void PositionStore::handleUnreadableStoreFile() {
    Files::Kind kind;
    std::string movedTo = m_paths.store + ".bad";
    bool free = false;
    for (int n = 1; n <= kMaxSetAside; ++n) {
        if (!m_files.lookup(movedTo, kind)) break;
        if (kind == Files::Kind::Missing) {
            free = true;
            break;
        }
        movedTo = m_paths.store + ".bad." + std::to_string(n);
    }
    // Only a plain file is moved: anything else in its place is the user's, not ours.
    bool moved = free && m_files.lookup(m_paths.store, kind) && kind == Files::Kind::File &&
                 m_files.rename(m_paths.store, movedTo);
    if (!moved) {
        m_messages.show("Error opening or reading file!", MessageIcon::Error, kLoadTitle);
        m_canSave = false;
        return;
    }
    m_messages.show("Error opening or reading file. The file is moved to:\r\n" + movedTo,
                    MessageIcon::Information, kLoadTitle);
    m_table.clear();
}

void PositionStore::save() {
    if (!canSave()) return;
    writeStoreFile(true);
}

bool PositionStore::journalHoldsEverything() const {
    return !m_sync.hasUnwrittenChanges() && m_detailsNotJournaled.empty() && !m_indexBeyondJournal;
}

void PositionStore::saveChanges() {
    if (canSave() && !journalHoldsEverything()) writeStoreFile(true);
}

void PositionStore::journalPassedLimit(bool shown) {
    if (m_limitWriter && journalHoldsEverything())
        m_limitWriter();
    else
        writeStoreFile(shown);
}

void PositionStore::reportWriteFailure(const std::string& text, bool shown) {
    // A store that cannot be written fails at every save: the user is told once.
    if (!shown || (m_readOnly && m_writeFailureShown)) {
        complain(text + " (" + m_paths.store + ")");
        return;
    }
    m_writeFailureShown = true;
    m_messages.show(m_readOnly ? "Error writing to file!" : text, MessageIcon::Error, kSaveTitle);
}

void PositionStore::reportFailure(StoreSync::Result result, bool shown) {
    switch (result) {
    case StoreSync::Result::Done:
    case StoreSync::Result::NoRoom:  // told by the caller that asked for it
    case StoreSync::Result::Refused: // likewise
        return;
    case StoreSync::Result::OpenFailed:
        reportWriteFailure("Error opening file!", shown);
        return;
    case StoreSync::Result::WriteFailed:
    case StoreSync::Result::Full:
        reportWriteFailure("Error writing to file!", shown);
        return;
    }
}

bool PositionStore::saveAllOrNothing() {
    if (!canSave()) return true;
    return writeStoreFile(true, true) != StoreSync::Result::NoRoom;
}

StoreSync::Result PositionStore::writeStoreFile(bool shown, bool allOrNothing) {
    // The index and the details file follow the store, under the same lock; a failure leaves
    // their changes for the next write.
    auto writeIndex = [this] {
        const bool details = foldIntoIndexAndDetails();
        if (!details) complain("cannot write the details file " + m_paths.details);
        if (m_index.hasChanges()) {
            m_table.sort();
            m_index.write(m_files, m_paths.index,
                          [this](const std::string& key) { return hasRecord(key); });
        }
        return details && !m_index.hasChanges();
    };
    const StoreSync::Result result =
        m_sync.writeWhole(writeIndex, allOrNothing, m_detailsNotJournaled);
    if (result == StoreSync::Result::Done && !m_index.hasChanges()) m_indexBeyondJournal = false;
    reportFailure(result, shown);
    return result;
}

bool PositionStore::foldIntoIndexAndDetails() {
    bool detailsChanged = false;
    for (const JournalRecord& record : m_sync.foldedRecords()) {
        switch (record.kind) {
        case JournalRecord::Kind::Fingerprint:
            m_index.note(record.key, record.fingerprint);
            if (const std::optional<int> position = m_table.find(record.key)) {
                const FilePos& found = m_table.at(*position);
                m_index.saved(record.key, StoredPlace{found.entryNum, found.posSec});
            }
            break;
        case JournalRecord::Kind::Forget:
            m_index.forgotten(record.key);
            detailsChanged = true;
            break;
        case JournalRecord::Kind::Rekey:
            m_index.movedTo(m_files, m_paths.index, record.key, record.newKey);
            if (const std::optional<int> position = m_table.find(record.newKey)) {
                const FilePos& found = m_table.at(*position);
                m_index.saved(record.newKey, StoredPlace{found.entryNum, found.posSec});
            }
            detailsChanged = true;
            break;
        case JournalRecord::Kind::Details:
            detailsChanged = true;
            break;
        default:
            break;
        }
    }
    if (!detailsChanged && m_detailsNotJournaled.empty()) return true;
    std::vector<JournalRecord> records = m_detailsNotJournaled;
    for (const JournalRecord& record : m_sync.foldedRecords())
        if (record.kind == JournalRecord::Kind::Details ||
            record.kind == JournalRecord::Kind::Forget || record.kind == JournalRecord::Kind::Rekey)
            records.push_back(record);
    DetailsTable table;
    bool written = readDetailsFile(m_files, m_paths.details, table);
    if (written && applyDetailsRecords(records, table))
        written = writeDetailsFile(m_files, m_paths.details, table);
    // What the file did not take follows the new store file's fold mark in the journal (or,
    // when the journal had no room, waits in memory) for the next whole write.
    m_detailsNotJournaled.clear();
    if (!written && !m_sync.carriesRecords()) m_detailsNotJournaled = records;
    m_detailsSinceWrite = written ? std::vector<JournalRecord>{} : std::move(records);
    if (written) m_detailsKnown = std::move(table); // with what other copies folded meanwhile
    return written;
}

bool PositionStore::appendToJournal(const JournalRecord& record) {
    bool full = false;
    const StoreSync::Result result = m_sync.append(record, full);
    const bool taken = result == StoreSync::Result::Done;
    if (!taken && result != StoreSync::Result::Full)
        complain("cannot write to the journal " + m_sync.journalPath());
    // A fingerprint not taken waits in the index's own changes, for a whole write.
    if (!taken && record.kind == JournalRecord::Kind::Fingerprint) m_indexBeyondJournal = true;
    if (!taken && record.kind != JournalRecord::Kind::Fingerprint)
        m_detailsNotJournaled.push_back(record);
    if (full) journalPassedLimit(false);
    return taken;
}

void PositionStore::noteDetailsRecord(const JournalRecord& record) {
    m_detailsSinceWrite.push_back(record);
    applyDetailsRecords({record}, m_detailsKnown);
}

void PositionStore::recordForDetails(const JournalRecord& record) {
    noteDetailsRecord(record);
    appendToJournal(record);
}

void PositionStore::recordForget(const std::string& key) {
    if (!canSave() || key.empty()) return;
    const std::string stored = indexKeyOf(key);
    removeRecords({stored});
    JournalRecord record;
    record.kind = JournalRecord::Kind::Forget;
    record.key = stored;
    recordForDetails(record);
}

void PositionStore::recordRekey(const std::string& oldKey, const std::string& newKey) {
    if (!canSave() || oldKey.empty() || newKey.empty()) return;
    const std::string stored = indexKeyOf(oldKey);
    m_index.movedTo(m_files, m_paths.index, stored, indexKeyOf(newKey));
    journalRekey(stored, newKey, false);
}

void PositionStore::journalRekey(const std::string& trimmedKey, const std::string& newKey,
                                 bool shown) {
    JournalRecord record;
    record.kind = JournalRecord::Kind::Rekey;
    record.key = trimmedKey;
    record.newKey = indexKeyOf(newKey);
    const std::optional<int> position = m_table.find(record.key);
    if (!position) {
        noteDetailsRecord(record);
        appendToJournal(record);
        return;
    }
    const StoredPlace place{m_table.at(*position).entryNum, m_table.at(*position).posSec};
    // The re-keying goes first: once durable, it moves the record by itself at the next load
    // and the next whole write, so that a crash before the new key's place follows leaves no
    // copy under the old key, and no whole write is needed for it now.
    noteDetailsRecord(record);
    const bool journaled = appendToJournal(record);
    // The one record goes from its place in the sorted table, which stays sorted, so that the
    // new key's record is placed by a binary search: no pass over the whole table before the
    // engine's start. (Found again: a whole write at the append may have merged others'.) A
    // key held twice (a store from elsewhere) loses every copy.
    if (const std::optional<int> at = m_table.find(record.key)) m_table.erase(*at);
    if (m_table.find(record.key))
        m_table.removeIf([&](std::string_view key) { return key == record.key; });
    // Not journaled: the next whole write removes it as this copy's own change.
    if (!journaled) m_sync.removed(record.key);
    recordPlace(newKey, place, shown);
}

void PositionStore::recordFingerprint(const std::string& key, const Fingerprint& fingerprint) {
    if (!canSave() || key.empty()) return;
    JournalRecord record;
    record.kind = JournalRecord::Kind::Fingerprint;
    record.key = indexKeyOf(key);
    record.fingerprint = fingerprint;
    m_index.note(record.key, fingerprint);
    appendToJournal(record);
}

void PositionStore::recordDetails(const std::string& key, const ClipDetails& details) {
    if (!canSave() || key.empty() || details.empty()) return;
    JournalRecord record;
    record.kind = JournalRecord::Kind::Details;
    record.key = indexKeyOf(key);
    record.details.assign(details.begin(), details.end());
    recordForDetails(record);
}

ClipDetails PositionStore::knownDetails(const std::string& key) {
    if (!canSave() || key.empty()) return {};
    const auto it = m_detailsKnown.find(indexKeyOf(key));
    return it == m_detailsKnown.end() ? ClipDetails{} : it->second;
}

DetailsTable PositionStore::allDetails() {
    DetailsTable table;
    if (!m_appDataFolder) return table;
    if (!readDetailsFile(m_files, m_paths.details, table)) table.clear();
    applyDetailsRecords(m_detailsSinceWrite, table);
    return table;
}

void PositionStore::recordPlaceDetails(const std::string& key, const ClipDetails& details) {
    if (canSave() && findClip(m_table, key)) recordDetails(key, details);
}

ContinueSource PositionStore::continueSource() const {
    ContinueSource source;
    if (!canSave()) return source;
    const unsigned char* records = m_table.encodedRecords();
    source.records.assign(records, records + std::size_t(m_table.count()) * kRecordBytes);
    source.detailsPath = m_paths.details;
    source.detailsSinceWrite = m_detailsSinceWrite;
    return source;
}

ClipDetails PositionStore::details(const std::string& key) {
    if (!canSave()) return {};
    DetailsTable table;
    if (!readDetailsFile(m_files, m_paths.details, table)) table.clear();
    applyDetailsRecords(m_detailsSinceWrite, table);
    const auto it = table.find(indexKeyOf(key));
    return it == table.end() ? ClipDetails{} : it->second;
}

void PositionStore::noteFingerprint(const std::string& key, const Fingerprint& fingerprint) {
    // Journaled, so that the index need not be written at exit: the next whole write gives the
    // clip's entry the place its record then has.
    recordFingerprint(key, fingerprint);
}

std::optional<StoredPlace> PositionStore::findMoved(const std::string& key,
                                                    const Fingerprint& fingerprint) {
    if (!canSave()) return std::nullopt;
    const std::string newKey = indexKeyOf(key);
    const std::vector<IndexEntry> candidates =
        m_index.candidates(m_files, m_paths.index, fingerprint, newKey,
                           [this](const std::string& k) { return hasRecord(k); });
    if (candidates.empty()) return std::nullopt;

    const IndexEntry& latest = *std::max_element(
        candidates.begin(), candidates.end(),
        [](const IndexEntry& a, const IndexEntry& b) { return a.savedAtMs < b.savedAtMs; });
    const std::string oldKey = latest.key;
    StoredPlace place{latest.entryNumber, latest.seconds};
    const std::optional<int> oldPosition = oldKey == newKey ? std::nullopt : m_table.find(oldKey);
    if (oldPosition) {
        const FilePos& record = m_table.at(*oldPosition);
        place = StoredPlace{record.entryNum, record.posSec};
        // A clip whose folder cannot be listed may well be there still: it keeps its record.
        if (presenceOfClip(oldKey, m_files) == ClipPresence::Gone) {
            // Recorded like any save, in the journal; the index follows at the next whole
            // write. The media's fingerprint is the new key's: the index file is not read for it.
            m_index.note(newKey, fingerprint);
            m_index.movedAway(oldKey);
            journalRekey(oldKey, key, true);
            if (m_moveListener) m_moveListener(oldKey, newKey);
            return place;
        }
    } else if (oldKey != newKey) {
        // An orphan's clip is gone; its entry moves to the new key.
        m_index.orphanMoved(oldKey);
        m_indexBeyondJournal = true;
        record(key, place);
        if (m_moveListener) m_moveListener(oldKey, newKey);
        return place;
    }
    record(key, place);
    return place;
}

void PositionStore::indexRecord(const std::string& key, const Fingerprint& fingerprint,
                                const StoredPlace& place) {
    m_index.imported(indexKeyOf(key), fingerprint, place);
    m_indexBeyondJournal = true;
}

} // namespace tundrex
