#pragma once

#include "playback/PositionTracker.h"
#include "store/PositionStore.h"
#include "store/SideFiles.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProblemsShown.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TrackerProbe.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tundrex::testing {

// A main window's share of the restore: the real store with its application-data folder in a
// temporary folder, over a file seam, a scripted player, a message recorder, and the two
// listeners attached as at startup. The tracker's problems are shown after each change of
// phase, as the program shows them, and after a direct call by showProblems(). Without the
// store, positions go to side files and the store folder is not made.
template <class FileSeam = FaultyFiles> struct TrackerRig {
    explicit TrackerRig(bool usingStore = true) {
        store.openFolder(usingStore ? std::optional<std::string>(folder.path()) : std::nullopt);
        if (usingStore)
            tracker.setStorage(store);
        else
            tracker.setStorage(sideFiles);
        tracker.setLocalFiles(files, std::filesystem::current_path().string());
        tracker.attach(PositionTracker::Listener::Restore);
        tracker.attach(PositionTracker::Listener::Save);
    }

    void showProblems() { problems.show(); }

    // The tracker as the timer and the restore leave it: this state, this entry and position.
    void arrange(ResumeState state, int entryIndex, std::int64_t positionMs) {
        TrackerProbe::arrange(tracker, state);
        TrackerProbe::setPlace(tracker, entryIndex, positionMs);
    }
    // A clip already open in the player and the tracker, as an earlier open left it.
    void takeAsOpen(const std::string& source) {
        player.source = source;
        TrackerProbe::takeAsOpen(tracker, source);
    }
    // The store as startup leaves it when its folder cannot be used; the array is kept.
    void makeStoreUnusable() { store.openFolder(folder.file("missing")); }

    void track(int entryIndex, std::int64_t positionMs) {
        arrange(ResumeState::Tracking, entryIndex, positionMs);
    }

    TempFolder folder;
    FileSeam files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    SideFiles sideFiles{files, messages};
    FakePlayer player;
    PositionTracker tracker{player};
    ProblemsShown problems{player, tracker, messages};
};

} // namespace tundrex::testing
