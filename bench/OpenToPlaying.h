#pragma once

#include "bench/EventLoop.h"
#include "core/Player.h"
#include "playback/PositionTracker.h"

#include <chrono>
#include <string>

namespace tundrex {

// Opens the clip through the tracker and runs the event loop until the player plays: the
// milliseconds from the open, or -1 when it did not play in time. The watch is told after the
// tracker, which listens from its making.
inline double MillisecondsToPlaying(Player& player, PositionTracker& tracker,
                                    const std::string& clip) {
    struct PlayingWatch final : PlayerListener {
        bool playing = false;
        void phaseChanged(PlayerPhase phase) override {
            if (phase == PlayerPhase::Playing) playing = true;
        }
    } watch;
    player.addListener(watch);
    const auto begin = std::chrono::steady_clock::now();
    tracker.open(clip);
    const bool played = RunUntil([&] { return watch.playing; });
    player.removeListener(watch);
    if (!played) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
        .count();
}

} // namespace tundrex
