#pragma once

#include "playback/PositionTracker.h"

namespace tundrex::testing {

// Puts a tracker in any state of its table, for the tests that start from each of them.
struct TrackerProbe {
    // A restore arranged so has just begun.
    static void arrange(PositionTracker& tracker, ResumeState state) {
        tracker.m_state = state;
        tracker.m_restoreBegan = tracker.m_now();
    }
    static void setPlace(PositionTracker& tracker, int entryIndex, std::int64_t positionMs) {
        tracker.setPlace(entryIndex, positionMs);
    }
    // The clip the tracker takes as open: the identity an open of `source` makes, without the
    // open's calls to the player (for the tests that begin with a clip already open).
    static void takeAsOpen(PositionTracker& tracker, const std::string& source) {
        tracker.m_clip = identifyClip(source, tracker.m_workingFolder, tracker.m_files);
    }
};

} // namespace tundrex::testing
