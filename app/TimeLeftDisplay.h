#pragma once

#include "core/Player.h"
#include "playback/EntryLengths.h"
#include "store/Preferences.h"

#include <QObject>
#include <optional>
#include <string>

namespace tundrex {

class PlayerPanel;
class PositionStore;
class PositionTracker;
class ProgramPreferences;

// The control panel's second time: the entry's length, or (a click switches, the preferences
// keep it) the time left at the speed that plays. For a clip of several entries it learns
// their lengths as they play, kept in the clip's details, and shows the time left in the whole
// clip once it knows every one; until then the time left in the entry.
class TimeLeftDisplay : public QObject {
    Q_OBJECT

public:
    TimeLeftDisplay(PlayerPanel& panel, PositionTracker& tracker, PositionStore& store,
                    ProgramPreferences& preferences, QObject* parent = nullptr);

    // The display the preferences hold, once they are read.
    void setDisplay(TimeDisplay display);
    TimeDisplay display() const { return m_display; }
    // The program's tick.
    void tick(const PlayerSnapshot& player);
    // The lengths known of the open clip.
    const EntryLengths& lengths() const { return m_lengths; }

private:
    void toggle();
    void learn(const PlayerSnapshot& player);
    void show(const PlayerSnapshot& player);

    PlayerPanel& m_panel;
    PositionTracker& m_tracker;
    PositionStore& m_store;
    ProgramPreferences& m_preferences;
    TimeDisplay m_display = TimeDisplay::Total;
    std::string m_clipKey;      // of the clip whose lengths are known
    bool m_detailsRead = false; // the clip's details were read for them
    EntryLengths m_lengths;
    std::optional<PlayerSnapshot> m_last;
};

} // namespace tundrex
