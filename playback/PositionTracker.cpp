#include "playback/PositionTracker.h"

#include "playback/SavedDetails.h"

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
constexpr std::int64_t kStartToleranceMs = 1;
// The player's top speed: a clip that started at the stored place is at most this many times
// the time since its start further on when its playing state is handled.
constexpr std::int64_t kFastestSpeed = 3;

} // namespace

std::int64_t storedSecondsToMs(double seconds) {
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
    return static_cast<std::int64_t>(whole);
}

int storedEntryIndex(std::int16_t entryNumber) {
    return entryNumber > 0 ? entryNumber - 1 : 0;
}

StartPlace startPlaceOf(const StoredPlace& place) {
    return {storedEntryIndex(place.entryNumber), storedSecondsToMs(place.seconds)};
}

namespace {

// Entry index 32,767 and beyond have no stored form (the entry number is 16-bit, counted
// from 1).
bool hasStoredForm(int entryIndex) {
    return entryIndex < std::numeric_limits<std::int16_t>::max();
}

} // namespace

void samplePlayer(const PlayerSnapshot& player, PositionTracker& tracker) {
    // Playing, paused or seeking: the clip is at a place of its own.
    if (tracker.state() != ResumeState::Tracking || !phaseLook(player.phase).showsPlace) return;
    // No entry while the phase still shows one: the engine has left it (a stop on its way), and
    // what position it still reports is not the place the clip was left at.
    if (player.entry < 0) return;
    tracker.sampleTags(player.entry, player.tags);
    tracker.sample(player.entry,
                   player.positionMs >= 0 ? std::optional(player.positionMs) : std::nullopt,
                   player.durationMs && *player.durationMs > 0 ? player.durationMs : std::nullopt);
}

PositionTracker::PositionTracker(Player& player) : m_player(player) {
    m_player.addListener(*this);
}

PositionTracker::~PositionTracker() {
    // The engine can outlive the main window (an open video window keeps it playing).
    m_player.removeListener(*this);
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

void PositionTracker::phaseChanged(PlayerPhase phase) {
    // Read as it stands at each step, so that a listener detached meanwhile (by a nested
    // event's handler) is not called.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners[i] == Listener::Restore)
            restoreOnPhase(phase);
        else
            saveOnPhase(phase);
    }
}

void PositionTracker::seekFinished() {
    // The end of the seek that starts an entry comes while it is still buffering: no seek of
    // the user's.
    if (isAttached(Listener::Save) && m_state == ResumeState::Tracking &&
        phaseLook(m_player.snapshot().phase).showsPlace)
        m_checkpoints.seekStarted(m_now());
}

void PositionTracker::entryEnded(int entry, EndReason reason, const std::string&) {
    if (reason == EndReason::EndOfFile && m_state == ResumeState::Tracking && entry == m_entryIndex)
        m_entryPlayedOut = true;
}

ClipPreparer PositionTracker::preparer() const {
    ClipPreparer preparer;
    preparer.workingFolder = m_workingFolder;
    preparer.files = m_files;
    // A local clip is known by its media too (a stream is never read), where places are kept.
    if (canSave()) preparer.fingerprinter = m_fingerprinter;
    if (canSave() && m_storage->keptBesideClips()) preparer.sideFiles = m_files;
    return preparer;
}

bool PositionTracker::knowsPlaceOf(const ClipIdentity& clip) {
    return canSave() && !clip.key.empty() && m_storage->find(clip.key).has_value();
}

void PositionTracker::fingerprintFound(const std::string& key, const Fingerprint& fingerprint) {
    if (key.empty() || m_clip.key != key || m_clip.fingerprint) return;
    m_clip.fingerprint = fingerprint;
    if (canSave()) m_storage->noteFingerprint(key, fingerprint);
}

bool PositionTracker::open(const std::string& source) {
    return open(preparer().prepare(source));
}

bool PositionTracker::open(PreparedClip prepared) {
    ClipIdentity clip = std::move(prepared.clip);
    if (prepared.sideFile) {
        for (SideFilePlace::Message& message : prepared.sideFile->messages)
            m_problems.push_back({std::move(message.text), std::move(message.title), message.icon});
        m_placeReadAhead = prepared.sideFile->place;
    }
    if (clip.fingerprint && canSave()) m_storage->noteFingerprint(clip.key, *clip.fingerprint);
    std::swap(m_clip, clip);
    m_placeIsTheClips = false; // what was sampled belongs to the previous clip
    m_entryPlayedOut = false;
    m_checkpoints.dropDurable();
    m_forgotten = false;
    const std::map<std::string, std::string> previousTags = std::exchange(m_entryTags, {});
    const int previousTagsEntry = std::exchange(m_tagsEntry, -1);
    if (start(true)) return true;
    // A source the player refuses leaves the previous clip open; it is started as before.
    std::swap(m_clip, clip);
    m_entryTags = previousTags;
    m_tagsEntry = previousTagsEntry;
    start(false);
    return false;
}

void PositionTracker::play() {
    start(false);
}

bool PositionTracker::start(bool opening) {
    m_startPlan.reset();
    // Read with the clip's files, for this start only.
    const std::optional<std::optional<StoredPlace>> readAhead = std::exchange(m_placeReadAhead, {});
    if (m_state == ResumeState::Waiting && canSave()) {
        // The stored place goes to the player with the open, so that it never opens the first
        // entry in full only to leave it at once.
        const std::optional<StoredPlace> place = readAhead ? *readAhead : findPlace();
        // In place before the call, for a start that the player reports from inside it.
        m_startPlan = StartPlan{place, place.has_value()};
        if (place) return startAt(*place, opening);
    }
    return static_cast<bool>(opening ? m_player.open(m_clip.source) : m_player.play());
}

bool PositionTracker::startAt(const StoredPlace& place, bool opening) {
    m_startRequestedAt = m_now();
    if (m_player.open(m_clip.source, startPlaceOf(place))) return true;
    if (m_startPlan) m_startPlan->startedThere = false;
    return static_cast<bool>(opening ? m_player.open(m_clip.source) : m_player.play());
}

void PositionTracker::restartFromBeginning() {
    if (m_state == ResumeState::Waiting) {
        // Started as a restore of entry 1 at 0 s, so that no stored place is sought.
        m_startPlan = StartPlan{StoredPlace{1, 0.0}, true};
        startAt(*m_startPlan->place, false);
        return;
    }
    if (!isRestoring(m_state) && m_state != ResumeState::Tracking) return;
    if (isRestoring(m_state)) {
        finishRestore();
        restartCheckpointClock();
    }
    const bool onFirstEntry = m_player.snapshot().entry == 0;
    if (onFirstEntry ? m_player.seek(0) : m_player.goToEntry(0)) setPlace(0, 0);
}

void PositionTracker::forget() {
    if (!m_storage) return;
    const std::string& key = clipKey();
    if (key.empty()) return;
    m_storage->forget(key);
    m_checkpoints.dropDurable();
    m_forgotten = isRestoring(m_state) || m_state == ResumeState::Tracking;
}

void PositionTracker::tick() {
    const bool waitingForEntry =
        m_state == ResumeState::GoingToEntry || m_state == ResumeState::StartedAtPlace;
    if (waitingForEntry && m_now() - m_restoreBegan >= kRestoreTimeout)
        trackFromPlayer(); // the stored entry never came: a restore never waits for ever
}

void PositionTracker::sample(std::optional<int> entryIndex, std::optional<std::int64_t> positionMs,
                             std::optional<std::int64_t> durationMs) {
    if (m_state != ResumeState::Tracking) return;
    // A length that could not be read is kept for the same entry (the last tick before an end
    // reads nothing), and unknown for another one.
    if (durationMs)
        m_durationMs = *durationMs;
    else if (entryIndex && *entryIndex != m_entryIndex)
        m_durationMs = 0;
    if (entryIndex && *entryIndex != m_entryIndex) m_entryPlayedOut = false;
    if (entryIndex) m_entryIndex = *entryIndex;
    if (positionMs) m_positionMs = *positionMs;
    m_placeIsTheClips = true;
    checkpointIfDue();
}

void PositionTracker::sampleTags(int entryIndex, const std::map<std::string, std::string>& tags) {
    if (m_state != ResumeState::Tracking) return;
    m_tagsEntry = entryIndex;
    if (tags != m_entryTags) m_entryTags = tags;
}

void PositionTracker::recordDetails(const std::string& key, const StoredPlace& recorded) {
    SaveFacts facts;
    // The entry of the place is the one sampled, unless it played out (the next one is stored).
    const bool sampledEntry = recorded.entryNumber == m_entryIndex + 1;
    if (m_tagsEntry >= 0) {
        facts.tags = m_entryTags;
        facts.tagsOfPlaceEntry = sampledEntry && m_tagsEntry == m_entryIndex;
    }
    facts.entryCount = m_player.snapshot().entryCount;
    if (sampledEntry) facts.lengthMs = m_durationMs;
    facts.savedAtMs = m_wallNow();
    m_storage->recordPlaceDetails(key, detailsOfSave(facts));
}

void PositionTracker::setPlace(int entryIndex, std::int64_t positionMs) {
    m_entryIndex = entryIndex;
    m_positionMs = positionMs;
    m_durationMs = 0;
    m_entryPlayedOut = false;
    m_placeIsTheClips = true;
}

void PositionTracker::trackFromPlayer() {
    const PlayerSnapshot player = m_player.snapshot();
    setPlace(player.entry >= 0 ? player.entry : m_entryIndex, player.positionMs);
    finishRestore();
    restartCheckpointClock();
}

void PositionTracker::restoreOnPhase(PlayerPhase phase) {
    const bool waitingForEntry =
        m_state == ResumeState::GoingToEntry || m_state == ResumeState::StartedAtPlace;
    if (phase == PlayerPhase::Buffering || phase == PlayerPhase::Playing) {
        if (m_state == ResumeState::Waiting) {
            beginRestore(phase);
        } else if (phase == PlayerPhase::Playing && waitingForEntry) {
            const PlayerSnapshot player = m_player.snapshot();
            // No entry reported counts as reached. The player playing another entry (it
            // skipped one it could not play) ends the restore there.
            if (player.entry >= 0 && player.entry != m_entryIndex) {
                trackFromPlayer();
                return;
            }
            if (m_state == ResumeState::StartedAtPlace && startedAtPlace(player.positionMs)) {
                finishRestore(); // the clip started where it was stored: no seek
                markDurable();
                return;
            }
            seekToPlace();
        }
    } else if (phase == PlayerPhase::Stopped) {
        if (isRestoring(m_state))
            abandonRestore();
        else if (m_state == ResumeState::Waiting)
            m_startPlan.reset(); // the clip never started: its plan is not for a later start
    }
}

void PositionTracker::abandonRestore() {
    // Nothing is saved; the next start restores.
    m_state = ResumeState::Waiting;
}

void PositionTracker::seekToPlace() {
    // A playing phase raised during the seek seeks no second time.
    m_state = ResumeState::Seeking;
    if (!m_player.seek(m_positionMs))
        m_problems.push_back({"Failed to load the position.", kLoadTitle, MessageIcon::Error});
    // An event raised from inside the seek (a stop, another start) decided the state.
    if (m_state != ResumeState::Seeking) return;
    finishRestore();
    markDurable();
}

// The clip plays on from where it started until its playing state is handled, which on a busy
// machine can be a while after.
bool PositionTracker::startedAtPlace(std::int64_t positionMs) const {
    const std::int64_t sinceStart =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_now() - m_startRequestedAt).count();
    const std::int64_t ahead = positionMs - m_positionMs;
    return ahead >= -kStartToleranceMs &&
           ahead <= kStartToleranceMs + std::max<std::int64_t>(sinceStart, 0) * kFastestSpeed;
}

void PositionTracker::beginRestore(PlayerPhase phase) {
    m_restoreBegan = m_now();
    std::optional<StartPlan> plan = std::move(m_startPlan);
    m_startPlan.reset();
    if (plan && plan->startedThere) {
        // The player starts at the stored place itself; the first playing phase checks it.
        m_state = ResumeState::StartedAtPlace;
        setPlace(storedEntryIndex(plan->place->entryNumber),
                 storedSecondsToMs(plan->place->seconds));
        if (phase == PlayerPhase::Playing) restoreOnPhase(phase);
        return;
    }
    lookUpPlace(std::move(plan));
}

void PositionTracker::finishRestore() {
    m_state = ResumeState::Tracking;
}

std::optional<StoredPlace> PositionTracker::findPlace() {
    const std::string& key = clipKey();
    if (key.empty()) return std::nullopt;
    std::optional<StoredPlace> place = m_storage->find(key);
    // A clip new to its key may be one whose place is stored under the key it had before.
    if (!place && m_clip.fingerprint) place = m_storage->findMoved(key, *m_clip.fingerprint);
    return place;
}

void PositionTracker::lookUpPlace(std::optional<StartPlan> plan) {
    // Until the stored entry is known, the place held is the previous clip's: a playing phase
    // handled meanwhile (during a side file's read message) must not seek the new clip there.
    m_state = ResumeState::LookingUp;
    // A plan made at the start has looked the place up already.
    std::optional<StoredPlace> place;
    if (canSave()) place = plan ? plan->place : findPlace();
    // A stop during the side file's read message decided the state.
    if (m_state != ResumeState::LookingUp) return;

    const int entryIndex = place ? storedEntryIndex(place->entryNumber) : 0;
    if (entryIndex > 0) {
        // A playlist shortened since the save: waiting for an entry that is not there would
        // leave the restore waiting for ever. Restore nothing, as when nothing is stored. A
        // count not known yet (0) does not stop the step.
        const int count = m_player.snapshot().entryCount;
        if (count > 0 && entryIndex >= count) place.reset();
    }
    if (!place) {
        setPlace(0, 0); // the clip is tracked from its start
        finishRestore();
        restartCheckpointClock();
        return;
    }
    setPlace(entryIndex, storedSecondsToMs(place->seconds));
    if (entryIndex == 0) {
        seekToPlace();
        return;
    }
    // The player reaching the entry during the step finishes the restore.
    m_state = ResumeState::GoingToEntry;
    m_player.goToEntry(entryIndex); // a failed step leaves the restore waiting
}

void PositionTracker::saveOnPhase(PlayerPhase phase) {
    if (m_state != ResumeState::Tracking) return;
    if (phase == PlayerPhase::Stopped) {
        save();
    } else if (phase == PlayerPhase::Paused) {
        // The place where the clip was paused, not the last tick's.
        const PlayerSnapshot player = m_player.snapshot();
        if (player.entry >= 0) m_entryIndex = player.entry;
        m_positionMs = player.positionMs;
        checkpointNow();
        if (canSave() && !m_forgotten && m_placeIsTheClips && !clipKey().empty() &&
            hasStoredForm(m_entryIndex))
            m_storage->placeSettled(clipKey(), placeToRecord());
    } else if (phase == PlayerPhase::Seeking) {
        m_checkpoints.seekStarted(m_now());
    }
}

StoredPlace PositionTracker::placeToRecord() {
    int entryIndex = m_entryIndex;
    std::int64_t positionMs = m_positionMs;
    if (m_entryPlayedOut || (m_durationMs > 0 && positionMs >= m_durationMs - kEndMarginMs)) {
        // Played to its end: resuming there would play half a second and stop, at every start.
        const int count = m_player.snapshot().entryCount;
        entryIndex = entryIndex + 1 >= count ? 0 : entryIndex + 1;
        positionMs = 0;
    }
    return {static_cast<std::int16_t>(entryIndex + 1), static_cast<double>(positionMs) / 1000.0};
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
    if (key.empty() || !hasStoredForm(m_entryIndex)) return;
    const bool due = !m_checkpoints.isDurable(sampledPlace());
    const StoredPlace place = placeToRecord();
    if (due) m_storage->checkpoint(key, place);
    // A forget made elsewhere ends this run's recording, as this copy's own forget does.
    m_forgotten = m_storage->forgottenElsewhere(key);
    if (due && !m_forgotten) recordDetails(key, place);
    markDurable();
}

void PositionTracker::recordPlace() {
    takePlaceFromPlayer();
    if (m_state != ResumeState::Tracking || !canSave() || !m_placeIsTheClips || m_forgotten) return;
    const std::string key = clipKey();
    if (key.empty() || !hasStoredForm(m_entryIndex)) return;
    const StoredPlace place = placeToRecord();
    m_storage->record(key, place);
    m_forgotten = m_storage->forgottenElsewhere(key);
    if (!m_forgotten) recordDetails(key, place);
    markDurable();
}

void PositionTracker::takePlaceFromPlayer() {
    samplePlayer(m_player.snapshot(), *this);
}

void PositionTracker::save() {
    if (!canSave()) return;
    takePlaceFromPlayer(); // after a stop there is none: the stop took it
    // Whatever the outcome, the next start of a clip restores it.
    m_state = ResumeState::Waiting;
    // The run that was forgotten ends here unrecorded; the next run is recorded again.
    if (std::exchange(m_forgotten, false)) return;

    const std::string key = clipKey();
    if (key.empty()) {
        m_problems.push_back({"Failed to retrieve the file name!", kSaveTitle, MessageIcon::Error});
        return;
    }
    // Entry index 32,767 has no stored form (the entry number is 16-bit, counted from 1):
    // storing a neighbouring entry would resume at the wrong place, so such a position is not
    // stored and the clip keeps the record it had.
    if (!hasStoredForm(m_entryIndex)) return;
    // A clip that has not started yet (still being contacted) has no place of its own.
    if (!m_placeIsTheClips) return;
    const StoredPlace place = placeToRecord();
    m_storage->record(key, place);
    if (!m_storage->forgottenElsewhere(key)) recordDetails(key, place);
    markDurable();
}

void PositionTracker::close(PlayerPhase phase) {
    takePlaceFromPlayer();
    m_state = ResumeState::Closing;
    detach(Listener::Save);
    detach(Listener::Restore);
    if (phaseLook(phase).showsPlace) save();
    m_state = ResumeState::Closed;
}

} // namespace tundrex
