/*
 * Brings playback to a pause through two paths that meet in end(): the periodic tick(), which
 * recomputes the time left and fades the volume, and the player's own events, which can arrive
 * between ticks. Minutes are counted down from elapsed clock time, while an entry or chapter end
 * is measured anew from a player snapshot at each tick. An end reached in an event is held in a
 * flag until the next tick reports it.
 */
#include "playback/SleepTimer.h"

#include "playback/EntryLengths.h"

#include <algorithm>
#include <cmath>

namespace tundrex {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

SleepTimer::SleepTimer(Player& player) : m_player(player) {
    m_player.addListener(*this);
}

SleepTimer::~SleepTimer() {
    m_player.removeListener(*this);
}

void SleepTimer::choose(Choice choice) {
    // A choice made during a fade would otherwise leave the volume lowered.
    restoreVolume();
    if (choice.mode == Mode::Minutes && choice.minutes.count() <= 0) choice = Choice();
    m_choice = choice;
    m_left.reset();
    m_measured = false;
    m_entryPlayedOut = false;
    m_endedSinceTick = false;
    m_countedUntil = m_now();
    const PlayerSnapshot player = m_player.snapshot();
    m_playing = player.phase == PlayerPhase::Playing;
    if (choice.mode == Mode::Minutes) m_left = duration_cast<milliseconds>(choice.minutes);
}

bool SleepTimer::tick(std::optional<Chapter> chapter) {
    // Comes before the isRunning() test: entryEnded() has already turned the timer off, so that
    // test would return false and the end would go unreported.
    if (std::exchange(m_endedSinceTick, false)) return true;
    if (!isRunning()) return false;
    count();
    const PlayerSnapshot player = m_player.snapshot();
    if (m_choice.mode == Mode::Minutes) {
        if (*m_left <= milliseconds(0)) {
            end();
            return true;
        }
    } else {
        if (m_choice.mode != Mode::EndOfChapter) chapter.reset();
        const int chapterIndex = chapter ? chapter->index : -1;
        // Compared before measureToEnd() overwrites m_left, which still holds the previous tick's
        // value. With 1200 ms left then, a new entry means the old one ran out; with 60000 ms it
        // was left early, and the new one is measured.
        const bool movedOn = m_measured && (player.entry != m_entry || chapterIndex != m_chapter);
        if (movedOn && m_left && *m_left < kEndedByItself) {
            end();
            return true;
        }
        measureToEnd(player, chapter);
        // The next tick would come after the end: the end is now.
        if (player.phase == PlayerPhase::Playing && m_left && *m_left <= m_tickInterval) {
            end();
            return true;
        }
    }
    // With 4 s left the level is 4000 / 10000 = 0.4, so a volume of 80 becomes 32.
    if (player.phase == PlayerPhase::Playing && m_left && *m_left < kFadeTime)
        fadeTo(static_cast<double>(m_left->count()) /
               static_cast<double>(duration_cast<milliseconds>(kFadeTime).count()));
    else
        restoreVolume();
    return false;
}

void SleepTimer::measureToEnd(const PlayerSnapshot& player, const std::optional<Chapter>& chapter) {
    m_entry = player.entry;
    m_chapter = chapter ? chapter->index : -1;
    m_measured = true;
    const std::optional<std::int64_t> endMs =
        chapter ? std::optional<std::int64_t>(chapter->endMs) : player.durationMs;
    if (player.entry < 0 || !endMs || *endMs <= 0) {
        m_left.reset();
        return;
    }
    // At the speed that plays: an hour of a book at 1.5x is over in 40 minutes.
    m_left =
        milliseconds(atSpeed(std::max<std::int64_t>(0, *endMs - player.positionMs), player.speed));
}

void SleepTimer::count() {
    const std::chrono::steady_clock::time_point now = m_now();
    if (m_choice.mode == Mode::Minutes && m_playing && m_left && now > m_countedUntil)
        m_left =
            std::max(milliseconds(0), *m_left - duration_cast<milliseconds>(now - m_countedUntil));
    m_countedUntil = now;
}

void SleepTimer::phaseChanged(PlayerPhase phase) {
    // Counted before m_playing changes, so that the time up to now is charged under the phase that
    // just ended.
    count();
    m_playing = phase == PlayerPhase::Playing;
    if (!m_playing) restoreVolume();
}

void SleepTimer::entryEnded(int /*entry*/, EndReason reason, const std::string& /*error*/) {
    // The entry's end ends its last chapter too. Paused now, before the next entry begins: the
    // engine opens it paused, at its start.
    if (reason != EndReason::EndOfFile) return;
    if (m_choice.mode != Mode::EndOfEntry && m_choice.mode != Mode::EndOfChapter) return;
    end();
    m_endedSinceTick = true;
}

void SleepTimer::fadeTo(double level) {
    // Each step scales the volume remembered here, not the current one, so steps do not compound;
    // -1 lets the first step through the equality test below.
    if (!m_volumeBeforeFade) {
        m_volumeBeforeFade = m_player.snapshot().volume;
        m_fadeVolume = -1;
    }
    const double volume = *m_volumeBeforeFade * std::clamp(level, 0.0, 1.0);
    if (volume == m_fadeVolume) return;
    m_fadeVolume = volume;
    m_player.setVolume(volume);
}

void SleepTimer::restoreVolume() {
    if (const std::optional<double> volume = std::exchange(m_volumeBeforeFade, std::nullopt))
        m_player.setVolume(*volume);
}

void SleepTimer::end() {
    // Paused first, then the volume back: the fade's end is not heard at full volume.
    if (!m_player.snapshot().paused) m_player.pause();
    restoreVolume();
    m_choice = Choice();
    m_left.reset();
}

} // namespace tundrex
