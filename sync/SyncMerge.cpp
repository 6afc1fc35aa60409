/*
 * Keeps the newest change per clip and unit in two tables, one by key and one by fingerprint,
 * whose entries share the same change objects. take files a change under its key and, if it has
 * one, its fingerprint; newestFor looks in both tables and combines what applies. Since isNewer
 * decides each replacement, the order in which files are read does not matter.
 */
#include "sync/SyncMerge.h"

namespace tundrex {

namespace {

bool placeUnit(SyncChange::Kind kind) {
    return kind == SyncChange::Kind::Place || kind == SyncChange::Kind::Forget;
}
bool detailsUnit(SyncChange::Kind kind) {
    return kind == SyncChange::Kind::Details || kind == SyncChange::Kind::Forget;
}

// A null candidate or a tie leaves newest as it is.
void keepNewer(SyncMerge::Change& newest, const SyncMerge::Change& candidate) {
    if (candidate && (!newest || isNewer(*candidate, *newest))) newest = candidate;
}

} // namespace

// The units are decided separately: with a place of time 100 and details of time 300, a forget of
// time 200 replaces the place alone, and the result is true.
bool SyncMerge::takeInto(Units& units, const Change& change) {
    bool newest = false;
    if (placeUnit(change->kind) && (!units.place || isNewer(*change, *units.place))) {
        units.place = change;
        newest = true;
    }
    if (detailsUnit(change->kind) && (!units.details || isNewer(*change, *units.details))) {
        units.details = change;
        newest = true;
    }
    return newest;
}

// Makes the same tests as takeInto without storing anything, so the two must stay in step.
bool SyncMerge::wouldTake(const Units& units, const SyncChange& change) {
    return (placeUnit(change.kind) && (!units.place || isNewer(change, *units.place))) ||
           (detailsUnit(change.kind) && (!units.details || isNewer(change, *units.details)));
}

bool SyncMerge::take(SyncChange change) {
    // Done before the early return, so that dropped changes also push stampFor forward.
    if (change.timeMs > m_latestTimeMs) m_latestTimeMs = change.timeMs;
    Units& byKey = m_byKey[change.key];
    Units* byFingerprint = change.fingerprint ? &m_byFingerprint[*change.fingerprint] : nullptr;
    // Most changes read are older than one already taken: they are dropped unshared.
    if (!wouldTake(byKey, change) && !(byFingerprint && wouldTake(*byFingerprint, change)))
        return false;
    const Change shared = std::make_shared<const SyncChange>(std::move(change));
    bool newest = takeInto(byKey, shared);
    // takeInto stands first because || would skip it once newest is true, leaving the fingerprint
    // table without the change.
    if (byFingerprint) newest = takeInto(*byFingerprint, shared) || newest;
    return newest;
}

SyncMerge::Newest SyncMerge::newestFor(const std::string& key,
                                       const std::optional<Fingerprint>& fingerprint) const {
    Newest newest;
    if (fingerprint) {
        if (const auto found = m_byFingerprint.find(*fingerprint); found != m_byFingerprint.end()) {
            newest.place = found->second.place;
            newest.details = found->second.details;
        }
    }
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end()) return newest;
    // Another media under the same path (a different file there) is another clip.
    const auto sameMedia = [&fingerprint](const Change& change) {
        // Changes under the key are refused when both fingerprints are known and differ; if either
        // is unknown, the key is enough.
        return change &&
               (!fingerprint || !change->fingerprint || *change->fingerprint == *fingerprint);
    };
    if (sameMedia(found->second.place)) keepNewer(newest.place, found->second.place);
    if (sameMedia(found->second.details)) keepNewer(newest.details, found->second.details);
    return newest;
}

} // namespace tundrex
