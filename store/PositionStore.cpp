#include "store/PositionStore.h"

#include "core/Files.h"
#include "core/Messages.h"
#include "store/KeyCompare.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <iostream>

namespace tundrex {

namespace {

// The length of the key's first bytes, at most limit, without splitting a UTF-8 character: a
// cut steps back over at most three continuation bytes; bytes that are not UTF-8 at all are
// cut where they stand.
std::size_t characterBoundaryAtOrBefore(const std::string& key, std::size_t limit) {
    if (key.size() <= limit) return key.size();
    auto continuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(key[at]) & 0xC0) == 0x80;
    };
    std::size_t cut = limit;
    while (cut > limit - 3 && continuation(cut))
        --cut;
    return continuation(cut) ? limit : cut;
}

std::int64_t millisecondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// 64-bit FNV-1a: cheap, and enough to tell apart the keys of one folder.
std::uint64_t keyDigest(const std::string& key) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

std::string storedKeyForm(const std::string& key) {
    if (key.size() <= kPathNameBytes) return key;
    std::string form = key.substr(0, characterBoundaryAtOrBefore(key, kLongKeyHeadBytes));
    form += kKeyDigestMark;
    const std::uint64_t digest = keyDigest(key);
    for (int shift = 60; shift >= 0; shift -= 4)
        form += "0123456789abcdef"[(digest >> shift) & 0xF];
    return form;
}

std::string formerStoredKeyForm(const std::string& key) {
    return key.substr(0, characterBoundaryAtOrBefore(key, kPathNameBytes));
}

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

PositionStore::PositionStore(Files& files, Messages& messages)
    : m_files(files), m_messages(messages) {}

PositionStore::~PositionStore() {
    if (m_reading.valid()) m_reading.wait();
}

void PositionStore::openFolder(std::optional<std::string> appDataFolder, MissingFolder missing) {
    m_canSave = true;
    m_appDataFolder = std::move(appDataFolder);
    m_knownFile.reset();
    m_journal.setPath(journalFilePath());
    if (!m_appDataFolder) return;
    Files::Kind kind;
    if (!m_files.lookup(storeFolderPath(), kind)) {
        m_canSave = false;
    } else if (kind == Files::Kind::Missing) {
        if (missing == MissingFolder::Leave || !m_files.makeDirectory(storeFolderPath()))
            m_canSave = false;
    } else if (kind != Files::Kind::Directory) {
        m_canSave = false;
    }
}

std::optional<StoredPlace> PositionStore::find(const std::string& key) {
    if (!canSave()) return std::nullopt;
    const std::optional<int> position = positionOf(key);
    if (!position) return std::nullopt;
    const FilePos& found = recordAt(*position);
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
    std::vector<std::string> keys{storedKeyForm(key)};
    if (key.size() > kPathNameBytes) keys.push_back(formerStoredKeyForm(key));
    removeRecords(keys);
    save();
}

void PositionStore::recordPlace(const std::string& key, const StoredPlace& place, bool shown) {
    if (!canSave()) return;
    std::optional<int> position = positionForSaving(key);
    if (position) {
        placeAt(*position, place.entryNumber, place.seconds);
    } else {
        if (!add(storedKeyForm(key), place.entryNumber, place.seconds)) {
            if (shown)
                m_messages.show("Failed to resize the file position array!", MessageIcon::Error,
                                "Error Saving Position");
            else
                std::cerr << "Tundrex: no room for another position in the store\n";
            return;
        }
        placeLastRecord();
        position = positionOf(key);
        assert(position);
    }
    const std::string trimmed(trimmedKey(*position));
    m_removed.erase(trimmed);
    // Made durable at once by one small flushed write, so that a crash or a power cut loses
    // nothing that was recorded; a place the journal did not take waits for the next save.
    if (!appendToJournal(recordAt(*position), shown)) {
        m_changed.insert(trimmed);
        return;
    }
    m_changed.erase(trimmed);
    // The index takes it with the next whole write of the store: writing the index whole at
    // every save of a new clip would stall the stop for as long as a full index takes.
    if (const auto print = m_fingerprints.find(trimmed); print != m_fingerprints.end())
        m_indexUpdates[trimmed] = IndexEntry{trimmed, print->second, place.entryNumber,
                                             place.seconds, millisecondsSinceEpoch()};
    // Changes that earlier appends did not take are made durable now that writing works.
    if (!m_changed.empty() || !m_removed.empty()) writeStoreFile(shown);
}

void PositionStore::dropRecordsOf(const std::unordered_set<std::string>& keys) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < m_records.size(); ++k) {
        if (keys.count(std::string(keyAt(k))) != 0) continue;
        m_records[kept] = m_records[k];
        m_keySpans[kept] = m_keySpans[k];
        ++kept;
    }
    m_records.resize(kept);
    m_keySpans.resize(kept);
}

void PositionStore::removeRecords(const std::vector<std::string>& keys) {
    std::unordered_set<std::string> removed;
    for (const std::string& key : keys) {
        removed.emplace(trimBlanks(key));
    }
    dropRecordsOf(removed);
    m_appendedToOrdered = false;
    for (const std::string& key : removed) {
        m_changed.erase(key);
        m_removed.insert(key);
        m_indexUpdates.erase(key);
        m_indexForgotten.insert(key);
    }
}

int PositionStore::count() const {
    return static_cast<int>(m_records.size());
}

const FilePos& PositionStore::recordAt(int position) const {
    assert(position >= 1 && position <= count());
    return m_records[static_cast<std::size_t>(position - 1)];
}

void PositionStore::setPlace(int position, std::int16_t entryNum, double posSec) {
    placeAt(position, entryNum, posSec);
    m_changed.emplace(trimmedKey(position));
}

void PositionStore::placeAt(int position, std::int16_t entryNum, double posSec) {
    assert(position >= 1 && position <= count());
    FilePos& record = m_records[static_cast<std::size_t>(position - 1)];
    record.entryNum = entryNum;
    record.posSec = posSec;
}

bool PositionStore::append(const std::string& key, std::int16_t entryNum, double posSec) {
    if (!add(storedKeyForm(key), entryNum, posSec)) return false;
    std::string trimmed(trimmedKey(count()));
    m_removed.erase(trimmed);
    m_changed.insert(std::move(trimmed));
    return true;
}

bool PositionStore::add(std::string_view storedKey, std::int16_t entryNum, double posSec) {
    if (count() >= kMaxRecords) return false;
    m_records.push_back(makeFilePos(storedKey, entryNum, posSec));
    m_keySpans.push_back(trimmedSpan(m_records.back().pathName));
    const std::size_t last = m_records.size() - 1;
    m_appendedToOrdered = m_inOrder;
    m_inOrder = m_inOrder && (last == 0 || compareKeys(keyAt(last - 1), keyAt(last)) <= 0);
    return true;
}

std::string_view PositionStore::trimmedKey(int position) const {
    assert(position >= 1 && position <= count());
    return keyAt(static_cast<std::size_t>(position - 1));
}

std::string PositionStore::storeFolderPath() const {
    return m_appDataFolder.value_or(std::string()) + "/Mirabont";
}

std::string PositionStore::storeFilePath() const {
    return storeFolderPath() + "/Tundrex.dat";
}

std::string PositionStore::journalFilePath() const {
    return storeFolderPath() + "/Tundrex.journal";
}

std::string PositionStore::indexFilePath() const {
    return storeFolderPath() + "/Tundrex.idx";
}

std::string PositionStore::lockFilePath() const {
    return storeFolderPath() + "/Tundrex.lock";
}

std::size_t PositionStore::heldBytes() const {
    return Records::allocator_type::blockBytes(m_records.capacity()) +
           m_keySpans.capacity() * sizeof(KeySpan);
}

PositionStore::KeySpan PositionStore::trimmedSpan(const char* pathName) {
    const std::string_view key = trimBlanks({pathName, kPathNameBytes});
    return {static_cast<std::uint16_t>(key.data() - pathName),
            static_cast<std::uint16_t>(key.size())};
}

} // namespace tundrex
