#pragma once

#include "playback/PlayerControl.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tundrex::testing {

// A scripted player control. It records every operation called on it, with its argument, in
// the order of the calls; each read gives the value the test set; any operation can be made to
// fail (a failed read leaves its output untouched); and onCall runs inside every operation, so
// a test can raise play-state events from within a call, as a real control might.
class FakePlayer final : public PlayerControl {
public:
    struct Call {
        PlayerDispatchId op;
        std::string argument; // the text or number passed to a call; empty for the others
    };

    // Values the reads give back.
    bool stopAllowed = true;
    std::string sourceUrl;
    std::int32_t positionMs = 0;
    PlayState playState = psStopped;
    bool playAllowed = true;
    std::int16_t entryCount = 1;
    std::int16_t entryIndex = 0;
    bool seekAllowed = true;
    bool nextEntryExists = false;
    bool prevEntryExists = false;

    // Operations that fail: every call, or only the n-th from now (counting from 1).
    void fail(PlayerDispatchId op) { m_failing.insert(op); }
    void failNth(PlayerDispatchId op, int n);
    void succeed(PlayerDispatchId op) { m_failing.erase(op); }

    // Runs inside each operation, after it is recorded and before it returns.
    std::function<void(const Call&)> onCall;

    std::vector<Call> calls;
    // The calls as text, e.g. "CurrentSourceUrl", "SeekToMs(2500)"; commands() leaves out the
    // reads, so that it lists what was asked of the player.
    std::vector<std::string> log() const;
    std::vector<std::string> commands() const;
    int count(PlayerDispatchId op) const;
    void clear() { calls.clear(); }

    // Raises the play-state event as the control would.
    void deliver(PlayState state) {
        if (OnPlayStateChange) OnPlayStateChange(state);
    }

    bool TogglePlayPause() override;
    bool StopPlayback() override;
    bool StopAllowed(bool& allowed) override;
    bool CurrentSourceUrl(std::string& url) override;
    bool OpenSourceUrl(const std::string& url) override;
    bool SetStartupOption(bool enabled) override;
    bool StartPlayback() override;
    bool CurrentPositionMs(std::int32_t& positionMs) override;
    bool CurrentPlayState(PlayState& state) override;
    bool PlayAllowed(bool& allowed) override;
    bool SeekToMs(std::int32_t positionMs) override;
    bool EntryCount(std::int16_t& count) override;
    bool CurrentEntryIndex(std::int16_t& index) override;
    bool SeekAllowed(bool& allowed) override;
    bool NextEntryExists(bool& exists) override;
    bool PrevEntryExists(bool& exists) override;
    bool GoNextEntry() override;
    bool GoPrevEntry() override;

    static const char* Name(PlayerDispatchId op);
    static bool IsRead(PlayerDispatchId op);

private:
    // Records the call, runs onCall and tells whether it succeeds.
    bool record(PlayerDispatchId op, std::string argument = {});
    template <typename T> bool read(PlayerDispatchId op, T& out, const T& value) {
        if (!record(op)) return false;
        out = value;
        return true;
    }

    std::set<PlayerDispatchId> m_failing;
    std::vector<std::pair<PlayerDispatchId, std::size_t>> m_failAt; // op, index in calls
};

} // namespace tundrex::testing
