#pragma once

#include "playback/PositionTracker.h"
#include "store/PositionStore.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

#include <sys/stat.h>

namespace tundrex::testing {

// A main window's share of the restore: the real store with its application-data folder in a
// temporary folder, over a file seam, a scripted player, a message recorder, and the two
// listeners registered as at startup. Without the store, positions go to side files and the
// store folder is not made.
template <class FileSeam = FaultyFiles> struct TrackerRig {
    explicit TrackerRig(bool usingStore = true) {
        store.m_sAppDataPath = folder.path();
        store.m_bUsingAppData = usingStore;
        store.m_bCanSavePos = true;
        if (usingStore) ::mkdir(store.storeFolderPath().c_str(), 0700);
        tracker.AddStateListener(PositionTracker::kRestoreListener);
        tracker.AddStateListener(PositionTracker::kSaveListener);
    }

    TempFolder folder;
    FileSeam files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    FakePlayer player;
    PositionTracker tracker{player, store, files, messages};
};

} // namespace tundrex::testing
