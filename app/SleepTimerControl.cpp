/*
 * Connects the sleep timer to the window's menu and the player panel. A choice or a program tick
 * steps the timer with the end of the chapter that plays, then show() passes the time left to the
 * panel. The menu's mark is set again after a choice and whenever a tick reports a change.
 */
#include "app/SleepTimerControl.h"

#include "app/MainWindow.h"
#include "app/PlayerPanel.h"
#include "platform/mpv/PlayerModel.h"

#include <cmath>

namespace tundrex {

SleepTimerControl::SleepTimerControl(Player& player, MainWindow& window,
                                     std::chrono::milliseconds tickInterval, QObject* parent)
    : QObject(parent), m_timer(player), m_window(window) {
    m_timer.setTickInterval(tickInterval);
    connect(&window, &MainWindow::sleepTimerChosen, this, &SleepTimerControl::choose);
}

void SleepTimerControl::choose(const SleepTimer::Choice& choice) {
    m_timer.choose(choice);
    // The end of the entry or chapter is measured now, not at the next tick.
    m_timer.tick(chapterPlaying());
    m_window.markSleepTimer(m_timer.choice());
    show();
}

void SleepTimerControl::tick() {
    // m_shownRunning lets one more pass through after the timer has stopped, so that show() can
    // clear the panel; later ticks return here.
    if (!m_timer.isRunning() && !m_shownRunning) return;
    if (m_timer.tick(chapterPlaying())) m_window.markSleepTimer(m_timer.choice());
    show();
}

void SleepTimerControl::show() {
    const bool running = m_timer.isRunning();
    std::optional<double> seconds;
    if (const auto left = m_timer.timeLeft()) seconds = static_cast<double>(left->count()) / 1000.0;
    m_window.playerPanel().setSleepTimeLeft(running, seconds);
    m_shownRunning = running;
}

std::optional<SleepTimer::Chapter> SleepTimerControl::chapterPlaying() const {
    if (!m_model) return std::nullopt;
    const QList<double> starts = m_model->chapterStarts();
    const int current = m_model->currentChapter();
    // With starts at 0, 60 and 150 s and a duration of 200 s, chapter 1 ends at 150000 ms and
    // chapter 2 at 200000 ms. A duration not yet known gives no chapter, and llround() never gets
    // a value that is not finite.
    if (current < 0 || current >= starts.size()) return std::nullopt;
    // The last chapter ends with the entry.
    const double end = current + 1 < starts.size() ? starts[current + 1] : m_model->duration();
    if (!std::isfinite(end) || end <= 0) return std::nullopt;
    return SleepTimer::Chapter{current, std::llround(end * 1000)};
}

} // namespace tundrex
