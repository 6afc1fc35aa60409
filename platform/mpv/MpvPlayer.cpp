#include "platform/mpv/MpvPlayer.h"

#include "platform/mpv/MpvOptions.h"
#include "platform/mpv/MpvProperties.h"
#include "platform/mpv/MpvVideoRenderer.h"
#include "playback/ClipIdentity.h"

#include <QByteArray>
#include <QFile>
#include <QMetaObject>
#include <QStringDecoder>
#include <QtDebug>
#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace tundrex {

namespace {

std::int64_t secondsToMs(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    if (!std::isfinite(ms)) return 0;
    // Within what a double holds exactly, far beyond any clip.
    constexpr double kLimit = 9.0e15;
    return static_cast<std::int64_t>(std::clamp(ms, -kLimit, kLimit));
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

// The value of `key` in a map node, or nullptr.
const mpv_node* nodeValue(const mpv_node& map, const char* key) {
    if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (std::strcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
    return nullptr;
}

bool nodeFlag(const mpv_node& map, const char* key) {
    const mpv_node* value = nodeValue(map, key);
    return value && value->format == MPV_FORMAT_FLAG && value->u.flag != 0;
}

// The elements of an array node, none when it is something else.
std::vector<const mpv_node*> nodeArray(const mpv_node& node) {
    std::vector<const mpv_node*> elements;
    if (node.format != MPV_FORMAT_NODE_ARRAY) return elements;
    for (int i = 0; i < node.u.list->num; ++i)
        elements.push_back(&node.u.list->values[i]);
    return elements;
}

std::vector<const mpv_node*> nodeArray(const mpv_event_property& property) {
    if (property.format != MPV_FORMAT_NODE) return {};
    return nodeArray(*static_cast<const mpv_node*>(property.data));
}

// A video track that moves: the engine marks cover art as album art and a still as an image.
bool hasMovingPicture(const std::vector<const mpv_node*>& tracks) {
    for (const mpv_node* track : tracks) {
        const mpv_node* type = nodeValue(*track, mpvprop::kTrackType);
        if (type && type->format == MPV_FORMAT_STRING &&
            std::strcmp(type->u.string, mpvprop::kVideoTrackType) == 0 &&
            !nodeFlag(*track, mpvprop::kTrackIsCoverArt) &&
            !nodeFlag(*track, mpvprop::kTrackIsStill))
            return true;
    }
    return false;
}

EndReason endReasonOf(int reason) {
    switch (reason) {
    case MPV_END_FILE_REASON_EOF:
        return EndReason::EndOfFile;
    case MPV_END_FILE_REASON_STOP:
        return EndReason::Stopped;
    case MPV_END_FILE_REASON_QUIT:
        return EndReason::Quit;
    case MPV_END_FILE_REASON_REDIRECT:
        return EndReason::Redirect;
    default:
        return EndReason::Error;
    }
}

PlayerTrack::Type trackTypeOf(const char* type) {
    if (std::strcmp(type, mpvprop::kAudioTrackType) == 0) return PlayerTrack::Type::Audio;
    if (std::strcmp(type, mpvprop::kVideoTrackType) == 0) return PlayerTrack::Type::Video;
    if (std::strcmp(type, mpvprop::kSubtitleTrackType) == 0) return PlayerTrack::Type::Subtitle;
    return PlayerTrack::Type::Other;
}

} // namespace

MpvPlayer::MpvPlayer(PlaylistReader& playlists, const QString& extraOptions, QObject* parent,
                     MpvHandle::Start start)
    : QObject(parent), m_playlists(playlists),
      m_mpv(engineOptions(qEnvironmentVariable("TUNDREX_MPV_OPTIONS"), extraOptions),
            mpvLibraryName(), start) {
    setupPropertyTable();
    m_mpv.setHandlers({[this](const mpv_event& event) { handleEvent(event); },
                       [this] { prepareEntryStart(); }, [this] { updatePhase(); },
                       [this] { engineStarted(); }});
}

MpvPlayer::~MpvPlayer() {
    // The render context must go before the engine does.
    delete m_renderer;
    m_renderer = nullptr;
}

mpv_handle* MpvPlayer::handle() {
    return m_mpv.get();
}

MpvVideoRenderer& MpvPlayer::videoRenderer() {
    if (!m_renderer) m_renderer = new MpvVideoRenderer(*this);
    return *m_renderer;
}

void MpvPlayer::setupPropertyTable() {
    using Handler = MpvHandle::PropertyHandler;
    const auto observe = [this](const char* name, mpv_format format, Handler handler) {
        m_mpv.observe(name, format, std::move(handler));
    };
    observe(mpvprop::kIdle, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_report.idle = flagOf(p, true); });
    observe(mpvprop::kPaused, MPV_FORMAT_FLAG, [this](const mpv_event_property& p) {
        const bool paused = flagOf(p, false);
        m_report.paused = paused;
        if (paused != m_paused) {
            m_paused = paused;
            emit pauseChanged(paused);
        }
    });
    observe(mpvprop::kWaitingForCache, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_report.pausedForCache = flagOf(p, false); });
    observe(mpvprop::kSeeking, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_report.seeking = flagOf(p, false); });
    observe(mpvprop::kSeekable, MPV_FORMAT_FLAG,
            [this](const mpv_event_property& p) { m_seekable = flagOf(p, false); });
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
    observe(mpvprop::kSpeed, MPV_FORMAT_DOUBLE, [this](const mpv_event_property& p) {
        m_speed = doubleOf(p, m_speed);
        emit speedChanged(m_speed);
    });
    observe(mpvprop::kSubtitleDelay, MPV_FORMAT_DOUBLE, [this](const mpv_event_property& p) {
        // The engine keeps the delay as a float: -0.1 comes back as -0.10000000149.
        m_subtitleDelay = std::round(doubleOf(p, m_subtitleDelay) * 1e6) / 1e6;
    });
    observe(mpvprop::kEntryIndex, MPV_FORMAT_INT64,
            [this](const mpv_event_property& p) { m_entryIndex = int64Of(p, -1); });
    observe(mpvprop::kEntryCount, MPV_FORMAT_INT64,
            [this](const mpv_event_property& p) { m_entryCount = int64Of(p, 0); });
    observe(mpvprop::kTracks, MPV_FORMAT_NODE, [this](const mpv_event_property& p) {
        readTracks(nodeArray(p));
        if (entryLoaded()) setVideoTrack(hasMovingPicture(nodeArray(p)));
    });
    observe(mpvprop::kTags, MPV_FORMAT_NODE, [this](const mpv_event_property& p) {
        std::map<std::string, std::string> tags;
        if (p.format == MPV_FORMAT_NODE) {
            const auto& map = *static_cast<const mpv_node*>(p.data);
            // Containers spell the names as they like (ID3's "Artist", Vorbis's "ARTIST").
            for (int i = 0; map.format == MPV_FORMAT_NODE_MAP && i < map.u.list->num; ++i) {
                const mpv_node& value = map.u.list->values[i];
                if (value.format != MPV_FORMAT_STRING) continue;
                std::string name = map.u.list->keys[i];
                for (char& c : name)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                tags[name] = value.u.string;
            }
        }
        if (tags == m_tags) return;
        m_tags = std::move(tags);
        emit tagsChanged();
    });
    observe(mpvprop::kChapters, MPV_FORMAT_NODE, [this](const mpv_event_property& p) {
        QList<Chapter> chapters;
        for (const mpv_node* element : nodeArray(p)) {
            Chapter chapter;
            // The Matroska reader gives a chapter without a title a name of its own: no title.
            if (const mpv_node* title = nodeValue(*element, mpvprop::kChapterTitle);
                title && title->format == MPV_FORMAT_STRING &&
                std::strcmp(title->u.string, mpvprop::kUntitledChapter) != 0)
                chapter.title = QString::fromUtf8(title->u.string);
            if (const mpv_node* time = nodeValue(*element, mpvprop::kChapterStart);
                time && time->format == MPV_FORMAT_DOUBLE)
                chapter.startSeconds = time->u.double_;
            chapters << chapter;
        }
        m_chapters = chapters;
        emit chaptersChanged();
    });
    observe(mpvprop::kChapter, MPV_FORMAT_INT64, [this](const mpv_event_property& p) {
        const int chapter = static_cast<int>(int64Of(p, -1));
        if (chapter == m_chapter) return;
        m_chapter = chapter;
        emit currentChapterChanged(chapter);
    });
}

std::optional<std::string> MpvPlayer::propertyText(const char* name) {
    return m_mpv.readText(name);
}

quint64 MpvPlayer::observeProperty(const char* name, PropertyHandler handler) {
    return m_mpv.observeText(name, std::move(handler));
}

void MpvPlayer::unobserveProperty(quint64 id) {
    m_mpv.unobserveText(id);
}

void MpvPlayer::updatePhase() {
    const PlayerPhase phase = derivePhase(m_report);
    if (phase == m_phase) return;
    m_phase = phase;
    notify([phase](PlayerListener& l) { l.phaseChanged(phase); });
}

// The entry an END_FILE is for. By then the engine may have gone on, or a stop may have
// cleared its list: the index the entry had when it started.
int MpvPlayer::endedEntryIndex(std::int64_t entryId) {
    if (entryId == m_startedEntryId) return m_startedEntryIndex;
    const std::optional<std::int64_t> index = entryIndexOf(entryId);
    return index ? static_cast<int>(*index) : -1;
}

void MpvPlayer::readTracks(const std::vector<const mpv_node*>& tracks) {
    std::vector<PlayerTrack> read;
    for (const mpv_node* element : tracks) {
        PlayerTrack track;
        if (const mpv_node* id = nodeValue(*element, mpvprop::kTrackId);
            id && id->format == MPV_FORMAT_INT64)
            track.id = id->u.int64;
        if (const mpv_node* type = nodeValue(*element, mpvprop::kTrackType);
            type && type->format == MPV_FORMAT_STRING)
            track.type = trackTypeOf(type->u.string);
        const auto text = [element](const char* key) {
            const mpv_node* value = nodeValue(*element, key);
            return value && value->format == MPV_FORMAT_STRING ? std::string(value->u.string)
                                                               : std::string();
        };
        track.title = text(mpvprop::kTrackTitle);
        track.language = text(mpvprop::kTrackLanguage);
        track.codec = text(mpvprop::kTrackCodec);
        track.externalFile = text(mpvprop::kTrackExternalFile);
        track.isDefault = nodeFlag(*element, mpvprop::kTrackDefault);
        track.forced = nodeFlag(*element, mpvprop::kTrackForced);
        track.selected = nodeFlag(*element, mpvprop::kTrackSelected);
        track.still = nodeFlag(*element, mpvprop::kTrackIsCoverArt) ||
                      nodeFlag(*element, mpvprop::kTrackIsStill);
        read.push_back(std::move(track));
    }
    m_tracks = std::move(read);
    notify([](PlayerListener& l) { l.tracksChanged(); });
}

void MpvPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE: {
        m_startedEntryId = static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id;
        m_leaving = false;
        m_heldPositionMs.reset();
        const std::optional<std::int64_t> index = entryIndexOf(m_startedEntryId);
        m_startedEntryIndex = index ? static_cast<int>(*index) : -1;
        m_report.opening = true;
        m_report.fileLoaded = false;
        m_report.restarted = false;
        notify([this](PlayerListener& l) { l.entryStarted(m_startedEntryIndex); });
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        // The engine took the start position when it loaded the file (it reads it before it
        // serves our calls again): earlier, at START_FILE, a reset would lose the start.
        if (m_startAtEntryId == m_startedEntryId) resetStartAt();
        m_report.opening = false;
        m_report.fileLoaded = true;
        m_report.restarted = false;
        notify([this](PlayerListener& l) { l.entryLoaded(m_startedEntryIndex); });
        if (m_leaving) break; // the file we asked the engine to leave
        readVideoTrack();
        emit fileLoadedChanged(true);
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // The landing of a file we asked the engine to leave is stale: it must not look like
        // the entry we go to playing.
        if (!m_leaving) {
            m_report.restarted = true;
            // The engine tells that it no longer seeks only after this event.
            m_report.seeking = false;
            m_heldPositionMs.reset();
        }
        notify([](PlayerListener& l) { l.seekFinished(); });
        break;
    case MPV_EVENT_END_FILE: {
        const auto& end = *static_cast<mpv_event_end_file*>(event.data);
        const bool wasLoaded = m_report.fileLoaded;
        m_report.opening = false;
        m_report.fileLoaded = false;
        m_report.restarted = false;
        // The engine tells that it is idle only later; one without an entry (a stop clears its
        // list at once) has nothing left to play now.
        if (!hasEntry()) m_report.idle = true;
        const int ended = endedEntryIndex(end.playlist_entry_id);
        // An entry that could not be opened: the engine goes on to the next, from its start.
        if (m_startAtEntryId == end.playlist_entry_id) resetStartAt();
        m_leaving = false;
        m_heldPositionMs.reset();
        setVideoTrack(false);
        if (wasLoaded) emit fileLoadedChanged(false);
        const EndReason reason = endReasonOf(end.reason);
        const std::string error = reason == EndReason::Error
                                      ? std::string(m_mpv.api().error_string(end.error))
                                      : std::string();
        if (reason == EndReason::Error)
            emit engineLog(QStringLiteral("error"), QStringLiteral("tundrex"),
                           QStringLiteral("the entry could not be played: %1")
                               .arg(QString::fromStdString(error)));
        notify([&](PlayerListener& l) { l.entryEnded(ended, reason, error); });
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
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto& property = *static_cast<mpv_event_property*>(event.data);
        if (event.error >= 0 && entryLoaded() &&
            std::strcmp(property.name, mpvprop::kTracks) == 0) {
            readTracks(nodeArray(property));
            setVideoTrack(hasMovingPicture(nodeArray(property)));
        }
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

// The engine has an entry under way (read now: a stop clears the engine's list at once, a start
// sets its entry at once), as against idle, after a stop or the clip's end.
bool MpvPlayer::hasEntry() {
    return handle() && entryNow() >= 0;
}

// The engine was asked to leave the file it plays (a stop or a change of entry) at `leftAtMs`.
// Until that file's END_FILE arrives, its queued events are stale, a seek would be lost with it,
// and the engine's position runs on a little, past the place where it was left.
void MpvPlayer::leaveCurrentFile(std::int64_t leftAtMs) {
    resetStartAt(); // the entry it was set for may never be loaded now
    m_leaving = m_report.fileLoaded || m_report.opening;
    m_heldPositionMs = m_leaving ? std::optional(leftAtMs) : std::nullopt;
}

bool MpvPlayer::command(std::initializer_list<const char*> args) {
    return m_mpv.command(args);
}

std::optional<std::int64_t> MpvPlayer::readInt64(const char* name) {
    return m_mpv.readInt64(name);
}

bool MpvPlayer::setPropertyAsync(const char* name, const char* value, quint64 userdata) {
    return m_mpv.setTextAsync(name, value, userdata);
}

bool MpvPlayer::commandAsync(std::initializer_list<const char*> args, quint64 userdata) {
    return m_mpv.commandAsync(args, userdata);
}

bool MpvPlayer::setStartAt(const char* seconds) {
    return m_mpv.setText(mpvprop::kStartAt, seconds);
}

void MpvPlayer::resetStartAt() {
    m_startAtEntryId.reset();
    if (!m_startAtSet) return;
    m_startAtSet = false;
    if (!setStartAt(mpvprop::kStartAtBeginning))
        qWarning("tundrex: the engine kept its start position");
}

// Runs while the engine waits before opening the entry of the last START_FILE. Set any earlier,
// the start position would also be taken by the entry the engine goes on to when the one asked
// for cannot be opened, if that happens before our events are drained.
void MpvPlayer::prepareEntryStart() {
    if (m_startAtEntryId == m_startedEntryId) {
        m_startAtSet = setStartAt(m_startAtSeconds.constData());
        if (!m_startAtSet) qWarning("tundrex: the engine refused the start position");
    } else if (m_startAtSet) {
        m_startAtSet = false;
        if (!setStartAt(mpvprop::kStartAtBeginning))
            qWarning("tundrex: the engine kept its start position");
    }
}

namespace {

// A name that is not UTF-8 would lose its bytes in a QString; as a file URL, percent-encoded,
// it reaches the engine byte for byte.
QString engineEntry(const std::string& entry) {
    const QByteArray bytes = QByteArray::fromStdString(entry);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (!decoder.hasError() || !entry.starts_with('/')) return text;
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

} // namespace

// The entries of the open clip as they now stand: a playlist is read again at each start, so
// that one edited meanwhile plays as it is now; `report` logs what was refused. Nullopt when
// there is nothing to play.
std::optional<QStringList> MpvPlayer::readEntries(bool report) {
    QStringList entries = {engineEntry(m_loadTarget)};
    QStringList titles = {QString()};
    const std::string& target = m_loadTarget;
    PlaylistEntries playlist;
    // An unreadable playlist goes to the engine as it is, which reports its own error and
    // stops, so the program carries on.
    if (schemeOf(target).empty() && m_playlists.isPlaylist(target) &&
        m_playlists.read(target, playlist)) {
        entries.clear();
        titles.clear();
        for (std::size_t i = 0; i < playlist.entries.size(); ++i) {
            entries << engineEntry(playlist.entries[i]);
            titles << (i < playlist.titles.size() ? QString::fromStdString(playlist.titles[i])
                                                  : QString());
        }
        for (const std::string& line : playlist.refused)
            if (report)
                emit engineLog(
                    QStringLiteral("warn"), QStringLiteral("tundrex"),
                    QStringLiteral("playlist entry refused: %1").arg(QString::fromStdString(line)));
    }
    m_entries = entries;
    m_listedTitles = titles;
    if (entries.isEmpty()) {
        if (report)
            emit engineLog(QStringLiteral("warn"), QStringLiteral("tundrex"),
                           QStringLiteral("the playlist has no entries: %1")
                               .arg(QFile::decodeName(QByteArray::fromStdString(m_loadTarget))));
        return std::nullopt;
    }
    return entries;
}

bool MpvPlayer::loadEntries() {
    const std::optional<QStringList> read = readEntries(true);
    if (!read) {
        emit startRefused(QStringLiteral("the playlist has no entries"));
        return false;
    }
    const QStringList& entries = *read;
    // pause is global and outlives a file: starting playback clears it.
    if (!setPause(false)) return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray entry = entries[i].toUtf8();
        if (!command({mpvprop::kCmdLoadFile, entry.constData(),
                      i == 0 ? mpvprop::kLoadReplace : mpvprop::kLoadAppend}))
            return i > 0; // the first entry plays even when a later one was not taken
    }
    return true;
}

// As with the volume, the pause set here is the one read back at once, before the engine's
// change event has come: two presses of Play/Pause in quick succession toggle twice.
bool MpvPlayer::setPause(bool pause) {
    int flag = pause ? 1 : 0;
    if (!handle() ||
        m_mpv.api().set_property(m_mpv.started(), mpvprop::kPaused, MPV_FORMAT_FLAG, &flag) < 0)
        return false;
    m_report.paused = pause;
    return true;
}

bool MpvPlayer::openSource(const std::string& url) {
    if (url.empty()) return false;
    // Nothing plays yet while the engine starts.
    if (!m_mpv.isStarting() && (!handle() || (hasEntry() && !stop()))) return false;
    // The source is the clip's identity, already absolute; a file URL of this host is loaded by
    // its path, so that a playlist or folder behind it is read like one opened by path.
    const std::string localPath = localPathOfFileUrl(url);
    m_loadTarget = localPath.empty() ? url : localPath;
    m_sourceOpen = true;
    readEntries(false);
    emit sourceOpened();
    return true;
}

// A value set here is the one read back at once, before the engine's change event has come:
// steps made in quick succession (the volume and speed keys) add up.
PlayerResult MpvPlayer::setVolume(double volume) {
    if (!std::isfinite(volume)) return PlayerResult::failed("the volume is not a number");
    // While the engine starts, the volume waits for it (as an open does), and is set before the
    // clip given meanwhile plays: the start is not waited for here.
    if (m_mpv.isStarting() && !m_mpv.started()) {
        m_volume = volume;
        m_volumeAtStart = true;
        return PlayerResult::done();
    }
    if (!handle()) return PlayerResult::failed("no engine");
    if (m_mpv.api().set_property(m_mpv.started(), mpvprop::kVolume, MPV_FORMAT_DOUBLE, &volume) < 0)
        return PlayerResult::failed("the engine refused the volume");
    m_volume = volume;
    return PlayerResult::done();
}

bool MpvPlayer::setMute(bool mute) {
    int flag = mute ? 1 : 0;
    if (!handle() ||
        m_mpv.api().set_property(m_mpv.started(), mpvprop::kMute, MPV_FORMAT_FLAG, &flag) < 0)
        return false;
    m_mute = mute;
    return true;
}

bool MpvPlayer::seekSeconds(double seconds) {
    return std::isfinite(seconds) && seek(secondsToMs(seconds)).ok();
}

// Asked for when the entry is loaded, as the engine reports a changed track list only once it
// differs from the last one reported, and two clips can have the same. Asynchronously: the
// engine may be busy, and the answer comes with the events.
void MpvPlayer::readVideoTrack() {
    if (handle())
        m_mpv.api().get_property_async(m_mpv.started(), 0, mpvprop::kTracks, MPV_FORMAT_NODE);
}

void MpvPlayer::setVideoTrack(bool present) {
    if (present == m_hasVideoTrack) return;
    m_hasVideoTrack = present;
    emit videoTrackChanged(present);
}

PlayerResult MpvPlayer::setSpeed(double factor) {
    if (!std::isfinite(factor)) return PlayerResult::failed("the speed is not a number");
    double speed = std::clamp(factor, kMinSpeed, kMaxSpeed);
    // A clip's own speed comes with its open, which may be made while the engine starts:
    // waiting for the engine here would hold up the window.
    if (m_mpv.isStarting()) {
        m_speed = speed;
        m_speedWaitsForEngine = true;
        emit speedChanged(m_speed);
        return PlayerResult::done();
    }
    if (!handle()) return PlayerResult::failed("no engine");
    if (m_mpv.api().set_property(m_mpv.started(), mpvprop::kSpeed, MPV_FORMAT_DOUBLE, &speed) < 0)
        return PlayerResult::failed("the engine refused the speed");
    m_speed = speed;
    return PlayerResult::done();
}

namespace {

PlayerResult resultOf(bool done, const char* failure) {
    return done ? PlayerResult::done() : PlayerResult::failed(failure);
}

} // namespace

PlayerResult MpvPlayer::selectTrack(const char* property, std::optional<std::int64_t> id) {
    if (!handle()) return PlayerResult::failed("no engine");
    int error = 0;
    if (id) {
        std::int64_t value = *id;
        error = m_mpv.api().set_property(m_mpv.started(), property, MPV_FORMAT_INT64, &value);
    } else {
        error = m_mpv.api().set_property_string(m_mpv.started(), property, mpvprop::kNoTrack);
    }
    return resultOf(error >= 0, "the engine refused the track");
}

PlayerResult MpvPlayer::selectAudioTrack(std::int64_t id) {
    return selectTrack(mpvprop::kAudioTrack, id);
}

PlayerResult MpvPlayer::selectSubtitleTrack(std::optional<std::int64_t> id) {
    return selectTrack(mpvprop::kSubtitleTrack, id);
}

// The engine adds it to the entry that is loaded only: before the load it refuses.
PlayerResult MpvPlayer::addSubtitleFile(const std::string& path) {
    if (!handle() || !entryLoaded()) return PlayerResult::failed("no entry is loaded");
    return resultOf(command({mpvprop::kCmdAddSubtitle, path.c_str(), mpvprop::kAddAndSelect}),
                    "the engine could not load the subtitle file");
}

PlayerResult MpvPlayer::setSubtitleDelay(double seconds) {
    if (!std::isfinite(seconds)) return PlayerResult::failed("the delay is not a number");
    // As the speed: given to the engine once it is there.
    if (m_mpv.isStarting()) {
        m_subtitleDelay = seconds;
        m_delayWaitsForEngine = true;
        return PlayerResult::done();
    }
    if (!handle()) return PlayerResult::failed("no engine");
    if (m_mpv.api().set_property(m_mpv.started(), mpvprop::kSubtitleDelay, MPV_FORMAT_DOUBLE,
                                 &seconds) < 0)
        return PlayerResult::failed("the engine refused the delay");
    m_subtitleDelay = seconds;
    return PlayerResult::done();
}

// While the engine is still starting, the clip is taken now and started once the engine is
// there: waiting for it here would hold up the window until libmpv's libraries are loaded.
PlayerResult MpvPlayer::open(const std::string& source, std::optional<StartPlace> start) {
    const bool starting = m_mpv.isStarting();
    if (!starting && !handle()) return PlayerResult::failed("no engine");
    if (!openSource(source)) return PlayerResult::failed("the source could not be opened");
    if (starting) {
        m_startWhenStarted = PendingStart{start};
        return PlayerResult::done();
    }
    return startOpened(start);
}

PlayerResult MpvPlayer::startOpened(const std::optional<StartPlace>& start) {
    if (start)
        return resultOf(startAt(start->entry, start->positionMs),
                        "the clip has no such entry, or the engine refused the start");
    return play();
}

void MpvPlayer::engineStarted() {
    if (!m_mpv.started()) emit engineFailed(QString::fromStdString(m_mpv.startError()));
    if (std::exchange(m_volumeAtStart, false) && m_mpv.started())
        m_mpv.api().set_property(m_mpv.started(), mpvprop::kVolume, MPV_FORMAT_DOUBLE, &m_volume);
    if (std::exchange(m_speedWaitsForEngine, false) && m_mpv.started()) setSpeed(m_speed);
    if (std::exchange(m_delayWaitsForEngine, false) && m_mpv.started())
        setSubtitleDelay(m_subtitleDelay);
    const std::optional<PendingStart> pending = std::exchange(m_startWhenStarted, std::nullopt);
    if (!pending || !m_mpv.started()) return;
    // The open was taken already: a start at the place that the engine refuses plays the clip
    // from its beginning, as the caller would have, and the caller seeks to the place itself.
    PlayerResult result = startOpened(pending->place);
    if (!result && pending->place) result = play();
    if (!result) emit startRefused(QString::fromStdString(result.error()));
}

// The entries are appended to the idle engine, which starts none of them, and the engine is
// sent to the entry; the start position is set for it in the engine's hook before it opens it,
// and stays set until that entry is loaded or has ended (see handleEvent).
bool MpvPlayer::startAt(std::int64_t entryIndex, std::int64_t positionMs) {
    if (!handle() || !m_sourceOpen || entryIndex < 0 || positionMs < 0 || hasEntry()) return false;
    const std::optional<QStringList> entries = readEntries(true);
    if (!entries || entryIndex >= entries->size()) return false;
    if (!command({mpvprop::kCmdPlaylistClear})) return false;
    for (const QString& entry : *entries) {
        const QByteArray path = entry.toUtf8();
        if (!command({mpvprop::kCmdLoadFile, path.constData(), mpvprop::kLoadAppend})) break;
    }
    // The engine (0.35) takes an entry beyond its list and then plays nothing, or stops: the
    // range is checked here, against what it holds.
    const std::optional<std::int64_t> count = readInt64(mpvprop::kEntryCount);
    const std::optional<std::int64_t> entryId =
        count && entryIndex < *count ? readInt64(mpvprop::entryId(entryIndex).c_str())
                                     : std::nullopt;
    if (!entryId || !setPause(false)) {
        command({mpvprop::kCmdPlaylistClear});
        return false;
    }
    if (positionMs > 0) {
        m_startAtSeconds = QByteArray::number(static_cast<double>(positionMs) / 1000.0, 'f', 3);
        m_startAtEntryId = *entryId;
    }
    std::int64_t index = entryIndex;
    if (m_mpv.api().set_property(m_mpv.started(), mpvprop::kEntryIndex, MPV_FORMAT_INT64, &index) <
        0) {
        resetStartAt();
        command({mpvprop::kCmdPlaylistClear});
        return false;
    }
    return true;
}

// When stopped (also after the clip's end: the engine's stop forgets the playlist), the clip
// is loaded again from its first entry; else this unpauses.
PlayerResult MpvPlayer::play() {
    if (!handle() || !m_sourceOpen) return PlayerResult::failed("no clip is open");
    if (hasEntry()) return resultOf(setPause(false), "the engine refused to play");
    return resultOf(loadEntries(), "there is nothing to play, or the engine refused it");
}

PlayerResult MpvPlayer::pause() {
    if (!m_sourceOpen) return PlayerResult::failed("no clip is open");
    return resultOf(setPause(true), "the engine refused to pause");
}

// The engine's stop also clears its playlist; the next start loads the source again.
PlayerResult MpvPlayer::stop() {
    const std::int64_t leftAtMs = positionNowMs();
    if (!command({mpvprop::kCmdStop})) return PlayerResult::failed("the engine refused to stop");
    leaveCurrentFile(leftAtMs);
    return PlayerResult::done();
}

// The engine refuses a seek before FILE_LOADED, and drops one made while it leaves the entry:
// such a seek fails here at once rather than being lost.
PlayerResult MpvPlayer::seek(std::int64_t positionMs) {
    if (!handle() || !entryLoaded()) return PlayerResult::failed("no entry is loaded");
    const std::int64_t target = std::max<std::int64_t>(positionMs, 0);
    const QByteArray seconds = QByteArray::number(static_cast<double>(target) / 1000.0, 'f', 3);
    if (!command({mpvprop::kCmdSeek, seconds.constData(), mpvprop::kSeekExact}))
        return PlayerResult::failed("the engine refused the seek");
    m_heldPositionMs = target;
    return PlayerResult::done();
}

PlayerResult MpvPlayer::goToEntry(int entry) {
    std::int64_t position = entry;
    if (entry < 0 || position >= readInt64(mpvprop::kEntryCount).value_or(0))
        return PlayerResult::failed("the clip has no such entry");
    const std::int64_t leftAtMs = positionNowMs();
    if (m_mpv.api().set_property(m_mpv.started(), mpvprop::kEntryIndex, MPV_FORMAT_INT64,
                                 &position) < 0)
        return PlayerResult::failed("the engine refused the entry");
    leaveCurrentFile(leftAtMs);
    return PlayerResult::done();
}

// Read now, as the position: the engine reports a change of entry late, after the entry's own
// events.
int MpvPlayer::entryNow() const {
    std::int64_t entry = m_entryIndex;
    if (m_mpv.started())
        m_mpv.api().get_property(m_mpv.started(), mpvprop::kEntryIndex, MPV_FORMAT_INT64, &entry);
    return static_cast<int>(std::clamp<std::int64_t>(entry, -1, INT_MAX));
}

int MpvPlayer::entryCountNow() const {
    std::int64_t count = m_entryCount;
    if (m_mpv.started())
        m_mpv.api().get_property(m_mpv.started(), mpvprop::kEntryCount, MPV_FORMAT_INT64, &count);
    // After a stop the engine's playlist is empty, but the clip keeps its entries.
    if (count == 0 && m_sourceOpen) count = m_entries.size();
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, INT_MAX));
}

std::int64_t MpvPlayer::positionNowMs() const {
    if (m_heldPositionMs) return *m_heldPositionMs;
    if (!m_report.fileLoaded) return 0;
    double seconds = 0;
    if (m_mpv.started())
        m_mpv.api().get_property(m_mpv.started(), mpvprop::kPosition, MPV_FORMAT_DOUBLE, &seconds);
    return secondsToMs(seconds);
}

PlayerSnapshot MpvPlayer::snapshot() const {
    PlayerSnapshot snapshot;
    snapshot.phase = m_phase;
    snapshot.clipOpen = m_sourceOpen;
    snapshot.entry = entryNow();
    snapshot.entryCount = entryCountNow();
    snapshot.positionMs = positionNowMs();
    if (m_report.fileLoaded && m_duration > 0) snapshot.durationMs = secondsToMs(m_duration);
    snapshot.seekable = entryLoaded() && m_seekable;
    snapshot.paused = m_report.paused;
    snapshot.speed = m_speed;
    snapshot.volume = m_volume;
    snapshot.tracks = m_tracks;
    snapshot.tags = m_tags;
    snapshot.subtitleDelaySeconds = m_subtitleDelay;
    return snapshot;
}

// The entry's index by its engine id. By the time its START_FILE is drained the engine may have
// gone on to the next entry (it skips one it cannot open), so the entry playing may be another.
std::optional<std::int64_t> MpvPlayer::entryIndexOf(std::int64_t entryId) {
    const auto isEntry = [&](std::int64_t index) {
        return readInt64(mpvprop::entryId(index).c_str()) == entryId;
    };
    if (const std::int64_t index = readInt64(mpvprop::kEntryIndex).value_or(-1);
        index >= 0 && isEntry(index))
        return index;
    const std::int64_t count = readInt64(mpvprop::kEntryCount).value_or(0);
    for (std::int64_t i = 0; i < count; ++i)
        if (isEntry(i)) return i;
    return std::nullopt;
}

// The chapter that `seconds` falls in, -1 before the first.
int MpvPlayer::chapterAt(double seconds) const {
    int index = -1;
    // A little slack: a seek to a chapter's start may land a frame before it.
    while (index + 1 < m_chapters.size() && m_chapters[index + 1].startSeconds <= seconds + 0.05)
        ++index;
    return index;
}

bool MpvPlayer::goToChapter(int index) {
    if (index < 0 || index >= m_chapters.size()) return false;
    return seek(secondsToMs(m_chapters[index].startSeconds)).ok();
}

// From the position rather than the engine's chapter property, which lags behind a seek.
bool MpvPlayer::goToNextChapter() {
    if (m_chapters.isEmpty() || !entryLoaded()) return false;
    return goToChapter(chapterAt(static_cast<double>(positionNowMs()) / 1000.0) + 1);
}

bool MpvPlayer::goToPreviousChapter() {
    if (m_chapters.isEmpty() || !entryLoaded()) return false;
    const double seconds = static_cast<double>(positionNowMs()) / 1000.0;
    const int current = chapterAt(seconds);
    if (current < 0) return false;
    if (seconds - m_chapters[current].startSeconds >= kChapterRestartSeconds || current == 0)
        return goToChapter(current);
    return goToChapter(current - 1);
}

} // namespace tundrex
