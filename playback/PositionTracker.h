#pragma once

#include "core/PlayerControl.h"
#include "playback/States.h"

#include <cstdint>
#include <string>

namespace tundrex {

class Files;
class Messages;
class PositionStore;

// Restores a clip's stored entry and position when it starts and records them when it stops,
// driven by the player's play-state events through the listener table. It takes the player's
// onPlayStateChange for its lifetime and releases it when destroyed.
class PositionTracker {
public:
    PositionTracker(PlayerControl& player, PositionStore& store, Files& files, Messages& messages);
    ~PositionTracker();
    PositionTracker(const PositionTracker&) = delete;
    PositionTracker& operator=(const PositionTracker&) = delete;

    static constexpr std::int32_t kRestoreListener = 0;
    static constexpr std::int32_t kSaveListener = 1;
    static constexpr int kListenerSlots = 101;

    ShellState m_ssShlState = ssWaiting;
    PosLoadState m_plPLState = plNone;
    std::int16_t m_iEntryNum = 0;
    std::int32_t m_lPosition = 0;
    std::int32_t m_listeners[kListenerSlots] = {};
    std::int16_t m_iPssfArrTop = 0;

    void AddStateListener(std::int32_t id);
    void RemoveStateListener(std::int32_t id);
    void onPlayStateChange(PlayState state);
    void CallStateListener(std::int32_t id, PlayState state);

    void RestoreOnStateChange(PlayState state);
    bool LoadPosition(bool& pending);
    void ApplyLoadedPosition();
    void SavePosition(bool force, PlayState state);

private:
    // The clip key of the player's source; empty when the source cannot be read.
    std::string CurrentKey();

    // Sets the flag for its lifetime, or until end(), then gives it back its previous value
    // (a restore can start inside another one's message box).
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

    bool m_lookingUp = false; // LoadPosition has not yet loaded the stored entry and position
    PlayerControl& m_player;
    PositionStore& m_store;
    Files& m_files;
    Messages& m_messages;
};

// A stored position in seconds as whole milliseconds: rounded to the nearest, halves to the
// even neighbour; 0 (the start of the entry) when it is not a finite number or does not fit.
std::int32_t StoredSecondsToMs(double posSec);

} // namespace tundrex
