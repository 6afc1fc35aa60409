// The store's side of the index "Tundrex.idx": following clips by their media.
#include "store/Cleaning.h"
#include "store/ClipIndex.h"
#include "store/KeyCompare.h"
#include "store/PositionStore.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <unordered_set>

namespace tundrex {

namespace {

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether the clip of a stored key is still where its key says, by the cleaning's rule.
ClipPresence presenceOfClip(const std::string& key, Files& files) {
    unsigned char record[kRecordBytes];
    encodeFilePos(makeFilePos(key, 1, 0), record);
    return presenceOfClips(reinterpret_cast<const char*>(record), 1, files).front();
}

} // namespace

std::string indexKeyOf(const std::string& key) {
    return std::string(trimBlanks(storedKeyForm(key)));
}

void PositionStore::noteFingerprint(const std::string& key, const Fingerprint& fingerprint) {
    if (canSave()) m_fingerprints[indexKeyOf(key)] = fingerprint;
}

std::optional<StoredPlace> PositionStore::findMoved(const std::string& key,
                                                    const Fingerprint& fingerprint) {
    if (!canSave()) return std::nullopt;
    const std::string newKey = indexKeyOf(key);
    // The file as it stands, under this copy's changes that it does not hold yet.
    std::vector<IndexEntry> candidates = findInIndexFile(m_files, indexFilePath(), fingerprint);
    std::erase_if(candidates, [&](const IndexEntry& entry) {
        return m_indexUpdates.count(entry.key) != 0 || m_indexDropped.count(entry.key) != 0 ||
               m_indexForgotten.count(entry.key) != 0;
    });
    for (const auto& [indexKey, entry] : m_indexUpdates)
        if (entry.fingerprint == fingerprint && indexKey != newKey) candidates.push_back(entry);
    // The orphans of a clip forgotten in this run are as good as gone.
    for (const std::string& forgotten : m_indexForgotten) {
        const auto print = m_fingerprints.find(forgotten);
        if (print == m_fingerprints.end() || print->second != fingerprint) continue;
        std::erase_if(candidates,
                      [&](const IndexEntry& entry) { return !positionOf(entry.key).has_value(); });
    }
    if (candidates.empty()) return std::nullopt;

    const IndexEntry& latest = *std::max_element(
        candidates.begin(), candidates.end(),
        [](const IndexEntry& a, const IndexEntry& b) { return a.savedAtMs < b.savedAtMs; });
    const std::string oldKey = latest.key;
    StoredPlace place{latest.entryNumber, latest.seconds};
    const std::optional<int> oldPosition = oldKey == newKey ? std::nullopt : positionOf(oldKey);
    if (oldPosition) {
        const FilePos& record = recordAt(*oldPosition);
        place = StoredPlace{record.entryNum, record.posSec};
        // A clip whose folder cannot be listed may well be there still: it keeps its record.
        if (presenceOfClip(oldKey, m_files) == ClipPresence::Gone) dropMovedRecord(oldKey);
    } else if (oldKey != newKey) {
        // An orphan's clip is gone; its entry moves to the new key.
        m_indexDropped.insert(oldKey);
    }
    record(key, place);
    return place;
}

void PositionStore::dropMovedRecord(const std::string& trimmedKey) {
    dropRecordsOf({trimmedKey});
    m_appendedToOrdered = false;
    m_changed.erase(trimmedKey);
    m_removed.insert(trimmedKey);
    m_indexUpdates.erase(trimmedKey);
    m_indexDropped.insert(trimmedKey);
}

void PositionStore::indexRecord(const std::string& key, const Fingerprint& fingerprint,
                                const StoredPlace& place) {
    const std::string indexKey = indexKeyOf(key);
    m_fingerprints[indexKey] = fingerprint;
    m_indexForgotten.erase(indexKey);
    m_indexDropped.erase(indexKey);
    m_indexUpdates[indexKey] =
        IndexEntry{indexKey, fingerprint, place.entryNumber, place.seconds, millisecondsNow()};
}

bool PositionStore::writeIndexLocked() {
    std::vector<IndexEntry> entries;
    // A file that cannot be read now may be read later: nothing is written over it.
    if (readIndexFile(m_files, indexFilePath(), entries) == IndexRead::Unreadable) {
        std::cerr << "Tundrex: cannot read the index " << indexFilePath() << "\n";
        return false;
    }
    sort();
    std::set<Fingerprint> forgottenPrints;
    for (const std::string& key : m_indexForgotten)
        if (const auto print = m_fingerprints.find(key); print != m_fingerprints.end())
            forgottenPrints.insert(print->second);
    for (const IndexEntry& entry : entries)
        if (m_indexForgotten.count(entry.key) != 0) forgottenPrints.insert(entry.fingerprint);
    // An update whose record is gone (another copy forgot the clip since this one saved it)
    // would bring the forgotten clip back as an orphan.
    std::unordered_set<std::string> updated;
    for (const auto& [key, entry] : m_indexUpdates)
        if (positionOf(key)) updated.insert(key);
    std::erase_if(entries, [&](const IndexEntry& entry) {
        if (m_indexForgotten.count(entry.key) != 0 || m_indexDropped.count(entry.key) != 0 ||
            updated.count(entry.key) != 0)
            return true;
        // No orphan of a forgotten clip stays.
        return forgottenPrints.count(entry.fingerprint) != 0 && !positionOf(entry.key);
    });
    for (const std::string& key : updated)
        entries.push_back(m_indexUpdates.at(key));

    // Orphans beyond the limit go, oldest first.
    std::vector<std::size_t> orphans;
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (!positionOf(entries[k].key)) orphans.push_back(k);
    if (orphans.size() > kMaxOrphans) {
        std::sort(orphans.begin(), orphans.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].savedAtMs < entries[b].savedAtMs;
        });
        std::vector<char> goes(entries.size(), 0);
        for (std::size_t k = 0; k < orphans.size() - kMaxOrphans; ++k)
            goes[orphans[k]] = 1;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (!goes[k]) entries[kept++] = std::move(entries[k]);
        entries.resize(kept);
    }

    if (!writeIndexFile(m_files, indexFilePath(), std::move(entries))) {
        std::cerr << "Tundrex: cannot write the index " << indexFilePath() << "\n";
        return false;
    }
    m_indexUpdates.clear();
    m_indexDropped.clear();
    m_indexForgotten.clear();
    return true;
}

} // namespace tundrex
