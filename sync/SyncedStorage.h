#pragma once

#include "store/PositionStorage.h"
#include "store/PositionStore.h"
#include "sync/SyncFolder.h"
#include "sync/SyncMerge.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tundrex {

// The store with its places shared through a sync folder. What this computer does goes out to
// its own file there (a place at each stop, pause, open of another clip and exit, and while
// playing at most once per clip every kPlayingInterval; the details when they changed; a
// forget), and what the others did comes in when a clip is opened: the newest change of each
// unit wins, applied to the local store then, never under a clip that plays. A forget made
// elsewhere ends the recording of a run that plays the clip, as a local forget does.
class SyncedStorage final : public PositionStorage {
public:
    using WallClock = std::function<std::int64_t()>; // UTC milliseconds since 1970
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    // A new id for this data folder, when another computer turned out to write under its id.
    using NewIdentity = std::function<std::optional<SyncIdentity>()>;

    static constexpr std::chrono::seconds kPlayingInterval{30};

    SyncedStorage(PositionStore& store, SyncFolder& folder);
    ~SyncedStorage() override; // waits for the first read
    void setClocks(WallClock wall, SteadyClock steady);
    void setNewIdentity(NewIdentity make) { m_newIdentity = std::move(make); }

    // Reads every computer's file on a worker thread, the start's other work going on; the
    // first use of the storage waits for it (and begins it, when it was not begun). A folder that
    // is missing or not marked is said on standard error, and the store then works alone.
    void beginRead();
    // Whether the folder could be used at the first read (waits for it).
    bool folderUsable();
    // The first read is over: nothing waits for it any more.
    bool firstReadDone() const {
        return m_readBegun &&
               (!m_firstRead.valid() ||
                m_firstRead.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    }
    // The folder changed (the watcher): what the others added is read. Nothing is applied to
    // the store until a clip is opened; a forget of the clip that plays ends its recording.
    void refresh();

    const SyncMerge& merge() {
        waitForFirstRead();
        return m_merge;
    }
    SyncFolder& folder() { return m_folder; }

    bool canSave() const override { return m_store.canSave(); }
    std::optional<StoredPlace> find(const std::string& key) override;
    void record(const std::string& key, const StoredPlace& place) override;
    void checkpoint(const std::string& key, const StoredPlace& place) override;
    void placeSettled(const std::string& key, const StoredPlace& place) override;
    void forget(const std::string& key) override;
    bool forgottenElsewhere(const std::string& key) const override;
    // Stay on this computer (the title, length and time a save notes), as the store keeps them.
    void recordPlaceDetails(const std::string& key,
                            const std::map<std::string, std::string>& details) override {
        m_store.recordPlaceDetails(key, details);
    }
    void noteFingerprint(const std::string& key, const Fingerprint& fingerprint) override;
    std::optional<StoredPlace> findMoved(const std::string& key,
                                         const Fingerprint& fingerprint) override;

private:
    void waitForFirstRead();
    void readNew();
    std::optional<Fingerprint> fingerprintOf(const std::string& key) const;
    // The newest changes from elsewhere for the local clip, into the local store.
    void applyElsewhere(const std::string& key, const std::optional<Fingerprint>& fingerprint);
    // A forget from elsewhere newer than what the clip's open found.
    bool forgottenSinceFound(const std::string& key) const;
    void send(SyncChange change);
    void sendPlace(const std::string& key, const StoredPlace& place);
    void sendDetailsIfChanged(const std::string& key);

    PositionStore& m_store;
    SyncFolder& m_folder;
    WallClock m_wallNow;
    SteadyClock m_steadyNow;
    NewIdentity m_newIdentity;
    bool m_readBegun = false;
    std::future<bool> m_firstRead;
    bool m_usable = false;
    SyncMerge m_merge;
    std::unordered_map<std::string, Fingerprint> m_fingerprints; // noted in this run
    // Per clip: the newest place change when its place was looked up (a later forget from
    // elsewhere ends that run's recording), and the last place sent with when.
    std::unordered_map<std::string, SyncMerge::Change> m_placeAtFind;
    struct Sent {
        StoredPlace place;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<std::string, Sent> m_sent;
    std::unordered_set<std::string> m_forgottenElsewhere;
};

} // namespace tundrex
