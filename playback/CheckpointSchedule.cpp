#include "playback/CheckpointSchedule.h"

namespace tundrex {

void CheckpointSchedule::restart(TimePoint now) {
    m_durableAt = now;
    m_durable.reset();
    m_seekUnsettled = false;
}

void CheckpointSchedule::markDurable(const Place& place, TimePoint now) {
    m_durableAt = now;
    m_durable = place;
    m_seekUnsettled = false;
}

void CheckpointSchedule::seekStarted(TimePoint now) {
    m_seekUnsettled = true;
    m_lastSeekAt = now;
}

bool CheckpointSchedule::isDue(const Place& place, TimePoint now) const {
    if (isDurable(place)) return false;
    // Seeking on: the checkpoint waits until the burst has settled, however long it lasts.
    if (m_seekUnsettled) return now - m_lastSeekAt >= kSeekSettleTime;
    return now - m_durableAt >= kInterval;
}

} // namespace tundrex
