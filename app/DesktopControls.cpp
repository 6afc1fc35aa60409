#include "app/DesktopControls.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/MpvPlayer.h"
#include "platform/MpvProperties.h"
#include "playback/Transport.h"
#include "windows/VideoWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <cmath>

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

DesktopControls::DesktopControls(Program& program, MpvPlayer& engine, QObject* parent)
    : QObject(parent), m_program(program), m_engine(engine), m_mpris(*this, mimeTypes()) {}

QStringList DesktopControls::mimeTypes() {
    return QString::fromLatin1(TUNDREX_MIME_TYPES).split(',', Qt::SkipEmptyParts);
}

bool DesktopControls::start() {
    if (!m_mpris.registerOnSessionBus()) return false;
    connect(&m_engine, &MpvPlayer::pauseChanged, this, &DesktopControls::queueRefresh);
    connect(&m_engine, &MpvPlayer::fileLoadedChanged, this, &DesktopControls::queueRefresh);
    connect(&m_engine, &MpvPlayer::volumeChanged, this, &DesktopControls::queueRefresh);
    connect(&m_engine, &MpvPlayer::speedChanged, this, &DesktopControls::queueRefresh);
    connect(&m_engine, &MpvPlayer::durationChanged, this, &DesktopControls::queueRefresh);
    connect(&m_engine, &MpvPlayer::entryStarted, this, &DesktopControls::queueRefresh);
    connect(&m_engine, &MpvPlayer::playStateChanged, this, &DesktopControls::onPlayStateChanged);
    // The program's tick catches what no engine signal tells (the video window's fullscreen).
    connect(&m_program.sampleTimer(), &QTimer::timeout, this, [this] { m_mpris.refresh(); });
    return true;
}

void DesktopControls::queueRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        m_mpris.refresh();
    });
}

void DesktopControls::onPlayStateChanged(int state) {
    const PlayState previous = m_lastState;
    m_lastState = static_cast<PlayState>(state);
    // A seek has landed: the desktop's reckoning of the position jumps with it.
    if (previous == PlayState::Seeking && m_lastState != PlayState::Seeking) m_mpris.announceSeek();
    queueRefresh();
}

bool DesktopControls::isUnderWay() const {
    const PlayState state = m_engine.playState();
    return state >= PlayState::Buffering && state <= PlayState::Seeking;
}

void DesktopControls::raise() {
    m_program.window().activateFromAnotherCopy();
}

void DesktopControls::quit() {
    emit m_program.quitRequested();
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
    m_program.transport().playPause();
}

void DesktopControls::play() {
    if (m_engine.playState() == PlayState::Stopped || m_engine.paused())
        m_program.transport().playPause();
}

void DesktopControls::pause() {
    if (m_engine.playState() != PlayState::Stopped && !m_engine.paused())
        m_program.transport().playPause();
}

void DesktopControls::stop() {
    if (m_engine.playState() != PlayState::Stopped) m_program.transport().stopOrPlay();
}

void DesktopControls::next() {
    m_program.transport().next();
}

void DesktopControls::previous() {
    m_program.transport().previous();
}

void DesktopControls::seekTo(qint64 positionUs) {
    m_engine.seekSeconds(positionUs / kMicroseconds);
}

// Only the schemes the program plays; a file URI must name a local file. The program then
// opens it as File > Open would.
bool DesktopControls::openUri(const QString& uri) {
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !Mpris::uriSchemes().contains(url.scheme().toLower())) return false;
    if (url.isLocalFile()) {
        // A file on another host is no file of this machine.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive))
            return false;
        QUrl local = url;
        local.setHost(QString());
        const QString path = local.toLocalFile();
        if (!QFileInfo(path).isAbsolute()) return false;
        m_program.openClip(path);
        return true;
    }
    m_program.openClip(uri);
    return true;
}

MediaControls::Status DesktopControls::status() {
    switch (m_engine.playState()) {
    case PlayState::Stopped:
        return Status::Stopped;
    case PlayState::Paused:
        return Status::Paused;
    case PlayState::Playing:
        return Status::Playing;
    case PlayState::Contacting:
    case PlayState::Buffering:
    case PlayState::Seeking:
        break;
    }
    return m_engine.paused() ? Status::Paused : Status::Playing;
}

qint64 DesktopControls::positionUs() {
    return m_engine.fileLoaded() ? toMicroseconds(m_engine.position()) : 0;
}

std::optional<MediaControls::Track> DesktopControls::track() {
    const std::string& source = m_program.tracker().clip().source;
    if (source.empty()) return std::nullopt;
    const QString clip = QFile::decodeName(QByteArray::fromStdString(source));
    if (clip != m_trackSource) {
        m_trackSource = clip;
        ++m_clipNumber;
    }
    std::int16_t index = 0;
    if (!m_engine.currentEntryIndex(index)) index = 0;
    const QStringList& entries = m_engine.entries();
    const QString entry = index < entries.size() ? entries[index] : clip;

    Track track;
    track.id = QStringLiteral("clip%1_entry%2").arg(m_clipNumber).arg(index);
    const QUrl url = entry.startsWith('/') ? QUrl::fromLocalFile(entry) : QUrl(entry);
    track.url = url.toString(QUrl::FullyEncoded);
    std::string title;
    if (m_engine.fileLoaded() && m_engine.readPropertyText(mpvprop::kMediaTitle, title) &&
        !title.empty())
        track.title = QString::fromStdString(title);
    else
        track.title = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : entry;
    track.lengthUs = m_engine.fileLoaded() ? toMicroseconds(m_engine.duration()) : 0;
    return track;
}

double DesktopControls::volume() {
    return m_engine.volume() / 100.0;
}

void DesktopControls::setVolume(double volume) {
    m_engine.setVolume(volume * 100.0);
}

double DesktopControls::rate() {
    return m_engine.speed();
}

void DesktopControls::setRate(double rate) {
    m_engine.setSpeed(rate);
}

double DesktopControls::minimumRate() {
    return MpvPlayer::kMinSpeed;
}

double DesktopControls::maximumRate() {
    return MpvPlayer::kMaxSpeed;
}

bool DesktopControls::canGoNext() {
    std::int16_t count = 0;
    return isUnderWay() && m_engine.entryCount(count) && count >= 2;
}

bool DesktopControls::canGoPrevious() {
    return isUnderWay(); // Previous also goes back to the start of the entry
}

bool DesktopControls::canPlay() {
    return !m_program.tracker().clip().source.empty();
}

bool DesktopControls::canPause() {
    return m_engine.playState() != PlayState::Stopped;
}

bool DesktopControls::canSeek() {
    bool allowed = false;
    return m_engine.canSeek(allowed) && allowed;
}

} // namespace tundrex
