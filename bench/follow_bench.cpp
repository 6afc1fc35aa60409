// The two speed figures of following clips by their media, in one run each:
//
//   build/bench/follow_bench --benchmark_min_time=2
//
// OpenUnknownClip: opening a local clip that has no record, from the tracker's open to the
// engine's first playing state (real engine, null outputs), with a full store (32,766 records)
// and a full index (32,766 fingerprints), page cache warm; fingerprinting on and off in pairs,
// each first in turn: their mean times (on_ms, off_ms) and the median of the pairs' ratios
// with its interquartile range (ratio, ratio_q1, ratio_q3). FingerprintAndSearch: the part
// fingerprinting adds, on its own (three 64 KiB reads and hashing, a binary search of the
// index file).
// ListFullStore: "tundrex-positions list" of a full store against reading the store file and
// printing the same lines with a plain loop (each folder listed once), alternated; ratio.
#include "bench/EventLoop.h"
#include "bench/NoMessages.h"
#include "bench/OpenToPlaying.h"
#include "bench/Statistics.h"
#include "platform/PosixFiles.h"
#include "platform/mpv/MpvPlayer.h"
#include "playback/ClipFingerprint.h"
#include "playback/Playlist.h"
#include "playback/PositionTracker.h"
#include "positions/PositionsCommand.h"
#include "store/ClipIndex.h"
#include "store/PositionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace tundrex {
namespace {

std::string KeyOf(int k) {
    return "/home/user/Music/Artist " + std::to_string(k / 300) + "/Album " +
           std::to_string(k / 30) + "/Track " + std::to_string(k);
}

// A data folder with a full store file and a full index, and a 6 s tone that none of them
// knows, made once.
struct World {
    QTemporaryDir folder;
    std::string appData;
    std::string clip;
    bool ok = false;
};

const World& TheWorld() {
    static World world;
    static bool made = false;
    if (made) return world;
    made = true;
    world.appData = world.folder.path().toStdString();
    std::filesystem::create_directories(world.appData + "/Mirabont");
    world.clip = world.appData + "/Unknown talk.ogg";
    if (QProcess::execute("ffmpeg",
                          {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                           "-i", "sine=frequency=440:duration=6", "-ac", "2", "-c:a", "libvorbis",
                           "-q:a", "2", QString::fromStdString(world.clip)}) != 0)
        return world;
    PosixFiles files;
    NoMessages messages;
    PositionStore store(files, messages);
    store.openFolder(world.appData);
    std::vector<IndexEntry> index;
    std::mt19937_64 random(1);
    std::vector<std::pair<std::string, StoredPlace>> places;
    for (int k = 0; k < kMaxRecords; ++k) {
        places.emplace_back(KeyOf(k), StoredPlace{1, 1.5});
        index.push_back(IndexEntry{
            KeyOf(k), Fingerprint{static_cast<std::int64_t>(random() % 100000000), random()}, 1,
            1.5, k});
    }
    store.setPlaces(places);
    store.save();
    world.ok = writeIndexFile(files, store.indexFilePath(), std::move(index));
    return world;
}

// One open of the unknown clip through the tracker, as File > Open does.
class Open {
public:
    explicit Open(bool fingerprinting)
        : m_fingerprinting(fingerprinting), m_store(m_files, m_messages),
          m_player(std::make_unique<MpvPlayer>(m_playlists, QString("ao=null,vo=null"))) {
        m_store.openFolder(TheWorld().appData);
        m_store.load();
        m_store.sort();
    }
    bool valid() const { return m_player->isValid() && TheWorld().ok; }

    double run() {
        if (m_player->snapshot().phase != PlayerPhase::Stopped) m_player->stop();
        RunUntil([&] { return m_player->snapshot().phase == PlayerPhase::Stopped; });
        // Only the restore listener: nothing is recorded, so the clip stays unknown.
        m_tracker.reset();
        m_tracker = std::make_unique<PositionTracker>(*m_player);
        m_tracker->setStorage(m_store);
        m_tracker->setLocalFiles(m_files, std::filesystem::current_path().string());
        if (m_fingerprinting) m_tracker->setFingerprinter(m_fingerprinter);
        m_tracker->attach(PositionTracker::Listener::Restore);
        return MillisecondsToPlaying(*m_player, *m_tracker, TheWorld().clip);
    }

private:
    bool m_fingerprinting;
    PosixFiles m_files;
    FilePlaylistReader m_playlists{m_files};
    FileFingerprinter m_fingerprinter{m_files, m_playlists};
    NoMessages m_messages;
    PositionStore m_store;
    std::unique_ptr<MpvPlayer> m_player;
    std::unique_ptr<PositionTracker> m_tracker;
};

void BM_OpenUnknownClip(benchmark::State& state) {
    EnsureApplication("follow_bench");
    Open on(true);
    Open off(false);
    if (!on.valid() || !off.valid()) {
        state.SkipWithError("no engine or no media (ffmpeg)");
        return;
    }
    on.run(); // the page cache warm for both
    off.run();
    double onTotal = 0, offTotal = 0;
    std::vector<double> onTimes, offTimes;
    bool onFirst = true;
    for (auto _ : state) {
        // Each goes first in turn, so that neither always finds the engine just settled.
        const double a = onFirst ? on.run() : 0;
        const double b = off.run();
        const double c = onFirst ? a : on.run();
        onFirst = !onFirst;
        if (c < 0 || b < 0) {
            state.SkipWithError("a start did not arrive");
            return;
        }
        onTotal += c;
        offTotal += b;
        onTimes.push_back(c);
        offTimes.push_back(b);
        state.SetIterationTime((c + b) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["on_ms"] = onTotal / n;
    state.counters["off_ms"] = offTotal / n;
    reportPairedRatios(state, "ratio", onTimes, offTimes);
}
BENCHMARK(BM_OpenUnknownClip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FingerprintAndSearch(benchmark::State& state) {
    EnsureApplication("follow_bench");
    const World& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError("no media (ffmpeg)");
        return;
    }
    // A clip of a realistic size: 20 MB.
    const std::string big = world.appData + "/big.ogg";
    {
        std::ofstream out(big, std::ios::binary);
        std::string block(1 << 20, 'x');
        for (int k = 0; k < 20; ++k)
            out << block;
    }
    PosixFiles files;
    FilePlaylistReader playlists(files);
    FileFingerprinter fingerprinter(files, playlists);
    const std::string index = world.appData + "/Mirabont/Tundrex.idx";
    for (auto _ : state) {
        const std::optional<Fingerprint> print = fingerprinter.fingerprintOf(big);
        benchmark::DoNotOptimize(findInIndexFile(files, index, *print));
    }
}
BENCHMARK(BM_FingerprintAndSearch)->Unit(benchmark::kMicrosecond);

// A full store and a full index that know two clips by their places at 1.5 s: one by its key
// (its record and its fingerprint), and one moved since, by its fingerprint only (its record
// is under the key it had). The files are kept aside, so that each open starts from them.
struct MovedWorld {
    QTemporaryDir folder;
    std::string appData;
    std::string saved;
    std::string known;
    std::string moved;
    bool ok = false;
};

const MovedWorld& TheMovedWorld() {
    static MovedWorld world;
    static bool made = false;
    if (made) return world;
    made = true;
    world.appData = world.folder.path().toStdString() + "/data";
    world.saved = world.folder.path().toStdString() + "/saved";
    std::filesystem::create_directories(world.appData + "/Mirabont");
    std::filesystem::create_directories(world.saved);
    world.known = world.folder.path().toStdString() + "/Known talk.ogg";
    world.moved = world.folder.path().toStdString() + "/Moved talk.ogg";
    for (const auto& [clip, tone] : {std::pair{world.known, "440"}, std::pair{world.moved, "660"}})
        if (QProcess::execute(
                "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                           "-i", QString("sine=frequency=%1:duration=6").arg(tone), "-ac", "2",
                           "-c:a", "libvorbis", "-q:a", "2", QString::fromStdString(clip)}) != 0)
            return world;
    PosixFiles files;
    FilePlaylistReader playlists(files);
    FileFingerprinter fingerprinter(files, playlists);
    const std::optional<Fingerprint> knownPrint = fingerprinter.fingerprintOf(world.known);
    const std::optional<Fingerprint> movedPrint = fingerprinter.fingerprintOf(world.moved);
    if (!knownPrint || !movedPrint) return world;
    const std::string knownKey = world.known.substr(0, world.known.rfind('.'));
    // Its old folder is there, without it: the clip is gone from it (not on a folder that
    // cannot be listed), so its record moves.
    const std::string oldKey = world.folder.path().toStdString() + "/Before/Moved talk";
    std::filesystem::create_directories(world.folder.path().toStdString() + "/Before");
    NoMessages messages;
    PositionStore store(files, messages);
    store.openFolder(world.appData);
    std::vector<std::pair<std::string, StoredPlace>> places;
    std::vector<IndexEntry> index;
    std::mt19937_64 random(1);
    for (int k = 0; k < kMaxRecords - 2; ++k) {
        places.emplace_back(KeyOf(k), StoredPlace{1, 1.5});
        index.push_back(IndexEntry{
            KeyOf(k), Fingerprint{static_cast<std::int64_t>(random() % 100000000), random()}, 1,
            1.5, k});
    }
    places.emplace_back(knownKey, StoredPlace{1, 1.5});
    places.emplace_back(oldKey, StoredPlace{1, 1.5});
    index.push_back(IndexEntry{knownKey, *knownPrint, 1, 1.5, 0});
    index.push_back(IndexEntry{oldKey, *movedPrint, 1, 1.5, 0});
    store.setPlaces(places);
    store.save();
    if (!writeIndexFile(files, store.indexFilePath(), std::move(index))) return world;
    for (const char* name : {"Tundrex.dat", "Tundrex.idx"})
        std::filesystem::copy_file(world.appData + "/Mirabont/" + name, world.saved + "/" + name);
    world.ok = true;
    return world;
}

// One open through the tracker, fingerprinting on, from the files as they were made (the open
// of the moved clip re-keys its record), to the engine's first playing state; the position
// there tells that the place was found.
class OpenAtPlace {
public:
    explicit OpenAtPlace(MpvPlayer& player) : m_player(player) {}

    struct Result {
        double ms = -1;
        std::int64_t positionMs = 0;
    };
    Result run(const std::string& clip) {
        if (m_player.snapshot().phase != PlayerPhase::Stopped) m_player.stop();
        RunUntil([&] { return m_player.snapshot().phase == PlayerPhase::Stopped; });
        const MovedWorld& world = TheMovedWorld();
        const std::string folder = world.appData + "/Mirabont";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const char* name : {"Tundrex.dat", "Tundrex.idx"})
            std::filesystem::copy_file(world.saved + "/" + name, folder + "/" + name);
        PositionStore store(m_files, m_messages);
        store.openFolder(world.appData);
        store.load();
        store.sort();
        // Told before the tracker, which listens from its making: the time is the engine's
        // report of playing, before what the tracker does at it.
        struct PlayingWatch final : PlayerListener {
            explicit PlayingWatch(Player& player) : player(player) {}
            Player& player;
            std::optional<std::int64_t> positionMs;
            std::chrono::steady_clock::time_point at;
            void phaseChanged(PlayerPhase phase) override {
                if (phase != PlayerPhase::Playing || positionMs) return;
                at = std::chrono::steady_clock::now();
                positionMs = player.snapshot().positionMs;
            }
        } watch(m_player);
        m_player.addListener(watch);
        PositionTracker tracker(m_player);
        tracker.setStorage(store);
        tracker.setLocalFiles(m_files, std::filesystem::current_path().string());
        tracker.setFingerprinter(m_fingerprinter);
        tracker.attach(PositionTracker::Listener::Restore);
        const auto begin = std::chrono::steady_clock::now();
        tracker.open(clip);
        const bool played = RunUntil([&] { return watch.positionMs.has_value(); });
        const auto end = watch.at;
        m_player.removeListener(watch);
        m_player.stop();
        RunUntil([&] { return m_player.snapshot().phase == PlayerPhase::Stopped; });
        if (!played) return {};
        return {std::chrono::duration<double, std::milli>(end - begin).count(), *watch.positionMs};
    }

private:
    MpvPlayer& m_player;
    PosixFiles m_files;
    FilePlaylistReader m_playlists{m_files};
    FileFingerprinter m_fingerprinter{m_files, m_playlists};
    NoMessages m_messages;
};

// Opening the moved clip (found by its fingerprint, re-keyed by a journal record) against
// opening the known clip, each first in turn on one engine: their median times and the median
// of the rounds' ratios (moved over known) with its interquartile range. Both fingerprint
// their clip before the start, as the tracker's own open does; the program starts a clip
// known by its key without waiting for its fingerprint, so there the known side is quicker by
// the fingerprint's time (BM_FingerprintAndSearch): this figure flatters the moved side by it.
void BM_OpenMovedAgainstKnownClip(benchmark::State& state) {
    EnsureApplication("follow_bench");
    const MovedWorld& world = TheMovedWorld();
    PosixFiles files;
    FilePlaylistReader playlists(files);
    MpvPlayer player(playlists, QString("ao=null,vo=null"));
    if (!world.ok || !player.isValid()) {
        state.SkipWithError("no engine or no media (ffmpeg)");
        return;
    }
    OpenAtPlace open(player);
    open.run(world.known); // the page cache warm for both
    open.run(world.moved);
    std::vector<double> knownTimes, movedTimes;
    bool knownFirst = true;
    for (auto _ : state) {
        OpenAtPlace::Result known, moved;
        if (knownFirst) {
            known = open.run(world.known);
            moved = open.run(world.moved);
        } else {
            moved = open.run(world.moved);
            known = open.run(world.known);
        }
        knownFirst = !knownFirst;
        if (known.ms < 0 || moved.ms < 0) {
            state.SkipWithError("a start did not arrive");
            return;
        }
        if (known.positionMs < 1400 || moved.positionMs < 1400) {
            state.SkipWithError("a clip did not start at its place");
            return;
        }
        knownTimes.push_back(known.ms);
        movedTimes.push_back(moved.ms);
        state.SetIterationTime((known.ms + moved.ms) / 1000.0);
    }
    state.counters["known_ms"] = median(knownTimes);
    state.counters["moved_ms"] = median(movedTimes);
    reportPairedRatios(state, "moved_over_known", movedTimes, knownTimes);
}
BENCHMARK(BM_OpenMovedAgainstKnownClip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// A full store of clips in 110 folders, half of them present, for the listing.
struct ListWorld {
    QTemporaryDir folder;
    std::string appData;
    bool ok = false;
};

const ListWorld& TheListWorld() {
    static ListWorld world;
    static bool made = false;
    if (made) return world;
    made = true;
    world.appData = world.folder.path().toStdString();
    std::filesystem::create_directories(world.appData + "/Mirabont");
    PosixFiles files;
    NoMessages messages;
    PositionStore store(files, messages);
    store.openFolder(world.appData);
    std::vector<std::pair<std::string, StoredPlace>> places;
    for (int k = 0; k < kMaxRecords; ++k) {
        const std::string key =
            world.appData + "/clips/" + std::to_string(k / 300) + "/Track " + std::to_string(k);
        places.emplace_back(key, StoredPlace{static_cast<std::int16_t>(1 + k % 5), k * 1.25});
        if (k % 2 == 0) {
            std::filesystem::create_directories(key.substr(0, key.rfind('/')));
            std::ofstream(key + ".ogg");
        }
    }
    store.setPlaces(places);
    store.save();
    world.ok = true;
    return world;
}

// The plain loop: the store file read whole, each record decoded, each folder listed once, and
// the same lines printed.
void PlainList(const std::string& appData, std::ostream& out) {
    std::ifstream in(appData + "/Mirabont/Tundrex.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unordered_map<std::string, std::unordered_set<std::string>> folders;
    for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
        const FilePos record = decodeFilePos(reinterpret_cast<const unsigned char*>(&bytes[at]));
        std::string key(record.pathName, kPathNameBytes);
        key.erase(key.find_last_not_of(' ') + 1);
        const std::size_t slash = key.rfind('/');
        const std::string folder = key.substr(0, slash);
        auto [names, added] = folders.try_emplace(folder);
        if (added) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                names->second.insert(name.substr(0, name.rfind('.')));
            }
        }
        const bool exists = names->second.count(key.substr(slash + 1)) != 0;
        out << record.entryNum << '\t' << formatPosition(record.posSec) << '\t'
            << (exists ? "yes" : "no") << '\t' << key << '\n';
    }
}

void BM_ListFullStore(benchmark::State& state) {
    EnsureApplication("follow_bench");
    const ListWorld& world = TheListWorld();
    PosixFiles files;
    std::istringstream none;
    double commandTotal = 0, plainTotal = 0;
    std::vector<double> commandTimes, plainTimes;
    for (auto _ : state) {
        std::ostringstream a, b, err;
        auto begin = std::chrono::steady_clock::now();
        const int status = runPositionsCommand({"list"}, none, a, err, files,
                                               std::optional<std::string>(world.appData), "/");
        const double command =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        begin = std::chrono::steady_clock::now();
        PlainList(world.appData, b);
        const double plain =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        if (status != 0 || a.str().size() != b.str().size()) {
            state.SkipWithError("the command's lines differ from the plain loop's");
            return;
        }
        commandTotal += command;
        plainTotal += plain;
        commandTimes.push_back(command);
        plainTimes.push_back(plain);
        state.SetIterationTime((command + plain) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["command_ms"] = commandTotal / n;
    state.counters["plain_ms"] = plainTotal / n;
    reportPairedRatios(state, "ratio", commandTimes, plainTimes);
}
BENCHMARK(BM_ListFullStore)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace tundrex
