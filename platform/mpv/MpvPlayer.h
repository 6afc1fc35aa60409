#pragma once

#include "core/Player.h"
#include "core/PlaylistReader.h"
#include "platform/mpv/MpvHandle.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct mpv_handle;
struct mpv_event;
struct mpv_event_property;
struct mpv_node;

namespace tundrex {

class MpvVideoRenderer;

// The player on libmpv: it maps the engine's events one to one onto the player's. The engine
// handle, its start, the drain of its events and the property table are MpvHandle's.
//
// Engine options: the defaults (null video output until a video window switches it, an audio
// output list ending in the null output, no config files, no terminal, idle, no key bindings),
// then the comma-separated name=value options of the environment variable TUNDREX_MPV_OPTIONS,
// then `extraOptions` given to the constructor (same form).
class MpvPlayer : public QObject, public Player {
    Q_OBJECT

public:
    // Playlists are read with `playlists`, again at every start. The engine starts at once, or
    // with `start` WhenAsked at startEngine() (or the first call that needs it).
    explicit MpvPlayer(PlaylistReader& playlists, const QString& extraOptions = {},
                       QObject* parent = nullptr, MpvHandle::Start start = MpvHandle::Start::Now);
    ~MpvPlayer() override;

    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    // False when the engine could not be loaded, created or initialised (waiting for its start);
    // every operation then fails. engineFailed() says why.
    bool isValid() { return handle() != nullptr; }
    // `beforeLoad` runs on the engine's thread before it loads the library (see MpvHandle).
    void startEngine(std::function<void()> beforeLoad = {}) { m_mpv.start(std::move(beforeLoad)); }
    // Why the engine could not start, in words for the user; empty unless it failed.
    QString startError() const { return QString::fromStdString(m_mpv.startError()); }

    // The player in the engine's terms: each engine event is raised to the listeners as it is
    // drained, and the phase once per drain when it changed.
    // - open() takes the source as it is given; a playlist is read again at every start. Made
    //   while the engine is still starting, it returns at once and the clip starts once the
    //   engine is there (startRefused() when the engine refuses it then). At a
    //   start place, the entries are loaded without playing any and the one asked for starts
    //   at the position; the entries before it are never opened.
    // - play() plays the clip from entry 0 when stopped (also after a stop or its end: the
    //   engine's stop forgets the playlist, so the clip is loaded again), else unpauses.
    // - seek() is exact; before the entry is loaded (or while an entry step is under way) it
    //   fails, as the engine would drop such a seek. Until the engine has landed, the position
    //   is the one asked for, so that steps made in quick succession add up.
    PlayerResult open(const std::string& source,
                      std::optional<StartPlace> start = std::nullopt) override;
    PlayerResult play() override;
    PlayerResult pause() override;
    PlayerResult stop() override;
    PlayerResult seek(std::int64_t positionMs) override;
    PlayerResult goToEntry(int entry) override;
    PlayerResult setSpeed(double factor) override;
    PlayerResult setVolume(double volume) override;
    // A track chosen or a delay set while no entry is loaded holds for the next entries: the
    // engine keeps it as its option.
    PlayerResult selectAudioTrack(std::int64_t id) override;
    PlayerResult selectSubtitleTrack(std::optional<std::int64_t> id) override;
    PlayerResult addSubtitleFile(const std::string& path) override;
    PlayerResult setSubtitleDelay(double seconds) override;
    PlayerSnapshot snapshot() const override;

    // Seconds into the entry, 0 when none: read now, as the snapshot reads it. The engine is
    // not watched for it: it would wake the program a dozen times a second while it plays.
    double position() const { return static_cast<double>(positionNowMs()) / 1000.0; }
    // Last values reported by the engine, for the control panel.
    double duration() const { return m_duration; } // seconds, 0 when unknown
    double volume() const { return m_volume; }     // 0..100 (the engine allows up to 130)
    bool mute() const { return m_mute; }
    bool paused() const { return m_paused; }
    PlayerPhase phase() const { return m_phase; } // as snapshot().phase, without reading more
    bool fileLoaded() const { return entryLoaded(); }
    // The entries of the open clip, as given to the engine (absolute paths or URLs).
    const QStringList& entries() const { return m_entries; }
    // The title the playlist gives each of them (its #EXTINF line's), empty for none.
    const QStringList& listedTitles() const { return m_listedTitles; }

    // The playback speed, a factor of kMinSpeed..kMaxSpeed; the pitch is kept. It outlives the
    // clip: it stays until it is set again.
    static constexpr double kMinSpeed = 0.5;
    static constexpr double kMaxSpeed = 3.0;
    double speed() const { return m_speed; }
    // setSpeed clamps the factor to the range; it fails when it is not a number. Set while the
    // engine is still starting, it is given to the engine once it is there.

    // True while the entry has a moving picture: a video track that is not a still image or
    // cover art.
    bool hasVideoTrack() const { return m_hasVideoTrack; }

    // The tags of the entry that plays (the engine's metadata), names in lower case; none
    // while no entry is loaded.
    const std::map<std::string, std::string>& tags() const { return m_tags; }

    // The chapters of the entry that plays, in order; the title is empty when it has none.
    struct Chapter {
        QString title;
        double startSeconds = 0;
    };
    const QList<Chapter>& chapters() const { return m_chapters; }
    // The chapter that plays (from 0), -1 when none (no chapters, or before the first).
    int currentChapter() const { return m_chapter; }
    // Seeks to the start of chapter `index`, like any seek.
    bool goToChapter(int index);
    bool goToNextChapter();
    // To the start of the chapter that plays, or of the one before when it began less than
    // kChapterRestartSeconds ago (as the engine's own chapter keys do).
    bool goToPreviousChapter();
    static constexpr double kChapterRestartSeconds = 5.0;

    // The switch of this engine's video between the null output and a video window.
    MpvVideoRenderer& videoRenderer();

    // Any engine property as text, read now, for diagnostics and tests; nullopt when the engine
    // does not have it.
    std::optional<std::string> propertyText(const char* name);
    // Observes one more engine property, as text (nullopt while unavailable). The handler runs
    // on the GUI thread in the drain. Returns an id for unobserveProperty (never 0), or 0 when
    // it failed.
    using PropertyHandler = std::function<void(const std::optional<std::string>&)>;
    quint64 observeProperty(const char* name, PropertyHandler handler);
    // Stops an observation; its handler is never called again (call it before the handler's
    // owner goes away).
    void unobserveProperty(quint64 id);

public slots:
    bool setMute(bool mute);
    bool seekSeconds(double seconds);

signals:
    void speedChanged(double factor);
    void videoTrackChanged(bool present);
    void chaptersChanged();
    void currentChapterChanged(int index);
    void tagsChanged();
    // A clip was opened, before anything of it plays.
    void sourceOpened();
    void durationChanged(double seconds);
    void volumeChanged(double volume);
    void muteChanged(bool mute);
    void pauseChanged(bool paused);
    void fileLoadedChanged(bool loaded);
    // A message of the engine's log at warning level or worse ("error", "fatal", "warn").
    void engineLog(const QString& level, const QString& prefix, const QString& text);
    // A start found nothing to give the engine: a playlist without entries.
    void startRefused(const QString& reason);
    // The engine could not be loaded or started (`reason` says why, for the user): nothing
    // plays, everything else of the program goes on.
    void engineFailed(const QString& reason);
    // The reply to setPropertyAsync.
    void asyncReply(quint64 userdata, int error);

private:
    friend class MpvVideoRenderer;
    friend class MpvOnScreenDisplay;

    // The engine handle, waiting for the background start on first use; nullptr when invalid.
    mpv_handle* handle();
    // The engine's functions, while there is a handle.
    const MpvLibrary& api() const { return m_mpv.api(); }
    void setupPropertyTable();
    void handleEvent(const mpv_event& event);
    bool hasEntry();
    // Records the clip (stopping whatever plays) and starts nothing. A playlist (.m3u, .m3u8,
    // .pls) is read at each start and its entries are given to the engine one by one.
    bool openSource(const std::string& url);
    PlayerResult startOpened(const std::optional<StartPlace>& start);
    // The engine's start is over: the clip opened meanwhile starts.
    void engineStarted();
    // What the snapshot reads of the engine now.
    int entryNow() const;
    int entryCountNow() const;
    std::int64_t positionNowMs() const;
    bool entryLoaded() const { return m_report.fileLoaded && !m_leaving; }
    void leaveCurrentFile(std::int64_t leftAtMs);
    std::optional<QStringList> readEntries(bool report);
    bool loadEntries();
    bool startAt(std::int64_t entryIndex, std::int64_t positionMs);
    bool setStartAt(const char* seconds);
    void resetStartAt();
    void prepareEntryStart();
    bool setPause(bool pause);
    bool command(std::initializer_list<const char*> args);
    std::optional<std::int64_t> readInt64(const char* name);
    int chapterAt(double seconds) const;
    std::optional<std::int64_t> entryIndexOf(std::int64_t entryId);
    void readVideoTrack();
    void setVideoTrack(bool present);
    // A property set made asynchronously; its result arrives as asyncReply(userdata, error).
    bool setPropertyAsync(const char* name, const char* value, quint64 userdata);
    PlayerResult selectTrack(const char* property, std::optional<std::int64_t> id);
    // A command made asynchronously; its result arrives as asyncReply(userdata, error).
    bool commandAsync(std::initializer_list<const char*> args, quint64 userdata);
    int endedEntryIndex(std::int64_t entryId);
    void readTracks(const std::vector<const mpv_node*>& tracks);
    void updatePhase();

    PlaylistReader& m_playlists;
    MpvHandle m_mpv;
    MpvVideoRenderer* m_renderer = nullptr;

    // An open made while the engine was starting, with its start place.
    struct PendingStart {
        std::optional<StartPlace> place;
    };
    std::optional<PendingStart> m_startWhenStarted;
    std::string m_loadTarget;   // the local path (its bytes) or URL that is loaded for the clip
    QStringList m_entries;      // what was last loaded for it
    QStringList m_listedTitles; // the playlist's title of each of m_entries
    bool m_sourceOpen = false;

    // We asked the engine to leave the current file (entry change, stop): the events of that
    // file still queued are stale until its END_FILE (or the next START_FILE).
    bool m_leaving = false;
    // The entry of this engine id starts at m_startAtSeconds. The engine's start position is
    // set for it only while the engine waits in its hook before opening that entry, and goes
    // back to "none" once the entry is loaded or has ended, so that no other entry starts there.
    std::optional<std::int64_t> m_startAtEntryId;
    QByteArray m_startAtSeconds;
    bool m_startAtSet = false;          // the engine's start position is m_startAtSeconds
    std::int64_t m_startedEntryId = -1; // the entry of the last START_FILE
    bool m_paused = false;              // as last told by pauseChanged
    bool m_seekable = false;
    double m_duration = 0;
    // The position told until the engine reports anew: the target of a seek made here until it
    // lands, the place an entry was left at until its end.
    std::optional<std::int64_t> m_heldPositionMs;
    double m_speed = 1;
    bool m_speedWaitsForEngine = false; // set while the engine was starting
    double m_subtitleDelay = 0;
    bool m_delayWaitsForEngine = false;
    bool m_hasVideoTrack = false;
    QList<Chapter> m_chapters;
    int m_chapter = -1;
    double m_volume = 100;
    bool m_volumeAtStart = false; // m_volume was set while the engine started
    bool m_mute = false;
    std::int64_t m_entryIndex = -1;
    std::int64_t m_entryCount = 0;

    // What the engine reported, for the phase, and the phase last raised.
    EngineReport m_report;
    PlayerPhase m_phase = PlayerPhase::Stopped;
    int m_startedEntryIndex = -1; // the index of m_startedEntryId when it started
    std::vector<PlayerTrack> m_tracks;
    std::map<std::string, std::string> m_tags; // of the entry that plays
};

} // namespace tundrex
