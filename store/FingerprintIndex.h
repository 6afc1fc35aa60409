#pragma once

#include "core/Fingerprint.h"
#include "store/ClipIndex.h"
#include "store/PositionStorage.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tundrex {

class Files;

// This copy's side of the index "Tundrex.idx" (its file format is in ClipIndex.h): the
// fingerprints of the clips opened in this run and the changes that the next whole write of
// the store brings to the index, merged then with the file as other copies left it. Keys are
// trimmed keys of stored form, as the index holds them. hasRecord tells whether the store holds
// a record of a key: an index entry without one is an orphan.
class FingerprintIndex {
public:
    using HasRecord = std::function<bool(const std::string& key)>;

    // The clip of key was opened now, with that fingerprint.
    void note(const std::string& key, const Fingerprint& fingerprint);
    // The record of key was given that place: its entry follows, when its clip's fingerprint
    // is known.
    void saved(const std::string& key, const StoredPlace& place);
    // The record of key comes with this fingerprint and place (an import).
    void imported(const std::string& key, const Fingerprint& fingerprint, const StoredPlace& place);
    // The record of key was forgotten: its entry goes, and so do the orphans of its media.
    void forgotten(const std::string& key);
    // The clip of key moved away: its entry goes.
    void movedAway(const std::string& key);
    // The clip of key moved to newKey: its entry goes, and its fingerprint (noted in this run,
    // or else its entry's in the index file at path) is newKey's, unless newKey's own was noted
    // in this run.
    void movedTo(Files& files, const std::string& path, const std::string& key,
                 const std::string& newKey);
    // An orphan's clip is gone: its entry goes, and the new key takes its place.
    void orphanMoved(const std::string& key) { m_dropped.insert(key); }

    // The entries of that fingerprint, from the file as it stands under this copy's changes,
    // other than newKey's own; none for the orphans of a clip forgotten in this run.
    std::vector<IndexEntry> candidates(Files& files, const std::string& path,
                                       const Fingerprint& fingerprint, const std::string& newKey,
                                       const HasRecord& hasRecord) const;

    bool hasChanges() const {
        return !m_updates.empty() || !m_dropped.empty() || !m_forgotten.empty();
    }
    // The index file as it stands, with this copy's changes applied, written back; the caller
    // holds the store's lock. False when it failed (said on standard error; the changes wait).
    bool write(Files& files, const std::string& path, const HasRecord& hasRecord);

private:
    std::unordered_map<std::string, Fingerprint> m_fingerprints; // of clips opened in this run
    std::unordered_map<std::string, IndexEntry> m_updates;       // entries set or replaced
    std::unordered_set<std::string> m_dropped;                   // a clip moved away
    std::unordered_set<std::string> m_forgotten; // taken out with the orphans of their media
};

} // namespace tundrex
