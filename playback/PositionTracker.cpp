#include "playback/PositionTracker.h"

#include "core/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tundrex {

namespace {

const char* const kSaveTitle = "Error Saving Position";
const char* const kLoadTitle = "Error Loading Position";

// How far the place a clip started at may lie from the stored one and still count as reached.
constexpr std::int32_t kStartToleranceMs = 1;
// The player's top speed: a clip that started at the stored place is at most this many times
// the time since its start further on when its playing state is handled.
constexpr std::int64_t kFastestSpeed = 3;

// Sets the flag for its lifetime, or until end(), then gives it back its previous value (a
// restore can start inside another one's message box).
class LookUp {
public:
    explicit LookUp(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~LookUp() { end(); }
    LookUp(const LookUp&) = delete;
    LookUp& operator=(const LookUp&) = delete;
    void end() {
        if (m_ended) return;
        m_flag = m_previous;
        m_ended = true;
    }

private:
    bool& m_flag;
    bool m_previous;
    bool m_ended = false;
};

} // namespace

std::int32_t storedSecondsToMs(double seconds) {
    const double ms = seconds * 1000.0;
    if (!std::isfinite(ms)) return 0;
    // Nearest whole millisecond, halves to the even neighbour.
    double whole = std::floor(ms);
    const double fraction = ms - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    // Out of range, or before the start: the engine would take a negative position as
    // counted from the end of the entry.
    if (whole < 0.0 || whole > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(whole);
}

std::int16_t storedEntryIndex(std::int16_t entryNumber) {
    // entryNumber - 1 of -32768 would not fit the entry index either.
    return entryNumber > 0 ? static_cast<std::int16_t>(entryNumber - 1) : 0;
}

void samplePlayer(const PlayerSnapshot& player, PositionTracker& tracker) {
    // Playing, paused or seeking: the clip is at a place of its own.
    if (tracker.state() != ShellState::Tracking || !phaseLook(player.phase).showsPlace) return;
    const auto fits = [](std::int64_t value, std::int64_t most) {
        return value >= 0 && value <= most;
    };
    tracker.sample(fits(player.entry, std::numeric_limits<std::int16_t>::max())
                       ? std::optional(static_cast<std::int16_t>(player.entry))
                       : std::nullopt,
                   fits(player.positionMs, std::numeric_limits<std::int32_t>::max())
                       ? std::optional(static_cast<std::int32_t>(player.positionMs))
                       : std::nullopt,
                   player.durationMs &&
                           fits(*player.durationMs, std::numeric_limits<std::int32_t>::max())
                       ? std::optional(static_cast<std::int32_t>(*player.durationMs))
                       : std::nullopt);
}

PositionTracker::PositionTracker(PlayerControl& player, Messages& messages)
    : m_player(player), m_messages(messages) {
    m_player.onPlayStateChange = [this](PlayState state) { onPlayStateChange(state); };
}

PositionTracker::~PositionTracker() {
    // The engine can outlive the main window (an open video window keeps it playing).
    m_player.onPlayStateChange = nullptr;
}

void PositionTracker::attach(Listener listener) {
    if (!isAttached(listener)) m_listeners.push_back(listener);
}

void PositionTracker::detach(Listener listener) {
    std::erase(m_listeners, listener);
}

bool PositionTracker::isAttached(Listener listener) const {
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void PositionTracker::onPlayStateChange(PlayState state) {
    // Read as it stands at each step, so that a listener detached meanwhile (by a nested
    // event's handler) is not called.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners[i] == Listener::Restore)
            restoreOnStateChange(state);
        else
            saveOnStateChange(state);
    }
}

bool PositionTracker::open(const std::string& source) {
    ClipIdentity clip = identifyClip(source, m_workingFolder, m_files);
    // A source the player refuses leaves the previous clip open; it is started as before.
    const bool opened = m_player.openSourceUrl(clip.source);
    m_startPlan.reset();
    m_placeIsTheClips = false; // what was sampled belongs to the previous clip
    m_checkpoints.dropDurable();
    m_forgotten = false;
    if (opened) {
        m_clip = std::move(clip);
        // A local clip is known by its media too; a stream is never read.
        if (!m_clip.localPath.empty() && m_fingerprinter && canSave()) {
            m_clip.fingerprint = m_fingerprinter->fingerprintOf(m_clip.localPath);
            if (m_clip.fingerprint) m_storage->noteFingerprint(m_clip.key, *m_clip.fingerprint);
        }
    }
    play();
    return opened;
}

void PositionTracker::play() {
    m_startPlan.reset();
    if (m_state == ShellState::Waiting && canSave()) {
        // The stored place goes to the player with the start, so that it never opens the first
        // entry in full only to leave it at once.
        const std::optional<StoredPlace> place = findPlace();
        // In place before the call, for a start that the player reports from inside it.
        m_startPlan = StartPlan{place, place.has_value()};
        m_startRequestedAt = m_now();
        if (place && m_player.startPlaybackAt(storedEntryIndex(place->entryNumber),
                                              storedSecondsToMs(place->seconds)))
            return;
        if (m_startPlan) m_startPlan->startedThere = false;
    }
    m_player.startPlayback();
}

void PositionTracker::restartFromBeginning() {
    if (m_state == ShellState::Waiting) {
        // Started as a restore of entry 1 at 0 s, so that no stored place is sought.
        m_startPlan = StartPlan{StoredPlace{1, 0.0}, true};
        m_startRequestedAt = m_now();
        if (m_player.startPlaybackAt(0, 0)) return;
        m_startPlan->startedThere = false;
        m_player.startPlayback();
        return;
    }
    if (m_state != ShellState::Restoring && m_state != ShellState::Tracking) return;
    if (m_state == ShellState::Restoring) {
        ++m_restoreSerial; // a restore finishing after a message box leaves this alone
        finishRestore();
        restartCheckpointClock();
    }
    std::int16_t index = 0;
    const bool onFirstEntry = m_player.currentEntryIndex(index) && index == 0;
    if (onFirstEntry ? m_player.seekToMs(0) : m_player.goToEntry(std::int16_t{0})) setPlace(0, 0);
}

void PositionTracker::forget() {
    if (!m_storage) return;
    const std::string& key = clipKey();
    if (key.empty()) return;
    m_storage->forget(key);
    m_checkpoints.dropDurable();
    m_forgotten = m_state == ShellState::Restoring || m_state == ShellState::Tracking;
}

void PositionTracker::tick() {
    if (m_state == ShellState::Restoring && m_step == RestoreStep::Pending &&
        m_now() - m_restoreBegan >= kRestoreTimeout)
        trackFromPlayer(); // the stored entry never came: a restore never waits for ever
}

void PositionTracker::sample(std::optional<std::int16_t> entryIndex,
                             std::optional<std::int32_t> positionMs,
                             std::optional<std::int32_t> durationMs) {
    if (m_state != ShellState::Tracking) return;
    // A length that could not be read is kept for the same entry (the last tick before an end
    // reads nothing), and unknown for another one.
    if (durationMs)
        m_durationMs = *durationMs;
    else if (entryIndex && *entryIndex != m_entryIndex)
        m_durationMs = 0;
    if (entryIndex) m_entryIndex = *entryIndex;
    if (positionMs) m_positionMs = *positionMs;
    m_placeIsTheClips = true;
    checkpointIfDue();
}

void PositionTracker::setPlace(std::int16_t entryIndex, std::int32_t positionMs) {
    m_entryIndex = entryIndex;
    m_positionMs = positionMs;
    m_durationMs = 0;
    m_placeIsTheClips = true;
}

void PositionTracker::trackFromPlayer() {
    std::int16_t index = m_entryIndex;
    std::int32_t positionMs = 0;
    m_player.currentEntryIndex(index);
    m_player.currentPositionMs(positionMs);
    setPlace(index, positionMs);
    finishRestore();
    restartCheckpointClock();
}

void PositionTracker::restoreOnStateChange(PlayState state) {
    if (state == PlayState::Buffering || state == PlayState::Playing) {
        if (m_state == ShellState::Waiting) {
            beginRestore(state);
        } else if (state == PlayState::Playing && m_state == ShellState::Restoring &&
                   m_step == RestoreStep::Pending && !m_lookingUp) {
            std::int16_t index = 0;
            // An index that cannot be read counts as reached. The player playing another entry
            // (it skipped one it could not play) ends the restore there.
            if (m_player.currentEntryIndex(index) && index != m_entryIndex) {
                trackFromPlayer();
                return;
            }
            std::int32_t positionMs = 0;
            if (m_startedThere && m_player.currentPositionMs(positionMs) &&
                startedAtPlace(positionMs)) {
                finishRestore(); // the clip started where it was stored: no seek
                markDurable();
                return;
            }
            const std::uint32_t serial = m_restoreSerial;
            m_step = RestoreStep::Applying; // a playing state during the seek seeks no second time
            applyLoadedPosition();
            // A stop while the failure's message was up decided the state.
            if (serial != m_restoreSerial || m_state != ShellState::Restoring) return;
            finishRestore();
            markDurable();
        }
    } else if (state == PlayState::Stopped) {
        if (m_state == ShellState::Restoring) {
            // Stopped before the restore finished: nothing is saved, the next start restores.
            m_step = RestoreStep::None;
            m_state = ShellState::Waiting;
            m_startedThere = false;
            ++m_restoreSerial;
        } else if (m_state == ShellState::Waiting) {
            m_startPlan.reset(); // the clip never started: its plan is not for a later start
        }
    }
}

// The clip plays on from where it started until its playing state is handled, which on a busy
// machine can be a while after.
bool PositionTracker::startedAtPlace(std::int32_t positionMs) const {
    const std::int64_t sinceStart =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_now() - m_startRequestedAt).count();
    const std::int64_t ahead = std::int64_t{positionMs} - m_positionMs;
    return ahead >= -kStartToleranceMs &&
           ahead <= kStartToleranceMs + std::max<std::int64_t>(sinceStart, 0) * kFastestSpeed;
}

void PositionTracker::beginRestore(PlayState state) {
    // Set before anything else: events handled during the load see a restore under way.
    m_step = RestoreStep::Pending;
    m_state = ShellState::Restoring;
    m_restoreBegan = m_now();
    const std::uint32_t serial = ++m_restoreSerial;
    std::optional<StartPlan> plan = std::move(m_startPlan);
    m_startPlan.reset();

    if (plan && plan->startedThere) {
        // The player starts at the stored place itself; the first playing state checks it.
        setPlace(storedEntryIndex(plan->place->entryNumber),
                 storedSecondsToMs(plan->place->seconds));
        m_startedThere = true;
        if (state == PlayState::Playing) restoreOnStateChange(state);
        return;
    }

    bool pending = false;
    const bool loaded = loadPosition(pending, std::move(plan));
    // A stop during the side file's read message decided the state.
    if (serial != m_restoreSerial || m_state != ShellState::Restoring) return;
    if (!loaded) {
        setPlace(0, 0); // nothing stored: the clip is tracked from its start
        m_step = RestoreStep::None;
        m_state = ShellState::Tracking;
        restartCheckpointClock();
    } else if (!pending) {
        m_step = RestoreStep::Applying; // a playing state during the seek seeks no second time
        applyLoadedPosition();
        if (serial != m_restoreSerial || m_state != ShellState::Restoring) return;
        finishRestore();
        markDurable();
    }
    // Pending: a later playing state on the stored entry finishes the restore.
}

void PositionTracker::finishRestore() {
    m_step = RestoreStep::None;
    m_state = ShellState::Tracking;
    m_startedThere = false;
}

std::optional<StoredPlace> PositionTracker::findPlace() {
    const std::string& key = clipKey();
    if (key.empty()) return std::nullopt;
    std::optional<StoredPlace> place = m_storage->find(key);
    // A clip new to its key may be one whose place is stored under the key it had before.
    if (!place && m_clip.fingerprint) place = m_storage->findMoved(key, *m_clip.fingerprint);
    return place;
}

bool PositionTracker::loadPosition(bool& pending, std::optional<StartPlan> plan) {
    pending = false;
    if (!canSave()) return false;
    // Until the stored entry is known, m_entryIndex and m_positionMs still hold the previous
    // clip's values: a playing state handled meanwhile (during the side file's read message)
    // must not seek the new clip there.
    LookUp lookUp(m_lookingUp);
    // A plan made at the start has looked the place up already.
    const std::optional<StoredPlace> place = plan ? plan->place : findPlace();
    if (!place) return false;

    const std::int16_t entryIndex = storedEntryIndex(place->entryNumber);
    if (entryIndex > 0) {
        // A playlist shortened since the save: waiting for an entry that is not there would
        // leave the restore waiting for ever. Restore nothing, as when nothing is stored.
        std::int16_t count = 0;
        if (m_player.entryCount(count) && entryIndex >= count) return false;
    }

    setPlace(entryIndex, storedSecondsToMs(place->seconds));
    lookUp.end(); // the player reaching the entry during the step finishes the restore
    if (entryIndex > 0) {
        pending = true;
        m_player.goToEntry(entryIndex); // a failed step leaves the restore waiting
    }
    return true;
}

void PositionTracker::applyLoadedPosition() {
    if (!m_player.seekToMs(m_positionMs))
        m_messages.show("Failed to load the position.", MessageIcon::Error, kLoadTitle);
}

void PositionTracker::saveOnStateChange(PlayState state) {
    if (m_state != ShellState::Tracking) return;
    if (state == PlayState::Stopped) {
        save();
    } else if (state == PlayState::Paused) {
        // The place where the clip was paused, not the last tick's.
        std::int16_t index = 0;
        std::int32_t positionMs = 0;
        if (m_player.currentEntryIndex(index)) m_entryIndex = index;
        if (m_player.currentPositionMs(positionMs)) m_positionMs = positionMs;
        checkpointNow();
    } else if (state == PlayState::Seeking) {
        m_checkpoints.seekStarted(m_now());
    }
}

StoredPlace PositionTracker::placeToRecord() {
    std::int16_t entryIndex = m_entryIndex;
    std::int32_t positionMs = m_positionMs;
    if (m_durationMs > 0 && positionMs >= m_durationMs - kEndMarginMs) {
        // Played to its end: resuming there would play half a second and stop, at every start.
        std::int16_t count = 0;
        const bool last = !m_player.entryCount(count) || entryIndex + 1 >= count;
        entryIndex = last ? 0 : static_cast<std::int16_t>(entryIndex + 1);
        positionMs = 0;
    }
    return {static_cast<std::int16_t>(entryIndex + 1), positionMs / 1000.0};
}

void PositionTracker::restartCheckpointClock() {
    m_checkpoints.restart(m_now());
}

void PositionTracker::markDurable() {
    m_checkpoints.markDurable(sampledPlace(), m_now());
}

void PositionTracker::checkpointIfDue() {
    if (m_placeIsTheClips && m_checkpoints.isDue(sampledPlace(), m_now())) checkpointNow();
}

void PositionTracker::checkpointNow() {
    if (!canSave() || !m_placeIsTheClips || m_forgotten) return;
    const std::string key = clipKey();
    // A stream has no place; entry index 32,767 has no stored form (see save()).
    if (key.empty() || m_entryIndex == std::numeric_limits<std::int16_t>::max()) return;
    if (!m_checkpoints.isDurable(sampledPlace())) m_storage->checkpoint(key, placeToRecord());
    // A forget made elsewhere ends this run's recording, as this copy's own forget does.
    m_forgotten = m_storage->forgottenElsewhere(key);
    markDurable();
}

void PositionTracker::recordPlace() {
    if (m_state != ShellState::Tracking || !canSave() || !m_placeIsTheClips || m_forgotten) return;
    const std::string key = clipKey();
    if (key.empty() || m_entryIndex == std::numeric_limits<std::int16_t>::max()) return;
    m_storage->record(key, placeToRecord());
    m_forgotten = m_storage->forgottenElsewhere(key);
    markDurable();
}

void PositionTracker::save() {
    if (!canSave()) return;
    // Whatever the outcome, the next start of a clip restores it.
    m_state = ShellState::Waiting;
    // The run that was forgotten ends here unrecorded; the next run is recorded again.
    if (std::exchange(m_forgotten, false)) return;

    const std::string key = clipKey();
    if (key.empty()) {
        m_messages.show("Failed to retrieve the file name!", MessageIcon::Error, kSaveTitle);
        return;
    }
    // Entry index 32,767 has no stored form (the entry number is 16-bit, counted from 1):
    // storing a neighbouring entry would resume at the wrong place, so such a position is not
    // stored and the clip keeps the record it had.
    if (m_entryIndex == std::numeric_limits<std::int16_t>::max()) return;
    // A clip that has not started yet (still being contacted) has no place of its own.
    if (!m_placeIsTheClips) return;
    m_storage->record(key, placeToRecord());
    markDurable();
}

void PositionTracker::close(PlayerPhase phase) {
    m_state = ShellState::Closing;
    detach(Listener::Save);
    detach(Listener::Restore);
    if (phaseLook(phase).showsPlace) save();
    m_state = ShellState::Closed;
}

} // namespace tundrex
