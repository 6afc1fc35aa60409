#pragma once

#include "core/Player.h"

#include <QFrame>

class QLabel;
class QSlider;
class QToolButton;

namespace tundrex {

class PlayerModel;

// The player's control panel: play/pause, stop, a seek slider with the
// elapsed and the total time (a click on its track goes to that point), the speed when it is
// not 1x, and the volume with mute. Play/pause asks its owner
// (playPauseRequested), so that a stopped clip starts as the Play command starts it, and so does
// stop (stopRequested), so that the stop records where playback was; the slider acts through
// the player; the total time, the volume and the mute follow the engine once one is attached,
// and the place is set by the program's tick (setPosition).
class PlayerPanel : public QFrame {
    Q_OBJECT

public:
    explicit PlayerPanel(Player& player, QWidget* parent = nullptr);

    // Follows the player's duration, entry, volume, mute, speed and phase (and shows its
    // position as it is now), and sends the volume and the mute to it.
    void attachModel(PlayerModel& player);

    // "m:ss", or "h:mm:ss" from one hour on; whole seconds, rounded down.
    static QString formatTime(double seconds);
    // "1.5×": at most three significant digits; empty for 1x, which is not shown.
    static QString formatSpeed(double factor);

public slots:
    void setPhase(PlayerPhase phase);
    void setPosition(double seconds);
    void setDuration(double seconds);
    void setVolume(double volume);
    void setMuted(bool muted);
    void setSpeed(double factor);
    // The entry playing, by its file name (a URL as it is); empty when none.
    void setTitle(const QString& entry);
    // The title in the entry's tags, shown beside its name; empty when it has none.
    void setTagTitle(const QString& title);

signals:
    void playPauseRequested();
    void stopRequested();
    void volumeRequested(double volume);
    void muteRequested(bool muted);

private:
    void seekToSlider();
    void showTimes(double elapsed);
    void showTitle();

    Player& m_player;
    PlayerPhase m_phase = PlayerPhase::Stopped;
    double m_duration = 0;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_stop = nullptr;
    QSlider* m_seek = nullptr;
    QLabel* m_title = nullptr;
    QString m_entryName;
    QString m_tagTitle;
    QLabel* m_elapsed = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_speed = nullptr;
    QToolButton* m_mute = nullptr;
    QSlider* m_volume = nullptr;
};

} // namespace tundrex
