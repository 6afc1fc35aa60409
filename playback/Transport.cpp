#include "playback/Transport.h"

#include "core/OpenFileDialog.h"
#include "core/Player.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"

#include <algorithm>

namespace tundrex {

// A player call that fails inside Previous, Next or Stop/Play ends the command there, without a
// message: the clip then plays on where it was.

Transport::Transport(Player& player, PositionTracker& tracker, OpenFileDialog& dialog)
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
    // The current clip is recorded unless it is stopped.
    if (m_player.snapshot().phase != PlayerPhase::Stopped) m_tracker.save();
    return m_opener ? m_opener(source) : m_tracker.open(source);
}

void Transport::previous() {
    const PlayerSnapshot now = m_player.snapshot();
    if (!isUnderWay(now.phase)) return;
    // Well into the entry, Previous goes back to its start.
    if (now.seekable && now.positionMs >= 1000) {
        m_player.seek(0);
        return;
    }
    if (now.entry > 0) {
        m_player.goToEntry(now.entry - 1);
        return;
    }
    // Wrap around to the last entry.
    if (now.entryCount >= 2) m_player.goToEntry(now.entryCount - 1);
}

void Transport::seekBy(std::int64_t deltaMs) {
    const PlayerSnapshot now = m_player.snapshot();
    if (!isUnderWay(now.phase) || !now.seekable) return;
    std::int64_t target = now.positionMs + deltaMs;
    if (now.durationMs && *now.durationMs > 0) target = std::min(target, *now.durationMs);
    target = std::max<std::int64_t>(target, 0);
    // Sampled at once: a step to the end stops the clip before the next tick would see it.
    if (!m_player.seek(target)) return;
    m_tracker.tick();
    samplePlayer(m_player.snapshot(), m_tracker);
}

void Transport::next() {
    const PlayerSnapshot now = m_player.snapshot();
    if (!isUnderWay(now.phase)) return;
    if (now.entry >= 0 && now.entry + 1 < now.entryCount) {
        m_player.goToEntry(now.entry + 1);
        return;
    }
    // Wrap around to the first entry.
    if (now.entry >= 1) m_player.goToEntry(0);
}

void Transport::stopOrPlay() {
    if (m_player.snapshot().phase == PlayerPhase::Stopped)
        m_tracker.play();
    else
        stop();
}

void Transport::stop() {
    m_tracker.takePlaceFromPlayer();
    m_player.stop();
}

void Transport::playPause() {
    // From a stop, the clip starts as Play would: at its stored place.
    const PlayerSnapshot now = m_player.snapshot();
    if (now.phase == PlayerPhase::Stopped)
        m_tracker.play();
    else if (now.paused)
        m_player.play();
    else
        m_player.pause();
}

} // namespace tundrex
