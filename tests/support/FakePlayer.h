#pragma once

#include "core/Player.h"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tundrex {

// Phases print as their words in test messages.
inline std::ostream& operator<<(std::ostream& out, PlayerPhase phase) {
    return out << phaseLook(phase).word;
}

} // namespace tundrex

namespace tundrex::testing {

// The player's operations, as a fake player records them.
enum class FakeCall {
    Open,
    Play,
    Pause,
    Stop,
    Seek,
    GoToEntry,
    SetSpeed,
    SetVolume,
    SelectAudioTrack,
    SelectSubtitleTrack,
    AddSubtitleFile,
    SetSubtitleDelay,
};

// A scripted player. It records every operation called on it, with its argument, in the order
// of the calls; its snapshot is made of the values the test set; any operation can be made to
// fail; and onCall runs inside every operation, so a test can raise events from within a call.
// The test raises the engine's events through it, as the real player raises them.
class FakePlayer final : public Player {
public:
    struct Call {
        FakeCall op;
        std::string argument; // the text or number passed to a call; empty for the others
    };

    // What the snapshot reports.
    std::string source; // also set by a successful open
    PlayerPhase phase = PlayerPhase::Stopped;
    bool clipOpen = true;
    int entries = 1;
    int entryIndex = 0; // -1: no entry plays
    std::int64_t positionMs = 0;
    std::int64_t durationMs = 0; // 0: unknown
    bool seekable = true;
    bool paused = false;
    double speed = 1;
    double volume = 100;
    // A track choice that succeeds marks the track chosen here, as the engine would.
    std::vector<PlayerTrack> tracks;
    double subtitleDelaySeconds = 0;
    std::map<std::string, std::string> tags; // of the entry that plays

    // Operations that fail: every call, or only the n-th from now (counting from 1).
    void fail(FakeCall op) { m_failing.insert(op); }
    void failNth(FakeCall op, int n);
    void succeed(FakeCall op) { m_failing.erase(op); }

    // Runs inside each operation, after it is recorded and before it returns.
    std::function<void(const Call&)> onCall;

    std::vector<Call> calls;
    mutable int snapshots = 0; // how many times the snapshot was read
    // The calls as text: "open(source)" or "open(source@entry,ms)", "play", "pause", "stop",
    // "seek(ms)", "goToEntry(n)", "setSpeed(x)", "setVolume(x)", "audio(id)", "subtitle(id)" (or
    // "subtitle(no)"), "addSubtitle(path)", "subtitleDelay(s)".
    std::vector<std::string> commands() const;
    int count(FakeCall op) const;
    void clear() { calls.clear(); }

    // The engine's events one by one: a change of phase (which the snapshot then reports),
    // the end of a seek.
    void deliver(PlayerPhase now);
    void finishSeek();
    // The engine's new track list (an entry's, or one with a track added).
    void changeTracks(std::vector<PlayerTrack> now);
    // The engine's events, in its order, for an entry it opens and plays: started
    // (contacting), loaded (buffering), its first seek finished, playing.
    void playEntry(int entry);
    // ... and for the end of the entry that plays: it ended (stopped, or for another reason),
    // and the player stopped; no entry plays then.
    void stopEntry(EndReason reason = EndReason::Stopped);
    // ... or for its end when the engine goes on to the next entry: it ended, and the player
    // contacts the next one.
    void endEntry(EndReason reason = EndReason::EndOfFile);

    PlayerResult open(const std::string& source, std::optional<StartPlace> start) override;
    PlayerResult play() override;
    PlayerResult pause() override;
    PlayerResult stop() override;
    PlayerResult seek(std::int64_t positionMs) override;
    PlayerResult goToEntry(int entry) override;
    PlayerResult setSpeed(double factor) override;
    PlayerResult setVolume(double volume) override;
    PlayerResult selectAudioTrack(std::int64_t id) override;
    PlayerResult selectSubtitleTrack(std::optional<std::int64_t> id) override;
    PlayerResult addSubtitleFile(const std::string& path) override;
    PlayerResult setSubtitleDelay(double seconds) override;
    PlayerSnapshot snapshot() const override;

    static const char* Name(FakeCall op);

private:
    // Records the call, runs onCall and tells whether it succeeds.
    PlayerResult record(FakeCall op, std::string argument = {});
    void markChosen(PlayerTrack::Type type, std::optional<std::int64_t> id);

    std::set<FakeCall> m_failing;
    std::vector<std::pair<FakeCall, std::size_t>> m_failAt; // op, index in calls
};

} // namespace tundrex::testing
