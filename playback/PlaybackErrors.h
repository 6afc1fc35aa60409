#pragma once

#include "core/Player.h"
#include "playback/ClipIdentity.h"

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

    // `clip` is the open clip, whose source the message names.
    PlaybackErrors(Player& player, Messages& messages, const ClipIdentity& clip,
                   std::chrono::milliseconds startTimeout = kDefaultStartTimeout);

    void setClock(Clock clock) { m_now = std::move(clock); }
    std::chrono::milliseconds startTimeout() const { return m_startTimeout; }

    // The player's events, in order. A clip opened starts afresh, even while another played.
    void clipOpened();
    void entryStarted();
    void entryEnded(EndReason reason, const std::string& error);
    void phaseChanged(PlayerPhase phase);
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
    // The clip stopped: a start that failed with a reason from the engine is reported.
    void endRun();
    void report(const std::string& reason);

    Player& m_player;
    Messages& m_messages;
    const ClipIdentity& m_clip;
    std::chrono::milliseconds m_startTimeout;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };

    // From a start out of a stop until the next stop: later entries of the clip are no new start.
    bool m_running = false;
    // From that start until the clip plays, pauses or seeks (or the start fails).
    bool m_watching = false;
    std::chrono::steady_clock::time_point m_startedAt{};
    std::string m_reason; // the engine's last reason while watching
};

} // namespace tundrex
