#pragma once

#include "core/Player.h"
#include "platform/CoverLookup.h"
#include "platform/MediaControls.h"
#include "platform/Mpris.h"

#include <QObject>
#include <QString>
#include <functional>

namespace tundrex {

class PlayerModel;
class Program;
class VideoWindow;

// The desktop's media controls wired to the program: every command goes the way of the
// matching button or menu item (so a stopped clip resumes at its place, and the clip playing is
// recorded before another opens), and the player's changes go out to the bus.
class DesktopControls : public QObject, public MediaControls {
    Q_OBJECT

public:
    DesktopControls(Program& program, PlayerModel& player, QObject* parent = nullptr);

    // Registers on the session bus and starts following the player; false, and nothing else
    // happens, without a bus. Made after the window is up, so that it never delays the start.
    bool start();
    Mpris& mpris() { return m_mpris; }
    // The types of the program's desktop entry.
    static QStringList mimeTypes();

    void raise() override;
    void quit() override;
    bool fullscreen() override;
    void setFullscreen(bool on) override;
    void playPause() override;
    void play() override;
    void pause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seekTo(qint64 positionUs) override;
    bool openUri(const QString& uri) override;
    Status status() override;
    qint64 positionUs() override;
    std::optional<Track> track() override;
    double volume() override;
    void setVolume(double volume) override;
    double rate() override;
    void setRate(double rate) override;
    double minimumRate() override;
    double maximumRate() override;
    bool canGoNext() override;
    bool canGoPrevious() override;
    bool canPlay() override;
    bool canPause() override;
    bool canSeek() override;

private:
    // Runs `step` once the bus has its answer: what the program does may show a message box,
    // and no call from the bus waits on one.
    void afterTheCall(std::function<void()> step);
    // Many player changes come at once: the bus hears of them once, from the event loop.
    void queueRefresh();
    void onSeekFinished();
    // The bus hears when the video window goes to full screen or leaves it.
    void followVideoWindow(VideoWindow* window);

    Program& m_program;
    PlayerModel& m_player;
    Mpris m_mpris;
    // Made with the controls, after the window is up: nothing of it is on the way to it.
    CoverLookup m_covers;
    bool m_refreshQueued = false;
    // An entry has started and has not played yet: its first landing is its start, no seek.
    bool m_entryStarting = false;
    // Each clip opened gets a number of its own, so that a track id never names another clip.
    QString m_trackSource;
    int m_clipNumber = 0;
};

} // namespace tundrex
