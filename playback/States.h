/*
 * Two plain state enums, each held in a 32-bit integer with its values written out.
 */
#pragma once

#include "core/PlayerControl.h"

#include <cstdint>

namespace tundrex {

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
