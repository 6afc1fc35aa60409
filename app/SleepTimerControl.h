#pragma once

#include "playback/SleepTimer.h"

#include <QObject>
#include <optional>

namespace tundrex {

class MainWindow;
class Player;
class PlayerModel;

// Play > Sleep Timer on the sleep timer: the menu's choice starts it, the program's tick steps
// it (with the chapter that plays, from the engine's model), and the control panel shows its
// time left beside the speed; its end checks Off again.
class SleepTimerControl : public QObject {
    Q_OBJECT

public:
    SleepTimerControl(Player& player, MainWindow& window, std::chrono::milliseconds tickInterval,
                      QObject* parent = nullptr);

    // Where the chapters come from; without a model the entry's end stands for the chapter's.
    void setModel(PlayerModel* model) { m_model = model; }
    void choose(const SleepTimer::Choice& choice);
    // The program's tick.
    void tick();

    SleepTimer& timer() { return m_timer; }

private:
    std::optional<SleepTimer::Chapter> chapterPlaying() const;
    void show();

    SleepTimer m_timer;
    MainWindow& m_window;
    PlayerModel* m_model = nullptr;
    bool m_shownRunning = false;
};

} // namespace tundrex
