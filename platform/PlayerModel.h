#pragma once

#include "core/PlayerControl.h"

#include <QObject>
#include <QString>

namespace tundrex {

class MpvPlayer;

// What the windows show of the player, as properties with change signals, so that a window
// binds to it and never to the engine: the place in the entry, its length and title, the volume,
// the mute and the speed (which a window may also set), and the play state.
class PlayerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString entryTitle READ entryTitle NOTIFY entryTitleChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(int playState READ playStateValue NOTIFY playStateChanged)

public:
    explicit PlayerModel(MpvPlayer& engine, QObject* parent = nullptr);

    double position() const; // seconds into the entry, 0 when none
    double duration() const; // seconds, 0 when unknown
    // The entry that is loaded, as given to the engine (a path or a URL); empty when none.
    const QString& entryTitle() const { return m_entryTitle; }
    double volume() const; // 0..100
    bool muted() const;
    double speed() const;
    PlayState playState() const;

public slots:
    void setVolume(double volume);
    void setMuted(bool muted);

signals:
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void entryTitleChanged(const QString& entry);
    void volumeChanged(double volume);
    void mutedChanged(bool muted);
    void speedChanged(double factor);
    void playStateChanged(tundrex::PlayState state);

private:
    int playStateValue() const { return static_cast<int>(playState()); }
    void readEntryTitle(bool loaded);

    MpvPlayer& m_engine;
    QString m_entryTitle;
};

} // namespace tundrex
