#pragma once

#include "playback/PositionTracker.h"
#include "store/PositionStore.h"
#include "store/StorageAdapters.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerProbe.h"

#include <sys/stat.h>

namespace tundrex::testing {

// A main window's share of the restore: the real store with its application-data folder in a
// temporary folder, over a file seam, a scripted player, a message recorder, and the two
// listeners attached as at startup. Without the store, positions go to side files and the
// store folder is not made.
template <class FileSeam = FaultyFiles> struct TrackerRig {
    explicit TrackerRig(bool usingStore = true) {
        store.m_sAppDataPath = folder.path();
        store.m_bUsingAppData = usingStore;
        store.m_bCanSavePos = true;
        if (usingStore) ::mkdir(store.storeFolderPath().c_str(), 0700);
        storeStorage.m_messages = &messages;
        if (usingStore)
            tracker.setStorage(storeStorage);
        else
            tracker.setStorage(sideFiles);
        tracker.attach(PositionTracker::Listener::Restore);
        tracker.attach(PositionTracker::Listener::Save);
    }

    // The tracker as the timer and the restore leave it: this state, this entry and position.
    void arrange(ShellState state, RestoreStep step, std::int16_t entryIndex,
                 std::int32_t positionMs) {
        TrackerProbe::arrange(tracker, state, step);
        TrackerProbe::setPlace(tracker, entryIndex, positionMs);
    }
    void track(std::int16_t entryIndex, std::int32_t positionMs) {
        arrange(ShellState::Tracking, RestoreStep::None, entryIndex, positionMs);
    }

    TempFolder folder;
    FileSeam files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    StoreFileStorage storeStorage{store};
    SideFileStorage sideFiles{files, messages};
    FakePlayer player;
    PositionTracker tracker{player, messages};
};

} // namespace tundrex::testing
