// The desktop's media controls against the real program, on a private session bus: CTest
// starts this test under dbus-run-session, and each copy of the program it starts finds that
// bus in its environment. Also: without a session bus the program starts and plays as ever.

#include "platform/PosixFiles.h"
#include "playback/PlaybackSettings.h"
#include "store/PositionStore.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/Commands.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProgramCopy.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QUrl>
#include <QtTest>
#include <limits>

namespace tundrex::testing {
namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.tundrex");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr double kLongClipSeconds = 60;

QDBusConnection bus() {
    return QDBusConnection::sessionBus();
}

// A method call on the program's object; the reply (or error) message.
QDBusMessage call(const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(arguments);
    return bus().call(message, QDBus::Block, 10000);
}

// A property as the bus gives it, with a{sv} values turned into a QVariantMap.
QVariant busProperty(const QString& interface, const QString& name) {
    const QDBusMessage reply = call(kProperties, "Get", {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value);
    return value;
}

bool setBusProperty(const QString& interface, const QString& name, const QVariant& value) {
    return call(kProperties, "Set", {interface, name, QVariant::fromValue(QDBusVariant(value))})
               .type() == QDBusMessage::ReplyMessage;
}

QString status() {
    return busProperty(kPlayer, "PlaybackStatus").toString();
}
double positionSeconds() {
    return busProperty(kPlayer, "Position").toLongLong() / 1e6;
}
QVariantMap metadata() {
    return busProperty(kPlayer, "Metadata").toMap();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QTest::qWait(50);
    }
    return true;
}

std::string withoutExtension(const std::string& path) {
    return path.substr(0, path.rfind('.'));
}

// What the next start finds in the store, read as the program reads it.
std::optional<StoredPlace> storedPlace(const ProgramHome& home, const std::string& clip) {
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder((home.dir.path() + "/data").toStdString());
    store.load();
    return store.find(withoutExtension(clip));
}

// The clip's playback settings among its details, as the store holds them now.
ClipDetails storedDetails(const ProgramHome& home, const std::string& key) {
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store(files, messages);
    store.openFolder((home.dir.path() + "/data").toStdString());
    store.load();
    return detailsOf(playbackSettingsOf(store.details(key)));
}

// The MIME types of the desktop entry that the program installs.
QStringList desktopEntryMimeTypes() {
    QFile file(QStringLiteral(TUNDREX_SOURCE_DIR "/data/com.mirabont.Tundrex.desktop"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("MimeType=")) return line.mid(9).split(';', Qt::SkipEmptyParts);
    return {};
}

// What `playerctl metadata` shows of the program's track, by key: what a desktop's player
// widget reads. A list (the artists) is shown joined by ", ".
QMap<QString, QString> playerctlMetadata() {
    QProcess playerctl;
    playerctl.start("playerctl", {"--player=tundrex", "metadata"});
    QMap<QString, QString> shown;
    if (!playerctl.waitForFinished(10000) || playerctl.exitCode() != 0) return shown;
    for (const QString& line : QString::fromUtf8(playerctl.readAllStandardOutput()).split('\n')) {
        // "tundrex xesam:title   The Long Road"
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.size() < 2) continue;
        const qsizetype key = line.indexOf(words[1], words[0].size());
        shown.insert(words[1], line.mid(key + words[1].size()).trimmed());
    }
    return shown;
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Records the signals the program sends on the bus.
class BusSignals : public QObject {
    Q_OBJECT
public:
    struct Change {
        QString interface;
        QVariantMap changed;
    };
    QList<Change> changes;
    QList<qlonglong> seeks;

    // The values a property took in PropertiesChanged, in order.
    QVariantList valuesOf(const QString& name) const {
        QVariantList values;
        for (const Change& change : changes)
            if (change.changed.contains(name)) values << change.changed.value(name);
        return values;
    }

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        changes << Change{interface, changed};
    }
    void seeked(qlonglong position) { seeks << position; }
};

class MprisProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theRootInterfaceDescribesTheProgram();
    void aPlayingClipIsShownAndDrivenFromTheBus();
    void nextAndPreviousMoveAsTheButtonsDo();
    void openUriRecordsTheClipAndOpensTheNewOneAndQuitRecordsIt();
    void openUriNeverWaitsOnAMessageBox();
    void withoutASessionBusTheProgramStartsAndPlays();
    void fullscreenIsTheVideoWindows();
    void theRateIsTheClipsSpeedAndOutlivesACrash();
    void theDesktopShowsTheTagsAndTheEmbeddedCoverOfWhatPlays();
    void aPlaylistsTitlesAndTheCoverBesideTheFilesAreShownWithoutTags();

private:
    // Starts a copy on `clip` and waits until it is on the bus.
    std::unique_ptr<ProgramCopy> start(const ProgramHome& home, const std::string& clip,
                                       const QString& platform = "offscreen");

    std::string m_longClip;
};

void MprisProgramTest::initTestCase() {
    QVERIFY2(QFileInfo(kProgramPath).isExecutable(), qPrintable("build tundrex: " + kProgramPath));
    QVERIFY2(bus().isConnected(), "no session bus: CTest runs this under dbus-run-session");
    const Clips& clips = ClipMaker::clips();
    QVERIFY2(clips.ok, clips.error.c_str());
    // Long enough that it never ends while the test drives it.
    m_longClip = clips.folder + "/long talk.ogg";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QString("sine=frequency=330:duration=%1").arg(kLongClipSeconds), "-c:a",
                            "libvorbis", QString::fromStdString(m_longClip)});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
}

std::unique_ptr<ProgramCopy>
MprisProgramTest::start(const ProgramHome& home, const std::string& clip, const QString& platform) {
    QProcessEnvironment env = home.environment();
    env.insert("QT_QPA_PLATFORM", platform);
    // Under the sanitizers, the OpenGL driver that a real video window loads leaves blocks
    // behind in a module it has unloaded by the exit, which no suppression can name.
    if (platform != "offscreen" && env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    auto copy = std::make_unique<ProgramCopy>(QStringList{QString::fromStdString(clip)}, env);
    if (!copy->waitForLine("media controls " + kService)) {
        qWarning("%s", qPrintable(copy->lines().join('\n') + copy->errorOutput()));
        return nullptr;
    }
    return copy;
}

void MprisProgramTest::theRootInterfaceDescribesTheProgram() {
    ProgramHome home;
    auto copy = start(home, m_longClip);
    QVERIFY(copy);
    QVERIFY(bus().interface()->isServiceRegistered(kService));
    QCOMPARE(busProperty(kRoot, "Identity").toString(), QString("Tundrex"));
    QCOMPARE(busProperty(kRoot, "DesktopEntry").toString(), QString("com.mirabont.Tundrex"));
    QCOMPARE(busProperty(kRoot, "CanQuit").toBool(), true);
    QCOMPARE(busProperty(kRoot, "CanRaise").toBool(), true);
    QCOMPARE(busProperty(kRoot, "HasTrackList").toBool(), false);
    QCOMPARE(busProperty(kRoot, "CanSetFullscreen").toBool(), true);
    QCOMPARE(busProperty(kRoot, "Fullscreen").toBool(), false);
    const QStringList schemes = busProperty(kRoot, "SupportedUriSchemes").toStringList();
    for (const char* scheme : {"file", "http", "https"})
        QVERIFY2(schemes.contains(scheme), scheme);
    const QStringList types = busProperty(kRoot, "SupportedMimeTypes").toStringList();
    QVERIFY(types.contains("audio/mpeg"));
    QCOMPARE(types, desktopEntryMimeTypes());
    QCOMPARE(call(kRoot, "Raise").type(), QDBusMessage::ReplyMessage);

    QCOMPARE(busProperty(kPlayer, "CanControl").toBool(), true);

    // Another copy on the same bus (another user's session folders) takes a name of its own.
    ProgramHome otherHome;
    ProgramCopy other({}, otherHome.environment());
    const QString otherName =
        QString("%1.instance%2").arg(kService).arg(other.process().processId());
    QVERIFY2(other.waitForLine("media controls " + otherName),
             qPrintable(other.lines().join('\n')));
    QVERIFY(bus().interface()->isServiceRegistered(otherName));
    QVERIFY(bus().interface()->serviceOwner(kService).value() !=
            bus().interface()->serviceOwner(otherName).value());
    other.signal(SIGTERM);
    QVERIFY(other.finished());
    QTRY_VERIFY(!bus().interface()->isServiceRegistered(otherName));
    QVERIFY(bus().interface()->isServiceRegistered(kService));

    copy->signal(SIGTERM);
    QVERIFY(copy->finished());
    QTRY_VERIFY(!bus().interface()->isServiceRegistered(kService));
}

void MprisProgramTest::aPlayingClipIsShownAndDrivenFromTheBus() {
    ProgramHome home;
    BusSignals heard;
    QVERIFY(bus().connect(QString(), kPath, kProperties, "PropertiesChanged", &heard,
                          SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus().connect(QString(), kPath, kPlayer, "Seeked", &heard, SLOT(seeked(qlonglong))));
    auto copy = start(home, m_longClip);
    QVERIFY(copy);
    QVERIFY(waitUntil([] { return status() == "Playing"; }));

    const QVariantMap track = metadata();
    QCOMPARE(track.value("xesam:url").toString(),
             QUrl::fromLocalFile(QString::fromStdString(m_longClip)).toString(QUrl::FullyEncoded));
    QCOMPARE(track.value("xesam:title").toString(), QString("long talk.ogg"));
    QVERIFY(waitUntil([] {
        return std::abs(metadata().value("mpris:length").toLongLong() - kLongClipSeconds * 1e6) <
               0.1e6;
    }));
    const QDBusObjectPath trackId = track.value("mpris:trackid").value<QDBusObjectPath>();
    QVERIFY2(trackId.path().startsWith("/org/tundrex/"), qPrintable(trackId.path()));
    for (const char* can : {"CanPlay", "CanPause", "CanSeek", "CanGoPrevious"})
        QVERIFY2(busProperty(kPlayer, can).toBool(), can);
    QCOMPARE(busProperty(kPlayer, "CanGoNext").toBool(), false); // one entry
    QCOMPARE(busProperty(kPlayer, "MinimumRate").toDouble(), 0.5);
    QCOMPARE(busProperty(kPlayer, "MaximumRate").toDouble(), 3.0);
    QVERIFY(waitUntil([] { return positionSeconds() > 0.3; }));
    // Steady playback changes nothing that is announced (the position never is).
    QTest::qWait(700);
    const qsizetype quiet = heard.changes.size();
    QTest::qWait(1000);
    QCOMPARE(heard.changes.size(), quiet);

    // PlayPause pauses and plays on; the change is announced.
    QCOMPARE(call(kPlayer, "PlayPause").type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitUntil([] { return status() == "Paused"; }));
    QTRY_VERIFY(heard.valuesOf("PlaybackStatus").contains("Paused"));
    const double pausedAt = positionSeconds();
    QTest::qWait(500);
    QVERIFY(std::abs(positionSeconds() - pausedAt) < 0.05);
    QCOMPARE(call(kPlayer, "Play").type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitUntil([] { return status() == "Playing"; }));
    QTRY_VERIFY(heard.valuesOf("PlaybackStatus").endsWith("Playing"));

    // Seek moves by an offset, SetPosition to a place; each says Seeked where it landed.
    const double before = positionSeconds();
    QCOMPARE(call(kPlayer, "Seek", {qlonglong(20'000'000)}).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(!heard.seeks.isEmpty());
    QVERIFY2(std::abs(heard.seeks.last() / 1e6 - (before + 20)) < 1.0,
             qPrintable(QString::number(heard.seeks.last())));
    QVERIFY(positionSeconds() >= before + 19.5);
    QCOMPARE(
        call(kPlayer, "SetPosition", {QVariant::fromValue(trackId), qlonglong(5'000'000)}).type(),
        QDBusMessage::ReplyMessage);
    QTRY_COMPARE(heard.seeks.size(), 2);
    QVERIFY(std::abs(heard.seeks.last() / 1e6 - 5.0) < 0.1);
    // A stale track id, or a place beyond the end, is ignored.
    call(kPlayer, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/tundrex/Tundrex/Track/other")),
          qlonglong(40'000'000)});
    call(kPlayer, "SetPosition", {QVariant::fromValue(trackId), qlonglong(100'000'000)});
    QTest::qWait(300);
    QCOMPARE(heard.seeks.size(), 2);
    QVERIFY(positionSeconds() < 10);

    // Volume and Rate are the engine's; a rate beyond the range is taken as its end.
    QVERIFY(setBusProperty(kPlayer, "Volume", 0.25));
    QTRY_COMPARE(busProperty(kPlayer, "Volume").toDouble(), 0.25);
    QTRY_VERIFY(heard.valuesOf("Volume").contains(0.25));
    QVERIFY(setBusProperty(kPlayer, "Rate", 1.5));
    QTRY_COMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.5);
    QTRY_VERIFY(heard.valuesOf("Rate").contains(1.5));
    QVERIFY(setBusProperty(kPlayer, "Rate", 10.0));
    QTRY_COMPARE(busProperty(kPlayer, "Rate").toDouble(), 3.0);
    QVERIFY(setBusProperty(kPlayer, "Rate", 1.0));
    QTRY_COMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.0);

    // Stop records the place; Play resumes there, as the Play button does.
    QTest::qWait(1000);
    QCOMPARE(call(kPlayer, "Stop").type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitUntil([] { return status() == "Stopped"; }));
    QTRY_VERIFY(heard.valuesOf("PlaybackStatus").endsWith("Stopped"));
    QCOMPARE(busProperty(kPlayer, "CanPause").toBool(), false);
    const std::optional<StoredPlace> stopped = storedPlace(home, m_longClip);
    QVERIFY2(stopped, "the stop recorded nothing");
    QVERIFY2(stopped->seconds > 5.5 && stopped->seconds < 12,
             qPrintable(QString::number(stopped->seconds)));
    QCOMPARE(call(kPlayer, "Play").type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitUntil([] { return status() == "Playing"; }));
    QVERIFY(waitUntil([] { return positionSeconds() > 0; }));
    const double resumedAt = positionSeconds();
    QVERIFY2(resumedAt >= stopped->seconds - 0.05 && resumedAt < stopped->seconds + 2,
             qPrintable(
                 QString("resumed at %1 s, stopped at %2 s").arg(resumedAt).arg(stopped->seconds)));

    copy->signal(SIGTERM);
    QVERIFY(copy->finished());
    QCOMPARE(copy->process().exitCode(), 0);
}

void MprisProgramTest::nextAndPreviousMoveAsTheButtonsDo() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    auto copy = start(home, clips.playlist);
    QVERIFY(copy);
    const auto url = [] { return metadata().value("xesam:url").toString(); };
    const auto urlOf = [](const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    };
    QVERIFY(waitUntil([] { return status() == "Playing"; }));
    QCOMPARE(url(), urlOf(clips.tones[0]));
    QVERIFY(waitUntil([] { return busProperty(kPlayer, "CanGoNext").toBool(); }));
    const QString firstId = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();

    QCOMPARE(call(kPlayer, "Next").type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitUntil([&] { return url() == urlOf(clips.tones[1]) && status() == "Playing"; }));
    QVERIFY(metadata().value("mpris:trackid").value<QDBusObjectPath>().path() != firstId);
    // Within its first second, Previous goes to the entry before; paused at 0 s to be sure.
    QVERIFY(waitUntil([] { return busProperty(kPlayer, "CanSeek").toBool(); }));
    call(kPlayer, "Pause");
    QVERIFY(waitUntil([] { return status() == "Paused"; }));
    call(kPlayer, "Seek", {qlonglong(-60'000'000)}); // before the start: to 0
    QVERIFY(waitUntil([] { return positionSeconds() < 0.5; }));
    QCOMPARE(call(kPlayer, "Previous").type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitUntil([&] { return url() == urlOf(clips.tones[0]); }));
    // The largest offset the bus carries, from a place past the start, is past any end: on to
    // the next entry, not back to 0. Paused there, so that only the seek can reach the next.
    QVERIFY(waitUntil([] { return metadata().value("mpris:length").toLongLong() > 0; }));
    call(kPlayer, "Play");
    QVERIFY(waitUntil([] { return positionSeconds() > 0.3; }));
    call(kPlayer, "Pause");
    QVERIFY(waitUntil([] { return status() == "Paused"; }));
    call(kPlayer, "Seek", {std::numeric_limits<qlonglong>::max()});
    QVERIFY(waitUntil([&] { return url() == urlOf(clips.tones[1]); }));

    copy->signal(SIGTERM);
    QVERIFY(copy->finished());
}

void MprisProgramTest::openUriRecordsTheClipAndOpensTheNewOneAndQuitRecordsIt() {
    ProgramHome home;
    const Clips& clips = ClipMaker::clips();
    auto copy = start(home, m_longClip);
    QVERIFY(copy);
    QVERIFY(waitUntil([] { return status() == "Playing" && positionSeconds() > 1.0; }));

    // What the program does not play is refused, and nothing changes.
    for (const QString& refused : {QString("ftp2://example.org/a.ogg"), QString("not a uri"),
                                   QString("file://otherhost/music/a.ogg")}) {
        const QDBusMessage reply = call(kPlayer, "OpenUri", {refused});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), QString("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    QCOMPARE(status(), QString("Playing"));

    const QString single =
        QUrl::fromLocalFile(QString::fromStdString(clips.single)).toString(QUrl::FullyEncoded);
    QCOMPARE(call(kPlayer, "OpenUri", {single}).type(), QDBusMessage::ReplyMessage);
    QVERIFY(waitUntil([&] { return metadata().value("xesam:url").toString() == single; }));
    const std::optional<StoredPlace> first = storedPlace(home, m_longClip);
    QVERIFY2(first, "the clip playing was not recorded first");
    QVERIFY2(first->seconds > 0.5, qPrintable(QString::number(first->seconds)));
    QVERIFY(waitUntil([] { return status() == "Playing" && positionSeconds() > 1.0; }));

    // Quit ends the program the way its window closes: the place is recorded.
    QCOMPARE(call(kRoot, "Quit").type(), QDBusMessage::ReplyMessage);
    QVERIFY(copy->finished());
    QCOMPARE(copy->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy->process().exitCode(), 0);
    const std::optional<StoredPlace> second = storedPlace(home, clips.single);
    QVERIFY2(second, "Quit did not record the place");
    QVERIFY2(second->seconds > 0.5, qPrintable(QString::number(second->seconds)));
    QCOMPARE(storedPlace(home, m_longClip)->seconds, first->seconds);
}

// A clip whose open shows a message box (a side file that cannot be read): the bus has its
// answer at once, and so do the calls after it, while the box waits for the user.
void MprisProgramTest::openUriNeverWaitsOnAMessageBox() {
    ProgramHome home;
    QProcessEnvironment env = home.environment();
    // No data folder can be made: places are kept in side files beside the clips.
    env.insert("XDG_DATA_HOME", "/dev/null/data");
    env.insert("HOME", "/dev/null");
    QTemporaryDir clips;
    const QString clip = clips.path() + "/Unreadable place.ogg";
    QVERIFY(QFile::copy(QString::fromStdString(ClipMaker::clips().single), clip));
    QFile side(clips.path() + "/Unreadable place.tundrexPosition");
    QVERIFY(side.open(QIODevice::WriteOnly));
    side.write("no place\r\n");
    side.close();
    ProgramCopy copy({QString::fromStdString(m_longClip)}, env);
    QVERIFY2(copy.waitForLine("media controls " + kService),
             qPrintable(copy.lines().join('\n') + copy.errorOutput()));

    QElapsedTimer answered;
    answered.start();
    const QDBusMessage reply =
        call(kPlayer, "OpenUri", {QUrl::fromLocalFile(clip).toString(QUrl::FullyEncoded)});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QVERIFY2(answered.elapsed() < 5000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY(!status().isEmpty());
}

void MprisProgramTest::withoutASessionBusTheProgramStartsAndPlays() {
    ProgramHome home;
    QProcessEnvironment env = home.environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.dir.path() + "/no-bus-here");
    ProgramCopy copy({QString::fromStdString(m_longClip)}, env);
    QVERIFY(copy.waitForLine("shown Tundrex"));
    QTest::qWait(1500);
    copy.signal(SIGTERM);
    QVERIFY(copy.finished());
    QCOMPARE(copy.process().exitCode(), 0);
    QVERIFY2(!copy.lines().join('\n').contains("media controls"), "registered on no bus");
    // It says nothing about the missing bus.
    const QString errors = copy.errorOutput();
    QVERIFY2(!errors.contains("bus", Qt::CaseInsensitive), qPrintable(errors));
    const std::optional<StoredPlace> place = storedPlace(home, m_longClip);
    QVERIFY2(place && place->seconds > 0.5, "it did not play");
}

void MprisProgramTest::fullscreenIsTheVideoWindows() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server (xvfb-run)");
    ProgramHome home;
    BusSignals heard;
    QVERIFY(bus().connect(QString(), kPath, kProperties, "PropertiesChanged", &heard,
                          SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    auto copy = start(home, ClipMaker::clips().videoWithAudio, "xcb");
    QVERIFY(copy);
    QVERIFY(waitUntil([] { return status() == "Playing"; }));
    QCOMPARE(busProperty(kRoot, "Fullscreen").toBool(), false);

    // On: the video window opens, full screen; off: it stays open, in a window.
    QVERIFY(setBusProperty(kRoot, "Fullscreen", true));
    QVERIFY(waitUntil([] { return busProperty(kRoot, "Fullscreen").toBool(); }));
    QTRY_VERIFY(heard.valuesOf("Fullscreen").contains(true));
    // Left and taken again with the player's keys in the video window: the bus hears of both.
    const CommandRun found = runCommand("xdotool", {"search", "--name", "^Video Window$"});
    QVERIFY2(found.succeeded(), found.describe("xdotool", {"search"}).c_str());
    const QString videoWindow = QString::fromUtf8(found.output).section('\n', 0, 0).trimmed();
    QVERIFY(runCommand("xdotool", {"windowfocus", "--sync", videoWindow}).succeeded());
    QVERIFY(runCommand("xdotool", {"key", "Escape"}).succeeded());
    QTRY_VERIFY(heard.valuesOf("Fullscreen").endsWith(false));
    QVERIFY(!busProperty(kRoot, "Fullscreen").toBool());
    QVERIFY(runCommand("xdotool", {"key", "f"}).succeeded());
    QTRY_VERIFY(heard.valuesOf("Fullscreen").endsWith(true));
    QVERIFY(setBusProperty(kRoot, "Fullscreen", false));
    QVERIFY(waitUntil([] { return !busProperty(kRoot, "Fullscreen").toBool(); }));
    QTRY_VERIFY(heard.valuesOf("Fullscreen").endsWith(false));
    QCOMPARE(status(), QString("Playing"));

    copy->signal(SIGTERM);
    QVERIFY(copy->finished());
    QVERIFY2(copy->process().exitCode() == 0, qPrintable(copy->errorOutput().right(3000)));
}

// The Rate is the open clip's speed: set from the bus, it is recorded with the clip at once, so
// that a kill -9 right after loses nothing; the next start plays the clip at it, a clip never
// played plays at 1x, and a multi-file audiobook keeps its one speed from chapter to chapter.
void MprisProgramTest::theRateIsTheClipsSpeedAndOutlivesACrash() {
    ProgramHome home;
    const TrackClips& tracks = ClipMaker::trackClips();
    QVERIFY2(tracks.ok, tracks.error.c_str());
    {
        auto copy = start(home, m_longClip);
        QVERIFY(copy);
        QVERIFY(waitUntil([] { return status() == "Playing"; }));
        QCOMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.0);
        QVERIFY(setBusProperty(kPlayer, "Rate", 1.5));
        QTRY_COMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.5);
        QTRY_COMPARE(storedDetails(home, withoutExtension(m_longClip)).count("speed"), 1u);
        copy->signal(SIGKILL);
        QVERIFY(copy->finished());
    }
    QCOMPARE(storedDetails(home, withoutExtension(m_longClip)), (ClipDetails{{"speed", "1.5"}}));
    {
        auto copy = start(home, m_longClip);
        QVERIFY(copy);
        QVERIFY(waitUntil([] { return status() == "Playing"; }));
        QCOMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.5);
        // Another clip, never played: 1x, and nothing recorded for it.
        const QString single =
            QUrl::fromLocalFile(QString::fromStdString(ClipMaker::clips().single))
                .toString(QUrl::FullyEncoded);
        QCOMPARE(call(kPlayer, "OpenUri", {single}).type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return metadata().value("xesam:url").toString() == single; }));
        QTRY_COMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.0);
        QCOMPARE(call(kRoot, "Quit").type(), QDBusMessage::ReplyMessage);
        QVERIFY(copy->finished());
    }
    QCOMPARE(storedDetails(home, withoutExtension(ClipMaker::clips().single)), ClipDetails{});

    // The audiobook: one speed for its chapters, kept through a kill in its second one.
    {
        auto copy = start(home, tracks.bookFolder);
        QVERIFY(copy);
        QVERIFY(waitUntil([] { return status() == "Playing"; }));
        QVERIFY(setBusProperty(kPlayer, "Rate", 1.3));
        QTRY_COMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.3);
        QCOMPARE(call(kPlayer, "Next").type(), QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] {
            return metadata().value("xesam:url").toString().endsWith("02.ogg") &&
                   status() == "Playing";
        }));
        QCOMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.3);
        copy->signal(SIGKILL);
        QVERIFY(copy->finished());
    }
    QCOMPARE(storedDetails(home, tracks.bookFolder), (ClipDetails{{"speed", "1.3"}}));
    auto copy = start(home, tracks.bookFolder);
    QVERIFY(copy);
    QVERIFY(waitUntil([] { return status() == "Playing"; }));
    QCOMPARE(busProperty(kPlayer, "Rate").toDouble(), 1.3);
    QCOMPARE(call(kRoot, "Quit").type(), QDBusMessage::ReplyMessage);
    QVERIFY(copy->finished());
}

void MprisProgramTest::theDesktopShowsTheTagsAndTheEmbeddedCoverOfWhatPlays() {
    QVERIFY2(!QStandardPaths::findExecutable("playerctl").isEmpty(),
             "playerctl is missing (scripts/setup.sh)");
    const TaggedClip& tagged = ClipMaker::taggedClip();
    QVERIFY2(tagged.ok, tagged.error.c_str());
    ProgramHome home;
    auto copy = start(home, tagged.path);
    QVERIFY(copy);
    // The cover comes a moment after the entry, once it has been read and written.
    QMap<QString, QString> shown;
    QVERIFY2(waitUntil([&] {
                 shown = playerctlMetadata();
                 return shown.contains("mpris:artUrl");
             }),
             qPrintable(QStringList(shown.keys()).join(' ') + copy->errorOutput()));
    QCOMPARE(shown.value("xesam:title"), QString::fromStdString(tagged.title));
    QCOMPARE(shown.value("xesam:artist"), QString::fromStdString(tagged.artist));
    QCOMPARE(shown.value("xesam:album"), QString::fromStdString(tagged.album));
    QCOMPARE(shown.value("xesam:trackNumber"), QString("1"));
    QCOMPARE(metadata().value("xesam:artist").toStringList(),
             QStringList{QString::fromStdString(tagged.artist)});

    // The front cover, of the two pictures, written once into the user's cache, privately.
    const QUrl art(shown.value("mpris:artUrl"));
    QVERIFY2(art.isLocalFile(), qPrintable(art.toString()));
    const QFileInfo cover(art.toLocalFile());
    QCOMPARE(cover.absolutePath(), home.coverFolder());
    QCOMPARE(fileContents(cover.filePath()),
             fileContents(QString::fromStdString(tagged.frontCover)));
    QCOMPARE(cover.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther),
             QFile::Permissions());
    QCOMPARE(QDir(home.coverFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{cover.fileName()});
    copy->signal(SIGTERM);
    QVERIFY(copy->finished());

    // The next run finds it written and leaves it as it is.
    const QDateTime written = cover.lastModified();
    QTest::qWait(50);
    auto again = start(home, tagged.path);
    QVERIFY(again);
    QVERIFY(waitUntil([&] { return playerctlMetadata().value("mpris:artUrl") == art.toString(); }));
    QCOMPARE(QFileInfo(cover.filePath()).lastModified(), written);
    again->signal(SIGTERM);
    QVERIFY(again->finished());
}

void MprisProgramTest::aPlaylistsTitlesAndTheCoverBesideTheFilesAreShownWithoutTags() {
    const TaggedClip& tagged = ClipMaker::taggedClip();
    QVERIFY2(tagged.ok, tagged.error.c_str());
    QTemporaryDir book;
    const QString folder = book.path() + "/Listed Book";
    QVERIFY(QDir().mkpath(folder));
    for (const char* name : {"/01.mp3", "/02.mp3"})
        QVERIFY(QFile::copy(QString::fromStdString(tagged.untagged), folder + name));
    QVERIFY(QFile::copy(QString::fromStdString(tagged.frontCover), folder + "/Cover.jpg"));
    QFile list(folder + "/book.m3u");
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("#EXTM3U\n#EXTINF:4,The First Part\n01.mp3\n#EXTINF:4,The Second Part\n02.mp3\n");
    list.close();
    ProgramHome home;
    auto copy = start(home, list.fileName().toStdString());
    QVERIFY(copy);
    const QString coverUrl =
        QUrl::fromLocalFile(folder + "/Cover.jpg").toString(QUrl::FullyEncoded);
    QMap<QString, QString> shown;
    QVERIFY2(waitUntil([&] {
                 shown = playerctlMetadata();
                 return shown.contains("mpris:artUrl");
             }),
             qPrintable(QStringList(shown.keys()).join(' ')));
    QCOMPARE(shown.value("xesam:title"), QString("The First Part"));
    QCOMPARE(shown.value("xesam:trackNumber"), QString("1"));
    QCOMPARE(metadata().value("mpris:artUrl").toString(), coverUrl);
    QVERIFY(!shown.contains("xesam:artist"));
    QVERIFY(!shown.contains("xesam:album"));

    QCOMPARE(call(kPlayer, "Next").type(), QDBusMessage::ReplyMessage);
    QVERIFY2(waitUntil([&] {
                 shown = playerctlMetadata();
                 return shown.value("xesam:trackNumber") == "2";
             }),
             qPrintable(QStringList(shown.values()).join(' ')));
    QCOMPARE(shown.value("xesam:title"), QString("The Second Part"));
    QVERIFY(waitUntil([&] { return metadata().value("mpris:artUrl").toString() == coverUrl; }));
    QVERIFY2(QDir(home.coverFolder()).isEmpty(), "nothing embedded, nothing written");
    copy->signal(SIGTERM);
    QVERIFY(copy->finished());
}

} // namespace tundrex::testing

QTEST_GUILESS_MAIN(tundrex::testing::MprisProgramTest)
#include "MprisProgram_qtest.moc"
