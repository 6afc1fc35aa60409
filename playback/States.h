#pragma once

#include <cstdint>

namespace tundrex {

// The player's play state, as the player control reports it.
using PlayState = std::int32_t;
enum : PlayState {
    psStopped = 0,
    psContacting = 1,
    psBuffering = 2,
    psPlaying = 3,
    psPaused = 4,
    psSeeking = 5,
};

enum ShellState : std::int32_t {
    ssWaiting = 0,
    ssRestoring = 1,
    ssTracking = 2,
    ssClosing = 3,
    ssClosed = 4,
};

enum PosLoadState : std::int32_t {
    plNone = 0,
    plPending = 1,
    plApplying = 2,
};

} // namespace tundrex
