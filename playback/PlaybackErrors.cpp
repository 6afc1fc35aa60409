#include "playback/PlaybackErrors.h"

#include "core/Messages.h"

namespace tundrex {

PlaybackErrors::PlaybackErrors(PlayerControl& player, Messages& messages,
                               std::chrono::milliseconds startTimeout)
    : m_player(player), m_messages(messages), m_startTimeout(startTimeout) {}

std::string PlaybackErrors::messageText(const std::string& source, const std::string& reason) {
    return "Cannot play\r\n" + source + "\r\n" + reason;
}

std::string PlaybackErrors::timeoutReason(std::chrono::milliseconds startTimeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(startTimeout).count();
    return "it has not started after " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

void PlaybackErrors::playStateChanged(PlayState state) {
    const PlayState previous = m_lastState;
    m_lastState = state;
    switch (state) {
    case PlayState::Stopped:
        if (m_watching) {
            m_watching = false;
            // A stop with no reason from the engine is the user's (Stop while it was opening).
            if (!m_reason.empty()) report(m_reason);
        }
        break;
    case PlayState::Contacting:
    case PlayState::Buffering:
        // Only a start out of a stop: a playlist going on to its next entry is not a new clip.
        if (previous == PlayState::Stopped && !m_watching) {
            m_watching = true;
            m_startedAt = m_now();
            m_reason.clear();
        }
        break;
    case PlayState::Playing:
    case PlayState::Paused:
    case PlayState::Seeking:
        m_watching = false;
        break;
    }
}

void PlaybackErrors::entryFailed(const std::string& reason) {
    if (m_watching) m_reason = reason;
}

void PlaybackErrors::startRefused(const std::string& reason) {
    m_watching = false;
    report(reason);
}

void PlaybackErrors::tick() {
    if (!m_watching || m_now() - m_startedAt < m_startTimeout) return;
    m_watching = false;
    // Stopped first, so that it cannot begin behind the box and the user can start it again.
    m_player.stopPlayback();
    report(timeoutReason(m_startTimeout));
}

void PlaybackErrors::report(const std::string& reason) {
    std::string source;
    m_player.currentSourceUrl(source);
    m_messages.show(messageText(source, reason), MessageIcon::Warning, kTitle);
}

} // namespace tundrex
