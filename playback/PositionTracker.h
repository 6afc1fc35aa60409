#pragma once

#include "core/PlayerControl.h"
#include "store/PositionStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {

class Messages;
namespace testing {
struct TrackerProbe;
}

// Where the tracker stands with the open clip.
enum class ShellState : std::int32_t {
    Waiting = 0,   // the next start of a clip restores its place
    Restoring = 1, // the stored place is being reached
    Tracking = 2,  // the place is sampled and recorded at the next stop
    Closing = 3,   // the main window is shutting down
    Closed = 4,
};

// The steps of a restore.
enum class RestoreStep : std::int32_t {
    None = 0,
    Pending = 1,  // waiting for the player to play the stored entry
    Applying = 2, // seeking to the stored position
};

// Restores a clip's stored entry and position when it starts and records them when it stops,
// driven by the player's play-state events. It takes the player's onPlayStateChange for its
// lifetime and releases it when destroyed.
class PositionTracker {
public:
    // What reacts to play-state events, in the order in which they were attached.
    enum class Listener { Restore, Save };

    PositionTracker(PlayerControl& player, Messages& messages);
    ~PositionTracker();
    PositionTracker(const PositionTracker&) = delete;
    PositionTracker& operator=(const PositionTracker&) = delete;

    // Where positions live, as chosen at startup; until then nothing is restored or recorded.
    void setStorage(PositionStorage& storage) { m_storage = &storage; }

    // Each listener is attached at most once; an event reaches those attached at that moment.
    void attach(Listener listener);
    void detach(Listener listener);
    bool isAttached(Listener listener) const;

    // Opens a clip and starts it at its stored place. The clip's key is derived here, once,
    // and every later save of the clip uses it.
    void open(const std::string& source);
    // Starts the open clip again (Play after a stop), at its stored place.
    void play();
    // The timer's sample of the player while a clip plays; a value that could not be read keeps
    // the one sampled before. Taken only while the clip is tracked.
    void sample(std::optional<std::int16_t> entryIndex, std::optional<std::int32_t> positionMs);
    // Records the open clip's place now, whatever the state (before another clip opens, before a
    // cleaning); the next start of a clip restores it.
    void save();
    // The main window's shutdown: no listener is left, and the place of a clip under way (the
    // play state given) is recorded.
    void close(PlayState state);

    ShellState state() const { return m_state; }
    RestoreStep restoreStep() const { return m_step; }
    // The entry (from 0) and position that a restore reaches or that were last sampled.
    std::int16_t entryIndex() const { return m_entryIndex; }
    std::int32_t positionMs() const { return m_positionMs; }

private:
    // The tests of the state table put the tracker in each state directly.
    friend struct testing::TrackerProbe;

    // A stored place found when the clip was started, with whether the player took it as its
    // starting point.
    struct StartPlan {
        std::optional<StoredPlace> place;
        bool startedThere = false;
    };

    void onPlayStateChange(PlayState state);
    void restoreOnStateChange(PlayState state);
    void saveOnStop(PlayState state);
    void beginRestore(PlayState state);
    bool loadPosition(bool& pending, std::optional<StartPlan> plan);
    void finishRestore();
    void applyLoadedPosition();
    bool canSave() const { return m_storage && m_storage->canSave(); }
    // The key of the open clip: the one derived when it opened, or from the player's source when
    // the tracker sees the clip first at its start. Empty for a stream or an unreadable source.
    const std::string& clipKey();
    std::optional<StoredPlace> findPlace();

    PlayerControl& m_player;
    Messages& m_messages;
    PositionStorage* m_storage = nullptr;
    std::vector<Listener> m_listeners;

    ShellState m_state = ShellState::Waiting;
    RestoreStep m_step = RestoreStep::None;
    std::int16_t m_entryIndex = 0;
    std::int32_t m_positionMs = 0;
    std::optional<std::string> m_clipKey;
    std::optional<StartPlan> m_startPlan; // from play(), for the restore at the clip's start
    // The start plan is being looked up: a playing state handled meanwhile (during a side
    // file's read message) must not seek the new clip to the previous clip's place.
    bool m_lookingUp = false;
    bool m_startedThere = false; // the restore under way waits for the place the clip started at
};

// The timer's tick: while the clip is tracked and under way (playing, paused or seeking), reads
// the player's entry and position into the tracker.
void samplePlayer(PlayerControl& player, PositionTracker& tracker, PlayState state);

// A stored position in seconds as whole milliseconds: rounded to the nearest, halves to the
// even neighbour; 0 (the start of the entry) when it is not a finite number or does not fit.
std::int32_t storedSecondsToMs(double seconds);
// The entry index (from 0) of a stored entry number (from 1): 0 or less stands for the first.
std::int16_t storedEntryIndex(std::int16_t entryNumber);

} // namespace tundrex
