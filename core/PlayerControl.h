#pragma once

#include "core/Player.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tundrex {

// The player's play state, as the player control reports it.
enum class PlayState : std::int32_t {
    Stopped = 0,
    Contacting = 1, // a source is being opened
    Buffering = 2,  // loaded, not playing yet (or waiting for a stream's cache)
    Playing = 3,
    Paused = 4,
    Seeking = 5,
};

// The ids by which the player control's operations are known; they document the contract
// that every implementation keeps, and tests name the calls they expect by them.
enum class PlayerDispatchId : std::int32_t {
    TogglePlayPause = 201,
    StopPlayback = 202,
    StopAllowed = 206,
    CurrentSourceUrl = 214,
    OpenSourceUrl = 215,
    StartPlayback = 257,
    CurrentPositionMs = 259,
    CurrentPlayState = 260,
    PlayAllowed = 267,
    SeekToMs = 269,
    EntryCount = 309,
    CurrentEntryIndex = 310,
    SeekAllowed = 316,
    NextEntryExists = 339,
    PrevEntryExists = 340,
    GoNextEntry = 341,
    GoPrevEntry = 342,
    // Beyond the original control: going straight to an entry, and starting at a place.
    GoToEntry = 1001,
    StartPlaybackAt = 1002,
    EntryDurationMs = 1003,
};

// The player control. Every operation returns false when it failed; a read that failed leaves
// its output argument as it was, so that the caller keeps the previous value. While the logic
// moves onto Player, a control is also a Player, in terms of its own operations unless it
// gives its own.
class PlayerControl : public Player {
public:
    using Player::goToEntry;

    PlayerResult open(const std::string& source, std::optional<StartPlace> start) override {
        if (!openSourceUrl(source)) return PlayerResult::failed("the source was refused");
        const bool started = start
                                 ? start->entry <= INT16_MAX && start->positionMs <= INT32_MAX &&
                                       startPlaybackAt(static_cast<std::int16_t>(start->entry),
                                                       static_cast<std::int32_t>(start->positionMs))
                                 : startPlayback();
        return started ? PlayerResult::done() : PlayerResult::failed("the start was refused");
    }
    PlayerResult play() override { return refusedUnless(startPlayback()); }
    PlayerResult pause() override {
        return snapshot().paused ? PlayerResult::done() : refusedUnless(togglePlayPause());
    }
    PlayerResult stop() override { return refusedUnless(stopPlayback()); }
    PlayerResult seek(std::int64_t positionMs) override {
        return refusedUnless(positionMs >= 0 && positionMs <= INT32_MAX &&
                        seekToMs(static_cast<std::int32_t>(positionMs)));
    }
    PlayerResult goToEntry(int entry) override {
        return refusedUnless(entry >= 0 && entry <= INT16_MAX &&
                        goToEntry(static_cast<std::int16_t>(entry)));
    }
    PlayerResult setSpeed(double) override { return PlayerResult::failed("no speed"); }
    PlayerResult setVolume(double) override { return PlayerResult::failed("no volume"); }
    PlayerSnapshot snapshot() const override {
        auto& control = const_cast<PlayerControl&>(*this);
        PlayerSnapshot snapshot;
        PlayState state = PlayState::Stopped;
        control.currentPlayState(state);
        snapshot.phase = static_cast<PlayerPhase>(static_cast<int>(state));
        snapshot.paused = state == PlayState::Paused;
        bool allowed = false;
        snapshot.clipOpen = control.canPlay(allowed) && allowed;
        std::int16_t index = -1;
        if (control.currentEntryIndex(index)) snapshot.entry = index;
        std::int16_t count = 0;
        if (control.entryCount(count)) snapshot.entryCount = count;
        std::int32_t ms = 0;
        if (control.currentPositionMs(ms)) snapshot.positionMs = ms;
        if (control.entryDurationMs(ms) && ms > 0) snapshot.durationMs = ms;
        snapshot.seekable = control.canSeek(allowed) && allowed;
        return snapshot;
    }

    virtual bool togglePlayPause() = 0;
    virtual bool stopPlayback() = 0;
    virtual bool canStop(bool& allowed) = 0;
    // The source that was opened (for a playlist, the playlist itself), as a path or URL.
    virtual bool currentSourceUrl(std::string& url) = 0;
    virtual bool openSourceUrl(const std::string& url) = 0;
    virtual bool startPlayback() = 0;
    // Plays the open clip from entry `entryIndex` (from 0), starting `positionMs` into it,
    // without loading the entries before it. False when the clip has no such entry or the
    // engine refuses; nothing is started then.
    virtual bool startPlaybackAt(std::int16_t entryIndex, std::int32_t positionMs) = 0;
    virtual bool currentPositionMs(std::int32_t& positionMs) = 0;
    // The length of the entry that plays; fails while it is not known (a stream, not loaded).
    virtual bool entryDurationMs(std::int32_t& durationMs) = 0;
    virtual bool currentPlayState(PlayState& state) = 0;
    virtual bool canPlay(bool& allowed) = 0;
    virtual bool seekToMs(std::int32_t positionMs) = 0;
    virtual bool entryCount(std::int16_t& count) = 0;
    virtual bool currentEntryIndex(std::int16_t& index) = 0;
    virtual bool canSeek(bool& allowed) = 0;
    virtual bool hasNextEntry(bool& exists) = 0;
    virtual bool hasPreviousEntry(bool& exists) = 0;
    virtual bool goNextEntry() = 0;
    virtual bool goPreviousEntry() = 0;
    // Leaves the current entry for entry `index` (from 0) of the clip.
    virtual bool goToEntry(std::int16_t index) = 0;

    // Raised on the GUI thread once for every change of the play state, with the new state.
    std::function<void(PlayState)> onPlayStateChange;

private:
    static PlayerResult refusedUnless(bool done) {
        return done ? PlayerResult::done() : PlayerResult::failed("the player refused");
    }
};

} // namespace tundrex
