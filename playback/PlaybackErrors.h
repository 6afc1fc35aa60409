#pragma once

#include "core/PlayerControl.h"

#include <chrono>
#include <functional>
#include <string>

namespace tundrex {

class Messages;

// Tells the user when a clip cannot be played (a missing file, one that is not media, a
// playlist without entries, a stream that does not start), instead of a silent stop. It watches
// each start from a stop until the clip plays; the program goes on either way.
class PlaybackErrors {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds kDefaultStartTimeout{30000};
    static constexpr const char* kTitle = "Error Playing Clip";

    PlaybackErrors(PlayerControl& player, Messages& messages,
                   std::chrono::milliseconds startTimeout = kDefaultStartTimeout);

    void setClock(Clock clock) { m_now = std::move(clock); }
    std::chrono::milliseconds startTimeout() const { return m_startTimeout; }

    // Every change of the player's play state, in order.
    void playStateChanged(PlayState state);
    // The engine gave up on an entry, for `reason` (its own words).
    void entryFailed(const std::string& reason);
    // A start gave the engine nothing to play.
    void startRefused(const std::string& reason);
    // The timer's tick: a clip that has not started within the time limit is stopped and
    // reported.
    void tick();

    // "Cannot play", the clip and the reason, on lines of their own.
    static std::string messageText(const std::string& source, const std::string& reason);
    // The reason given for a clip that did not start in time.
    static std::string timeoutReason(std::chrono::milliseconds startTimeout);

private:
    void report(const std::string& reason);

    PlayerControl& m_player;
    Messages& m_messages;
    std::chrono::milliseconds m_startTimeout;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };

    PlayState m_lastState = PlayState::Stopped;
    // From a start out of a stop until the clip plays, pauses or seeks (or the start fails).
    bool m_watching = false;
    std::chrono::steady_clock::time_point m_startedAt{};
    std::string m_reason; // the engine's last reason while watching
};

} // namespace tundrex
