#pragma once

#include "platform/MediaControls.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QDBusMessage;

namespace tundrex {

// The desktop's media controls: MPRIS 2 on the session bus, so that media keys and the
// desktop's player widgets drive the program. The adaptors below turn the bus's calls into
// calls on MediaControls and its answers into properties; this object owns them, registers
// them and tells the bus what changed.
class Mpris : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.tundrex";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

    // `mimeTypes` are the types the program opens (its desktop entry's).
    Mpris(MediaControls& controls, QStringList mimeTypes, QObject* parent = nullptr);
    ~Mpris() override;

    // Takes the service name on the session bus (a second copy takes a name of its own) and
    // exports the adaptors. False, silently, when there is no session bus.
    bool registerOnSessionBus();
    // The name taken, empty before a successful registration.
    const QString& serviceName() const { return m_serviceName; }

    // Sends PropertiesChanged for every property whose value changed since the last call
    // (Position never: the desktop reckons it from Rate, and Seeked says when it jumps).
    void refresh();
    // Sends Seeked with the position now.
    void announceSeek();

    MediaControls& controls() { return m_controls; }
    const QStringList& mimeTypes() const { return m_mimeTypes; }
    // The schemes of the URIs that OpenUri takes.
    static const QStringList& uriSchemes();
    // The Metadata property for a track: trackid, title, length, url, artist, album, track
    // number and cover, each that the track has.
    static QVariantMap metadataOf(const std::optional<MediaControls::Track>& track);
    // The track id object path of a track (the "no track" path without one).
    static QDBusObjectPath trackPath(const std::optional<MediaControls::Track>& track);
    // Replies to a method call with an error (the call was not carried out).
    void replyError(const QDBusMessage& call, const QString& name, const QString& text);

signals:
    // The Player interface's Seeked signal, sent through its adaptor.
    void seeked(qlonglong positionUs);

private:
    QVariantMap rootProperties();
    QVariantMap playerProperties();
    void sendChanges(const char* interface, const QVariantMap& now, QVariantMap& last);

    MediaControls& m_controls;
    QStringList m_mimeTypes;
    QString m_serviceName;
    QString m_connectionName;
    QVariantMap m_lastRoot;
    QVariantMap m_lastPlayer;
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool Fullscreen READ fullscreen WRITE setFullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(Mpris* owner);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool fullscreen() const;
    void setFullscreen(bool on);
    bool canSetFullscreen() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tundrex"); }
    QString desktopEntry() const { return QStringLiteral("com.mirabont.Tundrex"); }
    QStringList supportedUriSchemes() const { return Mpris::uriSchemes(); }
    QStringList supportedMimeTypes() const { return m_owner->mimeTypes(); }

public slots:
    void Raise();
    void Quit();

private:
    Mpris* m_owner;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(Mpris* owner);

    QString playbackStatus() const;
    double rate() const { return controls().rate(); }
    void setRate(double rate);
    QVariantMap metadata() const { return Mpris::metadataOf(controls().track()); }
    double volume() const { return controls().volume(); }
    void setVolume(double volume);
    qlonglong position() const { return controls().positionUs(); }
    double minimumRate() const { return controls().minimumRate(); }
    double maximumRate() const { return controls().maximumRate(); }
    bool canGoNext() const { return controls().canGoNext(); }
    bool canGoPrevious() const { return controls().canGoPrevious(); }
    bool canPlay() const { return controls().canPlay(); }
    bool canPause() const { return controls().canPause(); }
    bool canSeek() const { return controls().canSeek(); }
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri, const QDBusMessage& message);

signals:
    void Seeked(qlonglong Position);

private:
    MediaControls& controls() const { return m_owner->controls(); }

    Mpris* m_owner;
};

} // namespace tundrex
