/*
 * Puts the player on the D-Bus session bus as an MPRIS object. Calls from the desktop arrive at
 * two adaptors, one for the application and one for playback, which check the arguments where
 * needed and pass them on to MediaControls. State goes the other way: refresh() reads the
 * adaptors' properties, compares them with the values last kept and sends only the differences.
 * Nothing is sent until registerOnSessionBus() has succeeded, which a non-empty m_serviceName
 * marks. The playback position stays out of those differences, so a jump is told through
 * announceSeek() instead.
 */
#include "platform/Mpris.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QMetaProperty>
#include <QtMath>
#include <QtNumeric>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tundrex {

namespace {

// The object path of "no track", which MPRIS reserves.
constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// The track's id is appended as it is, so it must be a valid path element: the id "c3_7" gives
// "/org/tundrex/Tundrex/Track/c3_7".
constexpr const char* kTrackPathPrefix = "/org/tundrex/Tundrex/Track/";

// Every readable property of an adaptor but `left out`, by its bus name, as the bus would read
// it now.
QVariantMap propertiesOf(const QObject& adaptor, const char* leftOut = nullptr) {
    QVariantMap properties;
    const QMetaObject* meta = adaptor.metaObject();
    // Starting at the offset skips what the base classes declare, such as QObject's objectName,
    // which is no MPRIS property.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (leftOut && std::strcmp(property.name(), leftOut) == 0) continue;
        properties.insert(QString::fromLatin1(property.name()), property.read(&adaptor));
    }
    return properties;
}

} // namespace

Mpris::Mpris(MediaControls& controls, QStringList mimeTypes, QObject* parent)
    : QObject(parent), m_controls(controls), m_mimeTypes(std::move(mimeTypes)) {
    // Adaptors must be direct children of the object that is exported: ExportAdaptors finds them
    // there, as do rootProperties() and playerProperties(). The parent also deletes them, so no
    // pointer is kept.
    new MprisRootAdaptor(this);
    auto* player = new MprisPlayerAdaptor(this);
    // QtDBus puts an adaptor's signals on the bus, so emitting seeked here is enough to reach the
    // desktop.
    connect(this, &Mpris::seeked, player, &MprisPlayerAdaptor::Seeked);
}

Mpris::~Mpris() {
    // An empty name means that registration never succeeded, or failed and was undone on the spot.
    if (m_serviceName.isEmpty()) return;
    QDBusConnection connection(m_connectionName);
    connection.unregisterObject(QString::fromLatin1(kObjectPath));
    connection.unregisterService(m_serviceName);
}

const QStringList& Mpris::uriSchemes() {
    // What the engine opens, as the command line takes it.
    static const QStringList schemes{"file", "http", "https", "ftp", "rtmp", "rtsp", "mms"};
    return schemes;
}

bool Mpris::registerOnSessionBus() {
    // Without a bus (no address, or one that answers nowhere) this fails quietly.
    QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected()) return false;
    // The object goes up before the name is taken: a client that reacts to the name's appearance
    // finds the object already there.
    if (!connection.registerObject(QString::fromLatin1(kObjectPath), this,
                                   QDBusConnection::ExportAdaptors))
        return false;
    QString name = QString::fromLatin1(kServiceName);
    // Another copy on the bus already has the name: this one takes the name that MPRIS gives
    // a second instance.
    if (!connection.registerService(name)) {
        // Process 4711, for example, gets the service name with ".instance4711" at its end.
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!connection.registerService(name)) {
            connection.unregisterObject(QString::fromLatin1(kObjectPath));
            return false;
        }
    }
    // Set only once both object and name are registered, since the other methods take the service
    // name as the sign that the bus can be used.
    m_connectionName = connection.name();
    m_serviceName = name;
    // The starting point for refresh(): with empty maps here, the first call would announce every
    // property as changed.
    m_lastRoot = rootProperties();
    m_lastPlayer = playerProperties();
    return true;
}

QVariantMap Mpris::rootProperties() {
    QVariantMap properties;
    for (const QObject* child : children())
        if (const auto* root = qobject_cast<const MprisRootAdaptor*>(child))
            properties = propertiesOf(*root);
    return properties;
}

QVariantMap Mpris::playerProperties() {
    QVariantMap properties;
    for (const QObject* child : children())
        if (const auto* player = qobject_cast<const MprisPlayerAdaptor*>(child))
            properties = propertiesOf(*player, "Position"); // never announced, so not read
    return properties;
}

// Each interface is compared and sent by itself, because a PropertiesChanged signal carries the
// name of one interface. Calling this when nothing has changed sends nothing.
void Mpris::refresh() {
    if (m_serviceName.isEmpty()) return;
    sendChanges(kRootInterface, rootProperties(), m_lastRoot);
    sendChanges(kPlayerInterface, playerProperties(), m_lastPlayer);
}

// A key that `last` lacks yields an invalid QVariant there, so a value seen for the first time
// counts as changed. If only the volume went from 0.5 to 0.7, the signal holds that one entry.
void Mpris::sendChanges(const char* interface, const QVariantMap& now, QVariantMap& last) {
    QVariantMap changed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it)
        if (last.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    last = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their value being given; it is empty
    // because the new values are in `changed`.
    signal << QString::fromLatin1(interface) << changed << QStringList();
    QDBusConnection(m_connectionName).send(signal);
}

void Mpris::announceSeek() {
    if (!m_serviceName.isEmpty()) emit seeked(m_controls.positionUs());
}

void Mpris::replyError(const QDBusMessage& call, const QString& name, const QString& text) {
    call.setDelayedReply(true); // the error is the reply
    QDBusConnection(m_connectionName).send(call.createErrorReply(name, text));
}

QDBusObjectPath Mpris::trackPath(const std::optional<MediaControls::Track>& track) {
    if (!track || track->id.isEmpty()) return QDBusObjectPath(QString::fromLatin1(kNoTrackPath));
    return QDBusObjectPath(QString::fromLatin1(kTrackPathPrefix) + track->id);
}

// The track id is present even when nothing is open; other fields are left out when unknown,
// rather than sent empty or as 0.
QVariantMap Mpris::metadataOf(const std::optional<MediaControls::Track>& track) {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(track)));
    if (!track) return metadata;
    if (track->lengthUs > 0)
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(track->lengthUs));
    if (!track->title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), track->title);
    if (!track->url.isEmpty()) metadata.insert(QStringLiteral("xesam:url"), track->url);
    // MPRIS gives a track a list of artists.
    if (!track->artist.isEmpty())
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{track->artist});
    if (!track->album.isEmpty()) metadata.insert(QStringLiteral("xesam:album"), track->album);
    if (track->trackNumber > 0)
        metadata.insert(QStringLiteral("xesam:trackNumber"), track->trackNumber);
    if (!track->artUrl.isEmpty()) metadata.insert(QStringLiteral("mpris:artUrl"), track->artUrl);
    return metadata;
}

MprisRootAdaptor::MprisRootAdaptor(Mpris* owner) : QDBusAbstractAdaptor(owner), m_owner(owner) {}

bool MprisRootAdaptor::fullscreen() const {
    return m_owner->controls().fullscreen();
}

void MprisRootAdaptor::setFullscreen(bool on) {
    m_owner->controls().setFullscreen(on);
    // Compares at once, so that the desktop hears of the new state without waiting for another
    // refresh().
    m_owner->refresh();
}

void MprisRootAdaptor::Raise() {
    m_owner->controls().raise();
}

void MprisRootAdaptor::Quit() {
    m_owner->controls().quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris* owner)
    : QDBusAbstractAdaptor(owner), m_owner(owner) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    switch (controls().status()) {
    case MediaControls::Status::Playing:
        return QStringLiteral("Playing");
    case MediaControls::Status::Paused:
        return QStringLiteral("Paused");
    case MediaControls::Status::Stopped:
        break;
    }
    // Stopped leaves the switch to end here, so the function returns a valid MPRIS status whatever
    // the value.
    return QStringLiteral("Stopped");
}

void MprisPlayerAdaptor::setRate(double rate) {
    // NaN has to go first: it would pass the comparison below and come out of std::clamp
    // unchanged.
    if (!std::isfinite(rate)) return;
    // A rate of 0 is a pause, as MPRIS asks.
    if (rate <= 0) {
        controls().pause();
        return;
    }
    controls().setRate(std::clamp(rate, controls().minimumRate(), controls().maximumRate()));
}

void MprisPlayerAdaptor::setVolume(double volume) {
    // 1.5 becomes 1.0 and -0.2 becomes 0; NaN and the infinities are ignored.
    if (std::isfinite(volume)) controls().setVolume(std::clamp(volume, 0.0, 1.0));
}

void MprisPlayerAdaptor::Next() {
    controls().next();
}

void MprisPlayerAdaptor::Previous() {
    controls().previous();
}

void MprisPlayerAdaptor::Pause() {
    controls().pause();
}

void MprisPlayerAdaptor::PlayPause() {
    controls().playPause();
}

void MprisPlayerAdaptor::Stop() {
    controls().stop();
}

void MprisPlayerAdaptor::Play() {
    controls().play();
}

// Before the start goes to 0; beyond the end acts as Next, as MPRIS says. The offset is any
// 64-bit value the desktop sends: the sum stops at the ends of the range rather than wrap.
void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    if (!controls().canSeek()) return;
    const qlonglong length = controls().track() ? controls().track()->lengthUs : 0;
    qlonglong sum = 0;
    if (qAddOverflow(controls().positionUs(), Offset, &sum))
        sum = Offset > 0 ? std::numeric_limits<qlonglong>::max() : 0;
    // At 5 s, an offset of -8 s sums to -3 s and becomes 0.
    const qlonglong target = std::max<qlonglong>(0, sum);
    // In a track of 180 s, +20 s from 170 s gives 190 s and moves to the next entry, while exactly
    // 180 s is still a seek. With an unknown length (0) there is no end to compare with.
    if (length > 0 && target > length) {
        controls().next();
        return;
    }
    controls().seekTo(target);
}

// A stale track id, or a place outside the track, is ignored.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
    // Taken once, so that the id and the length checked below belong to the same entry.
    const std::optional<MediaControls::Track> track = controls().track();
    // Comparing the id keeps a request meant for the previous entry from moving the one that has
    // just opened. Both 0 and the exact length are accepted; with an unknown length only the lower
    // bound applies.
    if (!track || !controls().canSeek() || TrackId != Mpris::trackPath(track) || Position < 0 ||
        (track->lengthUs > 0 && Position > track->lengthUs))
        return;
    controls().seekTo(Position);
}

// QtDBus fills in `message` with the call itself, and it is no argument on the bus. On success the
// usual empty reply goes out after the return; only a refusal is answered by hand.
void MprisPlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& message) {
    if (!controls().openUri(Uri))
        m_owner->replyError(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                            QStringLiteral("Tundrex cannot open this URI: ") + Uri);
}

} // namespace tundrex
