#pragma once

#include "playback/PositionTracker.h"
#include "store/PositionStore.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"

#include <optional>
#include <string>

namespace tundrex::testing {

// A main window's share of the restore: the real store with its application-data folder in a
// temporary folder, over a file seam, a scripted player, a message recorder, and the two
// listeners registered as at startup. Without the store, positions go to side files and the
// store folder is not made.
template <class FileSeam = FaultyFiles> struct TrackerRig {
    explicit TrackerRig(bool usingStore = true) {
        store.openFolder(usingStore ? std::optional<std::string>(folder.path()) : std::nullopt);
        tracker.AddStateListener(PositionTracker::kRestoreListener);
        tracker.AddStateListener(PositionTracker::kSaveListener);
    }

    // The store as startup leaves it when its folder cannot be used; the array is kept.
    void makeStoreUnusable() { store.openFolder(folder.file("missing")); }

    TempFolder folder;
    FileSeam files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    FakePlayer player;
    PositionTracker tracker{player, store, files, messages};
};

} // namespace tundrex::testing
