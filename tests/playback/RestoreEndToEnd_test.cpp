// Restore and save end to end on the real engine (null outputs) with clips made by ffmpeg, the
// real store in a temporary application-data folder, and a 333 ms sampling tick as the main
// window has.
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
#include "playback/ClipFingerprint.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"
#include "playback/Transport.h"
#include "store/PositionStore.h"
#include "tests/support/ClipMaker.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProblemsShown.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace tundrex::testing {
namespace {

[[maybe_unused]] auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The engine as the tracker and the transport see it, telling the test of each seek asked of
// it (the engine's own reports of seeking also come at the start of an entry).
class SeekWatch final : public Player, private PlayerListener {
public:
    SeekWatch(Player& engine, std::function<void()> seekAsked)
        : m_engine(engine), m_seekAsked(std::move(seekAsked)) {
        m_engine.addListener(*this);
    }
    ~SeekWatch() override { m_engine.removeListener(*this); }

    PlayerResult open(const std::string& source, std::optional<StartPlace> start) override {
        return m_engine.open(source, start);
    }
    PlayerResult play() override { return m_engine.play(); }
    PlayerResult pause() override { return m_engine.pause(); }
    PlayerResult stop() override { return m_engine.stop(); }
    PlayerResult seek(std::int64_t positionMs) override {
        m_seekAsked();
        return m_engine.seek(positionMs);
    }
    PlayerResult goToEntry(int entry) override { return m_engine.goToEntry(entry); }
    PlayerResult setSpeed(double factor) override { return m_engine.setSpeed(factor); }
    PlayerResult setVolume(double volume) override { return m_engine.setVolume(volume); }
    PlayerResult selectAudioTrack(std::int64_t id) override {
        return m_engine.selectAudioTrack(id);
    }
    PlayerResult selectSubtitleTrack(std::optional<std::int64_t> id) override {
        return m_engine.selectSubtitleTrack(id);
    }
    PlayerResult addSubtitleFile(const std::string& path) override {
        return m_engine.addSubtitleFile(path);
    }
    PlayerResult setSubtitleDelay(double seconds) override {
        return m_engine.setSubtitleDelay(seconds);
    }
    PlayerSnapshot snapshot() const override { return m_engine.snapshot(); }

private:
    void entryStarted(int entry) override {
        notify([entry](PlayerListener& l) { l.entryStarted(entry); });
    }
    void entryLoaded(int entry) override {
        notify([entry](PlayerListener& l) { l.entryLoaded(entry); });
    }
    void entryEnded(int entry, EndReason reason, const std::string& error) override {
        notify([&](PlayerListener& l) { l.entryEnded(entry, reason, error); });
    }
    void seekFinished() override {
        notify([](PlayerListener& l) { l.seekFinished(); });
    }
    void tracksChanged() override {
        notify([](PlayerListener& l) { l.tracksChanged(); });
    }
    void phaseChanged(PlayerPhase phase) override {
        notify([phase](PlayerListener& l) { l.phaseChanged(phase); });
    }

    Player& m_engine;
    std::function<void()> m_seekAsked;
};

// Gives back the path the test chose, as the user would in the file-open dialog.
class ChosenFile final : public OpenFileDialog {
public:
    std::string path;
    std::string getOpenFileName(const std::vector<Filter>&, int, const std::string&) override {
        return path;
    }
    std::string getExistingFolder(const std::string&) override { return {}; }
};

// A loopback HTTP server that sends one file as an endless-looking stream, for a stream that
// really plays.
class LoopbackStream {
public:
    explicit LoopbackStream(const std::string& file) {
        QFile in(QString::fromStdString(file));
        if (in.open(QIODevice::ReadOnly)) m_body = in.readAll();
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\n");
                    socket->write(m_body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/live.ogg";
    }

private:
    QTcpServer m_server;
    QByteArray m_body;
};

// A loopback port where nothing listens.
int ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

class RestoreEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ClipMaker::clips().ok) << ClipMaker::clips().error;
        store.openFolder(folder.path());
        ASSERT_TRUE(store.canSave());
        player = std::make_unique<MpvPlayer>(testPlaylistReader(), QString(kTestEngineOptions));
        ASSERT_TRUE(player->isValid());
        // Watch the phases on their way to the tracker: added first, told first.
        watcher.seen = [this](PlayerPhase phase) {
            const PlayerSnapshot now = player->snapshot();
            events.push_back(
                {phase, now.entry, now.positionMs, tracker->state(), sinceStart.elapsed()});
        };
        player->addListener(watcher);
        seekWatch = std::make_unique<SeekWatch>(*player, [this] { ++seeksAsked; });
        tracker = std::make_unique<PositionTracker>(*seekWatch);
        problems = std::make_unique<ProblemsShown>(*seekWatch, *tracker, messages);
        tracker->setStorage(store);
        tracker->setLocalFiles(files, QFile::encodeName(QDir::currentPath()).toStdString());
        tracker->attach(PositionTracker::Listener::Restore);
        tracker->attach(PositionTracker::Listener::Save);
        transport = std::make_unique<Transport>(*seekWatch, *tracker, dialog);
        sinceStart.start();
        // The main window's tick.
        tick.setInterval(333);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            tracker->tick();
            samplePlayer(player->snapshot(), *tracker);
        });
        tick.start();
    }

    void TearDown() override {
        tick.stop();
        transport.reset();
        problems.reset();
        tracker.reset();
        seekWatch.reset();
        player->removeListener(watcher);
        player.reset();
    }

    std::string key(const std::string& path) const {
        return path.substr(0, path.rfind('.')); // the clips' names have one extension
    }
    std::optional<std::pair<std::int16_t, double>> recordOf(const std::string& k) const {
        const std::optional<int> at = findClip(store.records(), k);
        if (!at) return std::nullopt;
        return std::make_pair(store.records().at(*at).entryNum, store.records().at(*at).posSec);
    }
    void open(const std::string& path) {
        dialog.path = path;
        sinceStart.start();
        transport->openFile();
        problems->show();
    }
    // The clip is tracked, and the last state the engine reported is playing.
    bool playingTracked() const {
        return tracker->state() == ResumeState::Tracking && !events.empty() &&
               events.back().state == PlayerPhase::Playing;
    }
    // A seek was asked of the engine since the events were last cleared.
    bool anySeek() const { return seeksAsked > 0; }
    void clearEvents() {
        events.clear();
        seeksAsked = 0;
    }
    void settle(int ms) {
        bool done = false;
        QTimer::singleShot(ms, [&] { done = true; });
        waitFor([&] { return done; }, ms + 5000);
    }

    struct Event {
        PlayerPhase state;
        int entryIndex;
        std::int64_t positionMs;
        ResumeState shellBefore;
        qint64 sinceStartMs; // since the clip was opened or started
    };
    // The first playing state is at `placeMs`, plus what playback added before it was handled
    // (late on a busy machine).
    static void expectStartedAt(const Event& e, std::int64_t placeMs) {
        EXPECT_GE(e.positionMs, placeMs - 5);
        EXPECT_LE(e.positionMs, placeMs + 5 + e.sinceStartMs);
    }

    TempFolder folder;
    PosixFiles files;
    MessageRecorder messages;
    PositionStore store{files, messages};
    struct Watcher : PlayerListener {
        std::function<void(PlayerPhase)> seen;
        void phaseChanged(PlayerPhase phase) override { seen(phase); }
        void entryEnded(int, EndReason reason, const std::string&) override {
            if (reason == EndReason::Error) ++failures;
        }
        int failures = 0; // entries the engine gave up on
    } watcher;
    std::unique_ptr<MpvPlayer> player;
    std::unique_ptr<SeekWatch> seekWatch;
    std::unique_ptr<PositionTracker> tracker;
    std::unique_ptr<ProblemsShown> problems;
    ChosenFile dialog;
    std::unique_ptr<Transport> transport;
    QTimer tick;
    std::vector<Event> events;
    int seeksAsked = 0;
    QElapsedTimer sinceStart;
};

TEST_F(RestoreEndToEnd, APlaylistResumesOnItsStoredEntryAndPositionAndAStopRecordsIt) {
    const Clips& c = ClipMaker::clips();
    ASSERT_TRUE(store.setPlaces({{key(c.playlist), {3, 2.5}}}));

    open(c.playlist);
    // The engine starts at the stored place itself: the first playing state is there, it ends
    // the restore, and no entry before it was played nor any seek made.
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    const Event landed = events.back();
    EXPECT_NE(landed.shellBefore, ResumeState::Tracking); // this state ended the restore
    EXPECT_EQ(landed.entryIndex, 2);
    expectStartedAt(landed, 2500);
    EXPECT_FALSE(anySeek());
    EXPECT_TRUE(messages.shown.empty());

    // A second of play there, then Stop: the last sample is recorded and written at once.
    settle(1000);
    transport->stopOrPlay();
    // Stop/Play plays again once the engine has told of the stop.
    ASSERT_TRUE(waitFor([&] {
        return tracker->state() == ResumeState::Waiting &&
               player->snapshot().phase == PlayerPhase::Stopped;
    }));
    const auto stored = recordOf(key(c.playlist));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, 3);
    EXPECT_GT(stored->second, 3.5 - 0.45);
    EXPECT_LT(stored->second, 3.5 + 0.2);
    EXPECT_TRUE(messages.shown.empty());

    PositionStore next(files, messages); // the next run reads what the save wrote
    next.openFolder(folder.path());
    next.load();
    const std::optional<int> at = findClip(next.records(), key(c.playlist));
    ASSERT_TRUE(at);
    EXPECT_EQ(next.records().at(*at).entryNum, 3);
    EXPECT_EQ(next.records().at(*at).posSec, stored->second);

    // Playing it again resumes where it stopped.
    clearEvents();
    sinceStart.start();
    transport->stopOrPlay(); // stopped: starts the same clip again
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    EXPECT_EQ(events.back().entryIndex, 2);
    expectStartedAt(events.back(), std::lround(stored->second * 1000));
    EXPECT_FALSE(anySeek());
}

TEST_F(RestoreEndToEnd, APlaylistOfPlaylistsAndFoldersResumesOnTheFileThatPlayed) {
    const Clips& c = ClipMaker::clips();
    // a, inner.m3u (b1, b2), Part C/ (c1, c2), d: six files under one numbering.
    const std::string partC = folder.file("Part C");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(partC)));
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(c.tones[2]), QString::fromStdString(partC + "/c1.ogg")));
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(c.tones[0]), QString::fromStdString(partC + "/c2.ogg")));
    const std::string d = folder.file("d.ogg");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(c.tones[1]), QString::fromStdString(d)));
    const std::string inner = folder.file("inner.m3u");
    std::FILE* out = std::fopen(inner.c_str(), "w");
    ASSERT_TRUE(out);
    std::fprintf(out, "%s\n%s\n", c.tones[1].c_str(), c.single.c_str());
    std::fclose(out);
    const std::string outer = folder.file("outer.m3u");
    out = std::fopen(outer.c_str(), "w");
    ASSERT_TRUE(out);
    std::fprintf(out, "%s\ninner.m3u\nPart C\nd.ogg\n", c.tones[0].c_str());
    std::fclose(out);
    const auto playingPath = [&] { return player->propertyText("path").value_or(""); };

    open(outer);
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    ASSERT_TRUE(player->goToEntry(5));
    ASSERT_TRUE(waitFor([&] { return playingTracked() && events.back().entryIndex == 5; }));
    EXPECT_EQ(playingPath(), d);
    settle(1000);
    transport->stopOrPlay();
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Waiting; }));
    const auto stored = recordOf(key(outer));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, 6);
    EXPECT_GT(stored->second, 0.5);

    clearEvents();
    open(outer);
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    EXPECT_EQ(events.back().entryIndex, 5);
    EXPECT_EQ(playingPath(), d) << "the stored entry names the file that played";
    expectStartedAt(events.back(), std::lround(stored->second * 1000));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestoreEndToEnd, OpeningAnotherClipRecordsTheFirstAndRestoresTheSecond) {
    const Clips& c = ClipMaker::clips();
    ASSERT_TRUE(store.setPlaces({{key(c.single), {1, 4.25}}}));
    open(c.playlist);
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Tracking; }));
    settle(800);
    open(c.single);
    ASSERT_TRUE(recordOf(key(c.playlist)));
    EXPECT_EQ(recordOf(key(c.playlist))->first, 1);
    ASSERT_TRUE(waitFor([&] { return playingTracked() && events.back().positionMs >= 4000; }));
    expectStartedAt(events.back(), 4250);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestoreEndToEnd, AFolderIsRememberedUnderItsWholePathAndResumesThere) {
    const Clips& c = ClipMaker::clips();
    const std::string season = folder.file("Season.1");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(season)));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(QFile::copy(
            QString::fromStdString(c.tones[i]),
            QString::fromStdString(season + "/Part " + std::to_string(i * 5 + 1) + ".ogg")));
    ASSERT_TRUE(store.setPlaces({{season, {2, 1.5}}})); // "Part 6", not "Part 11": natural order
    open(season);
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    EXPECT_EQ(events.back().entryIndex, 1);
    expectStartedAt(events.back(), 1500);
    EXPECT_FALSE(anySeek());
    settle(800);
    transport->stopOrPlay();
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Waiting; }));
    ASSERT_TRUE(recordOf(season));
    EXPECT_EQ(recordOf(season)->first, 2);
    EXPECT_GT(recordOf(season)->second, 1.5);
    EXPECT_FALSE(recordOf(folder.file("Season"))) << "no extension is cut from a folder";
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestoreEndToEnd, AMovedAudiobookFolderResumesAtItsEntryAndPosition) {
    const Clips& c = ClipMaker::clips();
    FilePlaylistReader playlists(files);
    FileFingerprinter fingerprinter(files, playlists);
    tracker->setFingerprinter(fingerprinter);
    const std::string book = folder.file("Books/Novel");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(book)));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(QFile::copy(
            QString::fromStdString(c.tones[i]),
            QString::fromStdString(book + "/Chapter " + std::to_string(i + 1) + ".ogg")));

    // Played to the second chapter and stopped there.
    open(book);
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    transport->next();
    ASSERT_TRUE(waitFor([&] { return playingTracked() && events.back().entryIndex == 1; }));
    settle(1200);
    transport->stopOrPlay();
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Waiting; }));
    const auto stored = recordOf(book);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->first, 2);
    ASSERT_GT(stored->second, 0.5);

    const std::string moved = folder.file("Audio/Novel (2021)");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder.file("Audio"))));
    ASSERT_EQ(std::rename(book.c_str(), moved.c_str()), 0);
    clearEvents();
    open(moved);
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    EXPECT_EQ(events.back().entryIndex, 1);
    expectStartedAt(events.back(), std::lround(stored->second * 1000));
    EXPECT_FALSE(anySeek());
    ASSERT_TRUE(recordOf(moved));
    EXPECT_EQ(recordOf(moved)->first, 2);
    EXPECT_FALSE(recordOf(book)) << "the record follows the folder";
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestoreEndToEnd, AStoredEntryBeyondAShortenedPlaylistPlaysFromTheStart) {
    const Clips& c = ClipMaker::clips();
    ASSERT_TRUE(store.setPlaces({{key(c.playlist), {7, 2.5}}}));
    open(c.playlist);
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Tracking; }));
    settle(500);
    const PlayerSnapshot now = player->snapshot();
    EXPECT_EQ(now.entry, 0);
    EXPECT_LT(now.positionMs, 1500);
    EXPECT_EQ(recordOf(key(c.playlist))->first, 7); // kept until the clip is saved again
}

TEST_F(RestoreEndToEnd, AStoredEntryThatCannotBePlayedIsSkippedAndTheClipTrackedFromTheNext) {
    const Clips& c = ClipMaker::clips();
    const std::string playlist =
        ClipMaker::writeFile("gaps.m3u", "tone1.ogg\ngone.ogg\ntone3.ogg\n");
    ASSERT_FALSE(playlist.empty());
    ASSERT_TRUE(store.setPlaces({{key(playlist), {2, 1.5}}})); // the entry whose file is gone
    open(playlist);
    // The engine skips the missing file and plays the next entry: the restore ends there.
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    EXPECT_EQ(events.back().entryIndex, 2);
    settle(600);
    transport->stopOrPlay();
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Waiting; }));
    const auto stored = recordOf(key(playlist));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->first, 3);
    EXPECT_GT(stored->second, 0.2);
    EXPECT_LT(stored->second, 3.0);
    (void)c;
}

TEST_F(RestoreEndToEnd, AClipPlayedToItsEndStartsOverTheNextTime) {
    const Clips& c = ClipMaker::clips();
    ASSERT_TRUE(store.setPlaces({{key(c.single), {1, c.toneSeconds - 1.0}}}));
    open(c.single);
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    // It plays its last second and ends by itself; the stop records the start.
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Waiting; }));
    EXPECT_EQ(recordOf(key(c.single)), std::make_pair(std::int16_t(1), 0.0));
    clearEvents();
    transport->stopOrPlay();
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    EXPECT_LT(events.back().positionMs, 500);
}

// A truncated mp3 whose header still gives the whole length: the engine estimates 12 s, the file
// ends after 6. Ended by the engine because its file ended, it counts as played to its end.
TEST_F(RestoreEndToEnd, AClipWhoseFileEndsBeforeItsEstimatedLengthStartsOverTheNextTime) {
    const std::string whole = folder.file("whole.mp3");
    const std::string cut = folder.file("Cut short.mp3");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=12", "-c:a", "libmp3lame", "-b:a", "64k",
                            QString::fromStdString(whole)});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile in(QString::fromStdString(whole));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QFile out(QString::fromStdString(cut));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    out.close();

    open(cut);
    ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<std::int64_t> length = player->snapshot().durationMs;
        return length && *length > 10000;
    })) << "the engine did not estimate the whole length";
    // It plays its six seconds and ends by itself; the stop records the start.
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Waiting; }, 20000));
    EXPECT_EQ(recordOf(key(cut)), std::make_pair(std::int16_t(1), 0.0));
    EXPECT_TRUE(messages.shown.empty());
}

// A stop, the open of another clip and the window's close record where the engine was when it
// was left, not the last tick's sample: the tick is held a while before each, so that its
// sample lies 400 ms behind.
TEST_F(RestoreEndToEnd, LeavingAClipRecordsTheEnginesPlaceAtThatMoment) {
    const Clips& c = ClipMaker::clips();
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"a stop", [&] { transport->stopOrPlay(); }},
        {"another clip", [&] { open(c.tones[0]); }},
        {"the close", [&] { tracker->close(player->snapshot().phase); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        open(c.single);
        ASSERT_TRUE(waitFor([&] { return playingTracked(); }));
        // From near its start (it may resume where the row before left it), well before its
        // last seconds, which would count as its end.
        ASSERT_TRUE(player->seek(300));
        settle(1200);
        tick.stop();
        settle(400);
        const std::int64_t engineAt = player->snapshot().positionMs;
        row.leave();
        // A stop is recorded once the engine reports it.
        ASSERT_TRUE(waitFor([&] { return recordOf(key(c.single)).has_value(); }));
        const auto record = recordOf(key(c.single));
        EXPECT_EQ(record->first, 1);
        EXPECT_NEAR(record->second * 1000.0, static_cast<double>(engineAt), 30.0);
        tick.start();
        if (tracker->state() == ResumeState::Closed) break;
        if (player->snapshot().phase != PlayerPhase::Stopped) player->stop(); // the other clip
        ASSERT_TRUE(waitFor([&] {
            return tracker->state() == ResumeState::Waiting &&
                   player->snapshot().phase == PlayerPhase::Stopped;
        }));
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestoreEndToEnd, TransportMovesBetweenEntriesWrapsAroundAndRestarts) {
    const Clips& c = ClipMaker::clips();
    open(c.playlist);
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Tracking; }));
    auto playingOn = [&](int index) {
        return waitFor([&] {
            const PlayerSnapshot now = player->snapshot();
            return now.phase == PlayerPhase::Playing && now.entry == index;
        });
    };
    ASSERT_TRUE(playingOn(0));
    transport->previous(); // within the first second of entry 0: wraps to the last
    ASSERT_TRUE(playingOn(2));
    transport->next(); // on the last: wraps to the first
    ASSERT_TRUE(playingOn(0));
    transport->next();
    ASSERT_TRUE(playingOn(1));
    // Played past its first second (a busy machine plays slower than the clock).
    ASSERT_TRUE(waitFor([&] { return player->snapshot().positionMs >= 1200; }));
    transport->previous(); // past one second: the same entry from its start
    ASSERT_TRUE(waitFor([&] {
        const PlayerSnapshot now = player->snapshot();
        return now.phase == PlayerPhase::Playing && now.positionMs < 500;
    }));
    EXPECT_EQ(player->snapshot().entry, 1);
    transport->previous(); // within its first second now: the entry before
    ASSERT_TRUE(playingOn(0));
    // Moving between entries while tracked starts no restore.
    EXPECT_EQ(tracker->state(), ResumeState::Tracking);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestoreEndToEnd, AStreamThatNothingAnswersIsNeverRemembered) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/live.mp3";
    ASSERT_TRUE(player->open(url));
    // The engine gives up and the player is stopped (a refusal within the drain of the start
    // shows no phase at all); the stream never started, so nothing restores, tracks or saves it.
    ASSERT_TRUE(waitFor([&] {
        return watcher.failures > 0 && player->phase() == PlayerPhase::Stopped &&
               (events.empty() || events.back().state == PlayerPhase::Stopped);
    }));
    for (const Event& e : events)
        EXPECT_NE(e.state, PlayerPhase::Playing);
    EXPECT_EQ(tracker->state(), ResumeState::Waiting);
    EXPECT_EQ(store.records().count(), 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(RestoreEndToEnd, OpeningAClipWhileAStreamIsStillContactingShowsTheNameMessage) {
    // A loopback port that takes the connection and never answers: the engine keeps contacting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/a.mp3";
    ASSERT_TRUE(player->open(url));
    ASSERT_TRUE(
        waitFor([&] { return !events.empty() && events.back().state == PlayerPhase::Contacting; }));
    settle(200);
    ASSERT_EQ(events.back().state, PlayerPhase::Contacting);

    open(ClipMaker::clips().single); // the forced save finds no key for the stream
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Failed to retrieve the file name!");
    EXPECT_EQ(messages.shown[0].title, "Error Saving Position");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(store.records().count(), 0);
    // The new clip plays and is tracked.
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Tracking; }));
    EXPECT_EQ(player->propertyText("path").value_or(""), ClipMaker::clips().single);
}

TEST_F(RestoreEndToEnd, AStreamThatPlaysIsTrackedAndStoppingItShowsTheNameMessage) {
    LoopbackStream stream(ClipMaker::clips().single);
    ASSERT_TRUE(player->open(stream.url()));
    ASSERT_TRUE(waitFor([&] { return tracker->state() == ResumeState::Tracking; }));
    settle(500);
    transport->stopOrPlay();
    ASSERT_TRUE(waitFor([&] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown[0].text, "Failed to retrieve the file name!");
    EXPECT_EQ(messages.shown[0].title, "Error Saving Position");
    EXPECT_EQ(tracker->state(), ResumeState::Waiting);
    EXPECT_EQ(store.records().count(), 0);
    struct stat st;
    EXPECT_NE(::stat(store.storeFilePath().c_str(), &st), 0); // nothing was written
}

} // namespace
} // namespace tundrex::testing
