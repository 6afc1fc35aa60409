#include "playback/PlaybackErrors.h"

#include "core/Messages.h"

#include <utility>

namespace tundrex {

PlaybackErrors::PlaybackErrors(Player& player, Messages& messages, const ClipIdentity& clip,
                               std::chrono::milliseconds startTimeout)
    : m_player(player), m_messages(messages), m_clip(clip), m_startTimeout(startTimeout) {}

std::string PlaybackErrors::messageText(const std::string& source, const std::string& reason) {
    return "Cannot play\r\n" + source + "\r\n" + reason;
}

std::string PlaybackErrors::timeoutReason(std::chrono::milliseconds startTimeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(startTimeout).count();
    return "it has not started after " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

void PlaybackErrors::clipOpened() {
    m_running = false;
    m_watching = false;
}

void PlaybackErrors::entryStarted() {
    if (m_running) return; // a playlist going on to its next entry is not a new clip
    m_running = true;
    m_watching = true;
    m_startedAt = m_now();
    m_reason.clear();
}

void PlaybackErrors::entryEnded(EndReason reason, const std::string& error) {
    if (!m_watching || reason != EndReason::Error) return;
    m_reason = error;
    // An engine that gives up at once can be idle again before it reported being busy, so
    // that no stop follows: a player that has stopped by now had no other entry to go on to.
    if (m_player.snapshot().phase == PlayerPhase::Stopped) endRun();
}

void PlaybackErrors::phaseChanged(PlayerPhase phase) {
    if (phase == PlayerPhase::Stopped)
        endRun();
    else if (phase != PlayerPhase::Contacting && phase != PlayerPhase::Buffering)
        m_watching = false; // playing, paused or seeking: the clip has started
}

void PlaybackErrors::endRun() {
    m_running = false;
    if (!std::exchange(m_watching, false)) return;
    // A stop with no reason from the engine is the user's (Stop while it was opening).
    if (!m_reason.empty()) report(m_reason);
}

void PlaybackErrors::startRefused(const std::string& reason) {
    m_watching = false;
    m_running = false;
    report(reason);
}

void PlaybackErrors::tick() {
    if (!m_watching || m_now() - m_startedAt < m_startTimeout) return;
    m_watching = false;
    // Stopped first, so that it cannot begin behind the box and the user can start it again.
    m_player.stop();
    report(timeoutReason(m_startTimeout));
}

void PlaybackErrors::report(const std::string& reason) {
    m_messages.show(messageText(m_clip.source, reason), MessageIcon::Warning, kTitle);
}

} // namespace tundrex
