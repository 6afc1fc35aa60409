#include "store/FingerprintIndex.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>

namespace tundrex {

namespace {

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void FingerprintIndex::note(const std::string& key, const Fingerprint& fingerprint) {
    m_fingerprints[key] = fingerprint;
}

void FingerprintIndex::saved(const std::string& key, const StoredPlace& place) {
    // The index takes it with the next whole write of the store: writing the index whole at
    // every save of a new clip would stall the stop for as long as a full index takes.
    if (const auto print = m_fingerprints.find(key); print != m_fingerprints.end())
        m_updates[key] =
            IndexEntry{key, print->second, place.entryNumber, place.seconds, millisecondsNow()};
}

void FingerprintIndex::imported(const std::string& key, const Fingerprint& fingerprint,
                                const StoredPlace& place) {
    m_fingerprints[key] = fingerprint;
    m_forgotten.erase(key);
    m_dropped.erase(key);
    m_updates[key] =
        IndexEntry{key, fingerprint, place.entryNumber, place.seconds, millisecondsNow()};
}

void FingerprintIndex::forgotten(const std::string& key) {
    m_updates.erase(key);
    m_forgotten.insert(key);
}

void FingerprintIndex::movedAway(const std::string& key) {
    m_updates.erase(key);
    m_dropped.insert(key);
}

void FingerprintIndex::movedTo(Files& files, const std::string& path, const std::string& key,
                               const std::string& newKey) {
    // A clip opened at newKey in this run was fingerprinted itself, and another clip may have
    // taken the old path since (and been opened too): newKey keeps its own.
    const bool known = m_fingerprints.count(newKey) != 0;
    if (const auto print = m_fingerprints.find(key); !known && print != m_fingerprints.end()) {
        m_fingerprints[newKey] = print->second;
    } else if (!known && m_dropped.count(key) == 0 && m_forgotten.count(key) == 0) {
        std::vector<IndexEntry> entries;
        readIndexFile(files, path, entries); // none when it cannot be read
        for (const IndexEntry& entry : entries)
            if (entry.key == key) m_fingerprints[newKey] = entry.fingerprint;
    }
    movedAway(key);
}

std::vector<IndexEntry> FingerprintIndex::candidates(Files& files, const std::string& path,
                                                     const Fingerprint& fingerprint,
                                                     const std::string& newKey,
                                                     const HasRecord& hasRecord) const {
    // The file as it stands, under this copy's changes that it does not hold yet.
    std::vector<IndexEntry> found = findInIndexFile(files, path, fingerprint);
    std::erase_if(found, [&](const IndexEntry& entry) {
        return m_updates.count(entry.key) != 0 || m_dropped.count(entry.key) != 0 ||
               m_forgotten.count(entry.key) != 0;
    });
    for (const auto& [key, entry] : m_updates)
        if (entry.fingerprint == fingerprint && key != newKey) found.push_back(entry);
    // The orphans of a clip forgotten in this run are as good as gone.
    for (const std::string& forgotten : m_forgotten) {
        const auto print = m_fingerprints.find(forgotten);
        if (print == m_fingerprints.end() || print->second != fingerprint) continue;
        std::erase_if(found, [&](const IndexEntry& entry) { return !hasRecord(entry.key); });
    }
    return found;
}

bool FingerprintIndex::write(Files& files, const std::string& path, const HasRecord& hasRecord) {
    std::vector<IndexEntry> entries;
    // A file that cannot be read now may be read later: nothing is written over it.
    const IndexRead read = readIndexFile(files, path, entries);
    if (read == IndexRead::Unreadable) {
        std::cerr << "Tundrex: cannot read the index " << path << "\n";
        return false;
    }
    // A damaged one is rebuilt from what could be read of it and this copy's changes.
    if (read == IndexRead::Damaged)
        std::cerr << "Tundrex: the index " << path << " was damaged; it is rebuilt from the "
                  << entries.size() << " entries that could be read\n";
    std::set<Fingerprint> forgottenPrints;
    for (const std::string& key : m_forgotten)
        if (const auto print = m_fingerprints.find(key); print != m_fingerprints.end())
            forgottenPrints.insert(print->second);
    for (const IndexEntry& entry : entries)
        if (m_forgotten.count(entry.key) != 0) forgottenPrints.insert(entry.fingerprint);
    // An update whose record is gone (another copy forgot the clip since this one saved it)
    // would bring the forgotten clip back as an orphan.
    std::unordered_set<std::string> updated;
    for (const auto& [key, entry] : m_updates)
        if (hasRecord(key)) updated.insert(key);
    std::erase_if(entries, [&](const IndexEntry& entry) {
        if (m_forgotten.count(entry.key) != 0 || m_dropped.count(entry.key) != 0 ||
            updated.count(entry.key) != 0)
            return true;
        // No orphan of a forgotten clip stays.
        return forgottenPrints.count(entry.fingerprint) != 0 && !hasRecord(entry.key);
    });
    for (const std::string& key : updated)
        entries.push_back(m_updates.at(key));

    // Orphans beyond the limit go, oldest first.
    std::vector<std::size_t> orphans;
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (!hasRecord(entries[k].key)) orphans.push_back(k);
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

    if (!writeIndexFile(files, path, std::move(entries))) {
        std::cerr << "Tundrex: cannot write the index " << path << "\n";
        return false;
    }
    m_updates.clear();
    m_dropped.clear();
    m_forgotten.clear();
    return true;
}

} // namespace tundrex
