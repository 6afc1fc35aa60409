// The sync folder's costs. ReadNewChanges: reading 100 changes that another computer appended
// to its file, with 4 computers' files of 32,766 clips each in the folder (ms per iteration =
// ms per 100 changes). FirstRead: the start's read of those 4 files, which runs beside the
// building of the window. OpenSyncedAgainstLocal: an open of a known clip through the tracker
// and the real engine, to its first playing report, with the store seen through that sync
// folder against the store alone, alternated, each first in turn: synced_ms, local_ms and the
// median of the pairs' ratios with its interquartile range (ratio, ratio_q1, ratio_q3).
#include "bench/EventLoop.h"
#include "bench/NoMessages.h"
#include "bench/OpenToPlaying.h"
#include "bench/Statistics.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"
#include "store/PositionStore.h"
#include "sync/SyncFolder.h"
#include "sync/SyncedStorage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace tundrex {
namespace {

constexpr int kComputers = 4;

std::string KeyOf(int k) {
    return "/home/user/Music/Artist " + std::to_string(k / 300) + "/Album " +
           std::to_string(k / 30) + "/Track " + std::to_string(k);
}
std::string ComputerId(int c) {
    return std::string(15, 'a' + static_cast<char>(c)) + "0";
}

// A data folder with a full store and a known clip, and a sync folder of 4 computers' files of
// 32,766 clips each (a place and the settings of each), made once.
struct World {
    QTemporaryDir folder;
    std::string appData;
    std::string sync;
    std::string clip;
    std::uint64_t sequence = 0;
    bool ok = false;
};

World& TheWorld() {
    static World world;
    static bool made = false;
    if (made) return world;
    made = true;
    world.appData = world.folder.path().toStdString() + "/data";
    world.sync = world.folder.path().toStdString() + "/Sync";
    std::filesystem::create_directories(world.appData + "/Mirabont");
    std::filesystem::create_directories(world.sync);
    std::ofstream(world.sync + "/" + kSyncMarkName) << "";
    world.clip = world.folder.path().toStdString() + "/Known talk.ogg";
    if (QProcess::execute("ffmpeg",
                          {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                           "-i", "sine=frequency=440:duration=6", "-ac", "2", "-c:a", "libvorbis",
                           "-q:a", "2", QString::fromStdString(world.clip)}) != 0)
        return world;
    PosixFiles files;
    NoMessages messages;
    PositionStore store(files, messages);
    store.openFolder(world.appData);
    std::vector<std::pair<std::string, StoredPlace>> places;
    for (int k = 0; k < kMaxRecords - 1; ++k)
        places.emplace_back(KeyOf(k), StoredPlace{1, 1.5});
    places.emplace_back(world.folder.path().toStdString() + "/Known talk", StoredPlace{1, 2.5});
    store.setPlaces(places);
    store.save();
    std::mt19937_64 random(1);
    for (int c = 0; c < kComputers; ++c) {
        std::string bytes = encodeHeader({ComputerId(c), "computer " + std::to_string(c)});
        std::uint64_t sequence = 0;
        for (int k = 0; k < kMaxRecords; ++k) {
            SyncChange change;
            change.computer = ComputerId(c);
            change.timeMs = 1767000000000 + k;
            change.sequence = ++sequence;
            change.key = KeyOf(k);
            change.fingerprint =
                Fingerprint{static_cast<std::int64_t>(random() % 100000000), random()};
            change.place = {1, 1.5 + c};
            bytes += encodeChange(change);
        }
        std::ofstream(world.sync + "/" + syncFileName(ComputerId(c)), std::ios::binary) << bytes;
        if (c == 0) world.sequence = sequence;
    }
    world.ok = true;
    return world;
}

void BM_FirstRead(benchmark::State& state) {
    World& world = TheWorld();
    PosixFiles files;
    std::size_t read = 0;
    for (auto _ : state) {
        auto folder = std::make_unique<SyncFolder>(files, world.sync,
                                                   SyncIdentity{"ffffffffffffffff", "here"});
        auto merge = std::make_unique<SyncMerge>();
        read = folder->readNew(*merge);
        benchmark::DoNotOptimize(merge);
        // The program keeps what it read: its freeing is no part of a start.
        state.PauseTiming();
        merge.reset();
        state.ResumeTiming();
    }
    state.counters["changes"] = static_cast<double>(read);
}
BENCHMARK(BM_FirstRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadNewChanges(benchmark::State& state) {
    World& world = TheWorld();
    PosixFiles files;
    SyncFolder folder(files, world.sync, {"ffffffffffffffff", "here"});
    SyncMerge merge;
    folder.readNew(merge);
    const std::string path = world.sync + "/" + syncFileName(ComputerId(0));
    std::size_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string bytes;
        for (int i = 0; i < 100; ++i) {
            SyncChange change;
            change.computer = ComputerId(0);
            change.timeMs = 1768000000000 + static_cast<std::int64_t>(world.sequence);
            change.sequence = ++world.sequence;
            change.key = KeyOf(static_cast<int>(world.sequence % kMaxRecords));
            change.place = {1, 99.5};
            bytes += encodeChange(change);
        }
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
        state.ResumeTiming();
        read += folder.readNew(merge);
    }
    state.counters["changes_per_read"] =
        static_cast<double>(read) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadNewChanges)->Unit(benchmark::kMillisecond)->Iterations(200);

// One open of the known clip through the tracker, as File > Open does, over the store alone or
// the store seen through the sync folder (its first read made before).
class Open {
public:
    explicit Open(bool synced)
        : m_store(m_files, m_messages),
          m_player(std::make_unique<MpvPlayer>(m_playlists, QString("ao=null,vo=null"))) {
        m_store.openFolder(TheWorld().appData);
        m_store.load();
        m_store.sort();
        if (synced) {
            m_folder = std::make_unique<SyncFolder>(m_files, TheWorld().sync,
                                                    SyncIdentity{"ffffffffffffffff", "here"});
            m_synced = std::make_unique<SyncedStorage>(m_store, *m_folder);
            m_synced->beginRead();
            m_synced->folderUsable();
        }
    }
    bool valid() const { return m_player->isValid() && TheWorld().ok; }

    double run() {
        if (m_player->snapshot().phase != PlayerPhase::Stopped) m_player->stop();
        RunUntil([&] { return m_player->snapshot().phase == PlayerPhase::Stopped; });
        m_tracker.reset();
        m_tracker = std::make_unique<PositionTracker>(*m_player);
        if (m_synced)
            m_tracker->setStorage(*m_synced);
        else
            m_tracker->setStorage(m_store);
        m_tracker->setLocalFiles(m_files, std::filesystem::current_path().string());
        m_tracker->attach(PositionTracker::Listener::Restore);
        return MillisecondsToPlaying(*m_player, *m_tracker, TheWorld().clip);
    }

private:
    PosixFiles m_files;
    FilePlaylistReader m_playlists{m_files};
    NoMessages m_messages;
    PositionStore m_store;
    std::unique_ptr<SyncFolder> m_folder;
    std::unique_ptr<SyncedStorage> m_synced;
    std::unique_ptr<MpvPlayer> m_player;
    std::unique_ptr<PositionTracker> m_tracker;
};

void BM_OpenSyncedAgainstLocal(benchmark::State& state) {
    EnsureApplication("sync_bench");
    Open synced(true);
    Open local(false);
    if (!synced.valid() || !local.valid()) {
        state.SkipWithError("no engine or no media (ffmpeg)");
        return;
    }
    synced.run(); // the page cache warm for both
    local.run();
    std::vector<double> syncedTimes, localTimes;
    bool syncedFirst = true;
    for (auto _ : state) {
        const double a = syncedFirst ? synced.run() : 0;
        const double b = local.run();
        const double c = syncedFirst ? a : synced.run();
        syncedFirst = !syncedFirst;
        if (c < 0 || b < 0) {
            state.SkipWithError("a start did not arrive");
            return;
        }
        syncedTimes.push_back(c);
        localTimes.push_back(b);
        state.SetIterationTime((c + b) / 1000.0);
    }
    state.counters["synced_ms"] = mean(syncedTimes);
    state.counters["local_ms"] = mean(localTimes);
    reportPairedRatios(state, "ratio", syncedTimes, localTimes);
}
BENCHMARK(BM_OpenSyncedAgainstLocal)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

} // namespace
} // namespace tundrex
