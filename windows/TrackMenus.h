#pragma once

#include "core/Player.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class QMenu;
class QWidget;

namespace tundrex {

// How a menu names a track: its title ("Track <id>" when it has none), then its language, its
// codec and whether the file marks it default or forced, in brackets: "German (ger, aac,
// default)".
QString trackLabel(const PlayerTrack& track);

// The Audio and Subtitles menus: the tracks of the entry that plays as the engine lists them,
// the one in use checked; Subtitles also has Off and Load Subtitle File…. The main window puts
// them in its menu bar, the video window in its context menu: the same two menus.
class TrackMenus : public QObject {
    Q_OBJECT

public:
    explicit TrackMenus(QWidget* parent);
    ~TrackMenus() override;

    QMenu& audioMenu() { return *m_audio; }
    QMenu& subtitlesMenu() { return *m_subtitles; }

    // Fills both menus from the engine's track list; disabled Audio when there is no audio
    // track.
    void setTracks(const std::vector<PlayerTrack>& tracks);

signals:
    void audioTrackChosen(qint64 id);
    void subtitleTrackChosen(qint64 id); // 0: off
    void loadSubtitleFileRequested();

private:
    QMenu* m_audio = nullptr;
    QMenu* m_subtitles = nullptr;
};

} // namespace tundrex
