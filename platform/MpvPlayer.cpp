#include "platform/MpvPlayer.h"

#include "platform/MpvProperties.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>
#include <QtDebug>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <map>
#include <mpv/client.h>

namespace tundrex {

namespace {

// Engine options before the environment's and the caller's: no config files or scripts of the
// user's mpv, no terminal, an idle engine that drops a finished clip. Video goes to the null
// output until a video window switches it: without a render context the libmpv output drops
// video and a clip with no audio would end at once. The audio list ends in the null output so
// that a machine without a sound device still plays, silently, in real time.
const char* const kDefaultOptions[][2] = {
    {"config", "no"},
    {"terminal", "no"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"ytdl", "no"},
    {"audio-client-name", "tundrex"},
    {"vo", "null"},
    {"ao", "pipewire,pulse,alsa,null"},
};

const QRegularExpression& urlPattern() {
    static const QRegularExpression pattern("^([A-Za-z][A-Za-z0-9+.-]*)://");
    return pattern;
}

QString schemeOf(const QString& text) {
    const QRegularExpressionMatch match = urlPattern().match(text);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// A file:// URL on this host as a local path; empty when it names another host.
QString localPathOfFileUrl(const QString& text) {
    const QUrl url(text);
    if (!url.isValid() || (!url.host().isEmpty() && url.host() != "localhost")) return {};
    return QDir::cleanPath(url.path(QUrl::FullyDecoded));
}

// Network protocols a playlist may name; anything else with a scheme is refused.
bool isNetworkScheme(const QString& scheme) {
    static const QStringList allowed{"http",  "https", "ftp",   "ftps", "sftp",  "rtmp",
                                     "rtmps", "rtmpe", "rtmpt", "rtsp", "rtsps", "rtp",
                                     "srt",   "mms",   "mmsh",  "mmst", "udp"};
    return allowed.contains(scheme);
}

std::int16_t toInt16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::int32_t secondsToMs(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    if (!std::isfinite(ms)) return 0;
    return static_cast<std::int32_t>(
        std::clamp(ms, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

bool flagOf(const mpv_event_property& property, bool fallback) {
    return property.format == MPV_FORMAT_FLAG ? *static_cast<int*>(property.data) != 0 : fallback;
}

double doubleOf(const mpv_event_property& property, double fallback) {
    return property.format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(property.data) : fallback;
}

std::int64_t int64Of(const mpv_event_property& property, std::int64_t fallback) {
    return property.format == MPV_FORMAT_INT64 ? *static_cast<std::int64_t*>(property.data)
                                               : fallback;
}

} // namespace

MpvPlayer::MpvPlayer(QObject* parent) : QObject(parent) {
    create(QString());
}

MpvPlayer::MpvPlayer(const QString& extraOptions, QObject* parent) : QObject(parent) {
    create(extraOptions);
}

MpvPlayer::~MpvPlayer() {
    if (!m_handle) return;
    // After this returns the engine calls no more wakeups into this object; a drain already
    // queued is dropped by Qt together with the object.
    mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
    mpv_terminate_destroy(m_handle);
    m_handle = nullptr;
}

void MpvPlayer::create(const QString& extraOptions) {
    // mpv parses numbers with the C library, so it refuses to start (mpv_create returns NULL)
    // under a numeric locale with a decimal comma such as de_DE. QApplication sets the locale
    // from the environment, hence this comes after it and right before the engine is made.
    std::setlocale(LC_NUMERIC, "C");
    m_handle = mpv_create();
    if (!m_handle) {
        qWarning("tundrex: the playback engine could not be created");
        return;
    }
    for (const auto& option : kDefaultOptions) {
        if (mpv_set_option_string(m_handle, option[0], option[1]) < 0)
            qWarning("tundrex: engine option %s=%s refused", option[0], option[1]);
    }
    applyOptions(qEnvironmentVariable("TUNDREX_MPV_OPTIONS"));
    applyOptions(extraOptions);

    setupPropertyTable();
    mpv_request_log_messages(m_handle, "warn");
    mpv_set_wakeup_callback(m_handle, &MpvPlayer::wakeup, this);
    if (mpv_initialize(m_handle) < 0) {
        qWarning("tundrex: the playback engine could not be initialised");
        mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
        mpv_terminate_destroy(m_handle);
        m_handle = nullptr;
    }
}

// "name=value,name=value"; a piece without "=" continues the previous value, so that
// "ao=pulse,null,vo=null" sets ao to "pulse,null". A leading piece without "=" is a flag.
void MpvPlayer::applyOptions(const QString& options) {
    std::vector<std::pair<QString, QString>> parsed;
    for (const QString& piece : options.split(',', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf('=');
        if (equals > 0)
            parsed.emplace_back(piece.left(equals).trimmed(), piece.mid(equals + 1).trimmed());
        else if (!parsed.empty())
            parsed.back().second += ',' + piece.trimmed();
        else
            parsed.emplace_back(piece.trimmed(), QStringLiteral("yes"));
    }
    for (const auto& [name, value] : parsed) {
        const QByteArray n = name.toUtf8();
        const QByteArray v = value.toUtf8();
        if (mpv_set_option_string(m_handle, n.constData(), v.constData()) < 0)
            qWarning("tundrex: engine option %s=%s refused", n.constData(), v.constData());
    }
}

void MpvPlayer::setupPropertyTable() {
    using Handler = std::function<void(const mpv_event_property&)>;
    const auto observe = [this](const char* name, mpv_format format, Handler handler) {
        m_properties.emplace(name, std::move(handler));
        mpv_observe_property(m_handle, 0, name, format);
    };
    observe(mpvprop::kIdleActive, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_idle = flagOf(p, true); });
    observe(mpvprop::kPause, MPV_FORMAT_FLAG, [this](const mpv_event_property& p) {
        const bool pause = flagOf(p, false);
        if (pause != m_pause) {
            m_pause = pause;
            emit pauseChanged(pause);
        }
    });
    observe(mpvprop::kPausedForCache, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_pausedForCache = flagOf(p, false); });
    observe(mpvprop::kEofReached, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_eofReached = flagOf(p, false); });
    observe(mpvprop::kSeekable, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_seekable = flagOf(p, false); });
    observe(mpvprop::kTimePos, MPV_FORMAT_DOUBLE, [this](const mpv_event_property& p) {
        m_timePos = doubleOf(p, 0.0);
        emit positionChanged(m_timePos);
    });
    observe(mpvprop::kDuration, MPV_FORMAT_DOUBLE, [this](const mpv_event_property& p) {
        m_duration = doubleOf(p, 0.0);
        emit durationChanged(m_duration);
    });
    observe(mpvprop::kVolume, MPV_FORMAT_DOUBLE, [this](const mpv_event_property& p) {
        m_volume = doubleOf(p, m_volume);
        emit volumeChanged(m_volume);
    });
    observe(mpvprop::kMute, MPV_FORMAT_FLAG, [this](const mpv_event_property& p) {
        m_mute = flagOf(p, m_mute);
        emit muteChanged(m_mute);
    });
    observe(mpvprop::kPlaylistPos, MPV_FORMAT_INT64,
            [this](const mpv_event_property& p) { m_playlistPos = int64Of(p, -1); });
    observe(mpvprop::kPlaylistCount, MPV_FORMAT_INT64,
            [this](const mpv_event_property& p) { m_playlistCount = int64Of(p, 0); });
}

quint64 MpvPlayer::observeProperty(const char* name, int mpvFormat, PropertyHandler handler) {
    if (!m_handle || !name || !handler) return 0;
    m_observers.push_back({name, std::move(handler)});
    const quint64 id = m_observers.size();
    if (mpv_observe_property(m_handle, id, name, static_cast<mpv_format>(mpvFormat)) < 0) {
        m_observers.back().handler = nullptr;
        return 0;
    }
    return id;
}

void MpvPlayer::unobserveProperty(quint64 id) {
    if (!m_handle || id == 0 || id > m_observers.size() || !m_observers[id - 1].handler) return;
    mpv_unobserve_property(m_handle, id);
    // Changes already queued for it are dropped in the drain.
    m_observers[id - 1].handler = nullptr;
}

// Runs on whatever thread the engine chooses; must not call the engine.
void MpvPlayer::wakeup(void* context) {
    static_cast<MpvPlayer*>(context)->queueDrain();
}

// At most one drain waits in the GUI thread's queue at a time.
void MpvPlayer::queueDrain() {
    if (!m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { drainEvents(); }, Qt::QueuedConnection);
}

void MpvPlayer::drainEvents() {
    m_drainQueued = false;
    // A handler that runs an event loop may bring us here again; the outer loop below goes on
    // until the queue is empty, so the inner call has nothing to do.
    if (!m_handle || m_draining) return;
    m_draining = true;
    for (;;) {
        mpv_event* event = mpv_wait_event(m_handle, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        handleEvent(*event);
    }
    m_draining = false;
    updatePlayState();
}

void MpvPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto& property = *static_cast<mpv_event_property*>(event.data);
        if (event.reply_userdata == 0) {
            const auto it = m_properties.find(property.name);
            if (it != m_properties.end()) it->second(property);
        } else if (event.reply_userdata <= m_observers.size()) {
            const Observer& observer = m_observers[event.reply_userdata - 1];
            if (observer.handler) observer.handler(property);
        }
        break;
    }
    case MPV_EVENT_START_FILE:
        m_loadRequested = false;
        m_leaving = false;
        m_stopped = false;
        m_loading = true;
        m_loaded = false;
        m_firstRestartDue = false;
        m_seekPending = false;
        break;
    case MPV_EVENT_FILE_LOADED:
        if (m_leaving) break; // the file we asked the engine to leave
        m_loading = false;
        m_loaded = true;
        m_firstRestartDue = true;
        m_seekPending = false;
        emit fileLoadedChanged(true);
        break;
    case MPV_EVENT_SEEK:
        if (!m_leaving && m_loaded) m_seekPending = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (m_leaving) break;
        m_firstRestartDue = false;
        m_seekPending = false;
        break;
    case MPV_EVENT_END_FILE: {
        const auto& end = *static_cast<mpv_event_end_file*>(event.data);
        m_leaving = false;
        const bool wasLoaded = m_loaded;
        // The end of a file we left may come after the next start was asked for: that start
        // is still being contacted, no stop comes between.
        m_loading = m_loadRequested;
        m_loaded = false;
        m_firstRestartDue = false;
        m_seekPending = false;
        if (wasLoaded) emit fileLoadedChanged(false);
        if (end.reason == MPV_END_FILE_REASON_ERROR)
            emit engineLog(QStringLiteral("error"), QStringLiteral("tundrex"),
                           QStringLiteral("the entry could not be played: %1")
                               .arg(QString::fromUtf8(mpv_error_string(end.error))));
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto& message = *static_cast<mpv_event_log_message*>(event.data);
        const QString level = QString::fromUtf8(message.level);
        const QString prefix = QString::fromUtf8(message.prefix);
        const QString text = QString::fromUtf8(message.text).trimmed();
        if (message.log_level <= MPV_LOG_LEVEL_ERROR)
            qWarning("mpv [%s] %s", qUtf8Printable(prefix), qUtf8Printable(text));
        emit engineLog(level, prefix, text);
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
        emit asyncReply(event.reply_userdata, event.error);
        break;
    default:
        break;
    }
}

PlayState MpvPlayer::derivePlayState() const {
    if (m_stopped) return PlayState::Stopped;
    if (m_loading || m_leaving) return PlayState::Contacting;
    if (m_loaded) {
        if (m_seekPending) return PlayState::Seeking;
        // A local file buffers only until its first restart; a stream also while it waits
        // for its cache.
        if (m_firstRestartDue || m_pausedForCache) return PlayState::Buffering;
        return m_pause ? PlayState::Paused : PlayState::Playing;
    }
    if (m_idle) return PlayState::Stopped;
    // Between two entries of a clip: the end of one and the start of the next are no stop, nor
    // is the end (reason REDIRECT) of a playlist that the engine expands itself.
    return m_state;
}

void MpvPlayer::updatePlayState() {
    if (m_stopReportDue) {
        // A stop we made is reported even when a start that followed it is already under way.
        m_stopReportDue = false;
        if (m_state != PlayState::Stopped) raisePlayState(PlayState::Stopped);
    }
    if (m_startReportDue) {
        // A start is reported even when the engine has already given up on the source.
        m_startReportDue = false;
        if (m_state == PlayState::Stopped) raisePlayState(PlayState::Contacting);
    }
    if (m_seekReportDue) {
        // An audio seek often ends before its events are drained; it is reported all the same.
        m_seekReportDue = false;
        if (m_state != PlayState::Seeking && derivePlayState() >= PlayState::Buffering)
            raisePlayState(PlayState::Seeking);
    }
    const PlayState state = derivePlayState();
    if (state != m_state) raisePlayState(state);
}

void MpvPlayer::raisePlayState(PlayState state) {
    m_state = state;
    emit playStateChanged(static_cast<int>(state));
    if (onPlayStateChange) onPlayStateChange(state);
}

// The engine was asked to leave the file it plays (a stop or a change of entry). Until that
// file's END_FILE arrives, its queued events are stale.
void MpvPlayer::leaveCurrentFile(bool stopping) {
    if (m_loaded || m_loading) m_leaving = true;
    m_loaded = false;
    m_loading = false;
    m_firstRestartDue = false;
    m_seekPending = false;
    if (stopping) {
        m_loadRequested = false;
        m_stopped = true;
        m_stopReportDue = true;
    }
    queueDrain();
}

bool MpvPlayer::command(std::initializer_list<const char*> args) {
    if (!m_handle) return false;
    std::vector<const char*> list(args);
    list.push_back(nullptr);
    return mpv_command(m_handle, list.data()) >= 0;
}

bool MpvPlayer::readInt64(const char* name, std::int64_t& value) const {
    std::int64_t read = 0;
    if (!m_handle || mpv_get_property(m_handle, name, MPV_FORMAT_INT64, &read) < 0) return false;
    value = read;
    return true;
}

bool MpvPlayer::readDouble(const char* name, double& value) const {
    double read = 0;
    if (!m_handle || mpv_get_property(m_handle, name, MPV_FORMAT_DOUBLE, &read) < 0) return false;
    value = read;
    return true;
}

bool MpvPlayer::readFlag(const char* name, bool& value) const {
    int read = 0;
    if (!m_handle || mpv_get_property(m_handle, name, MPV_FORMAT_FLAG, &read) < 0) return false;
    value = read != 0;
    return true;
}

bool MpvPlayer::IsPlaylistPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "m3u" || suffix == "m3u8" || suffix == "pls";
}

bool MpvPlayer::ParsePlaylist(const QString& playlistPath, QStringList& entries,
                              QStringList* refused) {
    QFile file(playlistPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    const QString folder = QFileInfo(playlistPath).absolutePath();
    const bool pls = QFileInfo(playlistPath).suffix().compare("pls", Qt::CaseInsensitive) == 0;
    static const QRegularExpression plsFile("^File(\\d+)\\s*=(.*)$",
                                            QRegularExpression::CaseInsensitiveOption);

    std::multimap<long long, QString> plsLines; // .pls entries ordered by their number
    QStringList lines;
    for (QString line : QString::fromUtf8(data).split('\n')) {
        line.remove('\r');
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (pls) {
            const QRegularExpressionMatch match = plsFile.match(line);
            if (match.hasMatch())
                plsLines.emplace(match.captured(1).toLongLong(), match.captured(2).trimmed());
            continue;
        }
        lines << line;
    }
    for (const auto& [number, line] : plsLines) {
        (void)number;
        lines << line;
    }

    QStringList result;
    for (const QString& line : lines) {
        const QString scheme = schemeOf(line);
        if (scheme == "file") {
            const QString path = localPathOfFileUrl(line);
            if (!path.isEmpty()) {
                result << path;
                continue;
            }
        } else if (scheme.isEmpty()) {
            result << QDir::cleanPath(QDir(folder).absoluteFilePath(line));
            continue;
        } else if (isNetworkScheme(scheme)) {
            result << line;
            continue;
        }
        if (refused) *refused << line;
    }
    entries = result;
    return true;
}

QStringList MpvPlayer::entriesOf(const QString& target, QStringList* refused) const {
    if (!schemeOf(target).isEmpty() || !IsPlaylistPath(target)) return {target};
    QStringList entries;
    // An unreadable playlist goes to the engine as it is, which reports its own error and
    // stops, so the program carries on.
    if (!ParsePlaylist(target, entries, refused)) return {target};
    return entries;
}

bool MpvPlayer::loadEntries() {
    QStringList refused;
    // Read again at each start, so that a playlist edited meanwhile plays as it now stands.
    const QStringList entries = entriesOf(m_loadTarget, &refused);
    for (const QString& line : refused)
        emit engineLog(QStringLiteral("warn"), QStringLiteral("tundrex"),
                       QStringLiteral("playlist entry refused: %1").arg(line));
    m_entries = entries;
    if (entries.isEmpty()) {
        emit engineLog(QStringLiteral("warn"), QStringLiteral("tundrex"),
                       QStringLiteral("the playlist has no entries: %1").arg(m_loadTarget));
        return false;
    }

    // pause is global and outlives a file: starting playback clears it.
    if (!setPause(false)) return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray entry = entries[i].toUtf8();
        if (!command({mpvprop::kCmdLoadFile, entry.constData(), i == 0 ? "replace" : "append"}))
            return i > 0; // the first entry plays even when a later one was not taken
    }
    // The engine's START_FILE follows; until then the clip counts as being contacted.
    m_stopped = false;
    m_loading = true;
    m_loadRequested = true;
    m_startReportDue = true;
    queueDrain();
    return true;
}

bool MpvPlayer::setPause(bool pause) {
    int flag = pause ? 1 : 0;
    return m_handle && mpv_set_property(m_handle, mpvprop::kPause, MPV_FORMAT_FLAG, &flag) >= 0;
}

bool MpvPlayer::togglePlayPause() {
    if (!m_handle) return false;
    if (derivePlayState() == PlayState::Stopped) return startPlayback();
    return command({"cycle", mpvprop::kPause});
}

bool MpvPlayer::stopPlayback() {
    if (!m_handle) return false;
    // The engine's stop also clears its playlist; the next start loads the source again.
    if (!command({mpvprop::kCmdStop})) return false;
    leaveCurrentFile(true);
    return true;
}

bool MpvPlayer::canStop(bool& allowed) {
    if (!m_handle) return false;
    allowed = m_state != PlayState::Stopped;
    return true;
}

bool MpvPlayer::currentSourceUrl(std::string& url) {
    if (!m_handle || !m_sourceOpen) return false;
    url = m_source.toStdString();
    return true;
}

bool MpvPlayer::openSourceUrl(const std::string& url) {
    const QString text = QString::fromStdString(url);
    if (!m_handle || text.isEmpty()) return false;
    QString source;
    QString target;
    const QString scheme = schemeOf(text);
    if (scheme.isEmpty()) {
        source = QDir::cleanPath(QFileInfo(text).absoluteFilePath());
        target = source;
    } else {
        source = text;
        target = text;
        if (scheme == "file") {
            const QString path = localPathOfFileUrl(text);
            if (!path.isEmpty()) target = path;
        }
    }
    if (derivePlayState() != PlayState::Stopped && !stopPlayback()) return false;
    m_source = source;
    m_loadTarget = target;
    m_entries = entriesOf(target, nullptr);
    m_sourceOpen = true;
    return true;
}

// Accepted and remembered; it switches nothing on: the engine needs no startup mode of its own.
bool MpvPlayer::setStartupOption(bool enabled) {
    if (!m_handle) return false;
    m_startupOption = enabled;
    return true;
}

bool MpvPlayer::startPlayback() {
    if (!m_handle || !m_sourceOpen) return false;
    if (derivePlayState() != PlayState::Stopped) return setPause(false);
    return loadEntries();
}

bool MpvPlayer::currentPositionMs(std::int32_t& positionMs) {
    double seconds = 0;
    if (!m_handle || !m_loaded || !readDouble(mpvprop::kTimePos, seconds)) return false;
    positionMs = secondsToMs(seconds);
    return true;
}

bool MpvPlayer::currentPlayState(PlayState& state) {
    if (!m_handle) return false;
    state = m_state;
    return true;
}

bool MpvPlayer::canPlay(bool& allowed) {
    if (!m_handle) return false;
    allowed = m_sourceOpen && m_state != PlayState::Playing;
    return true;
}

// The engine refuses a seek before FILE_LOADED, so such a seek fails here at once rather than
// being lost; the restore seeks on the buffering or playing state, which comes after it.
bool MpvPlayer::seekToMs(std::int32_t positionMs) {
    if (!m_handle || !m_loaded || m_leaving) return false;
    const QByteArray seconds = QByteArray::number(positionMs / 1000.0, 'f', 3);
    if (!command({mpvprop::kCmdSeek, seconds.constData(), "absolute+exact"})) return false;
    m_seekPending = true;
    m_seekReportDue = true;
    queueDrain();
    return true;
}

bool MpvPlayer::entryCount(std::int16_t& count) {
    std::int64_t value = 0;
    if (!readInt64(mpvprop::kPlaylistCount, value)) return false;
    // After a stop the engine's playlist is empty, but the clip keeps its entries.
    if (value == 0 && m_sourceOpen) value = m_entries.size();
    count = toInt16(value);
    return true;
}

bool MpvPlayer::currentEntryIndex(std::int16_t& index) {
    std::int64_t value = -1;
    if (!readInt64(mpvprop::kPlaylistPos, value) || value < 0) return false;
    index = toInt16(value);
    return true;
}

bool MpvPlayer::canSeek(bool& allowed) {
    if (!m_handle) return false;
    bool seekable = false;
    if (m_loaded && !m_leaving && !readFlag(mpvprop::kSeekable, seekable)) return false;
    allowed = m_loaded && !m_leaving && seekable;
    return true;
}

bool MpvPlayer::hasNextEntry(bool& exists) {
    std::int64_t position = -1;
    std::int64_t count = 0;
    if (!readInt64(mpvprop::kPlaylistPos, position) || !readInt64(mpvprop::kPlaylistCount, count))
        return false;
    exists = position >= 0 && position + 1 < count;
    return true;
}

bool MpvPlayer::hasPreviousEntry(bool& exists) {
    std::int64_t position = -1;
    if (!readInt64(mpvprop::kPlaylistPos, position)) return false;
    exists = position > 0;
    return true;
}

bool MpvPlayer::goNextEntry() {
    if (!command({mpvprop::kCmdPlaylistNext})) return false;
    leaveCurrentFile(false);
    return true;
}

bool MpvPlayer::goPreviousEntry() {
    if (!command({mpvprop::kCmdPlaylistPrev})) return false;
    leaveCurrentFile(false);
    return true;
}

bool MpvPlayer::goToEntry(std::int16_t index) {
    std::int64_t position = index;
    if (!m_handle || index < 0 ||
        mpv_set_property(m_handle, mpvprop::kPlaylistPos, MPV_FORMAT_INT64, &position) < 0)
        return false;
    leaveCurrentFile(false);
    return true;
}

bool MpvPlayer::startPlaybackAt(std::int16_t, std::int32_t) {
    return false;
}

bool MpvPlayer::setVolume(double volume) {
    return m_handle && std::isfinite(volume) &&
           mpv_set_property(m_handle, mpvprop::kVolume, MPV_FORMAT_DOUBLE, &volume) >= 0;
}

bool MpvPlayer::setMute(bool mute) {
    int flag = mute ? 1 : 0;
    return m_handle && mpv_set_property(m_handle, mpvprop::kMute, MPV_FORMAT_FLAG, &flag) >= 0;
}

bool MpvPlayer::seekSeconds(double seconds) {
    return std::isfinite(seconds) && seekToMs(secondsToMs(seconds));
}

bool MpvPlayer::setPropertyAsync(const QString& name, const QString& value, quint64 userdata) {
    if (!m_handle) return false;
    const QByteArray n = name.toUtf8();
    const QByteArray v = value.toUtf8();
    const char* data = v.constData();
    return mpv_set_property_async(m_handle, userdata, n.constData(), MPV_FORMAT_STRING, &data) >= 0;
}

} // namespace tundrex
