#include "playback/Transport.h"

#include "core/OpenFileDialog.h"
#include "core/PlayerControl.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"

#include <algorithm>

namespace tundrex {

namespace {

// Buffering, playing, paused or seeking: a clip is under way and has entries to move between.
bool isUnderWay(PlayState state) {
    return state >= PlayState::Buffering && state <= PlayState::Seeking;
}

} // namespace

// A player operation that fails inside Previous, Next or Stop/Play ends the command there,
// without a message: the player's state is then unknown and a guess could land anywhere.

Transport::Transport(PlayerControl& player, PositionTracker& tracker, OpenFileDialog& dialog)
    : m_player(player), m_tracker(tracker), m_dialog(dialog) {}

const std::vector<OpenFileDialog::Filter>& Transport::openFilters() {
    static const std::vector<OpenFileDialog::Filter> filters = [] {
        // Every type the program plays, its media files and then its playlists.
        OpenFileDialog::Filter supported;
        std::string listed;
        for (const auto* extensions : {&mediaExtensions(), &playlistExtensions()})
            for (const std::string& extension : *extensions) {
                supported.patterns.push_back("*." + extension);
                listed += (listed.empty() ? "*." : "; *.") + extension;
            }
        supported.label = "Supported Media Files (" + listed + ")";
        return std::vector<OpenFileDialog::Filter>{supported, {"All Files (*.*)", {"*.*"}}};
    }();
    return filters;
}

std::string Transport::openFile(const std::string& startFolder) {
    const std::string fileName = m_dialog.getOpenFileName(openFilters(), 1, startFolder);
    if (!fileName.empty()) openClip(fileName); // empty: cancelled
    return fileName;
}

std::string Transport::openFolder(const std::string& startFolder) {
    const std::string folder = m_dialog.getExistingFolder(startFolder);
    if (!folder.empty()) openClip(folder);
    return folder;
}

bool Transport::openClip(const std::string& source) {
    // A play state that cannot be read counts as not stopped: the current clip is recorded.
    PlayState state = PlayState::Stopped;
    if (!m_player.currentPlayState(state) || state != PlayState::Stopped) m_tracker.save();
    return m_tracker.open(source);
}

void Transport::previous() {
    PlayState state = PlayState::Stopped;
    if (!m_player.currentPlayState(state) || !isUnderWay(state)) return;

    bool seekAllowed = false;
    if (!m_player.canSeek(seekAllowed)) return;
    bool restart = false;
    if (seekAllowed) {
        std::int32_t positionMs = 0;
        if (!m_player.currentPositionMs(positionMs)) return;
        restart = positionMs >= 1000;
    }

    if (restart) {
        if (m_player.canSeek(seekAllowed) && seekAllowed) m_player.seekToMs(0);
        return;
    }

    bool prevExists = false;
    if (!m_player.hasPreviousEntry(prevExists)) return;
    if (prevExists) {
        m_player.goPreviousEntry();
        return;
    }
    // Wrap around to the last entry.
    std::int16_t count = 0;
    if (!m_player.entryCount(count) || count < 2) return;
    m_player.goToEntry(static_cast<std::int16_t>(count - 1));
}

void Transport::seekBy(std::int32_t deltaMs) {
    PlayState state = PlayState::Stopped;
    bool seekAllowed = false;
    std::int32_t positionMs = 0;
    if (!m_player.currentPlayState(state) || !isUnderWay(state) || !m_player.canSeek(seekAllowed) ||
        !seekAllowed || !m_player.currentPositionMs(positionMs))
        return;
    std::int64_t target = static_cast<std::int64_t>(positionMs) + deltaMs;
    std::int32_t durationMs = 0;
    if (m_player.entryDurationMs(durationMs) && durationMs > 0)
        target = std::min<std::int64_t>(target, durationMs);
    target = std::max<std::int64_t>(target, 0);
    // Sampled at once: a step to the end stops the clip before the next tick would see it.
    if (m_player.seekToMs(static_cast<std::int32_t>(target)))
        samplePlayer(m_player, m_tracker, state);
}

void Transport::next() {
    PlayState state = PlayState::Stopped;
    if (!m_player.currentPlayState(state) || !isUnderWay(state)) return;

    bool nextExists = false;
    if (!m_player.hasNextEntry(nextExists)) return;
    if (nextExists) {
        m_player.goNextEntry();
        return;
    }
    // Wrap around to the first entry.
    std::int16_t index = 0;
    if (!m_player.currentEntryIndex(index) || index < 1) return;
    m_player.goToEntry(0);
}

void Transport::stopOrPlay() {
    PlayState state = PlayState::Stopped;
    if (!m_player.currentPlayState(state)) return;
    if (state == PlayState::Stopped)
        m_tracker.play();
    else
        m_player.stopPlayback();
}

void Transport::playPause() {
    // From a stop, the clip starts as Play would: at its stored place.
    PlayState state = PlayState::Stopped;
    if (m_player.currentPlayState(state) && state == PlayState::Stopped)
        m_tracker.play();
    else
        m_player.togglePlayPause();
}

} // namespace tundrex
