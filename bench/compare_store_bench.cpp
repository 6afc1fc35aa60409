// The cost of remembering many clips, Tundrex against the mpv player, on the files that
// bench/compare.sh generates (run it; this program alone skips every case without them):
//   COMPARE_PATHS        the clips' paths, one per line
//   COMPARE_DATA_HOME    an application-data folder holding Mirabont/Tundrex.dat for them
//   COMPARE_WATCH_LATER  mpv's watch-later folder for them, one file per clip
//
// Tundrex: a lookup is the clip key of the path and positionOf in the full store; a save is a
// record (one journal record appended and synced; the whole store every 1,001st record).
// mpv: its own steps, made here the same way mpv 0.35 makes them: a lookup hashes the path
// (MD5, upper-case hex), checks that the file exists and reads and parses it; a save hashes
// the path and writes the file with fopen/fprintf/fclose ("start=%f"), without a sync (as
// strace shows mpv doing: open O_WRONLY|O_CREAT|O_TRUNC, one write, close): neither durable nor
// atomic, where Tundrex's record is both.
#include "bench/NoMessages.h"
#include "clipkey/ClipKey.h"
#include "core/Messages.h"
#include "platform/PosixFiles.h"
#include "store/PositionStore.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tundrex {
namespace {

PosixFiles files;
NoMessages messages;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The generated clips' paths, shuffled so that lookups jump about the store and the folder.
const std::vector<std::string>& Paths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> list;
        std::ifstream in(Environment("COMPARE_PATHS"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) list.push_back(line);
        std::shuffle(list.begin(), list.end(), std::mt19937(3));
        return list;
    }();
    return paths;
}

bool Ready(benchmark::State& state) {
    if (!Paths().empty() && !Environment("COMPARE_DATA_HOME").empty() &&
        !Environment("COMPARE_WATCH_LATER").empty())
        return true;
    state.SkipWithError("run through bench/compare.sh, which makes the files");
    return false;
}

// The full store as the program has it after its startup.
PositionStore& FullStore() {
    static std::unique_ptr<PositionStore> store = [] {
        auto s = std::make_unique<PositionStore>(files, messages);
        s->openFolder(Environment("COMPARE_DATA_HOME"));
        s->load();
        s->sort();
        return s;
    }();
    return *store;
}

std::string WatchLaterFile(const std::string& folder, const std::string& path) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    return folder + "/" + hash.toStdString();
}

void BM_TundrexLookup(benchmark::State& state) {
    if (!Ready(state)) return;
    PositionStore& store = FullStore();
    const auto& paths = Paths();
    std::size_t next = 0, found = 0;
    for (auto _ : state) {
        const std::optional<int> position = findClip(store.records(), clipKeyFor(paths[next]));
        found += position.has_value();
        benchmark::DoNotOptimize(position);
        next = (next + 1) % paths.size();
    }
    if (static_cast<benchmark::IterationCount>(found) != state.iterations())
        state.SkipWithError("a clip was not found");
    state.counters["records"] = store.records().count();
}
BENCHMARK(BM_TundrexLookup)->Unit(benchmark::kMicrosecond);

// The lookup alone, with the keys already derived.
void BM_TundrexPositionOf(benchmark::State& state) {
    if (!Ready(state)) return;
    PositionStore& store = FullStore();
    std::vector<std::string> keys;
    for (const std::string& path : Paths())
        keys.push_back(clipKeyFor(path));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findClip(store.records(), keys[next]));
        next = (next + 1) % keys.size();
    }
}
BENCHMARK(BM_TundrexPositionOf)->Unit(benchmark::kMicrosecond);

// A record: the array's record set and one journal record appended and flushed. Every 1,001st
// also writes the whole store and empties the journal, as the program does.
void BM_TundrexSave(benchmark::State& state) {
    if (!Ready(state)) return;
    PositionStore& store = FullStore();
    const auto& paths = Paths();
    std::size_t next = 0;
    for (auto _ : state) {
        store.record(clipKeyFor(paths[next]), {1, 100.0 + static_cast<double>(next % 1000)});
        next = (next + 1) % paths.size();
    }
    store.save(); // the store file as it was, for the runs that follow
    struct stat st {};
    ::stat(store.storeFilePath().c_str(), &st);
    state.counters["file_bytes"] = static_cast<double>(st.st_size);
}
BENCHMARK(BM_TundrexSave)->Unit(benchmark::kMillisecond);

// The startup's load and sort of the full store (mpv has no counterpart: it reads one file).
void BM_TundrexLoadAndSort(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        PositionStore store(files, messages);
        store.openFolder(Environment("COMPARE_DATA_HOME"));
        store.load();
        store.sort();
        benchmark::DoNotOptimize(store.records().count());
    }
}
BENCHMARK(BM_TundrexLoadAndSort)->Unit(benchmark::kMillisecond);

void BM_MpvLookup(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string folder = Environment("COMPARE_WATCH_LATER");
    const auto& paths = Paths();
    std::size_t next = 0, found = 0;
    for (auto _ : state) {
        const std::string file = WatchLaterFile(folder, paths[next]);
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) {
            if (FILE* in = std::fopen(file.c_str(), "rb")) {
                char text[4096];
                const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
                std::fclose(in);
                text[got] = '\0';
                double start = 0;
                if (std::sscanf(text, "start=%lf", &start) == 1) ++found;
                benchmark::DoNotOptimize(start);
            }
        }
        next = (next + 1) % paths.size();
    }
    if (static_cast<benchmark::IterationCount>(found) != state.iterations())
        state.SkipWithError("a watch-later file was not found");
}
BENCHMARK(BM_MpvLookup)->Unit(benchmark::kMicrosecond);

void BM_MpvSave(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string folder = Environment("COMPARE_WATCH_LATER");
    const auto& paths = Paths();
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string file = WatchLaterFile(folder, paths[next]);
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) {
            state.SkipWithError("cannot write a watch-later file");
            return;
        }
        std::fprintf(out, "start=%f\n", 100.0 + static_cast<double>(next % 1000) / 7.0);
        std::fclose(out);
        next = (next + 1) % paths.size();
    }
}

BENCHMARK(BM_MpvSave)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tundrex
