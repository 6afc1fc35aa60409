#pragma once

#include "core/Files.h"
#include "core/Fingerprint.h"
#include "core/Messages.h"
#include "core/Player.h"
#include "playback/CheckpointSchedule.h"
#include "playback/ClipIdentity.h"
#include "playback/ClipPreparation.h"
#include "store/PositionStorage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tundrex {

namespace testing {
struct TrackerProbe;
}

// Where the resume of the open clip stands. The transitions, each made by one function:
//   Waiting --a start--> LookingUp --nothing stored--> Tracking
//                                  --stored in entry 1--> Seeking --> Tracking
//                                  --stored further on--> GoingToEntry --its playing--> Seeking
//   Waiting --a start handed the stored place--> StartedAtPlace --playing there--> Tracking
//                                                               --playing elsewhere--> Seeking
//   any restore --playing another entry, or ten seconds without the entry--> Tracking
//   any restore --stopped--> Waiting;  Tracking --stopped, saved--> Waiting
//   any --close--> Closing --> Closed
enum class ResumeState {
    Waiting,        // the next start of a clip restores its place
    LookingUp,      // the stored place is being read
    StartedAtPlace, // the player was handed the stored place with the start: the first playing
                    // phase checks that it is there
    GoingToEntry,   // the player was asked for the stored entry: its playing phase seeks
    Seeking,        // the seek to the stored position is being made
    Tracking,       // the place is sampled and recorded at the next stop
    Closing,        // the main window is shutting down
    Closed,
};

// A restore under way, in any of its steps.
constexpr bool isRestoring(ResumeState state) {
    return state == ResumeState::LookingUp || state == ResumeState::StartedAtPlace ||
           state == ResumeState::GoingToEntry || state == ResumeState::Seeking;
}

// Something that went wrong in a step, for the window to show once the step is over.
struct TrackerProblem {
    std::string text;
    std::string title;
    MessageIcon icon = MessageIcon::Error;
};

// Restores a clip's stored entry and position when it starts and records them when it stops,
// driven by the player's changes of phase; while the clip plays, its place is made durable
// every few seconds, at a pause and once a burst of seeks settles. It listens to the player
// for its lifetime. What goes wrong (a refused seek to the stored place, a clip without a name
// to record it under) is kept for takeProblems(): it shows no message itself.
class PositionTracker : private PlayerListener {
public:
    // What reacts to the player's changes of phase, in the order in which they were attached.
    enum class Listener { Restore, Save };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // UTC milliseconds since the epoch, for the time of a save.
    using WallClock = std::function<std::int64_t()>;

    // A restore that has not finished this long after it began ends; the clip is tracked from
    // where it plays.
    static constexpr std::chrono::seconds kRestoreTimeout{10};
    static constexpr std::chrono::seconds kCheckpointInterval = CheckpointSchedule::kInterval;
    static constexpr std::chrono::milliseconds kSeekSettleTime =
        CheckpointSchedule::kSeekSettleTime;
    // An entry stopped this close to its end is recorded as finished.
    static constexpr std::int64_t kEndMarginMs = 2000;

    explicit PositionTracker(Player& player);
    ~PositionTracker() override;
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
    void setWallClock(WallClock clock) { m_wallNow = std::move(clock); }

    // Each listener is attached at most once; an event reaches those attached at that moment.
    void attach(Listener listener);
    void detach(Listener listener);
    bool isAttached(Listener listener) const;

    // Opens a clip and starts it at its stored place. The clip's identity is made here, once,
    // and everything later (the restore, every save, the index) uses it. False when the player
    // refused the source: the previous clip stays open, with its identity.
    bool open(const std::string& source);
    // As open(source), with the file work made already (by preparer().prepare(source), which
    // may run on another thread): the identity, the fingerprint and the playlist come from it.
    bool open(PreparedClip prepared);
    // What the file work of an open needs, as the tracker is set up now.
    ClipPreparer preparer() const;
    // Whether a place is stored under the clip's key: its start then needs no fingerprint.
    bool knowsPlaceOf(const ClipIdentity& clip);
    // The fingerprint of the open clip of `key`, read after its start: its records carry it.
    void fingerprintFound(const std::string& key, const Fingerprint& fingerprint);
    // Starts the open clip again (Play after a stop), at its stored place.
    void play();
    // The timer's tick: ends a restore that has waited too long.
    void tick();
    // The timer's sample of the player while a clip plays; a value that could not be read keeps
    // the one sampled before (a length only while the entry stays the same).
    // Taken only while the clip is tracked; makes the place durable when a checkpoint is due.
    void sample(std::optional<int> entryIndex, std::optional<std::int64_t> positionMs,
                std::optional<std::int64_t> durationMs = std::nullopt);
    // The tags of the entry that plays, as the timer's sample reads them: each save records the
    // clip's title from them beside its place.
    void sampleTags(int entryIndex, const std::map<std::string, std::string>& tags);
    // Takes the player's place now, before something leaves it (a stop, a close, another clip):
    // what is recorded next is where playback was, not the last tick's sample. Nothing while a
    // restore is under way.
    void takePlaceFromPlayer();
    // Records the open clip's place now, whatever the state (before another clip opens, before a
    // cleaning), the player's place taken first; the next start of a clip restores it.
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
    ResumeState state() const { return m_state; }
    // The problems met since they were last taken, oldest first; the caller shows them.
    std::vector<TrackerProblem> takeProblems() { return std::exchange(m_problems, {}); }
    // The entry (from 0) and position that a restore reaches or that were last sampled.
    int entryIndex() const { return m_entryIndex; }
    std::int64_t positionMs() const { return m_positionMs; }

private:
    // The tests of the state table put the tracker in each state directly.
    friend struct testing::TrackerProbe;

    // A stored place found when the clip was started, with whether the player took it as its
    // starting point.
    struct StartPlan {
        std::optional<StoredPlace> place;
        bool startedThere = false;
    };

    void phaseChanged(PlayerPhase phase) override;
    // A seek that ended within one report of the engine never shows as a phase: its end is
    // taken as a seek of the burst.
    void seekFinished() override;
    // An entry that the engine ended because its file ended was played to its end, whatever
    // length the engine had estimated for it (a truncated file, a VBR mp3 without its header).
    void entryEnded(int entry, EndReason reason, const std::string& error) override;
    void restoreOnPhase(PlayerPhase phase);
    void saveOnPhase(PlayerPhase phase);
    void beginRestore(PlayerPhase phase);
    // Starts the clip at its stored place when it is to be restored, else from its start;
    // `opening` a clip new to the player, else the open one again. False when the player
    // refused.
    bool start(bool opening);
    // Starts the clip at `place`, or from its start when the player refuses that place.
    bool startAt(const StoredPlace& place, bool opening);
    // Waiting -> LookingUp -> Tracking, Seeking or GoingToEntry: the stored place, from the plan
    // or looked up now, and the step towards it.
    void lookUpPlace(std::optional<StartPlan> plan);
    // -> Seeking -> Tracking: the seek to the stored position, unless the state moved on
    // meanwhile (an event raised inside the player's call).
    void seekToPlace();
    // A restore -> Waiting: stopped before it finished.
    void abandonRestore();
    // -> Tracking.
    void finishRestore();
    // Whether the clip, now at `positionMs`, started at the place it was to start at.
    bool startedAtPlace(std::int64_t positionMs) const;
    // Tracks the clip from where the player plays it now (a restore that ended elsewhere).
    void trackFromPlayer();
    void setPlace(int entryIndex, std::int64_t positionMs);
    // The place to record for the sampled one: an entry played to its end (its file ended, or
    // it stopped within its last seconds) stands for the start of the next entry, or of the
    // first after the last.
    StoredPlace placeToRecord();
    void checkpointIfDue();
    void checkpointNow();
    void markDurable();
    // The details beside the place just recorded: titles, entry count, length, time of the save.
    void recordDetails(const std::string& key, const StoredPlace& recorded);
    void restartCheckpointClock();
    CheckpointSchedule::Place sampledPlace() const { return {m_entryIndex, m_positionMs}; }
    bool canSave() const { return m_storage && m_storage->canSave(); }
    // The key of the open clip, made when it opened; empty for a stream.
    const std::string& clipKey() const { return m_clip.key; }
    std::optional<StoredPlace> findPlace();

    Player& m_player;
    PositionStorage* m_storage = nullptr;
    std::vector<Listener> m_listeners;

    ResumeState m_state = ResumeState::Waiting;
    std::vector<TrackerProblem> m_problems;
    int m_entryIndex = 0;
    std::int64_t m_positionMs = 0;
    std::int64_t m_durationMs = 0; // of the sampled entry; 0 when unknown
    bool m_entryPlayedOut = false; // the sampled entry's file ended
    // The place above belongs to the open clip (it was restored, started there or sampled): a
    // clip that has not started yet has nothing to record.
    bool m_placeIsTheClips = false;
    ClipIdentity m_clip;
    Files* m_files = nullptr;
    std::string m_workingFolder;
    Fingerprinter* m_fingerprinter = nullptr;
    std::optional<StartPlan> m_startPlan; // from play(), for the restore at the clip's start
    // The place of the clip being opened, read from its side file with its files.
    std::optional<std::optional<StoredPlace>> m_placeReadAhead;
    bool m_forgotten = false; // the clip under way was forgotten: this run is not recorded

    // The tags last sampled for the open clip, and the entry they belong to (-1: none yet).
    std::map<std::string, std::string> m_entryTags;
    int m_tagsEntry = -1;

    Clock m_now = [] { return std::chrono::steady_clock::now(); };
    WallClock m_wallNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    std::chrono::steady_clock::time_point m_restoreBegan{};
    std::chrono::steady_clock::time_point m_startRequestedAt{}; // the player's start at a place
    CheckpointSchedule m_checkpoints;
};

// The timer's sample: while the clip is tracked and playing, paused or seeking, the player's
// entry, position and duration into the tracker (after the tracker's own tick).
void samplePlayer(const PlayerSnapshot& player, PositionTracker& tracker);

// A stored position in seconds as whole milliseconds: rounded to the nearest, halves to the
// even neighbour; 0 (the start of the entry) when it is not a finite number or lies beyond the
// stored form's range (a 32-bit count of milliseconds).
std::int64_t storedSecondsToMs(double seconds);
// The entry index (from 0) of a stored entry number (from 1): 0 or less stands for the first.
int storedEntryIndex(std::int16_t entryNumber);
// The entry index (from 0) and position at the player's start for a stored place.
StartPlace startPlaceOf(const StoredPlace& place);

} // namespace tundrex
