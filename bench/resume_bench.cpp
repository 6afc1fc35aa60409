// Resume latency and accuracy on the real engine (null outputs): from opening a playlist whose
// record says entry 3 at 2.5 s to the first playing state there, against the engine opening
// that entry's file directly with its own start option at 2.5 s, in the same run.
//
//   build/bench/resume_bench --benchmark_min_time=2
//
// Counters: ms per start (the manual time); error_ms and mean_error_ms the largest and the mean
// distance from 2.5 s of the position read at that playing state (it includes the audio played
// before the reading), within_1ms the share of starts within 1 ms; ResumeOverDirect alternates
// both ways and gives way_ms, direct_ms and the median of the pairs' ratios with its
// interquartile range (ratio, ratio_q1, ratio_q3), AtPlaceOverDirect the same for the
// engine started at the stored place itself (the player's start at an entry and a position).
// BareEngine shows what the engine alone takes for the same steps, without the program.
#include "bench/EventLoop.h"
#include "bench/NoMessages.h"
#include "bench/Statistics.h"
#include "core/Messages.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"
#include "store/PositionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mpv/client.h>
#include <optional>
#include <string>
#include <vector>

namespace tundrex {
namespace {

struct Media {
    QTemporaryDir folder;
    std::string tones[3];
    std::string playlist;
    bool ok = false;
};

// Three 6 s tones and a playlist of them, made once with ffmpeg.
const Media& TheMedia() {
    static Media media;
    static bool made = false;
    if (made) return media;
    made = true;
    const int frequencies[3] = {440, 660, 880};
    QString lines;
    for (int i = 0; i < 3; ++i) {
        const QString name = QString("tone%1.ogg").arg(i + 1);
        const QString path = media.folder.filePath(name);
        const int rc = QProcess::execute(
            "ffmpeg",
            {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             QString("sine=frequency=%1:sample_rate=44100:duration=6").arg(frequencies[i]), "-ac",
             "2", "-c:a", "libvorbis", "-q:a", "2", path});
        if (rc != 0) return media;
        media.tones[i] = path.toStdString();
        lines += name + "\n";
    }
    QFile list(media.folder.filePath("tones.m3u"));
    if (!list.open(QIODevice::WriteOnly) || list.write(lines.toUtf8()) < 0) return media;
    media.playlist = list.fileName().toStdString();
    media.ok = true;
    return media;
}

double PositionMs(MpvPlayer& player) {
    const std::optional<std::string> seconds = player.propertyText("time-pos");
    return seconds ? std::stod(*seconds) * 1000.0 : -1000.0;
}

void StopAndSettle(MpvPlayer& player) {
    if (player.snapshot().phase != PlayerPhase::Stopped) player.stop();
    RunUntil([&] { return player.snapshot().phase == PlayerPhase::Stopped; });
}

// Calls back at each change of the player's phase.
struct PhaseWatch final : PlayerListener {
    std::function<void(PlayerPhase)> onPhase;
    void phaseChanged(PlayerPhase phase) override { onPhase(phase); }
};

// Milliseconds from calling start (which opens the source) to the moment reached is set (by
// the caller's state handler) to the position there; -1 on timeout.
template <typename Start>
double TimeStart(const Start& start, const double& reached, double& positionMs) {
    const auto begin = std::chrono::steady_clock::now();
    start();
    if (!RunUntil([&] { return reached != -1; })) return -1;
    const auto end = std::chrono::steady_clock::now();
    positionMs = reached;
    return std::chrono::duration<double, std::milli>(end - begin).count();
}

// One resume through the tracker: the playlist opened as File > Open does, at its stored place.
class Resume {
public:
    Resume()
        : m_store(m_files, m_messages),
          m_player(std::make_unique<MpvPlayer>(m_playlists, QString("ao=null,vo=null"))) {
        const Media& media = TheMedia();
        m_store.openFolder(QDir::tempPath().toStdString());
        const std::string key = media.playlist.substr(0, media.playlist.rfind('.'));
        m_store.setPlaces({{key, {3, 2.5}}});
    }
    bool valid() const { return m_player->isValid() && TheMedia().ok; }

    // Milliseconds from the open to the first playing state at the stored place; -1 on timeout.
    double run(double& positionMs) {
        StopAndSettle(*m_player);
        // A tracker of its own each time, waiting as at startup; only the restore listener, so
        // that a stop between runs never overwrites the record.
        m_tracker.reset(); // it stops listening to the player when it goes
        m_tracker = std::make_unique<PositionTracker>(*m_player);
        m_tracker->setStorage(m_store);
        m_tracker->setLocalFiles(m_files, std::filesystem::current_path().string());
        m_tracker->attach(PositionTracker::Listener::Restore);
        // Told after the tracker: the phase as the tracker has handled it.
        m_player->removeListener(m_watch);
        m_watch.onPhase = [this](PlayerPhase phase) {
            if (phase == PlayerPhase::Playing && m_tracker->state() == ResumeState::Tracking &&
                m_positionMs < 0)
                m_positionMs = m_player->snapshot().entry == 2 ? PositionMs(*m_player) : -2;
        };
        m_player->addListener(m_watch);
        m_positionMs = -1;
        return TimeStart([this] { m_tracker->open(TheMedia().playlist); }, m_positionMs,
                         positionMs);
    }

private:
    PosixFiles m_files;
    FilePlaylistReader m_playlists{m_files};
    NoMessages m_messages;
    PositionStore m_store;
    std::unique_ptr<MpvPlayer> m_player;
    std::unique_ptr<PositionTracker> m_tracker;
    PhaseWatch m_watch;
    double m_positionMs = -1;
};

// The engine on its own: the entry's file opened at 2.5 s, with no restore around it.
class Direct {
public:
    Direct() : m_player(std::make_unique<MpvPlayer>(m_playlists, QString("ao=null,vo=null"))) {
        m_watch.onPhase = [this](PlayerPhase phase) {
            if (phase == PlayerPhase::Playing && m_positionMs < 0)
                m_positionMs = PositionMs(*m_player);
        };
        m_player->addListener(m_watch);
    }
    bool valid() const { return m_player->isValid() && TheMedia().ok; }

    double run(double& positionMs) {
        StopAndSettle(*m_player);
        m_positionMs = -1;
        return TimeStart(
            [this] {
                m_player->open(TheMedia().tones[2], StartPlace{0, 2500});
            },
            m_positionMs, positionMs);
    }

private:
    PosixFiles m_files;
    FilePlaylistReader m_playlists{m_files};
    std::unique_ptr<MpvPlayer> m_player;
    PhaseWatch m_watch;
    double m_positionMs = -1;
};

// The engine started at the stored place itself: the playlist opened at entry index 2, 2.5 s.
class AtPlace {
public:
    AtPlace() : m_player(std::make_unique<MpvPlayer>(m_playlists, QString("ao=null,vo=null"))) {
        m_watch.onPhase = [this](PlayerPhase phase) {
            if (phase == PlayerPhase::Playing && m_positionMs < 0)
                m_positionMs = m_player->snapshot().entry == 2 ? PositionMs(*m_player) : -2;
        };
        m_player->addListener(m_watch);
    }
    bool valid() const { return m_player->isValid() && TheMedia().ok; }

    double run(double& positionMs) {
        StopAndSettle(*m_player);
        m_positionMs = -1;
        const auto start = std::chrono::steady_clock::now();
        m_player->open(TheMedia().playlist, StartPlace{2, 2500});
        if (!RunUntil([&] { return m_positionMs != -1; })) return -1;
        positionMs = m_positionMs;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

private:
    PosixFiles m_files;
    FilePlaylistReader m_playlists{m_files};
    std::unique_ptr<MpvPlayer> m_player;
    PhaseWatch m_watch;
    double m_positionMs = -1;
};

template <typename Way> void BM_Start(benchmark::State& state) {
    EnsureApplication("resume_bench");
    Way way;
    if (!way.valid()) {
        state.SkipWithError("no engine or no media (ffmpeg)");
        return;
    }
    double worst = 0, total = 0, within = 0;
    for (auto _ : state) {
        double position = 0;
        const double ms = way.run(position);
        if (ms < 0) {
            state.SkipWithError("the start did not arrive");
            return;
        }
        const double error = std::abs(position - 2500.0);
        worst = std::max(worst, error);
        total += error;
        within += error <= 1.0 ? 1 : 0;
        state.SetIterationTime(ms / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["error_ms"] = worst;
    state.counters["mean_error_ms"] = total / n;
    state.counters["within_1ms"] = within / n;
}

// A way of starting over the direct start, the two alternated in one run.
template <typename Way> void BM_OverDirect(benchmark::State& state) {
    EnsureApplication("resume_bench");
    Way way;
    Direct direct;
    if (!way.valid() || !direct.valid()) {
        state.SkipWithError("no engine or no media (ffmpeg)");
        return;
    }
    std::vector<double> wayTimes, directTimes;
    double worst = 0;
    for (auto _ : state) {
        double position = 0;
        const double w = way.run(position);
        worst = std::max(worst, std::abs(position - 2500.0));
        const double d = direct.run(position);
        if (w < 0 || d < 0) {
            state.SkipWithError("a start did not arrive");
            return;
        }
        wayTimes.push_back(w);
        directTimes.push_back(d);
    }
    state.counters["way_ms"] = mean(wayTimes);
    state.counters["direct_ms"] = mean(directTimes);
    reportPairedRatios(state, "ratio", wayTimes, directTimes);
    state.counters["way_error_ms"] = worst;
}

// The engine alone, driven with bare libmpv calls and no program around it, three ways:
// the direct start at 2.5 s; the restore's own steps (the playlist's three entries loaded, two
// steps forward once entry 0 is loaded, the exact seek once the stored entry plays); and the
// least any restore that seeks when the stored entry plays can take (that entry loaded
// alone, the seek at its first playback). Alternated in one run; ratios over the direct start.
class BareEngine {
public:
    BareEngine() : m_handle(mpv_create()) {
        for (const char* option : {"config=no", "ao=null", "vo=null", "idle=yes"}) {
            const std::string pair(option);
            const std::size_t equals = pair.find('=');
            mpv_set_option_string(m_handle, pair.substr(0, equals).c_str(),
                                  pair.substr(equals + 1).c_str());
        }
        m_ok = m_handle && mpv_initialize(m_handle) >= 0;
    }
    ~BareEngine() { mpv_terminate_destroy(m_handle); }
    bool valid() const { return m_ok && TheMedia().ok; }

    enum Way { kDirect, kRestoreSteps, kStoredEntryThenSeek };

    double run(Way way) {
        const Media& media = TheMedia();
        mpv_set_property_string(m_handle, "start", way == kDirect ? "2.5" : "none");
        const auto start = std::chrono::steady_clock::now();
        if (way == kRestoreSteps) {
            Command({"loadfile", media.tones[0].c_str(), "replace"});
            Command({"loadfile", media.tones[1].c_str(), "append"});
            Command({"loadfile", media.tones[2].c_str(), "append"});
        } else {
            Command({"loadfile", media.tones[2].c_str(), "replace"});
        }
        // The restore's steps: 0 waits for entry 0 loaded, 1 for the stored entry playing,
        // 2 for the seek's end.
        int step = way == kRestoreSteps ? 0 : way == kStoredEntryThenSeek ? 1 : 2;
        for (;;) {
            const mpv_event* event = mpv_wait_event(m_handle, 10);
            if (event->event_id == MPV_EVENT_NONE) return -1;
            if (event->event_id == MPV_EVENT_FILE_LOADED && step == 0) {
                Command({"playlist-next"});
                Command({"playlist-next"});
                step = 1;
            } else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && step == 1) {
                Command({"seek", "2.5", "absolute+exact"});
                step = 2;
            } else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && step == 2) {
                break;
            }
        }
        const auto end = std::chrono::steady_clock::now();
        Command({"stop"});
        while (mpv_wait_event(m_handle, 0.05)->event_id != MPV_EVENT_NONE) {
        }
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

private:
    void Command(std::initializer_list<const char*> args) {
        std::vector<const char*> list(args);
        list.push_back(nullptr);
        mpv_command(m_handle, list.data());
    }

    mpv_handle* m_handle;
    bool m_ok = false;
};

void BM_BareEngine(benchmark::State& state) {
    std::setlocale(LC_NUMERIC, "C");
    BareEngine engine;
    if (!engine.valid()) {
        state.SkipWithError("no engine or no media (ffmpeg)");
        return;
    }
    std::vector<double> times[3];
    for (auto _ : state) {
        for (int way = 0; way < 3; ++way) {
            const double ms = engine.run(BareEngine::Way(way));
            if (ms < 0) {
                state.SkipWithError("a start did not arrive");
                return;
            }
            times[way].push_back(ms);
        }
    }
    state.counters["direct_ms"] = mean(times[0]);
    state.counters["restore_steps_ms"] = mean(times[1]);
    state.counters["stored_entry_then_seek_ms"] = mean(times[2]);
    reportPairedRatios(state, "restore_steps_ratio", times[1], times[0]);
    reportPairedRatios(state, "stored_entry_then_seek_ratio", times[2], times[0]);
}

BENCHMARK_TEMPLATE(BM_Start, Resume)
    ->Name("ResumeThroughRestore")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Start, Direct)
    ->Name("DirectStartOption")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Start, AtPlace)
    ->Name("StartAtStoredPlace")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OverDirect, Resume)
    ->Name("ResumeOverDirect")
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OverDirect, AtPlace)
    ->Name("AtPlaceOverDirect")
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEngine)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tundrex
