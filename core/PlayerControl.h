#pragma once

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
// its output argument as it was, so that the caller keeps the previous value.
class PlayerControl {
public:
    virtual ~PlayerControl() = default;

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
};

} // namespace tundrex
