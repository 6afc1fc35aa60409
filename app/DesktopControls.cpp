#include "app/DesktopControls.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/mpv/PlayerModel.h"
#include "playback/Transport.h"
#include "windows/VideoWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <utility>

#ifndef TUNDREX_MIME_TYPES
#error "the build gives the desktop entry's MIME types"
#endif

namespace tundrex {

namespace {

constexpr double kMicroseconds = 1e6;

qint64 toMicroseconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * kMicroseconds) : 0;
}

} // namespace

DesktopControls::DesktopControls(Program& program, PlayerModel& player, QObject* parent)
    : QObject(parent), m_program(program), m_player(player), m_mpris(*this, mimeTypes()) {}

QStringList DesktopControls::mimeTypes() {
    return QString::fromLatin1(TUNDREX_MIME_TYPES).split(',', Qt::SkipEmptyParts);
}

bool DesktopControls::start() {
    if (!m_mpris.registerOnSessionBus()) return false;
    // Made after the window, the controls may come while the first entry is on its way.
    m_entryStarting =
        m_player.phase() == PlayerPhase::Contacting || m_player.phase() == PlayerPhase::Buffering;
    connect(&m_player, &PlayerModel::pausedChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::loadedChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::volumeChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::speedChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::durationChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::tagsChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::entryTitleChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::clipOpened, this, &DesktopControls::queueRefresh);
    connect(&m_covers, &CoverLookup::found, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::entryStarted, this, [this] {
        m_entryStarting = true;
        queueRefresh();
    });
    connect(&m_player, &PlayerModel::phaseChanged, this, &DesktopControls::queueRefresh);
    connect(&m_player, &PlayerModel::seekFinished, this, &DesktopControls::onSeekFinished);
    // Full screen is the video window's, made when it is first asked for.
    if (VideoWindow* window = VideoWindow::openWindow()) followVideoWindow(window);
    connect(&m_program, &Program::videoWindowAttached, this, &DesktopControls::followVideoWindow);
    return true;
}

void DesktopControls::followVideoWindow(VideoWindow* window) {
    connect(window, &VideoWindow::fullScreenChanged, this, &DesktopControls::queueRefresh,
            Qt::UniqueConnection);
    queueRefresh();
}

void DesktopControls::queueRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        m_mpris.refresh();
    });
}

// A seek has landed: the desktop's reckoning of the position jumps with it. Told from the event
// loop, once the engine's new position has been drained with the landing.
void DesktopControls::onSeekFinished() {
    if (std::exchange(m_entryStarting, false)) return;
    QMetaObject::invokeMethod(
        this, [this] { m_mpris.announceSeek(); }, Qt::QueuedConnection);
    queueRefresh();
}

void DesktopControls::raise() {
    m_program.window().activateFromAnotherCopy();
}

void DesktopControls::quit() {
    afterTheCall([this] { emit m_program.quitRequested(); });
}

void DesktopControls::afterTheCall(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

bool DesktopControls::fullscreen() {
    const VideoWindow* window = VideoWindow::openWindow();
    return window && window->isFullScreen();
}

void DesktopControls::setFullscreen(bool on) {
    // The picture is the video window's: it opens as View > Video Window opens it.
    if (on && !VideoWindow::openWindow()) emit m_program.videoWindowRequested();
    VideoWindow* window = VideoWindow::openWindow();
    if (!window) return;
    if (!on)
        window->leaveFullScreen();
    else if (!window->isFullScreen())
        window->toggleFullScreen();
}

void DesktopControls::playPause() {
    afterTheCall([this] { m_program.transport().playPause(); });
}

void DesktopControls::play() {
    if (m_player.phase() == PlayerPhase::Stopped || m_player.paused())
        afterTheCall([this] { m_program.transport().playPause(); });
}

void DesktopControls::pause() {
    if (m_player.phase() != PlayerPhase::Stopped && !m_player.paused())
        afterTheCall([this] { m_program.transport().playPause(); });
}

void DesktopControls::stop() {
    if (m_player.phase() != PlayerPhase::Stopped)
        afterTheCall([this] { m_program.transport().stopOrPlay(); });
}

void DesktopControls::next() {
    afterTheCall([this] { m_program.transport().next(); });
}

void DesktopControls::previous() {
    afterTheCall([this] { m_program.transport().previous(); });
}

void DesktopControls::seekTo(qint64 positionUs) {
    m_player.seekTo(static_cast<double>(positionUs) / kMicroseconds);
    VideoWindow::showPlaceInFullScreen();
}

// Only the schemes the program plays; a file URI must name a local file. The program then
// opens it as File > Open would.
bool DesktopControls::openUri(const QString& uri) {
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !Mpris::uriSchemes().contains(url.scheme().toLower())) return false;
    QByteArray source = url.toEncoded();
    if (url.isLocalFile()) {
        // A file on another host is no file of this machine.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive))
            return false;
        // The path's bytes as the escapes give them, UTF-8 or not.
        source = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!source.startsWith('/') || source.contains('\0')) return false;
    }
    afterTheCall([this, source] { m_program.openClip(source); });
    return true;
}

MediaControls::Status DesktopControls::status() {
    switch (m_player.phase()) {
    case PlayerPhase::Stopped:
        return Status::Stopped;
    case PlayerPhase::Paused:
        return Status::Paused;
    case PlayerPhase::Playing:
        return Status::Playing;
    case PlayerPhase::Contacting:
    case PlayerPhase::Buffering:
    case PlayerPhase::Seeking:
        break;
    }
    return m_player.paused() ? Status::Paused : Status::Playing;
}

qint64 DesktopControls::positionUs() {
    return m_player.loaded() ? toMicroseconds(m_player.position()) : 0;
}

std::optional<MediaControls::Track> DesktopControls::track() {
    const std::string& source = m_program.tracker().clip().source;
    if (source.empty()) return std::nullopt;
    const QString clip = QFile::decodeName(QByteArray::fromStdString(source));
    if (clip != m_trackSource) {
        m_trackSource = clip;
        ++m_clipNumber;
    }
    const int index = std::max(m_program.player().snapshot().entry, 0);
    const QStringList& entries = m_player.entries();
    const QString entry = index < entries.size() ? entries[index] : clip;

    Track track;
    track.id = QStringLiteral("clip%1_entry%2").arg(m_clipNumber).arg(index);
    const QUrl url = entry.startsWith('/') ? QUrl::fromLocalFile(entry) : QUrl(entry);
    track.url = url.toString(QUrl::FullyEncoded);
    // The tags' title, else the playlist's, else what the engine makes of it (a stream's own
    // title, or the file name).
    if (const QString title = m_player.tag("title"); !title.isEmpty())
        track.title = title;
    else if (const QString listed = m_player.listedTitle(index); !listed.isEmpty())
        track.title = listed;
    else if (const QString title = m_player.mediaTitle(); !title.isEmpty())
        track.title = title;
    else
        track.title = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : entry;
    track.artist = m_player.tag("artist");
    track.album = m_player.tag("album");
    track.trackNumber = index + 1;
    track.lengthUs = m_player.loaded() ? toMicroseconds(m_player.duration()) : 0;
    // Looked for once the entry is loaded: the engine has loaded the picture reader's library
    // by then, and the search never competes with the start.
    if (m_player.loaded() && url.isLocalFile())
        track.artUrl = m_covers.coverUrlOf(url.toLocalFile());
    return track;
}

double DesktopControls::volume() {
    return m_player.volume() / 100.0;
}

void DesktopControls::setVolume(double volume) {
    m_player.setVolume(volume * 100.0);
}

double DesktopControls::rate() {
    return m_player.speed();
}

void DesktopControls::setRate(double rate) {
    m_player.setSpeed(rate);
    VideoWindow::showPlaceInFullScreen();
}

double DesktopControls::minimumRate() {
    return PlayerModel::kMinSpeed;
}

double DesktopControls::maximumRate() {
    return PlayerModel::kMaxSpeed;
}

bool DesktopControls::canGoNext() {
    return isUnderWay(m_player.phase()) && m_program.player().snapshot().entryCount >= 2;
}

bool DesktopControls::canGoPrevious() {
    return isUnderWay(m_player.phase()); // Previous also goes back to the start of the entry
}

bool DesktopControls::canPlay() {
    return !m_program.tracker().clip().source.empty();
}

bool DesktopControls::canPause() {
    return m_player.phase() != PlayerPhase::Stopped;
}

bool DesktopControls::canSeek() {
    return m_program.player().snapshot().seekable;
}

} // namespace tundrex
