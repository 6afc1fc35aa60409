/*
 * Shows the time left in the panel in place of the length when the user has chosen so. Each tick
 * first learns the playing entry's length, then shows the time left, then keeps the snapshot so
 * that a toggle between ticks can redraw at once. Lengths of clips with several entries are kept
 * in the store under the clip's key, so that the time left in the whole clip can be told.
 */
#include "app/TimeLeftDisplay.h"

#include "app/PlayerPanel.h"
#include "app/ProgramPreferences.h"
#include "playback/PositionTracker.h"
#include "store/PositionStore.h"

namespace tundrex {

TimeLeftDisplay::TimeLeftDisplay(PlayerPanel& panel, PositionTracker& tracker, PositionStore& store,
                                 ProgramPreferences& preferences, QObject* parent)
    : QObject(parent), m_panel(panel), m_tracker(tracker), m_store(store),
      m_preferences(preferences) {
    connect(&panel, &PlayerPanel::timeDisplayToggled, this, &TimeLeftDisplay::toggle);
}

void TimeLeftDisplay::setDisplay(TimeDisplay display) {
    m_display = display;
    // Without a snapshot there is no time to show yet: Total clears the panel, and time left waits
    // for the first tick.
    if (m_last)
        show(*m_last);
    else if (display == TimeDisplay::Total)
        m_panel.setTimeLeft(std::nullopt);
}

void TimeLeftDisplay::toggle() {
    setDisplay(m_display == TimeDisplay::Total ? TimeDisplay::TimeLeft : TimeDisplay::Total);
    m_preferences.setTimeDisplay(m_display);
}

void TimeLeftDisplay::tick(const PlayerSnapshot& player) {
    // Learned before it is shown, so that a length just found already counts in this tick's time
    // left.
    learn(player);
    show(player);
    m_last = player;
}

void TimeLeftDisplay::learn(const PlayerSnapshot& player) {
    const std::string& key = m_tracker.clip().key;
    // Lengths belong to one clip: those of the last one must not be counted or recorded under the
    // new key.
    if (key != m_clipKey) {
        m_clipKey = key;
        m_detailsRead = false;
        m_lengths = EntryLengths();
    }
    // A clip of one entry has its length from the engine, and a stream none to keep.
    if (player.entryCount < 2 || player.entry < 0 || !player.durationMs || *player.durationMs <= 0)
        return;
    if (!m_detailsRead) {
        // Once per clip, once it plays: never on the way to its start.
        m_detailsRead = true;
        if (!key.empty() && m_store.canSave()) {
            const ClipDetails details = m_store.details(key);
            const auto found = details.find(kEntryLengthsDetail);
            if (found != details.end())
                m_lengths = EntryLengths::fromText(found->second, player.entryCount);
        }
    }
    // Recorded only when learn() reports something new, not at every tick. A clip without a key
    // still uses its lengths while it is open.
    if (m_lengths.learn(player.entry, player.entryCount, *player.durationMs) && !key.empty())
        m_store.recordDetails(key, {{kEntryLengthsDetail, m_lengths.text()}});
}

void TimeLeftDisplay::show(const PlayerSnapshot& player) {
    if (m_display == TimeDisplay::Total || !isUnderWay(player.phase) || player.entry < 0 ||
        !player.durationMs || *player.durationMs <= 0) {
        m_panel.setTimeLeft(std::nullopt, m_display == TimeDisplay::Total
                                              ? QString()
                                              : tr("Time left (click for the length)"));
        return;
    }
    // A position past the reported length gives 0, not a negative time: 61000 of 60000 ms leaves
    // 0. This entry's time stands unless leftInClipMs() can answer for the whole clip.
    std::int64_t leftMs = std::max<std::int64_t>(0, *player.durationMs - player.positionMs);
    QString tip = tr("Time left in this entry at this speed (click for the length)");
    if (player.entryCount < 2) {
        tip = tr("Time left at this speed (click for the length)");
    } else if (const auto clipLeft = m_lengths.leftInClipMs(player.entry, player.positionMs)) {
        leftMs = *clipLeft;
        tip = tr("Time left in the whole clip at this speed (click for the length)");
    }
    m_panel.setTimeLeft(static_cast<double>(atSpeed(leftMs, player.speed)) / 1000.0, tip);
}

} // namespace tundrex
