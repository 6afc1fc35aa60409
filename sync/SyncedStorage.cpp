/*
 * Keeps the local position store in step with a shared sync folder: a lookup reads what other
 * computers wrote, merges it and applies the winning change locally, while a save goes to the
 * local store first and then out as an appended change. The first read fills the merge on a worker
 * thread, and waitForFirstRead is the gate between that worker and the caller. Without a usable
 * folder nothing is sent and the local store goes on alone. The lookup also notes the newest place
 * change of the clip, so that a later forget from elsewhere can be told from one already known.
 */
#include "sync/SyncedStorage.h"

#include "store/ClipSettingNames.h"

#include <cstdio>

namespace tundrex {

namespace {

// The carried settings of the clip as the store holds them: every name, "" for one never set.
ClipDetails carriedSettings(const ClipDetails& details) {
    // Two results hold the same names whatever their sources lacked, so they can be compared
    // whole. Names outside kAll are dropped.
    ClipDetails carried;
    for (std::string_view name : clip_settings::kAll) {
        const auto found = details.find(std::string(name));
        carried[std::string(name)] = found == details.end() ? std::string() : found->second;
    }
    return carried;
}

} // namespace

// Wall time stamps the changes that other computers compare; steady time measures the playing
// interval, so a clock set back or forward cannot stretch or shorten it.
SyncedStorage::SyncedStorage(PositionStore& store, SyncFolder& folder)
    : m_store(store), m_folder(folder), m_wallNow([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
              .count();
      }),
      m_steadyNow([] { return std::chrono::steady_clock::now(); }) {}

// The worker uses this object's folder reference and merge, so it must end before the members go.
SyncedStorage::~SyncedStorage() {
    if (m_firstRead.valid()) m_firstRead.wait();
}

void SyncedStorage::setClocks(WallClock wall, SteadyClock steady) {
    m_wallNow = std::move(wall);
    m_steadyNow = std::move(steady);
}

void SyncedStorage::beginRead() {
    if (m_readBegun) return;
    m_readBegun = true;
    // From here until the future is collected, m_merge and the folder belong to the worker. The
    // result becomes m_usable.
    m_firstRead = std::async(std::launch::async, [this] {
        switch (m_folder.check()) {
        case SyncFolder::State::Missing:
            std::fprintf(stderr, "tundrex: the sync folder %s is missing: places are not synced\n",
                         m_folder.folder().c_str());
            return false;
        case SyncFolder::State::Unmarked:
            std::fprintf(stderr,
                         "tundrex: the sync folder %s has no %s file (a share not mounted?): "
                         "places are not synced\n",
                         m_folder.folder().c_str(), kSyncMarkName);
            return false;
        case SyncFolder::State::Usable:
            break;
        }
        m_folder.readNew(m_merge);
        return true;
    });
}

void SyncedStorage::waitForFirstRead() {
    if (!m_readBegun) beginRead();
    if (!m_firstRead.valid()) return;
    // get() empties the future, so later calls return at the valid() test and m_usable keeps the
    // answer of the first read.
    m_usable = m_firstRead.get();
    // The identity is replaced here, on the caller's thread, once the worker is done with the
    // folder. With no maker set, or none made, the old one stays.
    if (m_usable && m_folder.identityTaken() && m_newIdentity) {
        if (std::optional<SyncIdentity> identity = m_newIdentity())
            m_folder.takeIdentity(*identity);
    }
}

bool SyncedStorage::folderUsable() {
    waitForFirstRead();
    return m_usable;
}

void SyncedStorage::readNew() {
    waitForFirstRead();
    // The folder is checked again on every read, since a share can go away after the start.
    // m_usable is left as it was, so reading resumes when the folder is back.
    if (!m_usable || m_folder.check() != SyncFolder::State::Usable) return;
    m_folder.readNew(m_merge);
    if (m_folder.identityTaken() && m_newIdentity)
        if (std::optional<SyncIdentity> identity = m_newIdentity())
            m_folder.takeIdentity(*identity);
}

void SyncedStorage::refresh() {
    readNew();
    for (const auto& [key, found] : m_placeAtFind)
        if (forgottenSinceFound(key)) m_forgottenElsewhere.insert(key);
}

std::optional<Fingerprint> SyncedStorage::fingerprintOf(const std::string& key) const {
    if (const auto found = m_fingerprints.find(key); found != m_fingerprints.end())
        return found->second;
    // A clip opened in an earlier run: its media as this or another computer recorded it
    // under the same key.
    const SyncMerge::Newest byKey = m_merge.newestFor(key, std::nullopt);
    // The place's fingerprint goes before that of the details; one noted in this run has already
    // won over both.
    if (byKey.place && byKey.place->fingerprint) return byKey.place->fingerprint;
    if (byKey.details && byKey.details->fingerprint) return byKey.details->fingerprint;
    return std::nullopt;
}

void SyncedStorage::applyElsewhere(const std::string& key,
                                   const std::optional<Fingerprint>& fingerprint) {
    const SyncMerge::Newest newest = m_merge.newestFor(key, fingerprint);
    // Changes of this computer are skipped below: the local store had them before they were sent.
    const std::string& self = m_folder.self().computer;
    if (newest.place && newest.place->computer != self) {
        if (newest.place->kind == SyncChange::Kind::Forget) {
            if (m_store.find(key)) m_store.forget(key);
        } else if (m_store.find(key) != newest.place->place) {
            m_store.record(key, newest.place->place);
        }
    }
    if (newest.details && newest.details->computer != self &&
        newest.details->kind == SyncChange::Kind::Details) {
        const ClipDetails here = carriedSettings(m_store.details(key));
        const ClipDetails there = carriedSettings(newest.details->details);
        ClipDetails changed;
        // Both sides hold every carried name, so at() finds each one. A setting cleared elsewhere
        // arrives as "" and overwrites the local value.
        for (const auto& [name, value] : there)
            if (here.at(name) != value) changed[name] = value;
        if (!changed.empty()) m_store.recordDetails(key, changed);
    }
}

std::optional<StoredPlace> SyncedStorage::find(const std::string& key) {
    readNew();
    const std::optional<Fingerprint> fingerprint = fingerprintOf(key);
    if (m_usable) applyElsewhere(key, fingerprint);
    // Noted even when there is no change, so a forget that arrives later differs from it and ends
    // this run's recording.
    m_placeAtFind[key] = m_merge.newestFor(key, fingerprint).place;
    m_forgottenElsewhere.erase(key); // a new run of the clip
    return m_store.find(key);
}

std::optional<StoredPlace> SyncedStorage::findMoved(const std::string& key,
                                                    const Fingerprint& fingerprint) {
    // Noted before anything else, so that changes sent later for this key carry it.
    m_fingerprints[key] = fingerprint;
    if (m_usable) {
        applyElsewhere(key, fingerprint);
        m_placeAtFind[key] = m_merge.newestFor(key, fingerprint).place;
        // A place under the clip's own key, perhaps just brought in, wins over the store's search
        // for a moved clip.
        if (std::optional<StoredPlace> place = m_store.find(key)) return place;
    }
    return m_store.findMoved(key, fingerprint);
}

void SyncedStorage::noteFingerprint(const std::string& key, const Fingerprint& fingerprint) {
    m_fingerprints[key] = fingerprint;
    m_store.noteFingerprint(key, fingerprint);
}

bool SyncedStorage::forgottenSinceFound(const std::string& key) const {
    const SyncMerge::Newest newest = m_merge.newestFor(key, fingerprintOf(key));
    if (!newest.place || newest.place->kind != SyncChange::Kind::Forget ||
        newest.place->computer == m_folder.self().computer)
        return false;
    const auto found = m_placeAtFind.find(key);
    // A forget that was already the newest at the lookup equals the noted change and does not
    // count, so the clip can be played and recorded anew. Without a lookup, a forget from
    // elsewhere counts.
    return found == m_placeAtFind.end() || found->second != newest.place;
}

bool SyncedStorage::forgottenElsewhere(const std::string& key) const {
    return m_forgottenElsewhere.count(key) > 0 || m_store.forgottenElsewhere(key);
}

void SyncedStorage::record(const std::string& key, const StoredPlace& place) {
    readNew();
    if (m_usable && forgottenSinceFound(key)) {
        // Forgotten on another computer while it played here: this run is not recorded.
        m_forgottenElsewhere.insert(key);
        // Nothing is sent on this path, so the other computer's forget is not overtaken by a place
        // from here.
        if (m_store.find(key)) m_store.forget(key);
        return;
    }
    m_store.record(key, place);
    if (m_store.forgottenElsewhere(key)) return;
    sendPlace(key, place);
    sendDetailsIfChanged(key);
}

void SyncedStorage::checkpoint(const std::string& key, const StoredPlace& place) {
    waitForFirstRead();
    if (m_forgottenElsewhere.count(key)) return;
    m_store.checkpoint(key, place);
    if (m_store.forgottenElsewhere(key)) return;
    const auto sent = m_sent.find(key);
    // With a place sent at 0 s, checkpoints at 10 s and 20 s stay local and one at 30 s goes out.
    // A clip with nothing sent yet goes out at once.
    if (sent == m_sent.end() || m_steadyNow() - sent->second.at >= kPlayingInterval) {
        sendPlace(key, place);
        sendDetailsIfChanged(key);
    }
}

void SyncedStorage::placeSettled(const std::string& key, const StoredPlace& place) {
    waitForFirstRead();
    if (forgottenElsewhere(key)) return;
    sendPlace(key, place);
    sendDetailsIfChanged(key);
}

void SyncedStorage::forget(const std::string& key) {
    readNew();
    m_store.forget(key);
    SyncChange change;
    change.kind = SyncChange::Kind::Forget;
    change.key = key;
    change.fingerprint = fingerprintOf(key);
    send(std::move(change));
    // Otherwise sendPlace would take the same place, reached again after the forget, for a repeat
    // and drop it.
    m_sent.erase(key);
}

void SyncedStorage::sendPlace(const std::string& key, const StoredPlace& place) {
    // The same place twice (a pause, then the stop there) goes out once.
    const auto sent = m_sent.find(key);
    if (sent != m_sent.end() && sent->second.place == place) return;
    SyncChange change;
    change.kind = SyncChange::Kind::Place;
    change.key = key;
    change.fingerprint = fingerprintOf(key);
    change.place = place;
    send(std::move(change));
    m_sent[key] = Sent{place, m_steadyNow()};
}

void SyncedStorage::sendDetailsIfChanged(const std::string& key) {
    const std::optional<Fingerprint> fingerprint = fingerprintOf(key);
    const ClipDetails here = carriedSettings(m_store.details(key));
    const SyncMerge::Newest newest = m_merge.newestFor(key, fingerprint);
    const bool known = newest.details && newest.details->kind == SyncChange::Kind::Details;
    // With no details known, the comparison is against empty settings, so a clip with nothing set
    // sends nothing.
    const ClipDetails there =
        known ? carriedSettings(newest.details->details) : carriedSettings({});
    if (here == there) return;
    SyncChange change;
    change.kind = SyncChange::Kind::Details;
    change.key = key;
    change.fingerprint = fingerprint;
    // The full set goes out, not just the differences, because the newest details change is read
    // as a whole.
    change.details = here;
    send(std::move(change));
}

void SyncedStorage::send(SyncChange change) {
    if (!m_usable) return;
    const std::int64_t now = m_wallNow();
    change.timeMs = m_merge.stampFor(now);
    if (!m_folder.append(change, m_merge)) {
        std::fprintf(stderr, "tundrex: a change could not be written to the sync folder %s\n",
                     m_folder.folder().c_str());
        return;
    }
    // Taken into the merge only once written: details whose append failed still differ from the
    // newest known, and the next sendDetailsIfChanged tries them again.
    m_merge.take(change);
    m_folder.compactIfDue(now);
}

} // namespace tundrex
