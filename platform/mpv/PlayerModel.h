#pragma once

#include "core/Player.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace tundrex {

class MpvPlayer;

// What the windows and the desktop's media controls show of the player, as properties with
// change signals, so that they bind to it and never to the engine: the place in the entry (read
// when asked, with no signal: the windows show it from the program's tick), its length and
// titles, the volume, the mute and the speed (which they may also set), the phase, the chapters
// and whether the entry has a moving picture.
class PlayerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double position READ position)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString entryTitle READ entryTitle NOTIFY entryTitleChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(tundrex::PlayerPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QStringList chapterTitles READ chapterTitles NOTIFY chaptersChanged)
    Q_PROPERTY(int currentChapter READ currentChapter NOTIFY currentChapterChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY hasVideoChanged)

public:
    // The range of the speed, a factor; the pitch is kept.
    static const double kMinSpeed;
    static const double kMaxSpeed;

    explicit PlayerModel(MpvPlayer& engine, QObject* parent = nullptr);
    ~PlayerModel() override;

    double position() const; // seconds into the entry, 0 when none; read now
    double duration() const; // seconds, 0 when unknown
    // The entry that is loaded, as given to the engine (a path or a URL); empty when none.
    const QString& entryTitle() const { return m_entryTitle; }
    // The title the engine gives the loaded entry (its tags' title, else the file name); empty
    // when nothing is loaded.
    QString mediaTitle() const;
    // The entries of the open clip, as given to the engine.
    const QStringList& entries() const;
    // The title the clip's playlist gives entry `index` (an #EXTINF title); empty without one.
    QString listedTitle(int index) const;
    // A tag of the entry that plays (`name` in lower case: "title", "artist", "album"); empty
    // when it has none or nothing is loaded.
    QString tag(const char* name) const;
    double volume() const; // 0..100
    bool muted() const;
    double speed() const;
    bool paused() const;
    bool loaded() const; // an entry is loaded
    PlayerPhase phase() const;
    // The chapters of the entry, in order; a chapter without a title has an empty one.
    QStringList chapterTitles() const;
    int currentChapter() const; // from 0, -1 when none
    bool hasVideo() const;      // a video track that is not a still image or cover art
    // Why the engine could not be loaded or started, for the user; empty unless it failed.
    QString engineFailure() const;

public slots:
    void setVolume(double volume);
    void setMuted(bool muted);
    void setSpeed(double factor);
    void seekTo(double seconds);
    void goToChapter(int index);
    void goToNextChapter();
    // To the start of the chapter, or of the one before within its first seconds.
    void goToPreviousChapter();

signals:
    void durationChanged(double seconds);
    void entryTitleChanged(const QString& entry);
    void volumeChanged(double volume);
    void mutedChanged(bool muted);
    void speedChanged(double factor);
    void pausedChanged(bool paused);
    void loadedChanged(bool loaded);
    void chaptersChanged();
    void currentChapterChanged(int index);
    void hasVideoChanged(bool present);
    // The tags of the entry that plays changed (it has its own, or none now).
    void tagsChanged();
    // A clip was opened, before anything of it plays.
    void clipOpened();
    // The engine began to open entry `index` of the clip (-1 when it is not in the list).
    void entryStarted(int index);
    // The engine left entry `index`, for `reason`; `error` is its own words for an error.
    void entryEnded(int index, tundrex::EndReason reason, const QString& error);
    void phaseChanged(tundrex::PlayerPhase phase);
    // The engine has landed after a seek or the start of an entry, and plays from there.
    void seekFinished();
    // A start found nothing to give the engine: a playlist without entries.
    void startRefused(const QString& reason);
    // The engine could not be loaded or started: nothing plays.
    void engineFailed(const QString& reason);

private:
    void readEntryTitle(bool loaded);

    // The engine's events, passed on as the model's signals.
    struct Relay final : PlayerListener {
        explicit Relay(PlayerModel& model) : model(model) {}
        void entryStarted(int entry) override { emit model.entryStarted(entry); }
        void entryEnded(int entry, EndReason reason, const std::string& error) override {
            emit model.entryEnded(entry, reason, QString::fromStdString(error));
        }
        void phaseChanged(PlayerPhase phase) override { emit model.phaseChanged(phase); }
        void seekFinished() override { emit model.seekFinished(); }
        PlayerModel& model;
    };

    MpvPlayer& m_engine;
    // Cleared when the engine goes first (a test may end it before the model).
    QPointer<QObject> m_engineAlive;
    Relay m_relay{*this};
    QString m_entryTitle;
};

} // namespace tundrex
