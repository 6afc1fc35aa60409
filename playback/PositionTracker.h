#pragma once

#include "core/Files.h"
#include "core/Fingerprint.h"
#include "core/PlayerControl.h"
#include "playback/CheckpointSchedule.h"
#include "playback/ClipIdentity.h"
#include "store/PositionStorage.h"

#include <chrono>
#include <cstdint>
#include <functional>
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
// driven by the player's play-state events; while the clip plays, its place is made durable
// every few seconds, at a pause and once a burst of seeks settles. It takes the player's
// onPlayStateChange for its lifetime and releases it when destroyed.
class PositionTracker {
public:
    // What reacts to play-state events, in the order in which they were attached.
    enum class Listener { Restore, Save };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A restore that has not finished this long after it began ends; the clip is tracked from
    // where it plays.
    static constexpr std::chrono::seconds kRestoreTimeout{10};
    static constexpr std::chrono::seconds kCheckpointInterval = CheckpointSchedule::kInterval;
    static constexpr std::chrono::milliseconds kSeekSettleTime =
        CheckpointSchedule::kSeekSettleTime;
    // An entry stopped this close to its end is recorded as finished.
    static constexpr std::int32_t kEndMarginMs = 2000;

    PositionTracker(PlayerControl& player, Messages& messages);
    ~PositionTracker();
    PositionTracker(const PositionTracker&) = delete;
    PositionTracker& operator=(const PositionTracker&) = delete;

    // Where positions live, as chosen at startup; until then nothing is restored or recorded.
    void setStorage(PositionStorage& storage) { m_storage = &storage; }
    // Fingerprints each local clip at its open, so that a clip moved or renamed since its place
    // was stored finds that place; without one, clips are known by their keys only.
    void setFingerprinter(Fingerprinter& fingerprinter) { m_fingerprinter = &fingerprinter; }
    // What names the clips opened: relative paths count from `workingFolder`, and `files` tells
    // a folder clip from a file. Until then a path is taken as it is written, and as a file.
    void setLocalFiles(Files& files, std::string workingFolder) {
        m_files = &files;
        m_workingFolder = std::move(workingFolder);
    }
    // The clock of the restore's time limit and of the checkpoints; tests give their own.
    void setClock(Clock clock) { m_now = std::move(clock); }

    // Each listener is attached at most once; an event reaches those attached at that moment.
    void attach(Listener listener);
    void detach(Listener listener);
    bool isAttached(Listener listener) const;

    // Opens a clip and starts it at its stored place. The clip's identity is made here, once,
    // and everything later (the restore, every save, the index) uses it. False when the player
    // refused the source: the previous clip stays open, with its identity.
    bool open(const std::string& source);
    // Starts the open clip again (Play after a stop), at its stored place.
    void play();
    // The timer's tick: ends a restore that has waited too long.
    void tick();
    // The timer's sample of the player while a clip plays; a value that could not be read keeps
    // the one sampled before (a length only while the entry stays the same).
    // Taken only while the clip is tracked; makes the place durable when a checkpoint is due.
    void sample(std::optional<std::int16_t> entryIndex, std::optional<std::int32_t> positionMs,
                std::optional<std::int32_t> durationMs = std::nullopt);
    // Records the open clip's place now, whatever the state (before another clip opens, before a
    // cleaning); the next start of a clip restores it.
    void save();
    // Records the place of a tracked clip now and goes on tracking it (the main window closed
    // while the video window plays on).
    void recordPlace();
    // Plays the open clip from the start of its first entry, whatever is stored: a clip under
    // way goes there (a restore under way ends), a stopped one starts there.
    void restartFromBeginning();
    // Removes the open clip's stored place, so that its next start is at the beginning. A clip
    // under way plays on, but this run of it is not recorded: no checkpoint, and its next stop
    // (or the open of another clip, or the shutdown) records nothing; later runs are recorded.
    void forget();

    // The main window's shutdown: no listener is left, and the place of a clip that is playing,
    // paused or seeking (the player's phase given) is recorded.
    void close(PlayerPhase phase);

    // The open clip; an empty source when none was opened.
    const ClipIdentity& clip() const { return m_clip; }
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
    void saveOnStateChange(PlayState state);
    void beginRestore(PlayState state);
    bool loadPosition(bool& pending, std::optional<StartPlan> plan);
    void finishRestore();
    // Whether the clip, now at `positionMs`, started at the place it was to start at.
    bool startedAtPlace(std::int32_t positionMs) const;
    void applyLoadedPosition();
    // Tracks the clip from where the player plays it now (a restore that ended elsewhere).
    void trackFromPlayer();
    void setPlace(std::int16_t entryIndex, std::int32_t positionMs);
    // The place to record for the sampled one: an entry played to its end (or stopped within
    // its last seconds) stands for the start of the next entry, or of the first after the last.
    StoredPlace placeToRecord();
    void checkpointIfDue();
    void checkpointNow();
    void markDurable();
    void restartCheckpointClock();
    CheckpointSchedule::Place sampledPlace() const { return {m_entryIndex, m_positionMs}; }
    bool canSave() const { return m_storage && m_storage->canSave(); }
    // The key of the open clip, made when it opened; empty for a stream.
    const std::string& clipKey() const { return m_clip.key; }
    std::optional<StoredPlace> findPlace();

    PlayerControl& m_player;
    Messages& m_messages;
    PositionStorage* m_storage = nullptr;
    std::vector<Listener> m_listeners;

    ShellState m_state = ShellState::Waiting;
    RestoreStep m_step = RestoreStep::None;
    std::int16_t m_entryIndex = 0;
    std::int32_t m_positionMs = 0;
    std::int32_t m_durationMs = 0; // of the sampled entry; 0 when unknown
    // The place above belongs to the open clip (it was restored, started there or sampled): a
    // clip that has not started yet has nothing to record.
    bool m_placeIsTheClips = false;
    ClipIdentity m_clip;
    Files* m_files = nullptr;
    std::string m_workingFolder;
    Fingerprinter* m_fingerprinter = nullptr;
    std::optional<StartPlan> m_startPlan; // from play(), for the restore at the clip's start
    // The start plan is being looked up: a playing state handled meanwhile (during a side
    // file's read message) must not seek the new clip to the previous clip's place.
    bool m_lookingUp = false;
    bool m_startedThere = false; // the restore under way waits for the place the clip started at
    bool m_forgotten = false;    // the clip under way was forgotten: this run is not recorded
    // Counts the restores begun and ended early, so that a restore finishing after a message
    // box leaves alone what a stop during the box decided.
    std::uint32_t m_restoreSerial = 0;

    Clock m_now = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point m_restoreBegan{};
    std::chrono::steady_clock::time_point m_startRequestedAt{}; // the player's start at a place
    CheckpointSchedule m_checkpoints;
};

// The timer's sample: while the clip is tracked and playing, paused or seeking, the player's
// entry, position and duration into the tracker (after the tracker's own tick).
void samplePlayer(const PlayerSnapshot& player, PositionTracker& tracker);

// A stored position in seconds as whole milliseconds: rounded to the nearest, halves to the
// even neighbour; 0 (the start of the entry) when it is not a finite number or does not fit.
std::int32_t storedSecondsToMs(double seconds);
// The entry index (from 0) of a stored entry number (from 1): 0 or less stands for the first.
std::int16_t storedEntryIndex(std::int16_t entryNumber);

} // namespace tundrex
