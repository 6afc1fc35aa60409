#pragma once

#include "platform/PosixFiles.h"
#include "playback/ClipFingerprint.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"
#include "store/PositionStore.h"
#include "sync/SyncChoice.h"
#include "sync/SyncedStorage.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TrackerProbe.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tundrex::testing {

// A computer of the sync tests: its data folder with the store, its id, a sync folder, and a
// tracker over the store seen through that folder, with a scripted player and its own clocks.
struct SyncComputer {
    SyncComputer(std::string dataFolder, std::string syncFolder, std::string host)
        : data(std::move(dataFolder)), sync(std::move(syncFolder)), hostName(std::move(host)) {
        std::filesystem::create_directories(data);
        start();
    }
    // A start of the program: the store loaded, the sync folder read.
    void start() {
        tracker = std::make_unique<PositionTracker>(player);
        synced.reset();
        folder.reset();
        store = std::make_unique<PositionStore>(files, messages);
        store->openFolder(data);
        store->load();
        store->sort();
        const std::optional<SyncIdentity> identity =
            loadSyncIdentity(files, store->storeFolderPath(), hostName);
        ASSERT_TRUE(identity);
        folder = std::make_unique<SyncFolder>(files, sync, *identity,
                                              store->storeFolderPath() + "/Tundrex.synclock");
        synced = std::make_unique<SyncedStorage>(*store, *folder);
        synced->setClocks([this] { return wallMs; }, [this] { return steady; });
        synced->setNewIdentity(
            [this] { return makeSyncIdentity(files, store->storeFolderPath(), hostName); });
        synced->beginRead();
        tracker->setStorage(*synced);
        tracker->setFingerprinter(fingerprinter);
        tracker->setLocalFiles(files, std::filesystem::current_path().string());
        tracker->attach(PositionTracker::Listener::Restore);
        tracker->attach(PositionTracker::Listener::Save);
    }
    // Plays the clip from its place and stops it at this one: the tracker records it.
    void playAndStop(const std::string& path, int entryIndex, std::int64_t positionMs) {
        tracker->open(path);
        TrackerProbe::arrange(*tracker, ResumeState::Tracking);
        TrackerProbe::setPlace(*tracker, entryIndex, positionMs);
        tracker->save();
        wallMs += 1000;
    }
    // Opens the clip as the user would: the place the player is told to start at, if any.
    std::string openedAt(const std::string& path) {
        player.clear();
        tracker->open(path);
        for (const std::string& command : player.commands())
            if (const auto at = command.find('@');
                command.rfind("open(", 0) == 0 && at != std::string::npos)
                return "at(" + command.substr(at + 1);
        return "from the start";
    }
    std::string ownFile() const { return sync + "/" + syncFileName(folder->self().computer); }

    std::string data;
    std::string sync;
    std::string hostName;
    PosixFiles files;
    MessageRecorder messages;
    FilePlaylistReader playlists{files};
    FileFingerprinter fingerprinter{files, playlists};
    FakePlayer player;
    std::int64_t wallMs = 1767000000000;
    std::chrono::steady_clock::time_point steady{};
    std::unique_ptr<PositionStore> store;
    std::unique_ptr<SyncFolder> folder;
    std::unique_ptr<SyncedStorage> synced;
    std::unique_ptr<PositionTracker> tracker;
};

} // namespace tundrex::testing
