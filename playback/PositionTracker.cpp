#include "playback/PositionTracker.h"

#include "clipkey/ClipKey.h"
#include "core/Messages.h"
#include "store/PositionStore.h"
#include "store/SideFiles.h"

#include <cmath>
#include <limits>

namespace tundrex {

namespace {

const char* const kSaveTitle = "Error Saving Position";
const char* const kLoadTitle = "Error Loading Position";

} // namespace

std::int32_t StoredSecondsToMs(double posSec) {
    const double ms = posSec * 1000.0;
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

PositionTracker::PositionTracker(PlayerControl& player, PositionStore& store, Files& files,
                                 Messages& messages)
    : m_player(player), m_store(store), m_files(files), m_messages(messages) {
    m_player.onPlayStateChange = [this](PlayState state) { onPlayStateChange(state); };
}

PositionTracker::~PositionTracker() {
    // The engine can outlive the main window (an open video window keeps it playing).
    m_player.onPlayStateChange = nullptr;
}

void PositionTracker::AddStateListener(std::int32_t id) {
    if (m_iPssfArrTop >= kListenerSlots) return; // a full table takes no more
    m_listeners[m_iPssfArrTop] = id;
    ++m_iPssfArrTop;
}

void PositionTracker::RemoveStateListener(std::int32_t id) {
    for (int i = 0; i < m_iPssfArrTop; ++i) {
        if (m_listeners[i] != id) continue;
        for (int j = i + 1; j < m_iPssfArrTop; ++j)
            m_listeners[j - 1] = m_listeners[j];
        --m_iPssfArrTop;
        return;
    }
}

void PositionTracker::onPlayStateChange(PlayState state) {
    // The table is read as it stands at each step, so that a listener removed meanwhile (by a
    // nested event's handler) is not called.
    for (int i = 0; i < m_iPssfArrTop; ++i)
        CallStateListener(m_listeners[i], state);
}

void PositionTracker::CallStateListener(std::int32_t id, PlayState state) {
    if (id == kRestoreListener)
        RestoreOnStateChange(state);
    else if (id == kSaveListener)
        SavePosition(false, state);
}

void PositionTracker::RestoreOnStateChange(PlayState state) {
    if (state == PlayState::Buffering || state == PlayState::Playing) {
        if (m_ssShlState == ssWaiting) {
            // Set before anything else: events handled during the load see a restore under way.
            m_plPLState = plPending;
            m_ssShlState = ssRestoring;
            bool pending = false;
            if (!LoadPosition(pending)) {
                m_plPLState = plNone;
                m_ssShlState = ssTracking;
            } else if (!pending) {
                m_plPLState = plApplying; // a playing state during the seek seeks no second time
                ApplyLoadedPosition();
                m_plPLState = plNone;
                m_ssShlState = ssTracking;
            }
            // Pending: a later playing state on the stored entry finishes the restore.
        } else if (state == PlayState::Playing && m_ssShlState == ssRestoring &&
                   m_plPLState == plPending && !m_lookingUp) {
            std::int16_t index = 0;
            // An index that cannot be read counts as reached.
            if (!m_player.currentEntryIndex(index) || index == m_iEntryNum) {
                m_plPLState = plApplying;
                ApplyLoadedPosition();
                m_plPLState = plNone;
                m_ssShlState = ssTracking;
            }
        }
    } else if (state == PlayState::Stopped && m_ssShlState == ssRestoring) {
        // Stopped before the restore finished: nothing is saved, the next start restores.
        m_plPLState = plNone;
        m_ssShlState = ssWaiting;
    }
}

std::string PositionTracker::CurrentKey() {
    std::string url;
    if (!m_player.currentSourceUrl(url)) return {}; // an unreadable source is no local clip
    return GetPathTitle(url);
}

bool PositionTracker::LoadPosition(bool& pending) {
    pending = false;
    if (m_store.usesStoreFile() && !m_store.canSave()) return false;
    // Until the stored entry is known, m_iEntryNum and m_lPosition still hold the previous
    // clip's values: a playing state handled meanwhile (during the side file's read message)
    // must not seek the new clip there.
    LookUp lookUp(m_lookingUp);
    const std::string key = CurrentKey();
    if (key.empty()) return false;

    std::int16_t entryNum = 0;
    double posSec = 0;
    if (m_store.usesStoreFile()) {
        const std::optional<StoredPlace> place = m_store.find(key);
        if (!place) return false;
        entryNum = place->entryNumber;
        posSec = place->seconds;
    } else if (readSideFile(m_files, m_messages, key, entryNum, posSec) != SideFileResult::Found) {
        return false;
    }

    // An entry counted from 1 that is 0 or less stands for the first entry, where the clip
    // starts (entryNum - 1 of -32768 would not fit the entry index either).
    const std::int16_t entryIndex = entryNum > 0 ? static_cast<std::int16_t>(entryNum - 1) : 0;
    if (entryIndex > 0) {
        // A playlist shortened since the save: stepping towards an entry that is not there
        // would leave the restore waiting for ever. Restore nothing, as when nothing is stored.
        std::int16_t count = 0;
        if (m_player.entryCount(count) && entryIndex >= count) return false;
    }

    m_iEntryNum = entryIndex;
    m_lPosition = StoredSecondsToMs(posSec);
    lookUp.end(); // the player reaching the entry during the steps finishes the restore
    const int steps = m_iEntryNum;
    if (steps > 0) {
        pending = true;
        // A failed step is ignored; the others are still made.
        for (int i = 0; i < steps; ++i)
            m_player.goNextEntry();
    }
    return true;
}

void PositionTracker::ApplyLoadedPosition() {
    if (!m_player.seekToMs(m_lPosition))
        m_messages.show("Failed to load the position.", MessageIcon::Error, kLoadTitle);
}

void PositionTracker::SavePosition(bool force, PlayState state) {
    if (m_store.usesStoreFile() && !m_store.canSave()) return;
    if (!force && !(state == PlayState::Stopped && m_ssShlState == ssTracking)) return;

    // Whatever the outcome, the next start of a clip restores it.
    m_ssShlState = ssWaiting;

    const std::string key = CurrentKey();
    if (key.empty()) {
        m_messages.show("Failed to retrieve the file name!", MessageIcon::Error, kSaveTitle);
        return;
    }

    // Entry index 32,767 has no stored form (entryNum is 16-bit, counted from 1): storing a
    // neighbouring entry would resume at the wrong place, so such a position is not stored and
    // the clip keeps the record it had.
    if (m_iEntryNum == std::numeric_limits<std::int16_t>::max()) return;
    const auto entryNum = static_cast<std::int16_t>(m_iEntryNum + 1);
    const double posSec = m_lPosition / 1000.0;

    if (!m_store.usesStoreFile()) {
        writeSideFile(m_files, m_messages, key, entryNum, posSec);
        return;
    }

    m_store.record(key, {entryNum, posSec});
}

} // namespace tundrex
