#pragma once

#include "core/PlayerControl.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tundrex {

// Play states print as their numbers in test messages.
inline std::ostream& operator<<(std::ostream& out, PlayState state) {
    return out << static_cast<int>(state);
}

} // namespace tundrex

namespace tundrex::testing {

// The calls a fake player records: the control's (named as its dispatch ids) and the player's.
enum class FakeCall : std::int32_t {
    TogglePlayPause = static_cast<std::int32_t>(PlayerDispatchId::TogglePlayPause),
    StopPlayback = static_cast<std::int32_t>(PlayerDispatchId::StopPlayback),
    StopAllowed = static_cast<std::int32_t>(PlayerDispatchId::StopAllowed),
    CurrentSourceUrl = static_cast<std::int32_t>(PlayerDispatchId::CurrentSourceUrl),
    OpenSourceUrl = static_cast<std::int32_t>(PlayerDispatchId::OpenSourceUrl),
    StartPlayback = static_cast<std::int32_t>(PlayerDispatchId::StartPlayback),
    CurrentPositionMs = static_cast<std::int32_t>(PlayerDispatchId::CurrentPositionMs),
    CurrentPlayState = static_cast<std::int32_t>(PlayerDispatchId::CurrentPlayState),
    PlayAllowed = static_cast<std::int32_t>(PlayerDispatchId::PlayAllowed),
    SeekToMs = static_cast<std::int32_t>(PlayerDispatchId::SeekToMs),
    EntryCount = static_cast<std::int32_t>(PlayerDispatchId::EntryCount),
    CurrentEntryIndex = static_cast<std::int32_t>(PlayerDispatchId::CurrentEntryIndex),
    SeekAllowed = static_cast<std::int32_t>(PlayerDispatchId::SeekAllowed),
    NextEntryExists = static_cast<std::int32_t>(PlayerDispatchId::NextEntryExists),
    PrevEntryExists = static_cast<std::int32_t>(PlayerDispatchId::PrevEntryExists),
    GoNextEntry = static_cast<std::int32_t>(PlayerDispatchId::GoNextEntry),
    GoPrevEntry = static_cast<std::int32_t>(PlayerDispatchId::GoPrevEntry),
    GoToEntry = static_cast<std::int32_t>(PlayerDispatchId::GoToEntry),
    StartPlaybackAt = static_cast<std::int32_t>(PlayerDispatchId::StartPlaybackAt),
    EntryDurationMs = static_cast<std::int32_t>(PlayerDispatchId::EntryDurationMs),
    // The player's own calls.
    Open = 2001,
    Play,
    Pause,
    Stop,
    Seek,
    ToEntry,
    SetSpeed,
    SetVolume,
};

// A play state as a control may report it, including values outside the named ones.
constexpr PlayState RawState(int value) {
    return static_cast<PlayState>(value);
}

// A scripted player control. It records every operation called on it, with its argument, in
// the order of the calls; each read gives the value the test set; any operation can be made to
// fail (a failed read leaves its output untouched); and onCall runs inside every operation, so
// a test can raise play-state events from within a call, as a real control might. Its snapshot
// is made of the values the test set and records nothing.
class FakePlayer final : public PlayerControl {
public:
    struct Call {
        FakeCall op;
        std::string argument; // the text or number passed to a call; empty for the others
    };

    // Values the reads give back.
    bool stopAllowed = true;
    std::string sourceUrl; // also set by a successful openSourceUrl
    std::int32_t positionMs = 0;
    std::int32_t durationMs = 0;
    PlayState playState = PlayState::Stopped;
    bool playAllowed = true;
    std::int16_t entries = 1;
    std::int16_t entryIndex = 0;
    bool seekAllowed = true;
    bool nextEntryExists = false;
    bool prevEntryExists = false;
    bool paused = false;
    double speed = 1;
    double volume = 100;

    // Operations that fail: every call, or only the n-th from now (counting from 1).
    void fail(FakeCall op) { m_failing.insert(op); }
    void failNth(FakeCall op, int n);
    void succeed(FakeCall op) { m_failing.erase(op); }

    // Runs inside each operation, after it is recorded and before it returns.
    std::function<void(const Call&)> onCall;

    std::vector<Call> calls;
    // The calls as text, e.g. "CurrentSourceUrl", "SeekToMs(2500)"; commands() leaves out the
    // reads, so that it lists what was asked of the player.
    std::vector<std::string> log() const;
    std::vector<std::string> commands() const;
    int count(FakeCall op) const;
    void clear() { calls.clear(); }

    // Raises the play-state event as the control would.
    void deliver(PlayState state) {
        if (onPlayStateChange) onPlayStateChange(state);
    }

    bool togglePlayPause() override;
    bool stopPlayback() override;
    bool canStop(bool& allowed) override;
    bool currentSourceUrl(std::string& url) override;
    bool openSourceUrl(const std::string& url) override;
    bool startPlayback() override;
    bool currentPositionMs(std::int32_t& positionMs) override;
    bool entryDurationMs(std::int32_t& durationMs) override;
    bool currentPlayState(PlayState& state) override;
    bool canPlay(bool& allowed) override;
    bool seekToMs(std::int32_t positionMs) override;
    bool entryCount(std::int16_t& count) override;
    bool currentEntryIndex(std::int16_t& index) override;
    bool canSeek(bool& allowed) override;
    bool hasNextEntry(bool& exists) override;
    bool hasPreviousEntry(bool& exists) override;
    bool goNextEntry() override;
    bool goPreviousEntry() override;
    bool goToEntry(std::int16_t index) override;
    bool startPlaybackAt(std::int16_t entryIndex, std::int32_t positionMs) override;

    // The player: "open(source)" or "open(source@entry,ms)", "play", "pause", "stop",
    // "seek(ms)", "goToEntry(n)", "setSpeed(x)", "setVolume(x)".
    PlayerResult open(const std::string& source, std::optional<StartPlace> start) override;
    PlayerResult play() override;
    PlayerResult pause() override;
    PlayerResult stop() override;
    PlayerResult seek(std::int64_t positionMs) override;
    PlayerResult goToEntry(int entry) override;
    PlayerResult setSpeed(double factor) override;
    PlayerResult setVolume(double volume) override;
    PlayerSnapshot snapshot() const override;
    using PlayerControl::goToEntry;

    static const char* Name(FakeCall op);
    static bool IsRead(FakeCall op);

private:
    // Records the call, runs onCall and tells whether it succeeds.
    bool record(FakeCall op, std::string argument = {});
    PlayerResult result(FakeCall op, std::string argument = {});
    template <typename T> bool read(FakeCall op, T& out, const T& value) {
        if (!record(op)) return false;
        out = value;
        return true;
    }

    std::set<FakeCall> m_failing;
    std::vector<std::pair<FakeCall, std::size_t>> m_failAt; // op, index in calls
};

} // namespace tundrex::testing
