#include "playback/PositionTracker.h"

#include "clipkey/ClipKey.h"
#include "core/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tundrex {

namespace {

const char* const kSaveTitle = "Error Saving Position";
const char* const kLoadTitle = "Error Loading Position";

// How far the place a clip started at may lie from the stored one and still count as reached.
constexpr std::int32_t kStartToleranceMs = 1;

bool isUnderWay(PlayState state) {
    return state == PlayState::Playing || state == PlayState::Paused || state == PlayState::Seeking;
}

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

void samplePlayer(PlayerControl& player, PositionTracker& tracker, PlayState state) {
    if (tracker.state() != ShellState::Tracking || !isUnderWay(state)) return;
    std::int16_t entryIndex = 0;
    std::int32_t positionMs = 0;
    const bool entryRead = player.currentEntryIndex(entryIndex);
    const bool positionRead = player.currentPositionMs(positionMs);
    tracker.sample(entryRead ? std::optional(entryIndex) : std::nullopt,
                   positionRead ? std::optional(positionMs) : std::nullopt);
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
            saveOnStop(state);
    }
}

void PositionTracker::open(const std::string& source) {
    // A source the player refuses leaves the previous clip open; it is started as before.
    m_player.openSourceUrl(source);
    m_clipKey.reset();
    m_startPlan.reset();
    clipKey();
    play();
}

void PositionTracker::play() {
    m_startPlan.reset();
    if (m_state == ShellState::Waiting && canSave()) {
        // The stored place goes to the player with the start, so that it never opens the first
        // entry in full only to leave it at once.
        const std::optional<StoredPlace> place = findPlace();
        // In place before the call, for a start that the player reports from inside it.
        m_startPlan = StartPlan{place, place.has_value()};
        if (place && m_player.startPlaybackAt(storedEntryIndex(place->entryNumber),
                                              storedSecondsToMs(place->seconds)))
            return;
        if (m_startPlan) m_startPlan->startedThere = false;
    }
    m_player.startPlayback();
}

void PositionTracker::sample(std::optional<std::int16_t> entryIndex,
                             std::optional<std::int32_t> positionMs) {
    if (m_state != ShellState::Tracking) return;
    if (entryIndex) m_entryIndex = *entryIndex;
    if (positionMs) m_positionMs = *positionMs;
}

void PositionTracker::restoreOnStateChange(PlayState state) {
    if (state == PlayState::Buffering || state == PlayState::Playing) {
        if (m_state == ShellState::Waiting) {
            beginRestore(state);
        } else if (state == PlayState::Playing && m_state == ShellState::Restoring &&
                   m_step == RestoreStep::Pending && !m_lookingUp) {
            std::int16_t index = 0;
            // An index that cannot be read counts as reached.
            if (m_player.currentEntryIndex(index) && index != m_entryIndex) return;
            std::int32_t positionMs = 0;
            if (m_startedThere && m_player.currentPositionMs(positionMs) &&
                std::abs(positionMs - m_positionMs) <= kStartToleranceMs) {
                finishRestore(); // the clip started where it was stored: no seek
                return;
            }
            m_step = RestoreStep::Applying; // a playing state during the seek seeks no second time
            applyLoadedPosition();
            finishRestore();
        }
    } else if (state == PlayState::Stopped) {
        if (m_state == ShellState::Restoring) {
            // Stopped before the restore finished: nothing is saved, the next start restores.
            m_step = RestoreStep::None;
            m_state = ShellState::Waiting;
            m_startedThere = false;
        } else if (m_state == ShellState::Waiting) {
            m_startPlan.reset(); // the clip never started: its plan is not for a later start
        }
    }
}

void PositionTracker::beginRestore(PlayState state) {
    // Set before anything else: events handled during the load see a restore under way.
    m_step = RestoreStep::Pending;
    m_state = ShellState::Restoring;
    std::optional<StartPlan> plan = std::move(m_startPlan);
    m_startPlan.reset();

    if (plan && plan->startedThere) {
        // The player starts at the stored place itself; the first playing state checks it.
        m_entryIndex = storedEntryIndex(plan->place->entryNumber);
        m_positionMs = storedSecondsToMs(plan->place->seconds);
        m_startedThere = true;
        if (state == PlayState::Playing) restoreOnStateChange(state);
        return;
    }

    bool pending = false;
    if (!loadPosition(pending, std::move(plan))) {
        m_step = RestoreStep::None;
        m_state = ShellState::Tracking;
    } else if (!pending) {
        m_step = RestoreStep::Applying; // a playing state during the seek seeks no second time
        applyLoadedPosition();
        finishRestore();
    }
    // Pending: a later playing state on the stored entry finishes the restore.
}

void PositionTracker::finishRestore() {
    m_step = RestoreStep::None;
    m_state = ShellState::Tracking;
    m_startedThere = false;
}

const std::string& PositionTracker::clipKey() {
    if (!m_clipKey) {
        std::string url;
        // An unreadable source is no local clip.
        m_clipKey = m_player.currentSourceUrl(url) ? clipKeyFor(url) : std::string();
    }
    return *m_clipKey;
}

std::optional<StoredPlace> PositionTracker::findPlace() {
    const std::string& key = clipKey();
    if (key.empty()) return std::nullopt;
    return m_storage->find(key);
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

    m_entryIndex = entryIndex;
    m_positionMs = storedSecondsToMs(place->seconds);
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

void PositionTracker::saveOnStop(PlayState state) {
    if (state == PlayState::Stopped && m_state == ShellState::Tracking) save();
}

void PositionTracker::save() {
    if (!canSave()) return;
    // Whatever the outcome, the next start of a clip restores it.
    m_state = ShellState::Waiting;

    const std::string key = clipKey();
    if (key.empty()) {
        m_messages.show("Failed to retrieve the file name!", MessageIcon::Error, kSaveTitle);
        return;
    }
    // Entry index 32,767 has no stored form (the entry number is 16-bit, counted from 1):
    // storing a neighbouring entry would resume at the wrong place, so such a position is not
    // stored and the clip keeps the record it had.
    if (m_entryIndex == std::numeric_limits<std::int16_t>::max()) return;
    m_storage->record(key, {static_cast<std::int16_t>(m_entryIndex + 1), m_positionMs / 1000.0});
}

void PositionTracker::close(PlayState state) {
    m_state = ShellState::Closing;
    detach(Listener::Save);
    detach(Listener::Restore);
    if (isUnderWay(state)) save();
    m_state = ShellState::Closed;
}

} // namespace tundrex
