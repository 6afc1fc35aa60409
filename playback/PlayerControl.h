#pragma once

#include "playback/States.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tundrex {

// The dispatch ids by which the player control's operations are known; they document the
// contract that every implementation keeps.
enum class PlayerDispatchId : std::int32_t {
    TogglePlayPause = 201,
    StopPlayback = 202,
    StopAllowed = 206,
    CurrentSourceUrl = 214,
    OpenSourceUrl = 215,
    SetStartupOption = 231,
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
};

// The player control. Every operation returns false when it failed; a read that failed leaves
// its output argument as it was, so that the caller keeps the previous value.
class PlayerControl {
public:
    virtual ~PlayerControl() = default;

    virtual bool TogglePlayPause() = 0;
    virtual bool StopPlayback() = 0;
    virtual bool StopAllowed(bool& allowed) = 0;
    // The source that was opened (for a playlist, the playlist itself), as a path or URL.
    virtual bool CurrentSourceUrl(std::string& url) = 0;
    virtual bool OpenSourceUrl(const std::string& url) = 0;
    virtual bool SetStartupOption(bool enabled) = 0;
    virtual bool StartPlayback() = 0;
    virtual bool CurrentPositionMs(std::int32_t& positionMs) = 0;
    virtual bool CurrentPlayState(PlayState& state) = 0;
    virtual bool PlayAllowed(bool& allowed) = 0;
    virtual bool SeekToMs(std::int32_t positionMs) = 0;
    virtual bool EntryCount(std::int16_t& count) = 0;
    virtual bool CurrentEntryIndex(std::int16_t& index) = 0;
    virtual bool SeekAllowed(bool& allowed) = 0;
    virtual bool NextEntryExists(bool& exists) = 0;
    virtual bool PrevEntryExists(bool& exists) = 0;
    virtual bool GoNextEntry() = 0;
    virtual bool GoPrevEntry() = 0;

    // Raised on the GUI thread once for every change of the play state, with the new state.
    std::function<void(PlayState)> OnPlayStateChange;
};

} // namespace tundrex
