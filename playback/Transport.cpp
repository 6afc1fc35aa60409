#include "playback/Transport.h"

#include "playback/OpenFileDialog.h"
#include "playback/PlayerControl.h"
#include "playback/PositionTracker.h"

namespace tundrex {

namespace {

// Buffering, playing, paused or seeking: a clip is under way and has entries to move between.
bool IsUnderWay(PlayState state) {
    return state >= psBuffering && state <= psSeeking;
}

} // namespace

// A player operation that fails inside Previous, Next or Stop/Play ends the command there,
// without a message: the player's state is then unknown and a guess could land anywhere.

Transport::Transport(PlayerControl& player, PositionTracker& tracker, OpenFileDialog& dialog)
    : m_player(player), m_tracker(tracker), m_dialog(dialog) {}

const std::vector<OpenFileDialog::Filter>& Transport::OpenFilters() {
    static const std::vector<OpenFileDialog::Filter> filters = {
        {"Supported Media Files (*.mp3; *.m3u; *.rm)", {"*.mp3", "*.m3u", "*.rm"}},
        {"All Files (*.*)", {"*.*"}},
    };
    return filters;
}

void Transport::OpenMediaFile() {
    const std::string fileName = m_dialog.GetOpenFileName(OpenFilters(), 1);
    if (fileName.empty()) return; // cancelled

    // A play state that cannot be read counts as not stopped: the current clip is recorded.
    PlayState state = psStopped;
    if (!m_player.CurrentPlayState(state) || state != psStopped) m_tracker.SavePosition(true, 0);

    // Each step goes on whether the one before it succeeded or not.
    m_player.OpenSourceUrl(fileName);
    m_player.StartPlayback();
}

void Transport::Previous() {
    PlayState state = psStopped;
    if (!m_player.CurrentPlayState(state) || !IsUnderWay(state)) return;

    bool seekAllowed = false;
    if (!m_player.SeekAllowed(seekAllowed)) return;
    bool restart = false;
    if (seekAllowed) {
        std::int32_t positionMs = 0;
        if (!m_player.CurrentPositionMs(positionMs)) return;
        restart = positionMs >= 1000;
    }

    if (restart) {
        if (m_player.SeekAllowed(seekAllowed) && seekAllowed) m_player.SeekToMs(0);
        return;
    }

    bool prevExists = false;
    if (!m_player.PrevEntryExists(prevExists)) return;
    if (prevExists) {
        m_player.GoPrevEntry();
        return;
    }
    // Wrap around to the last entry.
    std::int16_t count = 0;
    if (!m_player.EntryCount(count)) return;
    for (int i = 0; i < count - 1; ++i)
        if (!m_player.GoNextEntry()) return;
}

void Transport::Next() {
    PlayState state = psStopped;
    if (!m_player.CurrentPlayState(state) || !IsUnderWay(state)) return;

    bool nextExists = false;
    if (!m_player.NextEntryExists(nextExists)) return;
    if (nextExists) {
        m_player.GoNextEntry();
        return;
    }
    // Wrap around to the first entry.
    std::int16_t index = 0;
    if (!m_player.CurrentEntryIndex(index)) return;
    for (int i = 0; i < index; ++i)
        if (!m_player.GoPrevEntry()) return;
}

void Transport::StopPlay() {
    PlayState state = psStopped;
    if (!m_player.CurrentPlayState(state)) return;
    if (state == psStopped)
        m_player.StartPlayback();
    else
        m_player.StopPlayback();
}

void Transport::PlayPause() {
    m_player.TogglePlayPause();
}

} // namespace tundrex
